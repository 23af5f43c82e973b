#include "db/columns.h"
#include "db/entries.h"
#include "db/folders.h"
#include "db/session.h"
#include "db/undo.h"
#include "tests/support/testdatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace korvo {
namespace {

using test::makeDatabase;

// Two folders with entries under a top folder, and an empty one.
Database sample() {
    return makeDatabase({{"Top", 0, {}},
                         {"Web", 1, {{"shop", "ann", "pw1"}, {"mail", "ann", "pw2"}}},
                         {"Bank", 1, {{"main", "bob", "pw3"}}},
                         {"Spare", 0, {}}});
}

struct StepCase {
    const char* name;
    bool movesClipboard;
    std::function<void(Session&)> change;
};
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class EveryStep : public ::testing::TestWithParam<StepCase> {};

// Do, undo, redo, undo again: each time the database (and the clipboard where the step moved it)
// is exactly the state on that side, the owner's name and password are never touched, and the
// saved flag follows the state the last save wrote.
TEST_P(EveryStep, UndoesAndRedoesToExactStatesAndTheSavedOne) {
    const StepCase& c = GetParam();
    Session s;
    s.db = sample();
    s.rt.clipboard = CellTable(s.db.columnCount());
    markSaved(s);
    const Database start = s.db;
    const CellTable startClipboard = s.rt.clipboard;

    Database before = s.db;
    std::optional<UndoClipboard> clip;
    if (c.movesClipboard) {
        clip = clipboardOf(s.rt);
    }
    c.change(s);
    recordStep(s, c.name, std::move(before), {2, {1}}, {3, {}}, std::move(clip));
    ASSERT_NE(s.db, start) << "the change changed nothing";
    const Database done = s.db;
    const CellTable doneClipboard = s.rt.clipboard;
    EXPECT_FALSE(s.rt.isSaved);
    EXPECT_EQ(s.undo.undoName(), c.name);

    // The owner changes their password meanwhile: no step may take it back or forward.
    s.db.ownerPassword = fitText("secret");

    UndoOutcome u = undoStep(s);
    ASSERT_TRUE(u.applied);
    EXPECT_EQ(u.name, c.name);
    EXPECT_EQ(u.place, (UndoPlace{2, {1}}));
    EXPECT_EQ(s.db.ownerPassword, fitText("secret"));
    Database expect = start;
    expect.ownerPassword = fitText("secret");
    EXPECT_EQ(s.db, expect);
    EXPECT_EQ(s.rt.clipboard, startClipboard);
    EXPECT_TRUE(s.rt.isSaved);
    EXPECT_FALSE(s.undo.undoName());
    EXPECT_EQ(s.undo.redoName(), c.name);

    UndoOutcome r = redoStep(s);
    ASSERT_TRUE(r.applied);
    EXPECT_EQ(r.place, (UndoPlace{3, {}}));
    expect = done;
    expect.ownerPassword = fitText("secret");
    EXPECT_EQ(s.db, expect);
    EXPECT_EQ(s.rt.clipboard, doneClipboard);
    EXPECT_FALSE(s.rt.isSaved);

    // Saved after the step: undoing moves away from the file, redoing back to it.
    markSaved(s);
    ASSERT_TRUE(undoStep(s).applied);
    EXPECT_FALSE(s.rt.isSaved);
    ASSERT_TRUE(redoStep(s).applied);
    EXPECT_TRUE(s.rt.isSaved);
}

CellTable oneEntry(int columns, const char* first) {
    CellTable t(columns);
    t.appendEntry({first, "who", "pw9"});
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Db, EveryStep,
    ::testing::Values(
        StepCase{"New Folder", false,
                 [](Session& s) { appendFolder(s.db, fitText("", kIdWidth), "F000000099"); }},
        StepCase{"Rename Folder", false, [](Session& s) { s.db.folder(2).name = fitText("Shop"); }},
        StepCase{"Delete Folder", false, [](Session& s) { deleteFolderRecord(s.db, 4); }},
        StepCase{"Move Folder", false, [](Session& s) { moveFolder(s.db, 3, 4); }},
        StepCase{"New Entry", false, [](Session& s) { appendNewEntry(s.db, 3, "new"); }},
        StepCase{"Edit Entry", false,
                 [](Session& s) {
                     replaceEntryCells(s.db.folder(2), 1, oneEntry(s.db.columnCount(), "edited"));
                 }},
        StepCase{"Delete 2 Entries", false,
                 [](Session& s) {
                     removeMarkedEntries(s.db.folder(2), markEntries(2, {1, 2}));
                 }},
        StepCase{"Cut 1 Entry", true,
                 [](Session& s) {
                     const EntryMarks m = markEntries(2, {2});
                     s.rt.clipboard = copyMarkedEntries(s.db.folder(2).entries, m);
                     s.rt.clipboardFull = s.rt.clipboardFromCut = true;
                     removeMarkedEntries(s.db.folder(2), m);
                 }},
        StepCase{"Paste 1 Entry", false,
                 [](Session& s) { pasteEntries(s.db, 3, oneEntry(s.db.columnCount(), "pasted")); }},
        StepCase{"Settings", true,
                 [](Session& s) {
                     insertColumn(s.db, s.rt.clipboard, "Note");
                     s.db.lockMinimized = kTrue;
                     s.db.clearClipboardSeconds = 5;
                 }},
        StepCase{"Merge", false, [](Session& s) {
                     Database elsewhere = makeDatabase({{"Other", 0, {{"x", "y", "z"}}}});
                     elsewhere.ownerName = s.db.ownerName;
                     elsewhere.ownerPassword = s.db.ownerPassword;
                     s.db = std::move(elsewhere);
                 }}));

// A change that is no step clears the stack, so that no older snapshot is put over it; and where
// one slipped past, undo finds the database is not the one the step left and refuses.
TEST(UndoStack, NeverPutsAnOlderStateOverAnUnrecordedChange) {
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "slipped past");
        Session s;
        s.db = sample();
        markSaved(s);
        Database before = s.db;
        s.db.folder(2).name = fitText("Shop");
        recordStep(s, "Rename Folder", std::move(before), {}, {});
        s.db.folder(3).name = fitText("Vault");
        if (announced) {
            changedWithoutStep(s);
            EXPECT_FALSE(s.undo.undoName());
        }
        const Database later = s.db;
        EXPECT_FALSE(undoStep(s).applied);
        EXPECT_EQ(s.db, later);
        EXPECT_FALSE(s.rt.isSaved);
        EXPECT_FALSE(s.undo.undoName());
    }
}

