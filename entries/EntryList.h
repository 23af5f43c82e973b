#pragma once

#include "db/entries.h"

#include <QCollator>
#include <QTreeView>

#include <optional>
#include <string>
#include <vector>

namespace korvo {

class FolderTree;
struct Database;
struct RunTime;

class EntryTableModel;

// The entry list: a view of the shown folder's cells, or of the search results, through an
// EntryTableModel. Item keys ("e1", "e2", ...) are the only link from a row to its entry: the
// position of a row follows the last sort, its key the entry number of the last refresh.
class EntryList : public QTreeView {
    Q_OBJECT
public:
    // The real text of a cell in a column whose texts are hidden; its display shows dots.
    static constexpr int kSortRole = Qt::UserRole + 4;

    EntryList(Database& db, RunTime& rt, FolderTree& tree, QWidget* parent);
    ~EntryList() override;

    void fillEntryList(int folder);
    // Sorts the rows once by their first text, as every refresh does; later changes keep their
    // place until the next sort.
    void sortEntries();
    // The entry of the row at `position` has new cells: the row shows them.
    void showEntry(int position);
    // Appends one row without a key for each hit, in their order. Each row remembers its hit
    // apart from the keys and names its folder's path in its tooltip.
    void showSearchResults(const std::vector<SearchHit>& hits);
    // Every entry of every folder holding all of `foldedWords` in its shown cells, a row each,
    // after a first column that names the row's folder: the rows of a find as you type. Like
    // search rows they carry no keys, and the next refresh ends them.
    void showFound(std::vector<std::string> foldedWords);
    // The same find again after its entries changed, the current row's entry current again
    // where it is still found.
    void refreshFound();
    // The list shows the rows of a find.
    bool showsFound() const;
    // The hit a search row at `position` stands for; none for a folder's row or no row.
    std::optional<SearchHit> searchHitAt(int position) const;
    // Selects the folder's node in the tree, opening its parents; the list is left as it is.
    void selectFolder(int folder);
    // Makes the row of an entry of the shown folder the one current and selected row, in view.
    void makeEntryCurrent(int entryNumber);
    // The entry numbers of the selected rows among positions 1 to `entryCount`, in position
    // order.
    std::vector<int> selectedEntryNumbers(int entryCount) const;
    // The position of the row the copies onto the system clipboard take: the current row where
    // it is selected, else the first selected one; 0 for none.
    int selectedRow() const;
    bool hasSelectedRow() const;
    // The text of the cell in column `column` (from 1) of the row at `position`, without outer
    // blanks: the real text in a column that hides its texts too.
    QString cellText(int position, int column) const;
    // The number of columns the headers show.
    int columnCount() const;
    // The position of the current row, 0 when there is none.
    int currentPosition() const;
    void setupListColumns();
    // The database's column titles, trimmed, as the headers show them.
    QStringList columnTitles() const;
    void clearEntryList();
    void setColumnWidths();

    // Positions count from 1.
    int entryNumberOfItem(int position) const;
    int itemIndexOfEntry(int entryNumber) const;
    QString itemKey(int position) const;
    // The first cell of the row at a position; invalid for none.
    QModelIndex rowIndex(int position) const;
    int itemCount() const;

    // Whether the list has been given its size by the window's layout yet.
    bool hasWidth() const { return laidOut_ && width() > 0; }
    void setLaidOut() { laidOut_ = true; }

    void gainFocus();
    void loseFocus(bool windowEnabled);

signals:
    void focusGained();
    void focusLost();
    void menuRequested(const QPoint& globalPos);
    // A double-click on the list, or Enter on a search row: edit the current row, or go to the
    // entry of the current search row.
    void editRequested();
    // The selected rows are other rows now.
    void itemSelectionChanged();
    // The rows of a find gave way to other rows.
    void foundEnded();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    void writeBackWidths();
    // After the rows changed: tells when those of a find have gone.
    void leftFound(bool wasFound);
    // After a refill of folder `f`: the list's content changed under a focus that stayed.
    void followRefill(int f);
    // Whether the list is the control of its window that has the focus. Another window or a
    // pop-up menu borrowing the keyboard does not take it away, as the focus events count it.
    bool holdsFocus() const;
    void invalidatePositions() { mapsValid_ = false; }
    // The entry numbers of the rows by position and their positions by entry number, rebuilt
    // from the rows' keys when the rows have changed since.
    void ensureMaps() const;
    void setMaps(std::vector<int> entryAt) const;

    Database& db_;
    RunTime& rt_;
    FolderTree& tree_;
    QCollator order_; // the tree's text order: one order on the whole screen
    EntryTableModel* model_;
    bool laidOut_ = false;
    mutable std::vector<int> entryAt_;    // [position - 1]: the key's number, 0 for no key
    mutable std::vector<int> positionOf_; // [entry number]: the position, 0 for no row
    mutable bool mapsValid_ = false;
    std::vector<QMetaObject::Connection> modelConnections_;
    std::vector<std::string> foundWords_; // what the rows of a find hold
    std::vector<SearchHit> foundHits_;    // the entries they stand for, in table order
    bool refreshing_ = false;
};

} // namespace korvo
