/*
 * Checks the operations on a folder's entries: counting the file's texts against its limits,
 * appending, marking, replacing, removing, copying and pasting entries, moving columns, and the
 * two searches. Tests build a small database or table, run one operation, and compare the cells
 * with expected rows put through `fitted`, so short literals can stand for stored texts. Folders,
 * entries and columns are numbered from 1 in these calls, and column 0 means all columns in a
 * search. Marks made by `markEntries` feed the copy and the removal, while a clipboard table feeds
 * the paste and has to follow each column change. Refused operations are checked for leaving their
 * data as it was.
 */
#include "db/entries.h"

#include "db/build3.h"
#include "fuzz/fuzz_checks.h"
#include "tests/support/sample_databases.h"
#include "tests/support/testdatabase.h"

#include "tests/db/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvo {
namespace {

using test::contents;
using test::fitted;
using test::FolderTable;
using test::makeDatabase;
using test::Rows;

// Every cell of a table as stored, blanks included.
CellTable tableOf(const Rows& rows) {
    // The table starts without entries and takes its width from the rows appended to it, so the
    // rows of one call should be equally long. Texts go in as given: leading blanks survive, which
    // the copy and replace tests rely on.
    CellTable t;
    for (const auto& row : rows) {
        CellTable one(static_cast<int>(row.size()), 1);
        for (std::size_t k = 0; k < row.size(); ++k) {
            one.setCell(1, static_cast<int>(k) + 1, row[k]);
        }
        t.appendEntries(one);
    }
    return t;
}

// A folder of `entries` entries and `columns` columns, beside `emptyFolders` empty folders.
Database sized(int columns, int entries, int emptyFolders = 0) {
    // The folder with the entries is number 1, so the empty ones follow from number 2. A case that
    // names folder 2 therefore needs `emptyFolders` to be at least 1.
    Database db = test::uniformDatabase(columns, entries);
    for (int i = 0; i < emptyFolders; ++i) {
        Folder f;
        f.folderID = fitText("EMPTY" + std::to_string(i), kIdWidth);
        f.name = fitText("Empty");
        // The table has a width but no entries, so in `fileTextCount` such a folder adds its three
        // fixed texts and no cells.
        f.entries = CellTable(columns);
        db.folders.push_back(std::move(f));
    }
    return db;
}

// The sum is 2 texts for the owner, one per column, 3 per folder and one per cell. With 3 columns
// and 10919 entries that is 2 + 3 + 3 + 32757 = 32765. Trading one entry for an empty folder
// leaves the sum alone, since both cost 3 texts here. The nested database has 4 columns, 7 folders
// and 5 entries.
TEST(FileTextCount, CountsTheOwnerTheColumnsAndEveryFolderWithItsCells) {
    EXPECT_EQ(fileTextCount(sized(3, 0)), 2 + 3 + 3);
    EXPECT_EQ(fileTextCount(sized(3, 10919)), 32765);
    EXPECT_EQ(fileTextCount(sized(3, 10918, 1)), 32765);
    EXPECT_EQ(fileTextCount(test::nestedDatabase()), 2 + 4 + 7 * 3 + 4 * (2 + 3));
}

// The limits a new entry and a paste are held to, at and just past each edge.
TEST(RoomForEntries, HoldsAFolderToItsCountAndTheFileToItsTexts) {
    struct Case {
        const char* why;
        int columns;
        int entries;
        int emptyFolders;
        int folder;
        int count;
        EntryRoom room;
    };
    // With three columns an entry costs 3 texts: 10918 entries plus one make 32765 and fit, one
    // more makes 32768 and does not. The empty folder in the fifth case takes the place of that
    // last entry. With one column, 32700 + 68 = 32768 entries break the folder's limit and the
    // file's at once, and the folder's is the one reported. A count of 0 fits even where no
    // further entry would.
    const Case cases[] = {
        {"the largest folder alone takes one more", 3, 10918, 0, 1, 1, EntryRoom::fits},
        {"the largest folder alone is full", 3, 10919, 0, 1, 1, EntryRoom::fileFull},
        {"a paste up to the last text", 3, 10000, 0, 1, 919, EntryRoom::fits},
        {"a paste one entry past it", 3, 10000, 0, 1, 920, EntryRoom::fileFull},
        {"an empty folder beside a full file", 3, 10918, 1, 2, 1, EntryRoom::fileFull},
        {"one column: the folder's own count comes first", 1, 32767, 0, 1, 1,
         EntryRoom::folderFull},
        {"one column, a paste across the folder's count", 1, 32700, 0, 1, 68,
         EntryRoom::folderFull},
        {"nothing to add", 3, 10919, 0, 1, 0, EntryRoom::fits},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roomForEntries(sized(c.columns, c.entries, c.emptyFolders), c.folder, c.count),
                  c.room)
            << c.why;
    }
}

