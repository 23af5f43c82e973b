/*
 * Checks how edits still open in the window are carried into a database that must be kept without
 * the user's OK, and how the edits that could not be carried are remembered. The first half is a
 * table: a row fills a PendingEdits, databaseToKeep runs on a fixed two-folder database, and the
 * result is compared with a hand-edited copy plus a list of losses. The second half writes, reads
 * and forgets loss records through a Session whose state root lies in a temporary folder, where a
 * record is tied to the name of one kept file.
 */
#include "db/pending.h"

#include "db/session.h"
#include "db/state.h"
#include "db/unsaved.h"
#include "tests/db/test_support.h"
#include "tests/support/testdatabase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::folderIdOf;
using test::makeDatabase;
using test::TempDir;

// Code 255: the scrambled file holds it at no place, the encrypted one at every place.
const std::string kHighCode = "\xff";

// The cases below rely on this shape: folder 1 has two entries of three cells, folder 2 has none.
// Folders, entries and cells are counted from 1.
Database twoFolders() {
    return makeDatabase({{"Mail", 0, {{"work", "me", "pw"}, {"home", "me", "pw2"}}}, {"Bank"}});
}

// An optional, because a row of the entry may also be std::nullopt, which stands for typed text
// outside the character set.
std::optional<std::string> field(const std::string& text) {
    return fitText(text);
}

struct Case {
    // Also becomes the test's name, so two cases must still differ once their punctuation and
    // spaces are turned into underscores.
    const char* what;
    TextStorage storage;
    std::function<void(PendingEdits&)> pending;
    // What OK, Enter or Close would have left, from twoFolders().
    std::function<void(Database&)> expected;
    // Compared as a vector, so the order counts as well as the kinds.
    std::vector<LostEdit> lost;
};

class DatabaseToKeepTest : public ::testing::TestWithParam<Case> {};

TEST_P(DatabaseToKeepTest, AppliesWhatCanBeStoredAndListsTheRest) {
    const Case& c = GetParam();
    const Database db = twoFolders();
    PendingEdits pending;
    c.pending(pending);
    Database expected = db;
    c.expected(expected);

    const DatabaseToKeep kept = databaseToKeep(db, pending, c.storage);
    EXPECT_EQ(kept.db, expected);
    // A case that loses its one edit expects false here: a loss alone does not make the database
    // changed.
    EXPECT_EQ(kept.changed, expected != db);
    EXPECT_EQ(kept.lost, c.lost);
}

// Generic, so that one lambda fits both the pending and the expected member of a Case.
const auto nothing = [](auto&) {};

