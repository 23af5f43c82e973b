#include "entries/EntryTableModel.h"

#include "db/entries.h"
#include "db/model.h"
#include "ui/text.h"
#include "ui/textorder.h"

#include <QLocale>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Every folder identifier's folder index.
QHash<QByteArray, int> folderIndexes(const Database& db) {
    QHash<QByteArray, int> indexOf;
    indexOf.reserve(db.folderCount());
    for (int f = 1; f <= db.folderCount(); ++f) {
        indexOf.insert(QByteArray::fromStdString(db.folder(f).folderID), f);
    }
    return indexOf;
}
// Eight codes at a time: the keys of a large folder are made at its first showing.
constexpr std::uint64_t kHighBits = 0x8080808080808080;
constexpr std::uint64_t eachCode(unsigned char c) {
    return 0x0101010101010101 * c;
}

bool anyHighCode(std::string_view text) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (std::uint64_t eight = 0; i + 8 <= text.size(); i += 8) {
        std::memcpy(&eight, text.data() + i, 8);
        any |= eight;
    }
    for (; i < text.size(); ++i) {
        any |= static_cast<unsigned char>(text[i]);
    }
    return (any & kHighBits) != 0;
}

// A to Z become a to z in a text of codes below 0x80 alone.
void foldAsciiLetters(std::string& text) {
    std::size_t i = 0;
    for (std::uint64_t eight = 0; i + 8 <= text.size(); i += 8) {
        std::memcpy(&eight, text.data() + i, 8);
        // The high bit of each code at or past 'A', and of each code past 'Z'; no sum carries.
        const std::uint64_t fromA = eight + eachCode(0x80 - 'A');
        const std::uint64_t pastZ = eight + eachCode(0x80 - 'Z' - 1);
        eight |= ((fromA ^ pastZ) & kHighBits) >> 2;
        std::memcpy(text.data() + i, &eight, 8);
    }
    for (; i < text.size(); ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') {
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
        }
    }
}
} // namespace

EntryTableModel::EntryTableModel(const Database& db, const QCollator& order, QObject* parent)
    : QAbstractTableModel(parent), db_(db), order_(order),
      // The collator's own test for the locale whose keys are the texts' UTF-8.
      byteOrder_(order.locale().language() == QLocale::C) {}

int EntryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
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
    return textOf(at(row), column);
}

QString EntryTableModel::textOf(const Row& r, int column) const {
    if (column < 1 || column > cellsOf(r)) {
        return {};
    }
    return toScreenTrimmed(db_.folder(r.folder).entries.cell(r.entry, column));
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& r = at(index.row());
    if (folderColumn_ && index.column() == 0) {
        return role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole
                   ? QVariant(paths_.value(r.folder))
                   : QVariant();
    }
    const int k = index.column() + (folderColumn_ ? 0 : 1);
    if (k > cellsOf(r)) {
        return {};
    }
    const bool dotted = hidden(k);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        QString text = textOf(r, k);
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
    items_.clear();
    ordered_ = 0;
    paths_.clear();
    folderColumn_ = false;
    endResetModel();
}

void EntryTableModel::showFolder(const QStringList& titles, int folder) {
    // The rows are put in order before the view sees them: one reset, and no layout change after.
    const CellTable& entries = db_.folder(folder).entries;
    const bool texts = std::min(db_.columnCount(), entries.columnCount()) >= 1;
    const std::string_view cells = entries.allCells();
    const std::size_t entryBytes = static_cast<std::size_t>(entries.columnCount()) * kTextWidth;
    std::vector<Item> items(static_cast<std::size_t>(entries.entryCount()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].row = {folder, static_cast<int>(i) + 1, false};
        items[i].key.emplace(
            keyOf(texts ? cells.substr(i * entryBytes, kTextWidth) : std::string_view()));
    }
    // Only the rows a first screen can show are sorted now: a full sort of a large folder would
    // take as long as the rest of the start. Equal texts keep their entry order.
    const auto first = std::min<std::size_t>(items.size(), kFirstScreenRows);
    std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(first),
                      items.end(), before);
    beginResetModel();
    titles_ = titles;
    items_ = std::move(items);
    ordered_ = first;
    paths_.clear();
    folderColumn_ = false;
    endResetModel();
}

