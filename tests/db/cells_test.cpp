/*
 * Exercises CellTable, a table of 30-character cells whose entries and columns are numbered from
 * 1. Tests describe tables as rows of plain strings, build them through tableOf, change them, and
 * compare the full contents with expected rows fitted to the same width. The same edit is made on
 * the plain rows with vector operations or written out by hand, so the expected result does not
 * depend on the code under test. Where a call must be refused, the contents are often compared
 * afterwards to show that nothing changed before the exception.
 */
#include "db/model.h"

#include "tests/db/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvo {
namespace {

using test::contents;
using test::fitted;
using test::Rows;

// Each row as typed; the table fits every cell to 30 characters.
CellTable tableOf(const Rows& rows) {
    // The first row sets the width, and no rows give a table of width 0. A longer row later on
    // would make setCell throw, while a shorter one would leave blank cells at its end.
    CellTable t(rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    for (const auto& row : rows) {
        // appendEntries returns the number of the first entry it added, which is the row to fill
        // next.
        const int e = t.appendEntries(1);
        for (std::size_t k = 0; k < row.size(); ++k) {
            t.setCell(e, static_cast<int>(k) + 1, row[k]);
        }
    }
    return t;
}

// Every cell in full, blanks included.
const Rows kThreeByThree = {{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}};

TEST(CellTable, AppendedEntriesKeepTheirCellsFittedAndInOrder) {
    CellTable t;
    // A table made without a width takes it from its first entry, here three cells. The 31
    // characters are one too many, so the last is cut off.
    t.appendEntry({"site", std::string(31, 'x'), ""});
    EXPECT_EQ(t.columnCount(), 3);
    // One entry is already there, so the first of the two blank ones is number 2.
    EXPECT_EQ(t.appendEntries(2), 2);
    // The length 4 keeps the leading zero character; without it the string would end at once and
    // be empty.
    t.appendEntry({std::string("\0nul", 4), "  both  ", std::string(30, 'y')});
    EXPECT_EQ(t.entryCount(), 4);
    EXPECT_EQ(contents(t), fitted({{"site", std::string(30, 'x'), ""},
                                   {"", "", ""},
                                   {"", "", ""},
                                   {std::string("\0nul", 4), "  both  ", std::string(30, 'y')}}));
}

TEST(CellTable, AppendsTheEntriesOfAnotherTable) {
    const CellTable source = tableOf(kThreeByThree);
    struct Case {
        const char* why;
        // A table without entries gives up its own width: CellTable(5) takes the three columns of
        // the source. Once it has entries, the widths must match.
        CellTable start;
        Rows expected;
    };
    const Case cases[] = {
        {"into a table without entries, of another width", CellTable(5), kThreeByThree},
        {"after entries of its own",
         tableOf({{"x", "y", "z"}}),
         {{"x", "y", "z"}, {"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}}},
    };
    for (const auto& c : cases) {
        CellTable all = c.start;
        all.appendEntries(source);
        EXPECT_EQ(contents(all), fitted(c.expected)) << c.why;

        CellTable one = c.start;
        one.appendEntry(source, 2);
        // The expected rows end with the three source entries. Dropping those leaves the starting
        // rows, to which just the second source entry is added.
        Rows expectedOne(c.expected.begin(), c.expected.end() - 3);
        expectedOne.push_back(kThreeByThree[1]);
        EXPECT_EQ(contents(one), fitted(expectedOne)) << c.why;
    }
    EXPECT_EQ(contents(source), fitted(kThreeByThree));
}

// A table appended to itself reads its own block while it grows.
TEST(CellTable, AppendsItsOwnEntries) {
    CellTable t = tableOf(kThreeByThree);
    t.appendEntries(t);
    // The table has six entries by now, and entry 5 is the copy of the second original row.
    t.appendEntry(t, 5);
    Rows expected = kThreeByThree;
    expected.insert(expected.end(), kThreeByThree.begin(), kThreeByThree.end());
    expected.push_back(kThreeByThree[1]);
    EXPECT_EQ(contents(t), fitted(expected));

    // Entries made of views of its own cells, while its block moves.
    CellTable growing = tableOf({{"left", "right"}});
    for (int e = 2; e <= 40; ++e) {
        // The views point into the block that this call may have to move, so the texts must be
        // read before the old block is released. Each entry swaps the two cells of the one before,
        // which puts "left" in column 1 of the odd entries.
        growing.appendEntry({growing.cell(e - 1, 2), growing.cell(e - 1, 1)});
        // Source and destination are the same cell, so the copy must cope with full overlap.
        growing.setCell(e, 1, growing.cell(e, 1));
    }
    for (int e = 1; e <= 40; ++e) {
        ASSERT_EQ(growing.cell(e, e % 2 == 1 ? 1 : 2), fitText("left")) << e;
        ASSERT_EQ(growing.cell(e, e % 2 == 1 ? 2 : 1), fitText("right")) << e;
    }
}

TEST(CellTable, KeepsEveryEntryWhileGrowingOneByOne) {
    CellTable t;
    for (int e = 1; e <= 1000; ++e) {
        t.appendEntry({"entry " + std::to_string(e), std::to_string(e * 7)});
    }
    ASSERT_EQ(t.entryCount(), 1000);
    // The cells are read back after the last append, so an entry lost or garbled in an earlier
    // growth step shows here.
    for (int e = 1; e <= 1000; ++e) {
        ASSERT_EQ(t.cell(e, 1), fitText("entry " + std::to_string(e))) << e;
        ASSERT_EQ(t.cell(e, 2), fitText(std::to_string(e * 7))) << e;
    }
}

TEST(CellTable, RefusesEntriesOfAnotherWidth) {
    CellTable t = tableOf(kThreeByThree);
    const CellTable two = tableOf({{"a", "b"}});
    // A table that has entries refuses both narrower and wider ones, whether they come as a list
    // or from another table. The comparison at the end shows that the four refusals left it as it
    // was.
    EXPECT_THROW(t.appendEntry({"a", "b"}), std::invalid_argument);
    EXPECT_THROW(t.appendEntry({"a", "b", "c", "d"}), std::invalid_argument);
    EXPECT_THROW(t.appendEntries(two), std::invalid_argument);
    EXPECT_THROW(t.appendEntry(two, 1), std::invalid_argument);
    EXPECT_EQ(contents(t), fitted(kThreeByThree));
}

TEST(CellTable, SetsOneCellFittedToThirtyCharacters) {
    struct Case {
        int entry;
        int column;
        std::string text;
    };
    // The overlong text goes into the very last cell, where a write that was not cut to 30 would
    // run past the table. The exactly full one ends an entry, where an extra character would land
    // in the next entry.
    const Case cases[] = {{1, 1, "first"},
                          {3, 3, std::string(45, 'z')},
                          {2, 2, ""},
                          {2, 1, " padded "},
                          {1, 3, std::string(30, '~')}};
    for (const auto& c : cases) {
        CellTable t = tableOf(kThreeByThree);
        t.setCell(c.entry, c.column, c.text);
        Rows expected = kThreeByThree;
        expected[static_cast<std::size_t>(c.entry - 1)][static_cast<std::size_t>(c.column - 1)] =
            c.text;
        EXPECT_EQ(contents(t), fitted(expected)) << c.entry << ", " << c.column;
    }
}

TEST(CellTable, RefusesCellsOutsideTheTable) {
    CellTable t = tableOf(kThreeByThree);
    // Each index is tested just below and just above its range. Column 4 of entry 1 needs its own
    // check: in a block stored entry by entry, plain offset arithmetic would find the first cell
    // of entry 2 there.
    const std::pair<int, int> outside[] = {{0, 1}, {4, 1}, {1, 0}, {1, 4}, {-1, -1}};
    for (const auto& [e, k] : outside) {
        EXPECT_THROW((void)t.cell(e, k), std::out_of_range) << e << ", " << k;
        EXPECT_THROW(t.setCell(e, k, "x"), std::out_of_range) << e << ", " << k;
    }
    EXPECT_THROW((void)CellTable().cell(1, 1), std::out_of_range);
}

TEST(CellTable, RemovesMarkedEntriesKeepingTheOrder) {
    const Rows five = {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}};
    struct Case {
        std::vector<bool> marked;
        std::vector<int> kept; // entry numbers of `five`
    };
    // The marks cover no removal, full removal, either end, alternating entries and runs, so kept
    // entries have to close gaps of different lengths. For {true, false, true, false, true},
    // entries 2 and 4 move up to become 1 and 2.
    const Case cases[] = {
        {{false, false, false, false, false}, {1, 2, 3, 4, 5}},
        {{true, true, true, true, true}, {}},
        {{true, false, false, false, false}, {2, 3, 4, 5}},
        {{false, false, false, false, true}, {1, 2, 3, 4}},
        {{true, false, true, false, true}, {2, 4}},
        {{false, true, true, true, false}, {1, 5}},
        {{true, true, false, false, true}, {3, 4}},
    };
    for (const auto& c : cases) {
        CellTable t = tableOf(five);
        t.removeMarked(c.marked);
        Rows expected;
        for (const int e : c.kept) {
            expected.push_back(five[static_cast<std::size_t>(e - 1)]);
        }
        EXPECT_EQ(contents(t), fitted(expected)) << ::testing::PrintToString(c.marked);
        EXPECT_EQ(t.entryCount(), static_cast<int>(c.kept.size()));
    }
}

TEST(CellTable, RemovingNeedsOneMarkPerEntry) {
    CellTable t = tableOf(kThreeByThree);
    // A list that is too short or too long is refused as a whole: entry 1 is marked in both lists
    // and still has to be there afterwards.
    EXPECT_THROW(t.removeMarked({true, false}), std::invalid_argument);
    EXPECT_THROW(t.removeMarked({true, false, false, true}), std::invalid_argument);
    EXPECT_EQ(contents(t), fitted(kThreeByThree));
}

TEST(CellTable, ReshapesEveryEntryForAColumnChange) {
    struct Case {
        const char* change;
        void (*apply)(CellTable&);
        Rows expected;
    };
    // The number given to insertColumn is the one the new blank column will have, so 4 on a table
    // of three appends. swapColumns takes its arguments in either order and accepts the same
    // column twice.
    const Case cases[] = {
        {"insert first",
         [](CellTable& t) { t.insertColumn(1); },
         {{"", "a1", "b1", "c1"}, {"", "a2", "b2", "c2"}, {"", "a3", "b3", "c3"}}},
        {"insert in the middle",
         [](CellTable& t) { t.insertColumn(3); },
         {{"a1", "b1", "", "c1"}, {"a2", "b2", "", "c2"}, {"a3", "b3", "", "c3"}}},
        {"insert last",
         [](CellTable& t) { t.insertColumn(4); },
         {{"a1", "b1", "c1", ""}, {"a2", "b2", "c2", ""}, {"a3", "b3", "c3", ""}}},
        {"remove first",
         [](CellTable& t) { t.removeColumn(1); },
         {{"b1", "c1"}, {"b2", "c2"}, {"b3", "c3"}}},
        {"remove in the middle",
         [](CellTable& t) { t.removeColumn(2); },
         {{"a1", "c1"}, {"a2", "c2"}, {"a3", "c3"}}},
        {"remove last",
         [](CellTable& t) { t.removeColumn(3); },
         {{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}}},
        {"swap first and last",
         [](CellTable& t) { t.swapColumns(1, 3); },
         {{"c1", "b1", "a1"}, {"c2", "b2", "a2"}, {"c3", "b3", "a3"}}},
        {"swap neighbours, higher first",
         [](CellTable& t) { t.swapColumns(3, 2); },
         {{"a1", "c1", "b1"}, {"a2", "c2", "b2"}, {"a3", "c3", "b3"}}},
        {"swap a column with itself", [](CellTable& t) { t.swapColumns(2, 2); }, kThreeByThree},
        {"insert, then remove the one inserted",
         [](CellTable& t) {
             t.insertColumn(2);
             t.removeColumn(2);
         },
         kThreeByThree},
    };
    for (const auto& c : cases) {
        CellTable t = tableOf(kThreeByThree);
        c.apply(t);
        EXPECT_EQ(t.columnCount(), static_cast<int>(c.expected[0].size())) << c.change;
        EXPECT_EQ(contents(t), fitted(c.expected)) << c.change;
        // A blank entry appended afterwards has the new width.
        EXPECT_EQ(t.appendEntries(1), 4) << c.change;
        EXPECT_EQ(t.cell(4, t.columnCount()), fitText("")) << c.change;
        EXPECT_THROW((void)t.cell(4, t.columnCount() + 1), std::out_of_range) << c.change;
    }
}

// Full cells whose every byte differs from its neighbours' and from the next cell's, so that a
// piece of a cell left where another belongs, or a blank cell cut short, shows.
TEST(CellTable, ReshapingPutsEveryByteOfEveryCellInPlace) {
    // The codes run from 33 to 122, so no byte looks like a padding blank. Byte 0 of cell (1, 1)
    // is 33 + (31 + 17) % 90 = 81, byte 1 is 82, and the same place one column on is 17 steps
    // further, counted mod 90.
    const auto fullCell = [](int e, int k) {
        std::string text(kTextWidth, ' ');
        for (std::size_t i = 0; i < kTextWidth; ++i) {
            text[i] = static_cast<char>(33 + (e * 31 + k * 17 + static_cast<int>(i)) % 90);
        }
        return text;
    };
    // Up to seven columns and a hundred entries, so that cells start at every even place of a
    // 32-byte stretch of the block.
    for (int columns = 1; columns <= 7; ++columns) {
        for (const int entries : {1, 2, 3, 17, 100}) {
            Rows start;
            for (int e = 1; e <= entries; ++e) {
                std::vector<std::string> row;
                for (int k = 1; k <= columns; ++k) {
                    row.push_back(fullCell(e, k));
                }
                start.push_back(row);
            }
            const std::string shape =
                std::to_string(columns) + " columns, " + std::to_string(entries) + " entries, ";
            // One past the last column is a valid place to insert, hence the extra round.
            for (int at = 1; at <= columns + 1; ++at) {
                Rows expected = start;
                for (auto& row : expected) {
                    row.insert(row.begin() + (at - 1), "");
                }
                CellTable t = tableOf(start);
                t.insertColumn(at);
                EXPECT_EQ(contents(t), fitted(expected)) << shape << "insert at " << at;
            }
            for (int a = 1; a <= columns; ++a) {
                // Both orders of each pair are tried, and so is a column with itself.
                for (int b = 1; b <= columns; ++b) {
                    Rows expected = start;
                    for (auto& row : expected) {
                        std::swap(row[static_cast<std::size_t>(a - 1)],
                                  row[static_cast<std::size_t>(b - 1)]);
                    }
                    CellTable t = tableOf(start);
                    t.swapColumns(a, b);
                    EXPECT_EQ(contents(t), fitted(expected)) << shape << "swap " << a << " " << b;
                }
            }
            // Removal is tried where at least one column stays; a table of one column is left out.
            for (int at = 1; at <= columns && columns > 1; ++at) {
                Rows expected = start;
                for (auto& row : expected) {
                    row.erase(row.begin() + (at - 1));
                }
                CellTable t = tableOf(start);
                t.removeColumn(at);
                EXPECT_EQ(contents(t), fitted(expected)) << shape << "remove " << at;
            }
        }
    }
}

TEST(CellTable, RefusesColumnsOutsideTheTable) {
    CellTable t = tableOf(kThreeByThree);
    EXPECT_THROW(t.insertColumn(0), std::out_of_range);
    // With three columns, inserting accepts 1 to 4 but removing and swapping accept 1 to 3, so the
    // first refused numbers are 5 and 4.
    EXPECT_THROW(t.insertColumn(5), std::out_of_range);
    EXPECT_THROW(t.removeColumn(0), std::out_of_range);
    EXPECT_THROW(t.removeColumn(4), std::out_of_range);
    EXPECT_THROW(t.swapColumns(0, 1), std::out_of_range);
    EXPECT_THROW(t.swapColumns(1, 4), std::out_of_range);
    EXPECT_EQ(contents(t), fitted(kThreeByThree));
}

TEST(CellTable, ReshapingATableWithoutEntriesChangesItsWidth) {
    // With no cells to move, the width is the one thing that can change, and the next blank entry
    // must follow it.
    CellTable t(2);
    t.insertColumn(3);
    EXPECT_EQ(t.columnCount(), 3);
    EXPECT_EQ(t.appendEntries(1), 1);
    EXPECT_EQ(contents(t), fitted({{"", "", ""}}));
}

TEST(CellTable, CopiesAreIndependentAndMovesLeaveAnEmptyTable) {
    CellTable original = tableOf(kThreeByThree);
    CellTable copy = original;
    copy.setCell(1, 1, "changed");
    copy.appendEntries(1);
    EXPECT_EQ(contents(original), fitted(kThreeByThree));

    CellTable assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);

    CellTable moved = std::move(original);
    EXPECT_EQ(contents(moved), fitted(kThreeByThree));
    EXPECT_EQ(original.entryCount(), 0); // NOLINT(bugprone-use-after-move): moved-from state
    // The moved-from table stays usable. It has no entries, so it accepts one of a single cell
    // although it used to have three columns.
    original.appendEntry({"again"});
    EXPECT_EQ(contents(original), fitted({{"again"}}));
}

TEST(CellTable, EqualityComparesEveryCell) {
    const CellTable base = tableOf(kThreeByThree);
    CellTable oneCell = base;
    oneCell.setCell(3, 3, "c3 ");
    CellTable lastByte = base;
    // 2 + 27 + 1 = 30 characters, so the exclamation mark sits in the last byte of the last cell
    // and a comparison that stops early would miss it.
    lastByte.setCell(3, 3, std::string("c3") + std::string(27, ' ') + "!");
    CellTable fewer = base;
    fewer.removeMarked({false, false, true});
    CellTable wider = base;
    wider.insertColumn(4);

    EXPECT_EQ(base, tableOf(kThreeByThree));
    EXPECT_EQ(oneCell, base) << "padding blanks are the same bytes";
    EXPECT_NE(lastByte, base);
    EXPECT_NE(fewer, base);
    EXPECT_NE(wider, base);
    EXPECT_EQ(CellTable(2), CellTable(7)) << "tables without entries hold no cell";
    // One entry of blank cells is still an entry, so it differs from none at all.
    EXPECT_NE(CellTable(2, 1), CellTable(2));
}

} // namespace
} // namespace korvo