INSTANTIATE_TEST_SUITE_P(
    Pending, DatabaseToKeepTest,
    ::testing::Values(
        Case{"nothing pending", TextStorage::scrambled, nothing, nothing, {}},
        Case{"entry rows typed",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 p.entry = PendingEntry{1, 2, {field("house"), field("me"), field("new pw")}};
             },
             [](Database& db) {
                 db.folder(1).entries.setCell(2, 1, "house");
                 db.folder(1).entries.setCell(2, 3, "new pw");
             },
             {}},
        Case{"entry opened, nothing typed",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 // The same three texts the entry already holds: applying them must not count as a
                 // change.
                 p.entry = PendingEntry{1, 1, {field("work"), field("me"), field("pw")}};
             },
             nothing,
             {}},
        Case{"entry row outside the character set, beside one that can be stored",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 // The loss is counted by the row: cell 1 still becomes "site", while cell 2 keeps
                 // its old "me".
                 p.entry = PendingEntry{1, 1, {field("site"), std::nullopt, field("pw")}};
             },
             [](Database& db) { db.folder(1).entries.setCell(1, 1, "site"); },
             {LostEdit::entryValue}},
        Case{"entry row the scrambled file cannot store",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 p.entry = PendingEntry{1, 1, {field("work"), field("me"), field(kHighCode)}};
             },
             nothing,
             {LostEdit::entryValue}},
        Case{"entry row the encrypted file stores",
             TextStorage::plain,
             [](PendingEdits& p) {
                 // The same edit as in the case before; the storage alone decides whether code 255
                 // is kept or lost.
                 p.entry = PendingEntry{1, 1, {field("work"), field("me"), field(kHighCode)}};
             },
             [](Database& db) { db.folder(1).entries.setCell(1, 3, kHighCode); },
             {}},
        Case{"entry that is no longer there",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 // Folder 2 has no entries, so there is no entry 1 to write to, and the typed text
                 // is reported as lost.
                 p.entry = PendingEntry{2, 1, {field("x")}};
             },
             nothing,
             {LostEdit::entryValue}},
        Case{"folder name typed",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 p.folderName = PendingFolderName{2, fitText(folderIdOf(2), kIdWidth), "Savings"};
             },
             [](Database& db) { db.folder(2).name = fitText("Savings"); },
             {}},
        Case{"folder name of a folder that moved in the table",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 // Position 1 with the ID of folder 2: the ID decides, so "Bank" is renamed and
                 // "Mail" is left alone.
                 p.folderName = PendingFolderName{1, fitText(folderIdOf(2), kIdWidth), "Savings"};
             },
             [](Database& db) { db.folder(2).name = fitText("Savings"); },
             {}},
        Case{"folder name of a folder that went",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 // No folder has this ID. Unlike an entry that went, the name is dropped without
                 // being listed as a loss.
                 p.folderName = PendingFolderName{3, fitText(folderIdOf(3), kIdWidth), "Gone"};
             },
             nothing,
             {}},
        Case{"folder name the file cannot store",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 p.folderName =
                     PendingFolderName{2, fitText(folderIdOf(2), kIdWidth), "Bank" + kHighCode};
             },
             nothing,
             {LostEdit::folderName}},
        Case{"folder name outside the character set",
             TextStorage::plain,
             [](PendingEdits& p) {
                 // No name at all, for text outside the character set. Plain storage shows that
                 // the loss does not come from the scrambled file's limit.
                 p.folderName = PendingFolderName{2, fitText(folderIdOf(2), kIdWidth), {}};
             },
             nothing,
             {LostEdit::folderName}},
        Case{"column title typed",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 // The pending column is counted from 1, the columns vector from 0: column 2 is
                 // columns[1].
                 p.columnTitle = PendingColumnTitle{2, field("Login")};
             },
             [](Database& db) { db.columns[1].rename("Login"); },
             {}},
        Case{"password column renamed keeps its texts hidden",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 p.columnTitle = PendingColumnTitle{3, field("PIN")};
             },
             [](Database& db) {
                 // Set field by field instead of through rename(), so that the expected hideTexts
                 // is stated here and does not hang on what rename() does.
                 db.columns[2].title = fitText("PIN");
                 db.columns[2].hideTexts = true;
             },
             {}},
        Case{"column title the file cannot store",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 p.columnTitle = PendingColumnTitle{1, field(kHighCode)};
             },
             nothing,
             {LostEdit::columnTitle}},
        Case{"settings changed",
             TextStorage::scrambled,
             [](PendingEdits& p) { p.settingsChanged = true; },
             nothing,
             {LostEdit::settings}},
        Case{"everything at once, each loss named once in its order",
             TextStorage::scrambled,
             [](PendingEdits& p) {
                 // A bare flag with no values to apply, so changed settings can be reported but
                 // not kept.
                 p.settingsChanged = true;
                 // Two rows cannot be stored, yet entryValue is listed once; the third row still
                 // replaces "pw".
                 p.entry = PendingEntry{1, 1, {std::nullopt, std::nullopt, field("pw9")}};
                 p.folderName =
                     PendingFolderName{1, fitText(folderIdOf(1), kIdWidth), "Post" + kHighCode};
                 p.columnTitle = PendingColumnTitle{1, field("Site")};
             },
             [](Database& db) {
                 db.folder(1).entries.setCell(1, 3, "pw9");
                 db.columns[0].rename("Site");
             },
             {LostEdit::settings, LostEdit::entryValue, LostEdit::folderName}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            // GoogleTest accepts only letters, digits and underscores here: "entry opened, nothing
            // typed" becomes "entry_opened__nothing_typed". The cast is needed because isalnum is
            // undefined for negative char values.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// A folder with korvo.dat and a state root of its own.
class LostEditsRecord : public ::testing::Test {
protected:
    void SetUp() override {
        s_.dir = tmp_ / "data";
        fs::create_directories(s_.dir);
        // Named but not created, so that a test can tell whether anything was written under it.
        s_.stateRoot = tmp_ / "state";
    }
    // Builds the path only; no file is created, and the records work without one.
    fs::path kept(const std::string& stamp) const {
        return s_.dir / (std::string(kUnsavedPrefix) + stamp);
    }

    TempDir tmp_;
    Session s_;
};

TEST_F(LostEditsRecord, NamesTheKindsForItsKeptFileAlone) {
    const fs::path first = kept("20270103-101500");
    // The first name with "-2" added, so a lookup that matched by prefix would mix up the two
    // records.
    const fs::path second = kept("20270103-101500-2");
    recordLostEdits(s_, first, {LostEdit::settings, LostEdit::columnTitle});
    recordLostEdits(s_, second, {LostEdit::entryValue});

    EXPECT_EQ(lostEditsOf(s_, first),
              (std::vector<LostEdit>{LostEdit::settings, LostEdit::columnTitle}));
    EXPECT_EQ(lostEditsOf(s_, second), std::vector<LostEdit>{LostEdit::entryValue});
    // One second later than the first file and never recorded: a missing record reads as no
    // losses.
    EXPECT_TRUE(lostEditsOf(s_, kept("20270103-101501")).empty());
    // Flags, one line a kind: never a text.
    EXPECT_EQ(stateOf(s_).read("lost-20270103-101500"), "settings\ncolumn-title\n");

    forgetLostEdits(s_, first);
    EXPECT_TRUE(lostEditsOf(s_, first).empty());
    EXPECT_FALSE(stateOf(s_).read("lost-20270103-101500"));
    EXPECT_EQ(lostEditsOf(s_, second), std::vector<LostEdit>{LostEdit::entryValue});
    // Must not throw, so callers need not check for a record first.
    forgetLostEdits(s_, first); // forgotten already
}

TEST_F(LostEditsRecord, NothingForFilesNotKeptAtAnEndOrNothingLost) {
    recordLostEdits(s_, kept("20270103-101500"), {});
    EXPECT_FALSE(stateOf(s_).read("lost-20270103-101500"));
    // The name lacks the prefix of kept files, so the loss is not recorded even though the list is
    // not empty.
    recordLostEdits(s_, s_.dir / "korvo.dat", {LostEdit::settings});
    EXPECT_TRUE(lostEditsOf(s_, s_.dir / "korvo.dat").empty());
    // Neither the two refused records nor the reads above may create the state folder.
    EXPECT_FALSE(fs::exists(s_.stateRoot));
    forgetLostEdits(s_, s_.dir / "korvo.dat");
}

TEST_F(LostEditsRecord, UnknownLinesAreNoLoss) {
    // Written past recordLostEdits to get lines it would not produce: the unknown one is skipped,
    // and the repeated folder-name counts once.
    stateOf(s_).write("lost-20270103-101500", "folder-name\nsomething later\nfolder-name\n");
    EXPECT_EQ(lostEditsOf(s_, kept("20270103-101500")),
              std::vector<LostEdit>{LostEdit::folderName});
}

} // namespace
} // namespace korvo