void EntryTableModel::showFound(const QStringList& titles, const std::vector<SearchHit>& hits) {
    const QHash<QByteArray, int> indexOf = folderIndexes(db_);
    QHash<int, QString> paths;
    // The folders of the hits, each by the keys of the names on its path: the tree's order is
    // that of the names, level by level.
    std::vector<std::pair<int, std::vector<Key>>> folders;
    for (const SearchHit& hit : hits) {
        if (paths.contains(hit.folder)) {
            continue;
        }
        paths.insert(hit.folder, pathOf(db_, indexOf, hit.folder));
        std::vector<Key> names;
        for (int f = hit.folder, step = 0; f >= 1 && step < db_.folderCount(); ++step) {
            const Folder& folder = db_.folder(f);
            names.insert(names.begin(), keyOf(folder.name));
            f = folder.isTopLevel() ? 0 : indexOf.value(QByteArray::fromStdString(folder.parentID));
        }
        folders.emplace_back(hit.folder, std::move(names));
    }
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.second.begin(), a.second.end(), b.second.begin(), b.second.end(),
            [](const Key& x, const Key& y) { return x.compare(y) < 0; });
    });
    QHash<int, int> rankOf;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        rankOf.insert(folders[i].first, static_cast<int>(i));
    }
    std::vector<Item> items(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        items[i].row = {hits[i].folder, hits[i].entry, true};
        items[i].key.emplace(keyOf(firstCell(items[i].row)));
        items[i].folderRank = rankOf.value(hits[i].folder);
    }
    // As a shown folder's rows: the first screen in order now, the rest when first read.
    const auto first = std::min<std::size_t>(items.size(), kFirstScreenRows);
    std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(first),
                      items.end(), before);
    beginResetModel();
    titles_ = QStringList{QStringLiteral("Folder")} + titles;
    items_ = std::move(items);
    ordered_ = first;
    paths_ = std::move(paths);
    folderColumn_ = true;
    endResetModel();
}

bool EntryTableModel::before(const Item& a, const Item& b) {
    if (a.folderRank != b.folderRank) {
        return a.folderRank < b.folderRank;
    }
    const int c = a.key->compare(*b.key);
    return c < 0 || (c == 0 && a.row.entry < b.row.entry);
}

const EntryTableModel::Row& EntryTableModel::at(int r) const {
    if (static_cast<std::size_t>(r) >= ordered_) {
        orderTheRest();
    }
    return items_[static_cast<std::size_t>(r)].row;
}

void EntryTableModel::orderTheRest() const {
    if (ordered_ < items_.size()) {
        std::sort(items_.begin() + static_cast<std::ptrdiff_t>(ordered_), items_.end(), before);
    }
    ordered_ = items_.size();
}

void EntryTableModel::appendHits(const std::vector<SearchHit>& hits) {
    if (hits.empty()) {
        return;
    }
    const QHash<QByteArray, int> indexOf = folderIndexes(db_);
    orderTheRest();
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    items_.reserve(items_.size() + hits.size());
    for (const SearchHit& hit : hits) {
        items_.push_back({{hit.folder, hit.entry, true}, std::nullopt});
        if (!paths_.contains(hit.folder)) {
            paths_.insert(hit.folder, pathOf(db_, indexOf, hit.folder));
        }
    }
    ordered_ = items_.size();
    endInsertRows();
}

int EntryTableModel::Key::compare(const Key& other) const {
    if (collated && other.collated) {
        return collated->compare(*other.collated);
    }
    return bytes.compare(other.bytes);
}

std::string_view EntryTableModel::firstCell(const Row& r) const {
    return cellsOf(r) >= 1 ? db_.folder(r.folder).entries.cell(r.entry, 1) : std::string_view();
}

EntryTableModel::Key EntryTableModel::keyOf(std::string_view cell) const {
    // The real first text even where the column shows dots: dots would sort every row alike.
    Key key;
    if (!byteOrder_) {
        key.collated.emplace(textKey(order_, toScreenTrimmed(cell)));
        return key;
    }
    // A cell is mostly blanks on the right: they go eight at a time.
    std::size_t first = 0;
    std::size_t last = cell.size();
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
    for (std::uint64_t eight = 0; last >= 8; last -= 8) {
        std::memcpy(&eight, cell.data() + last - 8, 8);
        if (eight != kEightBlanks) {
            break;
        }
    }
    while (last > first && cell[last - 1] == ' ') {
        --last;
    }
    while (first < last && cell[first] == ' ') {
        ++first;
    }
    const std::string_view text = cell.substr(first, last - first);
    if (anyHighCode(text)) {
        // Outside the codes below 0x80, which are their own UTF-8 and of which A to Z alone
        // fold, the text is folded and encoded as the collator does.
        key.bytes = toScreen(text).toCaseFolded().toStdString();
    } else {
        key.bytes.assign(text);
        foldAsciiLetters(key.bytes);
    }
    // The collator compares its keys as C strings: they end at a code 0.
    key.bytes.resize(std::min(key.bytes.size(), key.bytes.find('\0')));
    return key;
}

std::vector<int> EntryTableModel::sortedOrder() {
    for (Item& item : items_) {
        if (!item.key) {
            item.key.emplace(keyOf(firstCell(item.row)));
        }
    }
    std::vector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return items_[static_cast<std::size_t>(a)].key->compare(
                   *items_[static_cast<std::size_t>(b)].key) < 0;
    });
    return order;
}

std::vector<int> EntryTableModel::permute(const std::vector<int>& order) {
    std::vector<int> newRow(order.size());
    std::vector<Item> items;
    items.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto from = static_cast<std::size_t>(order[i]);
        newRow[from] = static_cast<int>(i);
        items.push_back(std::move(items_[from]));
    }
    items_ = std::move(items);
    return newRow;
}

void EntryTableModel::sortRows() {
    orderTheRest();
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
    orderTheRest();
    items_[static_cast<std::size_t>(row)].key.reset();
    if (columnCount() > 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

} // namespace korvo
