/*
 * Sorts view rows and stored texts by the same kind of collation key, so one collator gives both
 * the same order. textKey makes every key from case-folded text. A row makes its key at the first
 * comparison and drops it when its first text changes; storedTextOrder makes fresh keys on each
 * call.
 */
#include "ui/textorder.h"

#include "ui/text.h"

#include <QLocale>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace korvo {

QCollator makeTextOrder() {
    QCollator order{QLocale()};
    order.setCaseSensitivity(Qt::CaseInsensitive);
    return order;
}

bool OrderedItem::operator<(const QTreeWidgetItem& other) const {
    if (other.type() != kType) {
        return QTreeWidgetItem::operator<(other);
    }
    return sortKey().compare(static_cast<const OrderedItem&>(other).sortKey()) < 0;
}

void OrderedItem::setData(int column, int role, const QVariant& value) {
    QTreeWidgetItem::setData(column, role, value);
    // QTreeWidgetItem holds display and edit text as one value, so either role changes what
    // text(0) returns.
    if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        key_.reset();
    }
}

const QCollatorSortKey& OrderedItem::sortKey() const {
    if (!key_) {
        key_.emplace(textKey(*order_, text(0)));
    }
    return *key_;
}

QCollatorSortKey textKey(const QCollator& order, const QString& text) {
    return order.sortKey(text.toCaseFolded());
}

void sortDetached(QList<QTreeWidgetItem*>& items) {
    std::vector<std::pair<const QCollatorSortKey*, QTreeWidgetItem*>> keyed;
    keyed.reserve(static_cast<std::size_t>(items.size()));
    for (QTreeWidgetItem* item : items) {
        // The pointer leads into the item's own cached key, so no item's text may change until the
        // sort is done.
        keyed.emplace_back(&static_cast<const OrderedItem*>(item)->sortKey(), item);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first->compare(*b.first) < 0; });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        items[static_cast<qsizetype>(i)] = keyed[i].second;
    }
}

std::vector<std::size_t> storedTextOrder(const QCollator& order,
                                         const std::vector<std::string_view>& texts) {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const std::string_view text : texts) {
        keys.push_back(textKey(order, toScreen(text)));
    }
    // Positions are sorted, not texts: "b", "A", "a" give 1, 2, 0, as "A" and "a" share a key and
    // keep their order.
    std::vector<std::size_t> positions(texts.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    return positions;
}

} // namespace korvo
