/*
 * Exercises the folder table of a database: the check that parents stand before their children,
 * the identifier index, and appending, deleting and moving folders. Tables are built from short
 * rows by makeDatabase, then changed or damaged, and the outcome is compared with a copy taken
 * beforehand, with the listing from shape(), or by running checkFolderOrder again. Folders are
 * numbered from 1 and tied to their parents by identifier, so numbers shift when a record leaves
 * its place while the parent links hold. As a parent or a move target, 0 means the top level.
 */
#include "db/build3.h"
#include "db/error.h"
#include "db/folders.h"
#include "tests/support/testdatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvo {

// So that a failing check names the answers rather than dumping their bytes.
void PrintTo(FolderMove m, std::ostream* os) {
    // Indexed by the enumerator's value, so the names have to stand in the order in which
    // FolderMove declares its answers. An answer added there without a name here would read past
    // the end of the array.
    static constexpr const char* kNames[] = {"moves",        "noSuchFolder", "ontoItself",
                                             "parentFolder", "alreadyThere", "targetHasEntries"};
    *os << kNames[static_cast<int>(m)];
}

namespace {

using test::folderIdOf;
using test::FolderTable;
using test::makeDatabase;

// One table with at most one damaged folder. The damage is described apart from the rows because a
// row can only name its parent by number, not by an arbitrary identifier.
struct OrderCase {
    const char* what;
    FolderTable folders;
    int damaged;             // 0: the table is left as it is
    const char* parentOf;    // the damaged folder's parent identifier, or nullptr
    int repeatsIdOf;         // the damaged folder takes this folder's identifier, or 0
    const char* failureText; // nullptr: the order is sound
};
// GoogleTest finds this overload by the argument's namespace and uses it to show the parameter of
// a failing case.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.what;
}

class FolderOrder : public testing::TestWithParam<OrderCase> {};

// The table is first built sound and then damaged by writing to the record's fields, so
// checkFolderOrder meets just the one fault that the case describes.
TEST_P(FolderOrder, RefusesWhatTheTreeCannotBeBuiltFrom) {
    const OrderCase& c = GetParam();
    Database db = makeDatabase(c.folders);
    if (c.parentOf != nullptr) {
        // The identifier is brought to the field's fixed width, as the stored ones are, so that
        // the comparison turns on its text and not on its length.
        db.folder(c.damaged).parentID = fitText(c.parentOf, kIdWidth);
    }
    if (c.repeatsIdOf != 0) {
        db.folder(c.damaged).folderID = db.folder(c.repeatsIdOf).folderID;
    }
    // A sound table ends the test here; the code below expects a refusal.
    if (c.failureText == nullptr) {
        EXPECT_NO_THROW(checkFolderOrder(db));
        return;
    }
    // Caught by hand because the error's number and its text are both compared, which EXPECT_THROW
    // alone cannot do.
    try {
        checkFolderOrder(db);
        FAIL() << "accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), kErrBadTree);
        EXPECT_EQ(e.description(), c.failureText);
    }
}

// The cases keep bare pointers into these two strings, so they must be objects that live as long
// as the tests; the result of a folderIdOf call used in place would be gone before a case ran.
const std::string kId2 = folderIdOf(2);
const std::string kId3 = folderIdOf(3);

