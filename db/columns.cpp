/*
 * Keeps the column list and the cells of the entries in step when a column is added, removed or
 * swapped, in the folders and in the clipboard alike. Each change checks its arguments or limits
 * first, then reshapes the cells, and touches the entries of the column list last, so an exception
 * from the cell step leaves titles and widths as they were. Snapshots copy all of this state so
 * that a change can be put back whole.
 */
#include "db/columns.h"

#include "db/build3.h"
#include "db/entries.h"

#include <stdexcept>
#include <utility>

namespace korvo {

// Three columns get 33 each, which leaves 1 unshared; above 100 columns the share is 0.
std::uint8_t equalColumnWidth(int columns) {
    return columns < 1 ? 0 : static_cast<std::uint8_t>(100 / columns);
}

ColumnChange roomForColumn(const Database& db) {
    if (db.columnCount() >= kMaxColumns) {
        return ColumnChange::columnsFull;
    }
    // One more title, and one more cell in every entry.
    long entries = 0;
    // Each entry costs one text: with 300 entries in all folders, a new column needs 301 free
    // places.
    for (const Folder& f : db.folders) {
        entries += f.entryCount();
    }
    if (fileTextCount(db) + 1 + entries > kMaxTexts) {
        return ColumnChange::fileFull;
    }
    return ColumnChange::done;
}

namespace {
void shareWidths(Database& db) {
    const std::uint8_t share = equalColumnWidth(db.columnCount());
    for (Column& c : db.columns) {
        c.width = share;
    }
}
} // namespace

ColumnChange insertColumn(Database& db, CellTable& clipboard, std::string_view title) {
    const ColumnChange room = roomForColumn(db);
    if (room != ColumnChange::done) {
        return room;
    }
    const int last = db.columnCount() + 1;
    // Everything that can fail comes before the cells change, but for the reshaping itself.
    Column added{fitText(title), 0};
    // With the room reserved, the push_back below needs no new memory once the cells have changed.
    db.columns.reserve(static_cast<std::size_t>(last));
    try {
        insertEntryColumn(db, clipboard, last);
    } catch (...) {
        // Tables already reshaped when a later one ran out of memory go back: dropping the blank
        // last cell again needs no memory.
        for (Folder& f : db.folders) {
            // A reshaped table is known by its new column count. Empty tables are skipped by the
            // insert and may have any width, even this one by chance, so they are left out here
            // too.
            if (f.entryCount() > 0 && f.entries.columnCount() == last) {
                f.entries.removeColumn(last);
            }
        }
        if (clipboard.entryCount() > 0 && clipboard.columnCount() == last) {
            clipboard.removeColumn(last);
        }
        throw;
    }
    db.columns.push_back(std::move(added));
    shareWidths(db);
    return ColumnChange::done;
}

ColumnChange removeColumn(Database& db, CellTable& clipboard, int at) {
    if (at < 1 || at > db.columnCount()) {
        return ColumnChange::noSuchColumn;
    }
    if (db.columnCount() == 1) {
        return ColumnChange::lastColumn;
    }
    removeEntryColumn(db, clipboard, at);
    db.columns.erase(db.columns.begin() + (at - 1));
    shareWidths(db);
    return ColumnChange::done;
}

ColumnChange swapColumns(Database& db, CellTable& clipboard, int a, int b) {
    if (a < 1 || a > db.columnCount() || b < 1 || b > db.columnCount()) {
        return ColumnChange::noSuchColumn;
    }
    if (a == b) {
        return ColumnChange::done;
    }
    swapEntryColumns(db, clipboard, a, b);
    std::swap(db.columns[static_cast<std::size_t>(a - 1)],
              db.columns[static_cast<std::size_t>(b - 1)]);
    return ColumnChange::done;
}

ColumnSnapshot takeColumnSnapshot(const Database& db, const CellTable& clipboard) {
    ColumnSnapshot s;
    s.columns = db.columns;
    s.cells.reserve(db.folders.size());
    for (const Folder& f : db.folders) {
        s.cells.push_back(f.entries);
    }
    s.clipboard = clipboard;
    return s;
}

void restoreColumnSnapshot(Database& db, CellTable& clipboard, ColumnSnapshot snapshot) {
    // Checked before the first move, since the loop below pairs tables with folders by index.
    if (snapshot.cells.size() != db.folders.size()) {
        throw std::invalid_argument("the snapshot holds " + std::to_string(snapshot.cells.size()) +
                                    " folders, the database " + std::to_string(db.folders.size()));
    }
    db.columns = std::move(snapshot.columns);
    for (std::size_t i = 0; i < db.folders.size(); ++i) {
        db.folders[i].entries = std::move(snapshot.cells[i]);
    }
    clipboard = std::move(snapshot.clipboard);
}

} // namespace korvo