// The return value is the new entry's number, 3 after two existing entries, so a caller can go
// straight to it. Cells beyond the first come out blank.
TEST(AppendNewEntry, AddsOneEntryAfterTheLastWithItsFirstCellSet) {
    Database db = makeDatabase({{"F", 0, {{"a", "b", "c"}, {"d", "e", "f"}}}});
    EXPECT_EQ(appendNewEntry(db, 1, "New Entry"), 3);
    EXPECT_EQ(contents(db.folder(1).entries),
              fitted({{"a", "b", "c"}, {"d", "e", "f"}, {"New Entry", "", ""}}));
}

// An empty folder's table may carry a width from before a column change: it holds no cell.
TEST(AppendNewEntry, GivesAnEmptyFolderTheDatabasesColumns) {
    Database db = makeDatabase({{"F", 0, {}}});
    // Five columns against the database's three: had the append kept the table's old width, the
    // new entry would have five cells and the comparison below would fail.
    db.folder(1).entries = CellTable(5);
    EXPECT_EQ(appendNewEntry(db, 1, "New Entry"), 1);
    EXPECT_EQ(contents(db.folder(1).entries), fitted({{"New Entry", "", ""}}));
}

// The result has one flag per entry, with entry n at index n - 1, so {4, 2} of 5 sets indexes 3
// and 1. Numbers below 1 or above the count are ignored instead of throwing, a repeated number
// marks its entry once, and a folder without entries gives empty marks.
TEST(MarkEntries, MarksOnlyNumbersThatNameAnEntry) {
    EXPECT_EQ(markEntries(5, {4, 2}), EntryMarks({false, true, false, true, false}));
    EXPECT_EQ(markEntries(3, {0, -1, 4, 32767}), EntryMarks(3, false));
    EXPECT_EQ(markEntries(3, {3, 3}), EntryMarks({false, false, true}));
    EXPECT_EQ(markEntries(0, {1}), EntryMarks());
}

// What the editor hands back goes into the entry; only a cell that differs counts as a change.
TEST(ReplaceEntryCells, PutsTheEditedCellsInPlaceAndTellsWhetherAnyDiffered) {
    const Rows start = {{"a", "b", "c"}, {"d", "e", "f"}};
    struct Case {
        const char* why;
        int entry;
        Rows edited; // one entry
        bool changed;
        Rows after;
    };
    // Only the columns that both tables have are compared and written. The edit {"x", "b"} leaves
    // "c" alone, and the "z" of the wider edit neither lands anywhere nor counts as a change.
    // Trailing blanks make no difference because stored texts are filled up with blanks, while a
    // leading blank shifts the text and does.
    const Case cases[] = {
        {"one cell differs", 2, {{"d", "E", "f"}}, true, {{"a", "b", "c"}, {"d", "E", "f"}}},
        {"the last cell differs", 1, {{"a", "b", "C"}}, true, {{"a", "b", "C"}, {"d", "e", "f"}}},
        {"every cell the same", 1, {{"a", "b", "c"}}, false, start},
        {"the same with blanks after them", 2, {{"d ", "e", "f  "}}, false, start},
        {"blanks before a text differ",
         2,
         {{" d", "e", "f"}},
         true,
         {{"a", "b", "c"}, {" d", "e", "f"}}},
        {"a narrower edit keeps the later cells",
         1,
         {{"x", "b"}},
         true,
         {{"x", "b", "c"}, {"d", "e", "f"}}},
        {"a wider edit loses the cells beyond", 1, {{"a", "b", "c", "z"}}, false, start},
    };
    for (const auto& c : cases) {
        // The call edits the folder in place, so each case needs a fresh one.
        Folder f;
        f.entries = tableOf(start);
        EXPECT_EQ(replaceEntryCells(f, c.entry, tableOf(c.edited)), c.changed) << c.why;
        EXPECT_EQ(contents(f.entries), fitted(c.after)) << c.why;
    }
}