// The number after a name is the parent's, counted from 1: in "nested", C lies in B, which lies in
// A. A parent that comes later, one that is missing and the folder itself all give the same
// message, since none of them stands before the child.
INSTANTIATE_TEST_SUITE_P(
    Tables, FolderOrder,
    testing::Values(OrderCase{"empty", {}, 0, nullptr, 0, nullptr},
                    OrderCase{
                        "nested", {{"A"}, {"B", 1}, {"C", 2}, {"D", 1}}, 0, nullptr, 0, nullptr},
                    OrderCase{"child before its parent",
                              {{"A"}, {"B"}, {"C"}},
                              2,
                              kId3.c_str(),
                              0,
                              "Folder 2 names a parent folder that does not stand before it."},
                    OrderCase{"missing parent",
                              {{"A"}, {"B", 1}, {"C", 2}},
                              3,
                              "NOSUCHFOLD",
                              0,
                              "Folder 3 names a parent folder that does not stand before it."},
                    OrderCase{"its own parent",
                              {{"A"}, {"B"}},
                              2,
                              kId2.c_str(),
                              0,
                              "Folder 2 names a parent folder that does not stand before it."},
                    OrderCase{"repeated identifier",
                              {{"A"}, {"B", 1}, {"C"}},
                              3,
                              nullptr,
                              2,
                              "Folder 3 repeats the identifier of another folder."}),

    [](const testing::TestParamInfo<OrderCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "child before
        // its parent" becomes child_before_its_parent. Two cases must not become equal this way,
        // as the names have to be unique.
        std::string name = info.param.what;
        for (char& ch : name) {
            // Without the cast a negative char would be undefined behaviour in isalnum.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(FolderIdIndex, FindsEveryIdentifierPastItsFirstSize) {
    // The strings are all made before the first insert, so the vector does not move them while the
    // index is in use. An index that refers to their text instead of copying it therefore stays
    // valid.
    std::vector<std::string> ids;
    for (int i = 1; i <= 20000; ++i) {
        ids.push_back(folderIdOf(i));
    }
    FolderIdIndex index(1); // grows as it fills
    for (int i = 1; i <= 20000; ++i) {
        // Folder numbers start at 1 and the vector at 0. That leaves 0 free to mean "not found",
        // as the searches below expect.
        ASSERT_TRUE(index.insert(ids[static_cast<std::size_t>(i - 1)], i));
    }
    for (int i = 1; i <= 20000; ++i) {
        // Found by content, not by the string it was inserted from.
        const std::string copy = folderIdOf(i);
        ASSERT_EQ(index.find(copy), i);
    }
    EXPECT_EQ(index.find("NOSUCHFOLD"), 0);
    EXPECT_EQ(index.find(""), 0);
    // One blank too many is enough to miss. Looking up a text of the wrong length just finds
    // nothing, whereas inserting one throws.
    EXPECT_EQ(index.find(folderIdOf(7) + " "), 0);
    EXPECT_THROW(index.insert("SHORT", 1), std::invalid_argument);
    const std::string again = folderIdOf(7);
    // A repeated identifier is turned down by the return value, not by an exception, and the first
    // number stays: 7, not 99.
    EXPECT_FALSE(index.insert(again, 99));
    EXPECT_EQ(index.find(again), 7);
}

// The names of a table's folders in table order, with each parent's name after a slash.
std::vector<std::string> shape(const Database& db) {
    std::vector<std::string> out;
    for (const Folder& f : db.folders) {
        std::string parent;
        // Parents are looked up by identifier, not by position, so the listing stays right after
        // records have moved: five inside four reads "five/four" wherever four stands.
        for (const Folder& p : db.folders) {
            if (!f.isTopLevel() && p.folderID == f.parentID) {
                parent = std::string(trimBlanks(p.name));
            }
        }
        out.push_back(std::string(trimBlanks(f.name)) + (parent.empty() ? "" : "/" + parent));
    }
    return out;
}

using Shape = std::vector<std::string>;

// 1 holds entries, 2 and 3 are empty top-level folders, 4 holds 5, which holds entries.
Database fiveFolders() {
    // A row gives the name, the parent's number (0 for the top level) and the entries, each a list
    // of column texts. Parts left off at the end mean a top-level folder without entries.
    return makeDatabase(
        {{"one", 0, {{"a"}, {"b"}}}, {"two"}, {"three"}, {"four"}, {"five", 4, {{"c"}}}});
}

TEST(AppendFolder, AddsAnEmptyNewFolderAtTheEnd) {
    Database db = fiveFolders();
    const Database before = db;
    // The parent's identifier comes straight out of the table that is about to grow, so the
    // argument may refer to storage that the append replaces. The result is the new folder's
    // number.
    EXPECT_EQ(appendFolder(db, db.folder(4).folderID, "NEWID00001"), 6);
    ASSERT_EQ(db.folderCount(), 6);
    // Good only until the next append, which may move the records; the checks after that one ask
    // for folder 7 afresh.
    const Folder& f = db.folder(6);
    EXPECT_EQ(f.parentID, before.folder(4).folderID);
    EXPECT_EQ(f.folderID, "NEWID00001");
    EXPECT_EQ(f.name, fitText("New Folder"));
    EXPECT_EQ(f.entryCount(), 0);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(db.folder(i), before.folder(i)) << "folder " << i;
    }
    EXPECT_NO_THROW(checkFolderOrder(db));

    // An empty parent means the top level and is stored as blanks over the full width, not as an
    // empty string.
    EXPECT_EQ(appendFolder(db, "", "NEWID00002"), 7);
    EXPECT_TRUE(db.folder(7).isTopLevel());
    EXPECT_EQ(db.folder(7).parentID, std::string(kIdWidth, ' '));
}

// `columns` columns, one folder with `entries` entries and `extra` empty folders.
Database sizedDatabase(int columns, int entries, int extra = 0) {
    // The division drops the remainder, so three columns get 33 each.
    std::vector<test::ColumnRow> titles;
    for (int k = 0; k < columns; ++k) {
        titles.push_back({"Col" + std::to_string(k + 1), 100 / columns});
    }
    Database db = makeDatabase(
        {{"full", 0,
          std::vector<std::vector<std::string>>(static_cast<std::size_t>(entries), {"x"})}},
        titles);
    // Folder 1 is already there, so the first extra folder takes the identifier for number 2. The
    // folders go through appendFolder, which throws when there is no room, so `extra` cannot
    // exceed what fits.
    for (int i = 0; i < extra; ++i) {
        appendFolder(db, "", test::folderIdOf(i + 2));
    }
    return db;
}

TEST(FolderRoom, CountsTheTextsAsTheFileDoes) {
    // 2 + C + (3 + C E) per folder: 3 + 3 + 32761 = 32767, exactly what the file holds.
    const Database full = sizedDatabase(1, 32761);
    EXPECT_EQ(fileTextCount(full), kMaxTexts);
    EXPECT_NO_THROW(encodeBuild3(full, TextStorage::scrambled));
    // One more entry in a single column adds one text: 3 + 3 + 32762 = 32768. Counting still works
    // above the limit; it is the encoder that refuses.
    Database over = sizedDatabase(1, 32762);
    EXPECT_EQ(fileTextCount(over), kMaxTexts + 1);
    try {
        encodeBuild3(over, TextStorage::scrambled);
        ADD_FAILURE() << "a database over the limit was encoded";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), kErrTooManyTexts);
    }
}

