/*
 * Checks the content of a new database, the folder identifiers drawn for it, the total of entries,
 * and the helpers that fit, trim and choose stored text. The identifier tests draw thousands of
 * identifiers from one generator and look at the characters used, how often each turns up and
 * whether an identifier repeats. Most text checks build their expected value as a fixed-width
 * field padded with blanks.
 */
#include "db/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <unordered_set>

namespace korvo {
namespace {

bool isFolderIdCharacter(char c) {
    // In ASCII '[' comes right after 'Z', so the range holds 27 characters: the 26 capitals and
    // the bracket.
    return c >= 'A' && c <= '[';
}

TEST(NewDatabase, HasTheDefaultContent) {
    FolderIdGenerator ids(11);
    const Database db = createNewDatabase(ids, "someone");

    EXPECT_EQ(db.ownerName, "someone" + std::string(23, ' '));
    EXPECT_EQ(db.ownerPassword, std::string(30, ' '));
    EXPECT_EQ(db.lockStartup, -1);
    EXPECT_EQ(db.lockMinimized, -1);

    ASSERT_EQ(db.columnCount(), 3);
    const std::pair<const char*, int> columns[] = {{"Name", 33}, {"User", 35}, {"Password", 32}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(db.columns[k].title, fitText(columns[k].first)) << "column " << k + 1;
        EXPECT_EQ(db.columns[k].width, columns[k].second) << "column " << k + 1;
    }

    // Must stop the test here on failure, since folder(1) below needs a folder to exist. Folders
    // are numbered from 1, while `columns` above is indexed from 0.
    ASSERT_EQ(db.folderCount(), 1);
    const Folder& f = db.folder(1);
    EXPECT_EQ(f.parentID, std::string(10, ' '));
    EXPECT_TRUE(f.isTopLevel());
    EXPECT_EQ(f.name, "New Folder" + std::string(20, ' '));
    EXPECT_EQ(f.entryCount(), 0);
    ASSERT_EQ(f.folderID.size(), 10u);
    for (const char c : f.folderID) {
        EXPECT_TRUE(isFolderIdCharacter(c)) << f.folderID;
    }
}

TEST(NewFolderId, UsesTenCharactersFromAToOpeningBracket) {
    FolderIdGenerator ids(3);
    for (int i = 0; i < 2000; ++i) {
        const std::string id = newFolderID(ids);
        ASSERT_EQ(id.size(), 10u);
        for (const char c : id) {
            ASSERT_TRUE(isFolderIdCharacter(c)) << id;
        }
    }
}

// Rounding half to even over [0, 26) gives 27 outcomes; the two ends each cover half a unit.
TEST(NewFolderId, DrawsTheEndsHalfAsOftenAsTheInnerLetters) {
    FolderIdGenerator ids(5);
    std::map<char, int> seen;
    constexpr int kIds = 20000;
    for (int i = 0; i < kIds; ++i) {
        for (const char c : newFolderID(ids)) {
            ++seen[c];
        }
    }
    constexpr double kDraws = kIds * 10.0;
    ASSERT_EQ(seen.size(), 27u);
    for (const auto& [c, count] : seen) {
        // The shares add up to one: 2/52 for the two ends and 25/26 for the inner letters. Of
        // 200,000 characters that is about 3846 for each end and 7692 for each inner letter, with
        // a tolerance of five standard deviations, about 307 and 430.
        const double p = (c == 'A' || c == '[') ? 1.0 / 52 : 1.0 / 26;
        const double expected = kDraws * p;
        const double sigma = std::sqrt(kDraws * p * (1 - p));
        EXPECT_NEAR(count, expected, 5 * sigma) << "character " << c;
    }
}

// Two identifiers agree at one place with probability q = 25/26^2 + 2/52^2, so n identifiers hold
// about n(n-1)/2 * q^10 equal pairs: 1.2e-6 for 20,000. Seeding from the clock on every call, as
// identifiers once were drawn, gave equal identifiers for every call within one clock tick.
TEST(NewFolderId, ManyDrawsFromOneGeneratorAreDistinct) {
    constexpr int kIds = 20000;
    const double q = 25.0 / (26.0 * 26.0) + 2.0 / (52.0 * 52.0);
    // The product kIds * (kIds - 1) is computed in int before the division makes it a double:
    // 399,980,000 still fits in 32 bits, but a kIds above 46341 would overflow.
    const double expectedEqualPairs = kIds * (kIds - 1) / 2.0 * std::pow(q, 10);
    ASSERT_LT(expectedEqualPairs, 1e-5);

    FolderIdGenerator seeded(17);
    FolderIdGenerator fromClock;
    for (FolderIdGenerator* ids : {&seeded, &fromClock}) {
        // A fresh set for each generator, so identifiers are compared only with others from the
        // same one.
        std::unordered_set<std::string> distinct;
        for (int i = 0; i < kIds; ++i) {
            distinct.insert(newFolderID(*ids));
        }
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kIds));
    }
}