// Two kinds of refusal are told apart: an entry number outside 1 to the count is `out_of_range`,
// and an edit that holds no entry or two is `invalid_argument`.
TEST(ReplaceEntryCells, RefusesAnEntryOutsideTheFolderOrNotOneEntryAndChangesNothing) {
    const Rows start = {{"a", "b"}, {"c", "d"}};
    const CellTable one = tableOf({{"x", "y"}});
    Folder f;
    f.entries = tableOf(start);
    EXPECT_THROW(replaceEntryCells(f, 0, one), std::out_of_range);
    EXPECT_THROW(replaceEntryCells(f, 3, one), std::out_of_range);
    EXPECT_THROW(replaceEntryCells(f, 1, CellTable(2)), std::invalid_argument);
    EXPECT_THROW(replaceEntryCells(f, 1, tableOf({{"x", "y"}, {"z", "w"}})), std::invalid_argument);
    // One comparison after all four refusals is enough, as a partial write by any of them would
    // still show here.
    EXPECT_EQ(contents(f.entries), fitted(start));
    // Without entries even number 1 is out of range, although the edit itself is well formed.
    Folder empty;
    EXPECT_THROW(replaceEntryCells(empty, 1, one), std::out_of_range);
}

// Marks refer to the numbering before the removal, so nothing shifts while entries go: marking {4,
// 2} of five leaves 1, 3 and 5, whatever order the numbers were given in.
TEST(RemoveMarkedEntries, KeepsTheOthersInTheirOrder) {
    const Rows five = {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}};
    struct Case {
        const char* why;
        std::vector<int> numbers;
        Rows left;
    };
    const Case cases[] = {
        {"entries 2 and 4", {4, 2}, {{"1"}, {"3"}, {"5"}}},
        {"the first and the last", {1, 5}, {{"2"}, {"3"}, {"4"}}},
        {"every entry", {1, 2, 3, 4, 5}, {}},
        {"nothing marked", {}, five},
    };
    for (const auto& c : cases) {
        Folder f;
        f.entries = tableOf(five);
        removeMarkedEntries(f, markEntries(5, c.numbers));
        EXPECT_EQ(contents(f.entries), fitted(c.left)) << c.why;
        EXPECT_EQ(f.entryCount(), static_cast<int>(c.left.size())) << c.why;
    }
}

TEST(CopyMarkedEntries, TakesTheShownTextsInEntryNumberOrder) {
    // The last entry's first cell fills the whole text width of 30, so it has no blank to trim and
    // must come through uncut.
    const CellTable entries =
        tableOf({{"one", "u1"}, {"  two", "  u2  "}, {"three", "u3"}, {std::string(30, 'x'), ""}});
    // The numbers are given as 4, 2, yet the copy holds entry 2 first, because marks carry no
    // order of their own.
    const CellTable copy = copyMarkedEntries(entries, markEntries(4, {4, 2}));
    EXPECT_EQ(contents(copy), fitted({{"two", "u2"}, {std::string(30, 'x'), ""}}));
    EXPECT_EQ(copy.columnCount(), 2);
    // The folder keeps its leading blanks; only the copy goes without them.
    EXPECT_EQ(entries.cell(2, 1), fitText("  two"));

    // No marks is a valid request that gives an empty copy. Marks of another length, 3 for 4
    // entries, belong to some other table and are refused.
    EXPECT_EQ(copyMarkedEntries(entries, markEntries(4, {})).entryCount(), 0);
    EXPECT_THROW(copyMarkedEntries(entries, EntryMarks(3, true)), std::invalid_argument);
}