// A database size and the answer expected for one more folder. `what` becomes part of the test's
// name unchanged, so unlike OrderCase it may hold only letters, digits and underscores.
struct RoomCase {
    const char* what;
    int columns;
    int entries;
    int extraFolders;
    FolderRoom room;
};
void PrintTo(const RoomCase& c, std::ostream* os) {
    *os << c.what;
}

class NewFolderRoom : public testing::TestWithParam<RoomCase> {};

// Holds the forecast against what really happens: where room is reported, the enlarged database
// must encode, and where it is not, appendFolder must throw and leave the database as it was.
TEST_P(NewFolderRoom, RefusesWhatTheFileCannotHold) {
    const RoomCase& c = GetParam();
    Database db = sizedDatabase(c.columns, c.entries, c.extraFolders);
    EXPECT_EQ(roomForNewFolder(db), c.room);
    const Database before = db;
    if (c.room == FolderRoom::available) {
        appendFolder(db, "", "NEWID00001");
        EXPECT_NO_THROW(encodeBuild3(db, TextStorage::scrambled))
            << "the new folder made the file too large";
    } else {
        EXPECT_THROW(appendFolder(db, "", "NEWID00001"), std::length_error);
        EXPECT_EQ(db, before);
    }
}

// An empty folder costs 3 texts whatever the number of columns. With 32758 entries the file has 3
// + 3 + 32758 = 32764 texts and the new folder makes it exactly 32767; with 32759 only 2 texts are
// left. The extra folders come on top of the first, so 10919 of them make 10,920.
INSTANTIATE_TEST_SUITE_P(
    Limits, NewFolderRoom,
    testing::Values(RoomCase{"room_for_exactly_one", 1, 32758, 0, FolderRoom::available},
                    RoomCase{"two_texts_short", 1, 32759, 0, FolderRoom::tooManyTexts},
                    RoomCase{"full", 1, 32761, 0, FolderRoom::tooManyTexts},
                    // 5 + 3 F texts with three columns: 10,920 empty folders are the most that
                    // fit, with 2 texts to spare.
                    RoomCase{"largest_folder_table", 3, 0, 10919, FolderRoom::tooManyTexts},
                    RoomCase{"one_below_it", 3, 0, 10918, FolderRoom::available}),
    [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.what); });

