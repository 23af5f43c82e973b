#pragma once

#include "db/model.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvo {

// Changes of the column structure. Each keeps every entry of every folder and every entry waiting
// in the entry clipboard in step with the columns, and refuses, changing nothing, what the counts
// cannot hold.
enum class ColumnChange {
    done,
    columnsFull,  // 255 columns already: the count is one byte
    fileFull,     // the file would hold more than 32,767 texts
    noSuchColumn, // a column number outside 1 to the column count
    lastColumn,   // at least one column always remains
};

// After an insert or a removal every column gets an equal share: 100 / columns, rounded down.
std::uint8_t equalColumnWidth(int columns);

// Whether one more column fits: `done`, `columnsFull` or `fileFull`.
ColumnChange roomForColumn(const Database& db);

// Appends a column titled `title` (fitted to 30 characters), a blank last cell in every entry, and
// gives every column an equal share of the width.
ColumnChange insertColumn(Database& db, CellTable& clipboard, std::string_view title);

// Removes column `at` and its cell in every entry; the later columns move down one place and
// every column gets an equal share of the width.
ColumnChange removeColumn(Database& db, CellTable& clipboard, int at);

// Exchanges columns `a` and `b`, title and width together, and the two cells of every entry.
// Equal numbers change nothing.
ColumnChange swapColumns(Database& db, CellTable& clipboard, int a, int b);

// What the column changes touch, as it was: the columns, every folder's cells and the clipboard.
struct ColumnSnapshot {
    std::vector<Column> columns;
    std::vector<CellTable> cells; // one per folder, in table order
    CellTable clipboard;
};

ColumnSnapshot takeColumnSnapshot(const Database& db, const CellTable& clipboard);

// Puts the snapshot back. The folders must be the ones it was taken of: the column changes add
// and remove no folder. Throws std::invalid_argument, changing nothing, when their number differs.
void restoreColumnSnapshot(Database& db, CellTable& clipboard, ColumnSnapshot snapshot);

} // namespace korvo