TEST(PasteEntries, AppendsTheClipboardInItsOrderAfterTheFolder) {
    struct Case {
        const char* why;
        FolderTable folders;
        int into;
        Rows expected;
    };
    const Rows clip = {{"c1", "x1", "p1"}, {"c2", "x2", "p2"}};
    const Case cases[] = {
        {"after the folder's entries",
         {{"F", 0, {{"a", "b", "c"}}}},
         1,
         {{"a", "b", "c"}, {"c1", "x1", "p1"}, {"c2", "x2", "p2"}}},
        {"into an empty folder", {{"F", 0, {{"a"}}}, {"G", 0, {}}}, 2, clip},
    };
    for (const auto& c : cases) {
        Database db = makeDatabase(c.folders);
        // `tableOf` builds a new clipboard for each paste, and `into` is a folder number, so the
        // second case fills folder 2 and leaves folder 1 out of the comparison.
        EXPECT_EQ(pasteEntries(db, c.into, tableOf(clip)), EntryRoom::fits) << c.why;
        EXPECT_EQ(contents(db.folder(c.into).entries), fitted(c.expected)) << c.why;
    }
}

TEST(PasteEntries, RefusesWhatDoesNotFitAndChangesNothing) {
    // The file stands at 2 + 3 + 2 * 3 + 30000 = 30011 texts. The 920 entries would add 2760 and
    // reach 32771, so the paste is refused although the target folder itself is empty.
    Database db = sized(3, 10000, 1);
    const Database before = db;
    CellTable clipboard(3, 920);
    EXPECT_EQ(pasteEntries(db, 2, clipboard), EntryRoom::fileFull);
    // The whole database is compared, not just the target: the room has to be checked before the
    // first entry is appended, or a refused paste would leave part of the clipboard behind.
    EXPECT_EQ(db, before);
    EXPECT_EQ(db.folder(2).entryCount(), 0);
}

// A clipboard of another width never has a missing cell read.
TEST(PasteEntries, FitsEntriesOfAnotherWidthCellByCell) {
    struct Case {
        const char* why;
        Rows clip;
        Rows expected;
    };
    const Case cases[] = {
        {"fewer cells", {{"a", "b"}}, {{"a", "b", ""}}},
        {"more cells", {{"a", "b", "c", "d"}}, {{"a", "b", "c"}}},
    };
    for (const auto& c : cases) {
        // The target is empty, so its cells show the database's width of three: a missing third
        // cell is filled with blanks and a fourth is dropped.
        Database db = makeDatabase({{"F", 0, {}}});
        EXPECT_EQ(pasteEntries(db, 1, tableOf(c.clip)), EntryRoom::fits) << c.why;
        EXPECT_EQ(contents(db.folder(1).entries), fitted(c.expected)) << c.why;
    }
}

