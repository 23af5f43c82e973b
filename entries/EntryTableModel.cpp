#include "entries/EntryTableModel.h"

#include "db/entries.h"
#include "db/model.h"
#include "ui/text.h"
#include "ui/textorder.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace korvo {

namespace {
// The names of a folder and its parents, trimmed, from the top level down: "Web / Shops".
// `indexOf` maps every folder identifier to its folder's index.
QString pathOf(const Database& db, const QHash<QByteArray, int>& indexOf, int f) {
    QStringList names;
    // Parents stand before their children, so a path is never longer than the table; the bound
    // keeps a damaged table from looping.
    for (int step = 0; f >= 1 && step < db.folderCount(); ++step) {
        const Folder& folder = db.folder(f);
        names.prepend(toScreenTrimmed(folder.name));
        if (folder.isTopLevel()) {
            break;
        }
        f = indexOf.value(QByteArray::fromStdString(folder.parentID), 0);
    }
    return names.join(QStringLiteral(" / "));
}
} // namespace

EntryTableModel::EntryTableModel(const Database& db, const QCollator& order, QObject* parent)
    : QAbstractTableModel(parent), db_(db), order_(order) {}

int EntryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

int EntryTableModel::cellsOf(const Row& r) const {
    // A row whose entry has gone since shows nothing rather than another entry's cells.
    if (r.folder < 1 || r.folder > db_.folderCount()) {
        return 0;
    }
    const CellTable& entries = db_.folder(r.folder).entries;
    if (r.entry < 1 || r.entry > entries.entryCount()) {
        return 0;
    }
    return std::min(db_.columnCount(), entries.columnCount());
}

bool EntryTableModel::hidden(int column) const {
    return column >= 1 && column <= db_.columnCount() &&
           db_.columns[static_cast<std::size_t>(column - 1)].textsHidden();
}

QString EntryTableModel::realText(int row, int column) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (column < 1 || column > cellsOf(r)) {
        return {};
    }
    return toScreenTrimmed(db_.folder(r.folder).entries.cell(r.entry, column));
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    const int k = index.column() + 1;
    if (k > cellsOf(r)) {
        return {};
    }
    const bool dotted = hidden(k);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        QString text = realText(index.row(), k);
        return dotted && !text.isEmpty() ? kHiddenDots : text;
    }
    // A hidden cell's dots stand for it everywhere, to a screen reader as on the screen: other
    // programs read what a screen reader is told.
    case Qt::AccessibleTextRole:
        if (dotted) {
            return realText(index.row(), k).isEmpty() ? QString() : kHiddenDots;
        }
        return {};
    case Qt::ToolTipRole:
        if (dotted) {
            return realText(index.row(), k).isEmpty() ? QString() : kHiddenDots;
        }
        return r.hit ? QVariant(paths_.value(r.folder)) : QVariant();
    case kRealTextRole:
        return dotted ? QVariant(realText(index.row(), k)) : QVariant();
    default:
        return {};
    }
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= titles_.size()) {
        return {};
    }
    return titles_[section];
}

Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void EntryTableModel::clear() {
    setTitles({});
}

void EntryTableModel::setTitles(const QStringList& titles) {
    beginResetModel();
    titles_ = titles;
    rows_.clear();
    keys_.clear();
    paths_.clear();
    endResetModel();
}

void EntryTableModel::showFolder(const QStringList& titles, int folder) {
    // The rows are put in order before the view sees them: one reset, and no layout change after.
    const int count = db_.folder(folder).entryCount();
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int e = 1; e <= count; ++e) {
        rows.push_back({folder, e, false});
    }
    beginResetModel();
    titles_ = titles;
    rows_ = std::move(rows);
    keys_.assign(rows_.size(), std::nullopt);
    paths_.clear();
    permute(sortedOrder());
    endResetModel();
}

void EntryTableModel::appendHits(const std::vector<SearchHit>& hits) {
    if (hits.empty()) {
        return;
    }
    QHash<QByteArray, int> indexOf;
    indexOf.reserve(db_.folderCount());
    for (int f = 1; f <= db_.folderCount(); ++f) {
        indexOf.insert(QByteArray::fromStdString(db_.folder(f).folderID), f);
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    rows_.reserve(rows_.size() + hits.size());
    for (const SearchHit& hit : hits) {
        rows_.push_back({hit.folder, hit.entry, true});
        if (!paths_.contains(hit.folder)) {
            paths_.insert(hit.folder, pathOf(db_, indexOf, hit.folder));
        }
    }
    keys_.resize(rows_.size());
    endInsertRows();
}

std::vector<int> EntryTableModel::sortedOrder() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!keys_[i]) {
            // The real first text even where the column shows dots: dots would sort every row
            // alike.
            keys_[i].emplace(textKey(order_, realText(static_cast<int>(i), 1)));
        }
    }
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return keys_[static_cast<std::size_t>(a)]->compare(*keys_[static_cast<std::size_t>(b)]) < 0;
    });
    return order;
}

std::vector<int> EntryTableModel::permute(const std::vector<int>& order) {
    std::vector<int> newRow(order.size());
    std::vector<Row> rows;
    std::vector<std::optional<QCollatorSortKey>> keys;
    rows.reserve(order.size());
    keys.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto from = static_cast<std::size_t>(order[i]);
        newRow[from] = static_cast<int>(i);
        rows.push_back(rows_[from]);
        keys.push_back(std::move(keys_[from]));
    }
    rows_ = std::move(rows);
    keys_ = std::move(keys);
    return newRow;
}

void EntryTableModel::sortRows() {
    const std::vector<int> order = sortedOrder();
    if (std::is_sorted(order.begin(), order.end())) {
        return; // every row in its place: nothing for the view to lay out again
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> newRow = permute(order);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        to.append(index(newRow[static_cast<std::size_t>(i.row())], i.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void EntryTableModel::rowChanged(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    keys_[static_cast<std::size_t>(row)].reset();
    if (columnCount() > 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

} // namespace korvo