TEST(FolderRoom, CountsTheFoldersToo) {
    Database db = makeDatabase({{"one"}});
    // Resizing directly reaches the limit without appendFolder. The added records are all alike
    // and form no proper tree, which does not matter here because only the room is asked for.
    db.folders.resize(kMaxFolders);
    EXPECT_EQ(roomForNewFolder(db), FolderRoom::tooManyFolders);
}

TEST(DeleteFolderRecord, ClosesTheGapKeepingTheOrder) {
    Database db = fiveFolders();
    const Database before = db;
    // Folders 3, 4 and 5 move up to 2, 3 and 4. Folder five keeps its parent although four has a
    // new number, because the link is an identifier.
    deleteFolderRecord(db, 2);
    ASSERT_EQ(db.folderCount(), 4);
    EXPECT_EQ(db.folder(1), before.folder(1));
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(db.folder(i), before.folder(i + 1)) << "folder " << i;
    }
    // A folder goes with its entries; the last one can go as well as the first.
    deleteFolderRecord(db, 4);
    // Before these two calls the table reads one, three, four, five. Taking away five and one
    // removes the only folders with entries, hence the total of 0.
    deleteFolderRecord(db, 1);
    EXPECT_EQ(shape(db), (Shape{"three", "four"}));
    EXPECT_EQ(totalEntryCount(db), 0);
}

// A number that names no folder gives out_of_range, a folder that may not go gives
// invalid_argument. The tree must not lose a parent whose children remain, nor its last folder.
TEST(DeleteFolderRecord, RefusesWhatWouldDamageTheTree) {
    Database db = fiveFolders();
    const Database before = db;
    EXPECT_THROW(deleteFolderRecord(db, 4), std::invalid_argument); // parent of 5
    EXPECT_THROW(deleteFolderRecord(db, 0), std::out_of_range);
    EXPECT_THROW(deleteFolderRecord(db, 6), std::out_of_range);
    EXPECT_EQ(db, before);
    Database single = makeDatabase({{"only"}});
    EXPECT_THROW(deleteFolderRecord(single, 1), std::invalid_argument);
    EXPECT_EQ(single.folderCount(), 1);
}

// 1 holds entries and, as a file may bring it, subfolder 6; 2 and 3 are empty top-level folders;
// 4 holds 5, which holds entries.
Database moveFolders() {
    // Folder six stands at the end, away from its parent in first place: a parent has to come
    // before its children, but not directly before them.
    return makeDatabase(
        {{"one", 0, {{"a"}}}, {"two"}, {"three"}, {"four"}, {"five", 4, {{"c"}}}, {"six", 1}});
}

// One question to checkFolderMove. Zero is not the same on both sides: as a source it names no
// folder, as a target it means the top level.
struct FolderMoveCase {
    const char* what;
    int source;
    int target;
    FolderMove expected;
};

void PrintTo(const FolderMoveCase& c, std::ostream* os) {
    *os << c.what;
}

class CheckFolderMove : public testing::TestWithParam<FolderMoveCase> {};