// Cut entries wait in the clipboard while the columns change; they must still paste whole.
TEST(EntryColumns, FoldersAndClipboardChangeInStep) {
    enum Op { insert, remove, swap };
    struct Case {
        const char* why;
        // For an insert, `a` is the place the new column will have, so one past the last column is
        // allowed. For a removal it is the column that goes. `b` is used by the swap alone.
        Op op;
        int a;
        int b;
        Rows folder; // folder 1 after the change; the clipboard follows the same way
    };
    const Case cases[] = {
        {"insert first", insert, 1, 0, {{"", "a", "b", "c"}}},
        {"insert between", insert, 3, 0, {{"a", "b", "", "c"}}},
        {"insert last", insert, 4, 0, {{"a", "b", "c", ""}}},
        {"remove first", remove, 1, 0, {{"b", "c"}}},
        {"remove last", remove, 3, 0, {{"a", "b"}}},
        {"swap first and last", swap, 1, 3, {{"c", "b", "a"}}},
        {"swap with itself", swap, 2, 2, {{"a", "b", "c"}}},
    };
    for (const auto& c : cases) {
        // Folder 2 stays empty through the column change and is the target of the paste at the end
        // of each case.
        Database db = makeDatabase({{"F", 0, {{"a", "b", "c"}}}, {"E", 0, {}}});
        CellTable clipboard = tableOf({{"a", "b", "c"}, {"a", "b", "c"}});
        switch (c.op) {
        case insert:
            // The entry functions move cells only. The list of columns is the caller's to change
            // in step, and the paste below depends on it, because it fits entries to the
            // database's columns.
            insertEntryColumn(db, clipboard, c.a);
            db.columns.insert(db.columns.begin() + (c.a - 1), Column{fitText("New Column"), 25});
            break;
        case remove:
            removeEntryColumn(db, clipboard, c.a);
            db.columns.erase(db.columns.begin() + (c.a - 1));
            break;
        case swap:
            // The titles are left unswapped: the checks below depend on the number of columns,
            // which a swap does not alter.
            swapEntryColumns(db, clipboard, c.a, c.b);
            break;
        }
        EXPECT_EQ(contents(db.folder(1).entries), fitted(c.folder)) << c.why;
        // The clipboard began as two copies of the folder's one entry, so after the same change it
        // must equal the expected entry twice.
        Rows twice = c.folder;
        twice.push_back(c.folder[0]);
        EXPECT_EQ(contents(clipboard), fitted(twice)) << c.why;

        // The paste into the empty folder reads exactly the cells the columns now have.
        ASSERT_EQ(pasteEntries(db, 2, clipboard), EntryRoom::fits) << c.why;
        EXPECT_EQ(contents(db.folder(2).entries), fitted(twice)) << c.why;
        EXPECT_EQ(db.folder(2).entries.columnCount(), db.columnCount()) << c.why;
    }
}

// A table without entries accepts any of these places without throwing, even though the new
// clipboard has no column 1 to remove or swap. The next test shows the same kind of call refused
// once there are cells.
TEST(EntryColumns, AnEmptyClipboardAndEmptyFoldersHoldNoCellToMove) {
    Database db = makeDatabase({{"E", 0, {}}});
    CellTable clipboard;
    insertEntryColumn(db, clipboard, 4);
    removeEntryColumn(db, clipboard, 1);
    swapEntryColumns(db, clipboard, 1, 3);
    EXPECT_EQ(clipboard.entryCount(), 0);
    EXPECT_EQ(db.folder(1).entryCount(), 0);
}

TEST(EntryColumns, APlaceOutsideTheCellsChangesNothing) {
    const Database start = makeDatabase({{"F", 0, {{"a", "b", "c"}}}, {"G", 0, {{"d", "e", "f"}}}});
    // With two cells here and three in the folders, some places are valid for the folders and not
    // for the clipboard. Both have to be checked before either is changed, otherwise the folders
    // would already be altered when the clipboard is refused.
    const CellTable startClip = tableOf({{"a", "b"}}); // narrower than the folders
    struct Case {
        const char* why;
        int op;
        int a;
        int b;
    };
    // An insert may go from 1 to the width plus one: place 4 suits the folders' three cells but
    // not the clipboard's two, and 5 suits neither. Removal and swap need existing cells, so
    // column 3 fails on the clipboard alone and 4 on both.
    const Case cases[] = {
        {"insert past the end", 0, 5, 0},
        {"insert at 0", 0, 0, 0},
        {"insert past the clipboard's cells", 0, 4, 0},
        {"remove past the end", 1, 4, 0},
        {"remove a cell the clipboard lacks", 1, 3, 0},
        {"swap past the end", 2, 1, 4},
        {"swap a cell the clipboard lacks", 2, 1, 3},
    };
    for (const auto& c : cases) {
        Database db = start;
        CellTable clipboard = startClip;
        const auto change = [&] {
            if (c.op == 0) {
                insertEntryColumn(db, clipboard, c.a);
            } else if (c.op == 1) {
                removeEntryColumn(db, clipboard, c.a);
            } else {
                swapEntryColumns(db, clipboard, c.a, c.b);
            }
        };
        EXPECT_THROW(change(), std::out_of_range) << c.why;
        // Two folders with entries are compared, so a change that stopped after the first folder
        // would be noticed as well.
        EXPECT_EQ(db, start) << c.why;
        EXPECT_EQ(clipboard, startClip) << c.why;
    }
}

