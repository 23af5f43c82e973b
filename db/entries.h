#pragma once

#include "db/model.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// One yes/no mark per entry of a folder, by entry number (mark e - 1 for entry e). The marks are
// never cells: no cell text can stand for one.
using EntryMarks = std::vector<bool>;

// Marks for the entries of these numbers, of a folder of `entryCount` entries; a number that names
// no entry marks nothing.
EntryMarks markEntries(int entryCount, const std::vector<int>& numbers);

// Whether `count` more entries fit into folder `folder`: a folder holds at most 32,767 entries and
// the file at most 32,767 texts.
enum class EntryRoom { fits, folderFull, fileFull };
EntryRoom roomForEntries(const Database& db, int folder, int count);

// Appends one entry with `firstCell` in cell 1 and blank cells after it; returns its number. The
// caller has made sure there is room.
int appendNewEntry(Database& db, int folder, std::string_view firstCell);

// Puts the cells of `cells`, one entry as the editor holds it, into entry `entry` of `folder`,
// column by column; returns whether any cell differed. Columns beyond either width are left as
// they are. Changes nothing and throws std::out_of_range when `entry` names no entry of the folder,
// std::invalid_argument when `cells` does not hold exactly one entry.
bool replaceEntryCells(Folder& folder, int entry, const CellTable& cells);

// Removes the marked entries; the others keep their order and are numbered again from 1. `marked`
// has one mark per entry.
void removeMarkedEntries(Folder& folder, const EntryMarks& marked);

// The marked entries in entry-number order, each cell as the list shows it: without its leading
// and trailing blanks, blank-filled again. Empty when nothing is marked.
CellTable copyMarkedEntries(const CellTable& entries, const EntryMarks& marked);

// Appends every entry of `clipboard`, in its order, to folder `folder`, cell k into column k;
// refuses, changing nothing, when they do not fit. Entries of another width than the columns lose
// the cells beyond them and get blank ones for the cells they lack.
EntryRoom pasteEntries(Database& db, int folder, const CellTable& clipboard);

// Every folder's entries and the entries waiting in the clipboard follow a change of the column
// structure, cell by cell: a blank cell at `at` (1 to C + 1), cell `at` gone, cells `a` and `b`
// exchanged. The columns themselves are the caller's. Tables without entries hold no cell and are
// left alone; they take their width when entries come. Throws std::out_of_range, changing
// nothing, when a position lies outside the entries of any table.
void insertEntryColumn(Database& db, CellTable& clipboard, int at);
void removeEntryColumn(Database& db, CellTable& clipboard, int at);
void swapEntryColumns(Database& db, CellTable& clipboard, int a, int b);

// Letter case in the file's character set: the letters A to Z, the accented capitals and the
// capitals among the extra codes map to their small letters; every other code stays.
unsigned char foldCase(unsigned char code);
std::string foldCase(std::string_view text);

// Whether `foldedText` (already folded) occurs within `cell`, letter case ignored.
bool containsFolded(std::string_view cell, std::string_view foldedText);

struct SearchHit {
    int folder;
    int entry;
    bool operator==(const SearchHit&) const = default;
};

// One hit for every cell that holds `text`, letter case ignored, in table order: folders, their
// entries, then columns, so an entry with two such cells comes twice in a row. `column` 0 searches
// every column. Cells of blanks only and an empty `text` match nothing.
std::vector<SearchHit> searchCells(const Database& db, std::string_view text, int column);

// One hit for every entry, in table order, each of whose `foldedWords` (already folded, none
// empty) occurs within one of its cells, letter case ignored, in any order and cell. Columns that
// hide their texts are not looked in: a hit there could not be seen on the screen. No words match
// nothing.
std::vector<SearchHit> findEntries(const Database& db, const std::vector<std::string>& foldedWords);

} // namespace korvo
