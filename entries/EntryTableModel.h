#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QStringList>

#include <optional>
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
    // Puts the rows in the text order of their first cells, equal texts keeping their order.
    void sortRows();
    // The cells of row `row` (from 0) have changed.
    void rowChanged(int row);

    const Row& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
    // The text of a cell without its outer blanks, as stored: a hidden column's too.
    QString realText(int row, int column) const;

private:
    // The number of cells row `r` shows texts of; the columns after them stay empty.
    int cellsOf(const Row& r) const;
    bool hidden(int column) const;
    QString folderPath(int folder) const;
    // The rows' positions in the text order, each key made where it is missing.
    std::vector<int> sortedOrder();
    // Puts the rows in this order; gives each old row's new one.
    std::vector<int> permute(const std::vector<int>& order);

    const Database& db_;
    const QCollator& order_;
    QStringList titles_;
    std::vector<Row> rows_;
    // [row]: the collation key of the row's first text, made when a sort first needs it. The keys
    // of the shown folder outlive its first sort: a sort after an edit makes one key, not all.
    std::vector<std::optional<QCollatorSortKey>> keys_;
    QHash<int, QString> paths_; // a search row's tooltip, by folder
};

} // namespace korvo