// Several rules can apply to one pair, and the cases pin down which wins: a missing folder, then
// the folder itself, then a source with subfolders, then a target that is already the parent, then
// a target with entries. For example, 4 into 5 breaks the third and the fifth and must answer
// parentFolder.
TEST_P(CheckFolderMove, AnswersWithTheFirstRuleThatApplies) {
    const FolderMoveCase& c = GetParam();
    const Database db = moveFolders();
    EXPECT_EQ(checkFolderMove(db, c.source, c.target), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, CheckFolderMove,
    testing::Values(
        FolderMoveCase{"no_source", 0, 2, FolderMove::noSuchFolder},
        FolderMoveCase{"a_source_past_the_last", 7, 2, FolderMove::noSuchFolder},
        FolderMoveCase{"a_target_below_the_top", 2, -1, FolderMove::noSuchFolder},
        FolderMoveCase{"a_target_past_the_last", 2, 7, FolderMove::noSuchFolder},
        FolderMoveCase{"neither_a_folder", 0, 0, FolderMove::noSuchFolder},
        FolderMoveCase{"onto_itself", 2, 2, FolderMove::ontoItself},
        FolderMoveCase{"a_parent_onto_itself", 4, 4, FolderMove::ontoItself},
        FolderMoveCase{"a_parent_into_an_empty_folder", 4, 2, FolderMove::parentFolder},
        FolderMoveCase{"a_top_level_parent_to_the_top", 4, 0, FolderMove::parentFolder},
        FolderMoveCase{"a_parent_into_a_folder_with_entries", 4, 5, FolderMove::parentFolder},
        FolderMoveCase{"a_top_level_folder_to_the_top", 2, 0, FolderMove::alreadyThere},
        FolderMoveCase{"onto_its_own_parent", 5, 4, FolderMove::alreadyThere},
        FolderMoveCase{"onto_its_own_parent_with_entries", 6, 1, FolderMove::alreadyThere},
        FolderMoveCase{"into_a_top_level_folder_with_entries", 2, 1, FolderMove::targetHasEntries},
        FolderMoveCase{"into_a_subfolder_with_entries", 3, 5, FolderMove::targetHasEntries},
        FolderMoveCase{"into_an_empty_folder", 2, 3, FolderMove::moves},
        FolderMoveCase{"into_a_folder_with_subfolders", 2, 4, FolderMove::moves},
        FolderMoveCase{"a_folder_with_entries_elsewhere", 5, 2, FolderMove::moves},
        FolderMoveCase{"a_subfolder_to_the_top", 5, 0, FolderMove::moves},
        FolderMoveCase{"a_subfolder_into_its_parents_sibling", 6, 3, FolderMove::moves}),
    [](const testing::TestParamInfo<FolderMoveCase>& info) {
        return std::string(info.param.what);
    });

// Whatever the check refuses, the move refuses too and changes nothing; what it allows happens.
TEST(MoveFolder, RefusesWhatTheCheckRefuses) {
    const Database start = moveFolders();
    // Both loops run one step beyond the valid numbers at each end. With six folders that makes
    // sources 0 to 7 and targets -1 to 7, or 72 pairs, each tried on a new copy.
    for (int source = 0; source <= start.folderCount() + 1; ++source) {
        for (int target = -1; target <= start.folderCount() + 1; ++target) {
            Database db = start;
            const FolderMove answer = checkFolderMove(db, source, target);
            switch (answer) {
            case FolderMove::moves: {
                // Identifier and parent are copied before the move, because afterwards the numbers
                // `source` and `target` may belong to other folders.
                const std::string id = db.folder(source).folderID;
                const std::string parent =
                    target == 0 ? fitText("", kIdWidth) : db.folder(target).folderID;
                ASSERT_NO_THROW(moveFolder(db, source, target)) << source << " into " << target;
                const auto moved = std::find_if(db.folders.begin(), db.folders.end(),
                                                [&](const Folder& f) { return f.folderID == id; });
                ASSERT_NE(moved, db.folders.end());
                EXPECT_EQ(moved->parentID, parent) << source << " into " << target;
                EXPECT_NO_THROW(checkFolderOrder(db)) << source << " into " << target;
                // Goes on to the next target, past the comparison below the switch, which requires
                // an unchanged table.
                continue;
            }
            case FolderMove::alreadyThere:
                // Not an error: the call succeeds and does nothing, which the comparison below the
                // switch confirms.
                EXPECT_NO_THROW(moveFolder(db, source, target)) << source << " into " << target;
                break;
            case FolderMove::noSuchFolder:
                EXPECT_THROW(moveFolder(db, source, target), std::out_of_range)
                    << source << " into " << target;
                break;
            case FolderMove::ontoItself:
            case FolderMove::parentFolder:
            case FolderMove::targetHasEntries:
                EXPECT_THROW(moveFolder(db, source, target), std::invalid_argument)
                    << source << " into " << target;
                break;
            }
            EXPECT_EQ(db, start) << source << " into " << target;
        }
    }
}

// The listing in `after` has the form that shape() returns.
struct MoveCase {
    const char* what;
    int source;
    int target;
    Shape after;
};
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.what;
}

