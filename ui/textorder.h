#pragma once

#include <QCollator>
#include <QList>
#include <QTreeWidgetItem>

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace korvo {

// The one order the views sort texts in: the user's language, letter case ignored.
QCollator makeTextOrder();

// A row of a view that sorts by the text of its first column in a text order. Its collation key
// is kept until that text changes: the folder tree sorts siblings on every mouse press.
class OrderedItem : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    // `order` must outlive the item; the view that owns both keeps it.
    explicit OrderedItem(const QCollator& order) : QTreeWidgetItem(kType), order_(&order) {}

    bool operator<(const QTreeWidgetItem& other) const override;
    void setData(int column, int role, const QVariant& value) override;
    const QCollatorSortKey& sortKey() const;
    // Keeps a key made already: it must be textKey of this item's order and first text.
    void keepKey(QCollatorSortKey key) { key_.emplace(std::move(key)); }

private:
    const QCollator* order_;
    mutable std::optional<QCollatorSortKey> key_;
};

// What rows are sorted by: the text with letter case folded, in `order`. The collator's keys keep
// letter case under the C locale even where its comparisons ignore it.
QCollatorSortKey textKey(const QCollator& order, const QString& text);

// Puts rows that are OrderedItems into their sorted order, equal texts keeping theirs, before
// they join a view: sorting them there would cost a layout change of the whole view.
void sortDetached(QList<QTreeWidgetItem*>& items);

// The positions of stored texts (the file's character set, without their blanks) in `order`, equal
// texts keeping theirs: siblings as the tree shows folders and the list shows entries, for what
// leaves the program in the order the user sees.
std::vector<std::size_t> storedTextOrder(const QCollator& order,
                                         const std::vector<std::string_view>& texts);

} // namespace korvo