TEST(FoldCase, MapsCapitalsOfTheCharacterSetToSmallLetters) {
    // "[" is the code right after "Z", so it would change if the range of capitals ran one too
    // far.
    EXPECT_EQ(foldCase("PassWORD 12 [x]"), "password 12 [x]");
    // A grave, E acute, O diaeresis, Thorn, the multiplication sign, S caron, OE, Z caron,
    // Y diaeresis.
    EXPECT_EQ(foldCase("\xC0\xC9\xD6\xDE\xD7\x8A\x8C\x8E\x9F"),
              "\xE0\xE9\xF6\xFE\xD7\x9A\x9C\x9E\xFF");
    // Small letters, sharp s and the other codes stay as they are.
    const std::string rest = "abz\xDF\xF7\xFF\x80@`{";
    // These sit at the edges of the mapping: "@" comes just before "A", "`" just before "a" and
    // "{" just after "z". \xF7 is what the multiplication sign \xD7 would become if it were
    // shifted by 0x20 like the letters around it.
    EXPECT_EQ(foldCase(rest), rest);
}

TEST(SearchCells, FindsTheTextInAnyCaseAnywhereInACell) {
    struct Case {
        const char* cell;
        const char* text;
        bool found;
    };
    // A match is looked for in the cell's text without its surrounding blanks, so a single blank
    // finds nothing in a blank cell, while a blank inside "pa ss" still keeps "pass" from
    // matching. An empty search text finds nothing, not everything.
    const Case cases[] = {
        {"Password", "pass", true}, {"PASSWD", "pass", true}, {"bypass", "pass", true},
        {"pa ss", "pass", false},   {"pas", "pass", false},   {"caf\xC9", "\xE9", true},
        {"  x  ", "x", true},       {"     ", " ", false},    {"abc", "", false},
        {"xPASSx", "PaSs", true},
    };
    for (const auto& c : cases) {
        const Database db = makeDatabase({{"F", 0, {{c.cell}}}});
        const auto hits = searchCells(db, c.text, 0);
        EXPECT_EQ(hits.size(), c.found ? 1u : 0u) << c.cell << " / " << c.text;
    }
}