// Shares its name with the plain MoveFolder tests, but these run under the prefix of their
// instantiation, as Moves/MoveFolder, so the two suites stay apart.
class MoveFolder : public testing::TestWithParam<MoveCase> {};

// A folder moved into another becomes the last record, where its new parent is sure to stand
// before it. Only folders without subfolders may move, so no child is left ahead of its parent. A
// move to the top needs no parent and keeps the record's place.
TEST_P(MoveFolder, ChangesTheParentAndMovesTheRecordLast) {
    const MoveCase& c = GetParam();
    Database db = fiveFolders();
    // A copy, not a reference, since the move rearranges the records.
    const Folder moved = db.folder(c.source);
    moveFolder(db, c.source, c.target);
    EXPECT_EQ(shape(db), c.after);
    EXPECT_NO_THROW(checkFolderOrder(db));
    // The record itself travels whole: identifier, name and entries, with its new parent.
    const int at = c.target == 0 ? c.source : db.folderCount();
    Folder expected = moved;
    // The new parent is taken from the result itself, so the comparison covers the other fields
    // only; that the parent is right was settled by shape() above.
    expected.parentID = db.folder(at).parentID;
    EXPECT_EQ(db.folder(at), expected);
}

// Source and target are numbers from before the move: in the first case 4 means four, which stands
// third once two has left its place.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveFolder,
    testing::Values(
        MoveCase{"second_of_five_into_the_fourth",
                 2,
                 4,
                 {"one", "three", "four", "five/four", "two/four"}},
        MoveCase{"one_with_entries_into_an_empty_one",
                 1,
                 3,
                 {"two", "three", "four", "five/four", "one/three"}},
        MoveCase{"the_last_one_stays_last", 5, 2, {"one", "two", "three", "four", "five/two"}},
        MoveCase{"a_subfolder_to_the_top_keeps_its_place",
                 5,
                 0,
                 {"one", "two", "three", "four", "five"}},
        MoveCase{"a_top_level_folder_to_the_top_changes_nothing",
                 2,
                 0,
                 {"one", "two", "three", "four", "five/four"}}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.what); });

// No folder here has entries, so the only refusals left are a folder onto itself and a folder with
// subfolders. Folders 1, 2, 4 and 7 have subfolders and fail for all 10 targets, the other five
// fail once each: 45 of the 90 pairs are refused and 45 go through.
TEST(MoveFolder, EveryAllowedMoveKeepsParentsFirst) {
    const Database start = makeDatabase(
        {{"a"}, {"b", 1}, {"c", 2}, {"d"}, {"e", 4}, {"f", 1}, {"g"}, {"h", 7}, {"i", 2}});
    for (int source = 1; source <= start.folderCount(); ++source) {
        for (int target = 0; target <= start.folderCount(); ++target) {
            Database db = start;
            if (source == target || hasSubfolders(db, source)) {
                EXPECT_THROW(moveFolder(db, source, target), std::invalid_argument)
                    << source << " into " << target;
                EXPECT_EQ(db, start);
                continue;
            }
            moveFolder(db, source, target);
            EXPECT_NO_THROW(checkFolderOrder(db)) << source << " into " << target;
            EXPECT_EQ(db.folderCount(), start.folderCount());
        }
    }
}

} // namespace
} // namespace korvo