// Neither generator is given a seed, and they are made back to back, so a seed taken only from a
// coarse clock could be the same for both.
TEST(NewFolderId, GeneratorsMadeOneAfterTheOtherDiffer) {
    FolderIdGenerator first;
    FolderIdGenerator second;
    EXPECT_NE(first.next(), second.next());
}

TEST(TotalEntryCount, AddsTheEntriesOfEveryFolderInSixteenBits) {
    struct Case {
        std::vector<int> entries;
        std::int16_t total;
    };
    // The last case passes the 16-bit limit: 32767 + 1 = 32768 wraps round to -32768 and must not
    // be clamped or rejected.
    const Case cases[] = {
        {{0}, 0}, {{0, 0, 0}, 0}, {{2, 0, 5}, 7}, {{32767}, 32767}, {{32767, 1}, -32768},
    };
    for (const auto& c : cases) {
        Database db;
        db.columns.push_back({fitText("c"), 10});
        for (const int n : c.entries) {
            Folder f;
            // One cell column for n entries, matching the single column added to the database
            // above.
            f.entries = CellTable(1, n);
            db.folders.push_back(std::move(f));
        }
        EXPECT_EQ(totalEntryCount(db), c.total) << ::testing::PrintToString(c.entries);
    }
}

TEST(FitText, PadsWithBlanksAndCutsToTheWidth) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string stored;
    };
    // Blanks in front are kept. Those at the end cannot be told from padding, so "  x  " is stored
    // just as "  x" would be.
    const Case cases[] = {
        {std::string(30, 'a') + "b", 30, std::string(30, 'a')},
        {"abc", 30, "abc" + std::string(27, ' ')},
        {"", 30, std::string(30, ' ')},
        {"  x  ", 30, "  x" + std::string(27, ' ')},
        {"0123456789AB", 10, "0123456789"},
        {"ID", 10, "ID        "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitText(c.text, c.width), c.stored) << '"' << c.text << '"';
    }
}

TEST(TrimBlanks, RemovesOnlyBlanksAtBothEnds) {
    // A tab is not a blank: "\tx " loses its last space but keeps the tab in front.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  a b  ", "a b"}, {"      ", ""}, {"", ""}, {"\tx ", "\tx"}, {"x", "x"}};
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trimBlanks(text), trimmed) << '"' << text << '"';
    }
}

TEST(DefaultOwnerName, IsTheLoginNameOrOwner) {
    struct Case {
        const char* why;
        std::string login; // UTF-8
        std::string owner; // Windows-1252
    };
    // One character that cannot be stored discards the whole name: "ab" followed by such a
    // character gives "Owner", not "ab". A name that is merely too long is cut, here from 35
    // letters to 30.
    const Case cases[] = {
        {"plain", "alice", "alice"},
        {"longer than the field", std::string(35, 'b'), std::string(30, 'b')},
        {"empty", "", "Owner"},
        {"accents become their byte", "Jos\xC3\xA9 Zo\xC3\xAB", "Jos\xE9 Zo\xEB"},
        {"euro sign",
         "\xE2\x82\xAC"
         "uro",
         "\x80uro"},
        {"outside the character set", "\xE6\x9D\x8E\xE9\x9B\xB7", "Owner"},
        {"one outside among many inside", "ab\xE6\x9D\x8E", "Owner"},
        {"in the set, too high to store at its place", "\xC3\xBF", "Owner"},
        {"not UTF-8", "a\xFF", "Owner"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultOwnerName(c.login), fitText(c.owner)) << c.why;
    }
}

} // namespace
} // namespace korvo