TEST(SearchCells, ListsOneHitPerMatchingCellInTableOrder) {
    // Folder 3 is a child of folder 1, so the tree shows it before folder 2; the scan does not.
    const Database db = makeDatabase({{"A", 0, {{"key", "KEY", "no"}, {"no", "no", "no"}}},
                                      {"B", 0, {{"no", "nokeyno", "no"}}},
                                      {"C", 1, {}},
                                      {"D", 0, {{"Key"}, {"  ", "keys"}}}});
    struct Case {
        const char* why;
        int column;
        std::vector<SearchHit> hits;
    };
    // A hit names folder and entry but not the column, so entry 1 of folder 1, with "key" and
    // "KEY", is listed twice for all columns and once for column 1 or 2. A column number past the
    // last gives no hits and no error.
    const Case cases[] = {
        {"all columns", 0, {{1, 1}, {1, 1}, {2, 1}, {4, 1}, {4, 2}}},
        {"column 1", 1, {{1, 1}, {4, 1}}},
        {"column 2", 2, {{1, 1}, {2, 1}, {4, 2}}},
        {"column 3", 3, {}},
        {"a column the database lacks", 4, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(searchCells(db, "key", c.column), c.hits) << c.why;
    }
}

// The scan runs over each folder's block as a whole; it must find exactly what a test of every
// cell by itself finds, also where a match would run from one cell into the next, where the text
// starts or ends with blanks, and where the cells are filled to their last character.
TEST(SearchCells, FindsWhatACellByCellTestFinds) {
    // The fixed seed repeats the same databases on each run, so a failing round can be run again.
    // The small alphabet makes chance matches frequent and includes a blank and one accented
    // letter in both cases.
    std::mt19937 random(20261223);
    const std::string alphabet = "aAb \xC9\xE9";
    const auto pick = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[random() % alphabet.size()];
        }
        return text;
    };
    int compared = 0;
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        Database db = makeDatabase({{"A", 0, {}}, {"B", 0, {}}, {"C", 0, {}}});
        for (Folder& f : db.folders) {
            const int entries = static_cast<int>(random() % 6);
            for (int e = 0; e < entries; ++e) {
                // Short cells keep the letters close to the cell's ends; full ones put them
                // against the next cell.
                const std::size_t length = random() % 2 == 0 ? 1 + random() % 4 : kTextWidth;
                // A braced list is evaluated from left to right, so the three texts draw from the
                // generator in a fixed order. Plain function arguments would not promise that.
                f.entries.appendEntry({pick(length), pick(length), pick(1 + random() % 4)});
            }
        }
        const std::string text = pick(1 + random() % 3);
        // Column 0 searches all three columns and 4 is one past the last, where both searches must
        // agree on finding nothing. The 300 rounds make 1500 comparisons, so the final check asks
        // for more than 1500 hits in total.
        for (int column = 0; column <= 4; ++column) {
            const auto expected = fuzz::searchEachCell(db, text, column);
            ASSERT_EQ(searchCells(db, text, column), expected)
                << "text \"" << text << "\", column " << column << ", round " << round;
            ++compared;
            found += static_cast<int>(expected.size());
        }
    }
    // The table must have held matches, or the comparison proves nothing.
    EXPECT_GT(found, compared);
}

// The find as you type: every word somewhere in the entry's shown cells, each entry once.
TEST(FindEntries, FindsEntriesHoldingEveryWordInTheirShownCells) {
    // The third column, "Password", hides its texts.
    const Database db = makeDatabase({{"A", 0, {{"Mail", "anna", "secret"}, {"Bank", "ANNA", "x"}}},
                                      {"B", 0, {{"mail box", "bob", "anna"}}},
                                      {"C", 1, {{"Shop", "annamail", "y"}}}});
    struct Case {
        const char* why;
        std::vector<std::string> words;
        std::vector<SearchHit> hits;
    };
    // Each word may be met in a different cell: "anna" and "mail" match folder 1's first entry
    // across two cells and folder 3's within "annamail". Folder 2's entry has "mail" and "bob" in
    // view but "anna" only in the hidden column, so all three together fail. An empty list of
    // words matches no entry.
    const Case cases[] = {
        {"one word, any case, in any shown cell", {"anna"}, {{1, 1}, {1, 2}, {3, 1}}},
        {"two words in either order", {"anna", "mail"}, {{1, 1}, {3, 1}}},
        {"the same two the other way", {"mail", "anna"}, {{1, 1}, {3, 1}}},
        {"two words in one cell: the entry once", {"mail", "box"}, {{2, 1}}},
        {"a hidden column is not looked in", {"secret"}, {}},
        {"a word found only in a hidden cell fails the entry", {"mail", "anna", "bob"}, {}},
        {"a word in no cell", {"anna", "zzz"}, {}},
        {"no words", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> folded;
        for (const std::string& w : c.words) {
            // `findEntries` is given words already in small letters; folding them is left to the
            // caller, as here.
            folded.push_back(foldCase(w));
        }
        EXPECT_EQ(findEntries(db, folded), c.hits) << c.why;
    }
    // A column shown by the owner's choice is looked in, whatever its title.
    Database shown = db;
    // Index 2 is the third column, as this vector counts from 0. The flag decides and not the
    // title, so "secret", which found nothing above, now finds its entry.
    shown.columns[2].hideTexts = false;
    EXPECT_EQ(findEntries(shown, {"secret"}), (std::vector<SearchHit>{{1, 1}}));
}

} // namespace
} // namespace korvo
