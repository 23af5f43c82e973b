#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

struct Database;
struct SearchHit;

// The rows of the entry list, read from the folders' cells whenever the view asks: a row is a
// folder and an entry number, nothing more. A row of the shown folder carries its entry's key; a
// search row stands for its hit and names its folder's path in its tooltips.
class EntryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The real text of a cell in a column whose texts are hidden; its display shows dots.
    static constexpr int kRealTextRole = Qt::UserRole + 4;

    struct Row {
        int folder;
        int entry;
        bool hit; // a search row: no key
    };

    EntryTableModel(const Database& db, const QCollator& order, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // No columns and no rows.
    void clear();
    // These headers and no rows.
    void setTitles(const QStringList& titles);
    // These headers and a row for every entry of folder `folder`, in the text order of their
    // first cells, equal texts in entry order.
    void showFolder(const QStringList& titles, int folder);
    // Appends a row for each hit, in their order.
    void appendHits(const std::vector<SearchHit>& hits);
    // These headers after a first one, "Folder", and a row for each hit, whose first cell is its
    // folder's path: the folders in the tree's order of their names, each folder's rows in the
    // text order of their first cells, equal texts in entry order.
    void showFound(const QStringList& titles, const std::vector<SearchHit>& hits);
    // The rows have a first cell for their folder before the entry's cells.
    bool hasFolderColumn() const { return folderColumn_; }
    // Puts the rows in the text order of their first cells, equal texts keeping their order.
    void sortRows();
    // The cells of row `row` (from 0) have changed.
    void rowChanged(int row);

    const Row& row(int r) const { return at(r); }
    // The text of a cell without its outer blanks, as stored: a hidden column's too.
    QString realText(int row, int column) const;

private:
    // The key of a row's first text, in the one text order.
    struct Key {
        // Under the C locale the collator's key is the folded text's UTF-8 itself: it is kept
        // as bytes, without a key object to allocate per row.
        std::string bytes;
        std::optional<QCollatorSortKey> collated; // in every other locale
        int compare(const Key& other) const;
    };
    struct Item {
        Row row;
        // The key of its first text, made when a sort first needs it. The keys of the shown
        // folder outlive its first sort: a sort after an edit makes one key, not all.
        std::optional<Key> key;
        // The place of its folder among the folders of the rows, where they are of several.
        int folderRank = 0;
    };
    // More rows than a screen shows at once: a list taller than that sorts the rest at its first
    // paint, which then takes a millisecond or two longer.
    static constexpr std::size_t kFirstScreenRows = 128;

    // Row `r`, its place in the order decided first where it is not yet (see ordered_).
    const Row& at(int r) const;
    // Puts the rows after the first ordered_ into their places, which the keys decided already.
    void orderTheRest() const;
    // The number of cells row `r` shows texts of; the columns after them stay empty.
    int cellsOf(const Row& r) const;
    QString textOf(const Row& r, int column) const;
    bool hidden(int column) const;
    QString folderPath(int folder) const;
    // The stored first cell of a row, blanks included; empty where the row shows none.
    std::string_view firstCell(const Row& r) const;
    // The key of a stored first cell.
    Key keyOf(std::string_view cell) const;
    // Whether a shown folder's row stands before another: by their keys, equal texts in entry
    // order.
    static bool before(const Item& a, const Item& b);
    // The rows' positions in the text order, each key made where it is missing.
    std::vector<int> sortedOrder();
    // Puts the rows in this order; gives each old row's new one.
    std::vector<int> permute(const std::vector<int>& order);

    const Database& db_;
    const QCollator& order_;
    bool byteOrder_; // the order is the C locale's: the folded text's UTF-8, byte by byte
    QStringList titles_;
    // Mutable only while the order of the rows after the first ordered_ is left to be carried
    // out: what any reader sees is the order the keys decided when the folder was shown.
    mutable std::vector<Item> items_;
    // The first rows in their places: a shown folder's first screenful is sorted at once, and
    // the rest the first time a row of it is read. Until then those rows are in no order and no
    // view has seen them; their keys, made at once, hold the order the cells had when shown.
    mutable std::size_t ordered_ = 0;
    QHash<int, QString> paths_; // a search row's tooltip, by folder
    bool folderColumn_ = false;
};

} // namespace korvo
