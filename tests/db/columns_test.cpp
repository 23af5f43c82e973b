/*
 * Checks that inserting, removing and swapping columns keeps titles, widths, folder cells and the
 * clipboard in step, and that a refused change leaves the data as it was. Small databases are
 * built in memory, changed through the column functions and read back as trimmed text and plain
 * numbers. Several tests also run the result through the file encoder, some of them back through
 * the decoder, so a change that looks right in memory but cannot be saved fails too. The last two
 * tests take a snapshot before a change and put it back afterwards.
 */
#include "db/columns.h"

#include "db/build3.h"
#include "db/entries.h"
#include "tests/support/sample_databases.h"
#include "tests/support/testdatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvo {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Turns a table into rows of trimmed text, so that expected values can be written without padding
// and a blank cell reads as an empty string. Entries and cells count from 1 in the table and from
// 0 in the result; a table without entries gives no rows.
Rows contents(const CellTable& t) {
    Rows rows;
    for (int e = 1; e <= t.entryCount(); ++e) {
        std::vector<std::string> row;
        for (int k = 1; k <= t.columnCount(); ++k) {
            row.emplace_back(trimBlanks(t.cell(e, k)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> titles(const Database& db) {
    std::vector<std::string> out;
    for (const Column& c : db.columns) {
        out.emplace_back(trimBlanks(c.title));
    }
    return out;
}

std::vector<int> widths(const Database& db) {
    std::vector<int> out;
    for (const Column& c : db.columns) {
        // Widths are stored in a byte; as int they compare with the expected lists and print as
        // numbers when a check fails.
        out.push_back(c.width);
    }
    return out;
}

// The columns of a new database over two folders with entries, an empty one between them, and
// two entries cut to the clipboard.
Database threeFolders() {
    // No columns are given, so the default three apply: Name, User and Password, with widths 33,
    // 35 and 32, as the swap cases below show.
    return test::makeDatabase({{"Mail", 0, {{"a", "b", "c"}, {"d", "e", "f"}}},
                               {"Empty"},
                               {"Bank", 0, {{"g", "h", "i"}}}});
}

CellTable clipboardOf(const Rows& rows) {
    // Three columns match the databases from threeFolders; a row longer than that would have no
    // cell to go to.
    CellTable t(3);
    for (const auto& row : rows) {
        // appendEntries returns the number of the added entry, which setCell then takes.
        const int e = t.appendEntries(1);
        for (std::size_t k = 0; k < row.size(); ++k) {
            t.setCell(e, static_cast<int>(k) + 1, row[k]);
        }
    }
    return t;
}

// Every cell of every entry goes where its column goes, in every folder and in the clipboard,
// whichever folder the window shows; what is saved reads back the same.
TEST(ColumnChanges, ReshapeEveryFolderAndTheClipboard) {
    enum Op { insert, remove, swap };
    struct Case {
        const char* why;
        Op op;
        // Column numbers from 1. Insert uses neither, remove uses only the first.
        int a;
        int b;
        std::vector<std::string> titles;
        std::vector<int> widths;
        Rows mail;
        Rows bank;
        Rows clipboard;
    };
    // An insert adds its column at the right with blank cells. Insert and remove reset the widths
    // to equal shares, so four columns get 25 and two get 50. A swap keeps the widths and moves
    // them with their titles: 33, 35, 32 becomes 32, 35, 33 when columns 1 and 3 change places.
    const Case cases[] = {
        {"insert",
         insert,
         0,
         0,
         {"Name", "User", "Password", "New Column"},
         {25, 25, 25, 25},
         {{"a", "b", "c", ""}, {"d", "e", "f", ""}},
         {{"g", "h", "i", ""}},
         {{"x", "y", "z", ""}}},
        {"remove the first",
         remove,
         1,
         0,
         {"User", "Password"},
         {50, 50},
         {{"b", "c"}, {"e", "f"}},
         {{"h", "i"}},
         {{"y", "z"}}},
        {"remove the middle",
         remove,
         2,
         0,
         {"Name", "Password"},
         {50, 50},
         {{"a", "c"}, {"d", "f"}},
         {{"g", "i"}},
         {{"x", "z"}}},
        {"remove the last",
         remove,
         3,
         0,
         {"Name", "User"},
         {50, 50},
         {{"a", "b"}, {"d", "e"}},
         {{"g", "h"}},
         {{"x", "y"}}},
        {"swap 1 and 3: titles and widths go together",
         swap,
         1,
         3,
         {"Password", "User", "Name"},
         {32, 35, 33},
         {{"c", "b", "a"}, {"f", "e", "d"}},
         {{"i", "h", "g"}},
         {{"z", "y", "x"}}},
        {"swap 2 and 1",
         swap,
         2,
         1,
         {"User", "Name", "Password"},
         {35, 33, 32},
         {{"b", "a", "c"}, {"e", "d", "f"}},
         {{"h", "g", "i"}},
         {{"y", "x", "z"}}},
    };
    for (const auto& c : cases) {
        Database db = threeFolders();
        CellTable clipboard = clipboardOf({{"x", "y", "z"}});
        // Starts as a failure, so an operation that set no result could not pass for done.
        ColumnChange result = ColumnChange::noSuchColumn;
        switch (c.op) {
        case insert:
            result = insertColumn(db, clipboard, "New Column");
            break;
        case remove:
            result = removeColumn(db, clipboard, c.a);
            break;
        case swap:
            result = swapColumns(db, clipboard, c.a, c.b);
            break;
        }
        ASSERT_EQ(result, ColumnChange::done) << c.why;
        EXPECT_EQ(titles(db), c.titles) << c.why;
        EXPECT_EQ(widths(db), c.widths) << c.why;
        EXPECT_EQ(contents(db.folder(1).entries), c.mail) << c.why;
        EXPECT_EQ(db.folder(2).entryCount(), 0) << c.why;
        EXPECT_EQ(contents(db.folder(3).entries), c.bank) << c.why;
        EXPECT_EQ(contents(clipboard), c.clipboard) << c.why;
        // The contents above are read with each table's own column count; this ties that count to
        // the database's columns.
        EXPECT_EQ(db.folder(1).entries.columnCount(), db.columnCount()) << c.why;
        EXPECT_EQ(clipboard.columnCount(), db.columnCount()) << c.why;
        EXPECT_EQ(decodeBuild3(encodeBuild3(db, TextStorage::scrambled), TextStorage::scrambled),
                  db)
            << c.why;

        // What waits in the clipboard pastes into the empty folder under the new columns.
        ASSERT_EQ(pasteEntries(db, 2, clipboard), EntryRoom::fits) << c.why;
        EXPECT_EQ(contents(db.folder(2).entries), c.clipboard) << c.why;
    }
}

TEST(ColumnChanges, TheSameSwapAgainPutsEverythingBack) {
    const Database start = threeFolders();
    const CellTable startClip = clipboardOf({{"x", "y", "z"}, {"u", "v", "w"}});
    Database db = start;
    CellTable clipboard = startClip;
    ASSERT_EQ(swapColumns(db, clipboard, 1, 3), ColumnChange::done);
    // Without this, a swap that did nothing at all would pass the check that two swaps restore the
    // start.
    ASSERT_NE(db, start);
    ASSERT_EQ(swapColumns(db, clipboard, 1, 3), ColumnChange::done);
    EXPECT_EQ(db, start);
    EXPECT_EQ(clipboard, startClip);

    // Swapping a column with itself counts as done and changes nothing.
    ASSERT_EQ(swapColumns(db, clipboard, 2, 2), ColumnChange::done);
    EXPECT_EQ(db, start);
}

// Insert and remove discard the widths the user had and share 100 out evenly, rounded down.
TEST(ColumnChanges, InsertAndRemoveShareTheWidthEvenly) {
    Database db = test::makeDatabase({{"F", 0, {{"only"}}}}, {{"Only", 77}});
    // An empty clipboard with no columns set up must not stand in the way of an insert or a
    // remove.
    CellTable clipboard;
    // The share is 100 divided by the new column count: 100 / 2 = 50, 100 / 3 = 33, down to 100 /
    // 7 = 14. The remainder is not handed out, so three columns add up to 99 and seven to 98. The
    // starting width of 77 plays no part.
    const std::vector<int> afterInsert = {50, 33, 25, 20, 16, 14};
    for (const int share : afterInsert) {
        ASSERT_EQ(insertColumn(db, clipboard, "New Column"), ColumnChange::done);
        EXPECT_EQ(widths(db), std::vector<int>(static_cast<std::size_t>(db.columnCount()), share))
            << db.columnCount() << " columns";
    }
    EXPECT_EQ(contents(db.folder(1).entries), (Rows{{"only", "", "", "", "", "", ""}}));
    const std::vector<int> afterRemove = {16, 20, 25, 33, 50, 100};
    for (const int share : afterRemove) {
        // Taking column 1 each time removes the original column first, together with its text, and
        // leaves the column inserted last.
        ASSERT_EQ(removeColumn(db, clipboard, 1), ColumnChange::done);
        EXPECT_EQ(widths(db), std::vector<int>(static_cast<std::size_t>(db.columnCount()), share))
            << db.columnCount() << " columns";
    }
    EXPECT_EQ(titles(db), std::vector<std::string>{"New Column"});
    // The entry outlives its text: it still counts as one entry, now with a single blank cell.
    EXPECT_EQ(contents(db.folder(1).entries), (Rows{{""}}));
}

// A database of `folders` folders holding `entries` entries between them, under `columns`
// columns, with an entry in the clipboard.
Database spread(int columns, int folders, int entries) {
    Database db = test::uniformDatabase(columns, 0);
    // Starts at 1 because the uniform database already brings the first folder.
    for (int i = 1; i < folders; ++i) {
        Folder f;
        f.folderID = fitText("MORE" + std::to_string(i), kIdWidth);
        f.name = fitText("More");
        db.folders.push_back(std::move(f));
    }
    for (int e = 0; e < entries; ++e) {
        // Entries are dealt out in turn, so 8189 over three folders become 2730, 2730 and 2729.
        // There must be at least one folder, or the remainder would divide by zero.
        CellTable& t = db.folders[static_cast<std::size_t>(e % folders)].entries;
        // A folder's table gets its column count just before its first entry, since the added
        // folders start with a default table.
        if (t.entryCount() == 0) {
            t = CellTable(columns);
        }
        t.setCell(t.appendEntries(1), 1, "cell");
    }
    return db;
}

// The counts the file holds, at their edges: what fits goes through and saves, what does not is
// refused and changes nothing.
TEST(ColumnChanges, HoldTheColumnCountAndTheFileToTheirLimits) {
    enum Op { insert, remove, swap };
    struct Case {
        const char* why;
        Database db;
        Op op;
        int a;
        int b;
        ColumnChange result;
    };
    // A file's texts are 2 for the owner, one per column title, 3 per folder and one per cell.
    // With four columns after the insert, one folder and 8189 entries make 2 + 4 + 3 + 32756 =
    // 32765, and one entry more makes 32769. Three folders with 8188 entries make exactly 32767.
    // Two folders with 8189 make 32768, where the new title alone tips it over. The column count
    // has a limit of its own, 255, as the file keeps it in one byte.
    const Case cases[] = {
        {"the largest folder that takes an insert", spread(3, 1, 8189), insert, 0, 0,
         ColumnChange::done},
        {"one entry more and the file would pass 32,767 texts", spread(3, 1, 8190), insert, 0, 0,
         ColumnChange::fileFull},
        {"an insert up to exactly 32,767 texts", spread(3, 3, 8188), insert, 0, 0,
         ColumnChange::done},
        {"one entry past exactly 32,767 texts", spread(3, 3, 8189), insert, 0, 0,
         ColumnChange::fileFull},
        {"the new title is the one text too many", spread(3, 2, 8189), insert, 0, 0,
         ColumnChange::fileFull},
        {"the 255th column", spread(254, 1, 1), insert, 0, 0, ColumnChange::done},
        {"a 256th column", spread(255, 1, 1), insert, 0, 0, ColumnChange::columnsFull},
        {"the only column", spread(1, 1, 3), remove, 1, 0, ColumnChange::lastColumn},
        {"remove column 0", spread(3, 1, 3), remove, 0, 0, ColumnChange::noSuchColumn},
        {"remove past the last", spread(3, 1, 3), remove, 4, 0, ColumnChange::noSuchColumn},
        {"swap with column 0", spread(3, 1, 3), swap, 0, 1, ColumnChange::noSuchColumn},
        {"swap past the last", spread(3, 1, 3), swap, 1, 4, ColumnChange::noSuchColumn},
    };
    for (const auto& c : cases) {
        // Works on a copy, so that the case's own database remains as the reference for a refused
        // change.
        Database db = c.db;
        CellTable clipboard = CellTable(db.columnCount(), 1);
        const CellTable startClip = clipboard;
        ColumnChange result = ColumnChange::done;
        switch (c.op) {
        case insert:
            // Asking for room beforehand must give the same answer as the insert itself, including
            // which limit is the obstacle.
            EXPECT_EQ(roomForColumn(db), c.result) << c.why;
            result = insertColumn(db, clipboard, "New Column");
            break;
        case remove:
            result = removeColumn(db, clipboard, c.a);
            break;
        case swap:
            result = swapColumns(db, clipboard, c.a, c.b);
            break;
        }
        EXPECT_EQ(result, c.result) << c.why;
        if (result == ColumnChange::done) {
            EXPECT_LE(fileTextCount(db), kMaxTexts) << c.why;
            // The count and the encoder have to agree: a change let through at the very limit must
            // still be writable.
            EXPECT_NO_THROW(encodeBuild3(db, TextStorage::scrambled)) << c.why;
        } else {
            EXPECT_EQ(db, c.db) << c.why;
            EXPECT_EQ(clipboard, startClip) << c.why;
        }
    }
}

TEST(ColumnSnapshot, PutsBackTheColumnsEveryFolderAndTheClipboard) {
    const Database start = threeFolders();
    const CellTable startClip = clipboardOf({{"x", "y", "z"}});
    Database db = start;
    CellTable clipboard = startClip;
    ColumnSnapshot snapshot = takeColumnSnapshot(db, clipboard);

    // The three changes end with three columns again, as at the start, but different ones. Name,
    // User, Password, New Column becomes New Column, User, Password, Name after the swap, and New
    // Column, Password, Name after the removal. A restore therefore cannot tell from the column
    // count that there is something to put back.
    ASSERT_EQ(insertColumn(db, clipboard, "New Column"), ColumnChange::done);
    ASSERT_EQ(swapColumns(db, clipboard, 1, 4), ColumnChange::done);
    ASSERT_EQ(removeColumn(db, clipboard, 2), ColumnChange::done);
    db.columns[0].title = fitText("Renamed");
    // What the column changes do not touch stays as it is now.
    db.ownerPassword = fitText("new secret");
    db.folder(1).name = fitText("Renamed folder");

    // The snapshot is handed over by move and must not be used again afterwards.
    restoreColumnSnapshot(db, clipboard, std::move(snapshot));
    // The expected result is the start plus the two later edits, which lie outside the snapshot:
    // the owner's password and the folder's name.
    Database expected = start;
    expected.ownerPassword = fitText("new secret");
    expected.folder(1).name = fitText("Renamed folder");
    EXPECT_EQ(db, expected);
    EXPECT_EQ(clipboard, startClip);
    EXPECT_EQ(decodeBuild3(encodeBuild3(db, TextStorage::scrambled), TextStorage::scrambled), db);
}

TEST(ColumnSnapshot, RefusesOtherFoldersAndChangesNothing) {
    Database db = threeFolders();
    CellTable clipboard = clipboardOf({{"x", "y", "z"}});
    ColumnSnapshot snapshot = takeColumnSnapshot(db, clipboard);
    ASSERT_EQ(insertColumn(db, clipboard, "New Column"), ColumnChange::done);
    // The snapshot was taken with three folders and now meets two, so its tables no longer match
    // the folders one to one.
    db.folders.pop_back();
    // Recorded after the insert and the lost folder: a refused restore must leave the state it
    // found, not part of the older one.
    const Database changed = db;
    const CellTable changedClip = clipboard;
    EXPECT_THROW(restoreColumnSnapshot(db, clipboard, std::move(snapshot)), std::invalid_argument);
    EXPECT_EQ(db, changed);
    EXPECT_EQ(clipboard, changedClip);
}

} // namespace
} // namespace korvo