TEST(UndoStack, DropsTheOldestBeyondTheLimitsNeverTheNewest) {
    struct Case {
        const char* what;
        int entries; // in the one folder, 3 columns
        int steps;
        std::size_t kept; // 0: as many whole steps as 64 MiB holds
    };
    // 10,000 entries of 3 cells: about 0.9 MiB a step.
    const Case cases[] = {{"count", 1, 205, UndoStack::kMaxSteps}, {"bytes", 10000, 80, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.db = makeDatabase({{"One", 0, {}}});
        s.db.folder(1).entries.appendEntries(c.entries);
        for (int i = 0; i < c.steps; ++i) {
            Database before = s.db;
            s.db.folder(1).name = fitText(std::to_string(i));
            recordStep(s, "Rename Folder " + std::to_string(i), std::move(before), {}, {});
            ASSERT_LE(s.undo.bytes(), UndoStack::kMaxBytes);
        }
        const std::size_t kept =
            c.kept != 0 ? c.kept : UndoStack::kMaxBytes / UndoStack::bytesOf(s.db);
        ASSERT_LT(kept, static_cast<std::size_t>(c.steps));
        EXPECT_EQ(s.undo.undoCount(), kept);
        EXPECT_EQ(s.undo.undoName(), "Rename Folder " + std::to_string(c.steps - 1));
        for (std::size_t i = 0; i < kept; ++i) {
            ASSERT_TRUE(undoStep(s).applied);
        }
        EXPECT_FALSE(undoStep(s).applied);
        EXPECT_EQ(s.db.folder(1).name,
                  fitText(std::to_string(c.steps - 1 - static_cast<int>(kept))));
    }
}

TEST(UndoStack, ANewStepForgetsWhatCouldBeRedoneAndTheSavedStateThere) {
    Session s;
    s.db = sample();
    Database before = s.db;
    s.db.folder(2).name = fitText("A");
    recordStep(s, "Rename Folder", std::move(before), {}, {});
    markSaved(s);
    ASSERT_TRUE(undoStep(s).applied);
    before = s.db;
    s.db.folder(2).name = fitText("A"); // the same content as the saved state, by another way
    recordStep(s, "Rename Folder", std::move(before), {}, {});
    EXPECT_FALSE(s.undo.redoName());
    EXPECT_FALSE(s.rt.isSaved) << "only the state the save wrote counts as saved";
}

// A step its command goes on with (a new entry, then what was typed into it) takes the rest in, so
// one undo takes back both; anything in between keeps the rest a step of its own.
TEST(UndoStack, AStepTakesInTheRestOfItsCommandOnlyWhereNothingCameBetween) {
    struct Case {
        const char* between;
        std::function<void(Session&)> act;
        bool extends;
    };
    const Case cases[] = {
        {"nothing", [](Session&) {}, true},
        // The file holds the new entry as it came: the typed cells differ from it.
        {"a save", [](Session& s) { markSaved(s); }, true},
        {"an undo", [](Session& s) { ASSERT_TRUE(undoStep(s).applied); }, false},
        {"a change without a step", [](Session& s) { changedWithoutStep(s); }, false},
        {"another step",
         [](Session& s) {
             Database before = s.db;
             s.db.folder(4).name = fitText("Other");
             recordStep(s, "Rename Folder", std::move(before), {}, {});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        Session s;
        s.db = sample();
        markSaved(s);
        const Database start = s.db;
        Database before = s.db;
        const int e = appendNewEntry(s.db, 3, "New Entry");
        recordStep(s, "New Entry", std::move(before), {3, {}}, {3, {e}});
        const std::uint64_t made = s.undo.state();
        const std::size_t steps = s.undo.undoCount();
        c.act(s);
        const Database beforeTyping = s.db;
        const std::uint64_t stateBetween = s.undo.state();
        const std::optional<std::string> lastBetween = s.undo.undoName();
        if (e <= s.db.folder(3).entryCount()) {
            replaceEntryCells(s.db.folder(3), e, oneEntry(s.db.columnCount(), "typed"));
        }
        EXPECT_EQ(extendStep(s, made, {3, {e}}), c.extends);
        if (!c.extends) {
            EXPECT_EQ(s.undo.state(), stateBetween);
            EXPECT_EQ(s.undo.undoName(), lastBetween);
            continue;
        }
        EXPECT_FALSE(s.rt.isSaved);
        EXPECT_EQ(s.undo.undoCount(), steps);
        const Database typed = s.db;
        ASSERT_NE(typed, beforeTyping);
        ASSERT_TRUE(undoStep(s).applied) << "the step must take the typed cells for its own";
        EXPECT_EQ(s.db, start);
        EXPECT_EQ(s.rt.isSaved, c.between == std::string("nothing"));
        ASSERT_TRUE(redoStep(s).applied);
        EXPECT_EQ(s.db, typed);
        EXPECT_FALSE(s.rt.isSaved);
    }
}

} // namespace
} // namespace korvo
