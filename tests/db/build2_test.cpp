/*
 * Checks the reading of build 2 database files, from a single scrambled field up to the conversion
 * of a data file on disk. The import tests describe a file as a Build2File, turn it into bytes
 * with writeBuild2 and pass those to decodeBuild2 along with a FolderIdGenerator, which supplies
 * the new folder identifiers. The expected values are therefore derived from the same description
 * that produced the bytes. The damage tests instead alter single bytes or counts at fixed offsets
 * of one small valid file, so adding folders or entries to that sample moves the places they hit.
 */
#include "db/build2.h"

#include "db/build3.h"
#include "db/error.h"
#include "tests/db/test_support.h"
#include "tests/support/build2_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_set>

namespace korvo {
namespace {

using test::Build2File;
using test::Build2Folder;
using test::putInt16;
using test::writeBuild2;

// Gives the number of the DbError that decoding raised, or 0 when the bytes were accepted, so one
// table can hold refused and accepted files. An exception of another type is not caught and fails
// the test.
int importError(std::string_view bytes) {
    FolderIdGenerator ids(1);
    try {
        decodeBuild2(bytes, ids);
    } catch (const DbError& e) {
        return e.number();
    }
    return 0;
}

// New identifiers are checked by form, not by value: kIdWidth characters from 'A' to '[', which is
// the character after 'Z' in ASCII, so 27 are possible. Spaces, digits and lower-case letters do
// not pass, which tells a new identifier from most old ones in these tests.
bool isNewFolderId(const std::string& id) {
    if (id.size() != kIdWidth) {
        return false;
    }
    for (const char c : id) {
        if (c < 'A' || c > '[') {
            return false;
        }
    }
    return true;
}

// Unscrambled text of 20 characters stored in a 30-character field.
std::string stored(std::string_view text) {
    return fitText(fitText(text, 20));
}

// The old identifier has 13 characters, of which the import would keep OLDIDENTIF. The leading
// spaces in the texts show that they are not trimmed as identifiers are, and the 0xE9 bytes show
// that codes above 127 survive, though they are negative where char is signed.
Build2File oneFolderTwoEntries() {
    Build2File file;
    file.ownerName = "alice";
    file.ownerPassword = " pass word ";
    file.lockStartup = -1;
    file.lockMinimized = 0;
    file.folders.push_back(
        {"",
         "OLDIDENTIFIER",
         "  Bank accounts",
         {{"Main bank", "alice01", "pa55"}, {" Card ", "4111 1111", "\xE9t\xE9"}}});
    return file;
}

TEST(Build2Unscramble, SubtractsTheKeyDigitAtEachPosition) {
    // With equal input characters the output shows the key itself: 65 - 3 = 62 is '>', 65 - 1 = 64
    // is '@', 65 - 4 = 61 is '='.
    const std::string scrambled(20, 'A');
    // 65 minus 3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4.
    EXPECT_EQ(unscrambleBuild2(scrambled), ">@=@<8?;<><98:8>?>9=");
}

TEST(Build2Unscramble, RefusesACodeBelowZero) {
    struct Case {
        std::size_t position; // from 1
        int byte;
        bool readable;
    };
    // The cases come in pairs around the key digit of a position: the digit itself gives 0 and is
    // accepted, one less gives -1 and is refused. At position 6 the digit is 9, so 9 passes and 8
    // does not.
    const Case cases[] = {{1, 3, true}, {1, 2, false}, {2, 1, true},  {2, 0, false},
                          {6, 9, true}, {6, 8, false}, {20, 4, true}, {20, 3, false}};
    for (const auto& c : cases) {
        // The filler 'z' is 122, above every key digit, so only the byte put in below can cause a
        // refusal.
        std::string text(20, 'z');
        text[c.position - 1] = static_cast<char>(c.byte);
        if (c.readable) {
            EXPECT_EQ(unscrambleBuild2(text)[c.position - 1], '\0') << "position " << c.position;
        } else {
            EXPECT_THROW(unscrambleBuild2(text), DbError) << "position " << c.position;
        }
    }
}

TEST(Build2Identifier, KeepsTenOfTheLastThirteenCharacters) {
    // Outer spaces go first, then the last 13 characters are taken, then the first ten of those.
    // For ABCDEFGHIJKLMNO that is CDEFGHIJKLMNO and then CDEFGHIJKL. A space inside, as in AB CD,
    // stays.
    const std::pair<std::string, std::string> cases[] = {
        {"ABC", "ABC"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ"},
        {"ABCDEFGHIJK", "ABCDEFGHIJ"},
        {"ABCDEFGHIJKLM", "ABCDEFGHIJ"},
        {"0123456ABCDEFGHIJKLM", "ABCDEFGHIJ"},
        {"  ABCDEFGHIJKLMNO  ", "CDEFGHIJKL"},
        {"   AB CD   ", "AB CD"},
        {"", ""},
    };
    for (const auto& [old, kept] : cases) {
        EXPECT_EQ(extractBuild2Id(fitText(old, 20)), fitText(kept, kIdWidth)) << '"' << old << '"';
    }
}

TEST(Build2Import, OneFolderBecomesADatabaseWithTheDefaultColumns) {
    FolderIdGenerator ids(4);
    const Database db = decodeBuild2(writeBuild2(oneFolderTwoEntries()), ids);

    EXPECT_EQ(db.ownerName, stored("alice"));
    EXPECT_EQ(db.ownerPassword, stored(" pass word "));
    EXPECT_EQ(db.lockStartup, -1);
    EXPECT_EQ(db.lockMinimized, 0);
    ASSERT_EQ(db.columnCount(), 3);
    const std::pair<const char*, int> columns[] = {{"Name", 33}, {"User", 35}, {"Password", 32}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(db.columns[k].title, fitText(columns[k].first));
        EXPECT_EQ(db.columns[k].width, columns[k].second);
    }
    ASSERT_EQ(db.folderCount(), 1);
    const Folder& f = db.folder(1);
    EXPECT_EQ(f.parentID, std::string(10, ' '));
    EXPECT_TRUE(isNewFolderId(f.folderID)) << f.folderID;
    // OLDIDENTIF has only letters and would pass the check of form above, so this line is what
    // shows that the identifier was replaced.
    EXPECT_NE(f.folderID, "OLDIDENTIF");
    EXPECT_EQ(f.name, "  Bank accounts" + std::string(15, ' '));
    ASSERT_EQ(f.entryCount(), 2);
    const std::string expected[2][3] = {
        {stored("Main bank"), stored("alice01"), stored("pa55")},
        {stored(" Card "), stored("4111 1111"), stored("\xE9t\xE9")}};
    for (int e = 1; e <= 2; ++e) {
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(f.entries.cell(e, k), expected[e - 1][k - 1])
                << "entry " << e << ", cell " << k;
        }
    }
}

TEST(Build2Import, ChildrenFollowTheirParentsToTheNewIdentifiers) {
    struct Case {
        const char* shape;
        std::vector<Build2Folder> folders;
        std::vector<int> parent; // index of each folder's parent, -1 for top level
    };
    // Parents are matched by the extracted identifier, not by the raw field. In the chain, the
    // first two folders spell the same identifier with different spaces around it, and both
    // spellings come down to ten times 'a'. The value -2 marks a parent that no folder has.
    const Case cases[] = {
        {"a chain",
         {{"", "   aaaaaaaaaaXYZ", "Top", {}},
          {"  aaaaaaaaaaXYZ ", "bbbbbbbbbbbbbbbbbXYZ", "Middle", {}},
          {"bbbbbbbbbbbbbbbbbXYZ", "cc", "Leaf", {{"a", "b", "c"}}}},
         {-1, 0, 1}},
        {"siblings under two tops",
         {{"", "one", "One", {}},
          {"", "two", "Two", {}},
          {"two", "two-a", "Two A", {}},
          {"one", "one-a", "One A", {{"x", "y", "z"}}},
          {"two", "two-b", "Two B", {}}},
         {-1, -1, 1, 0, 1}},
        {"a parent identifier nobody has stays as it was",
         {{"", "p", "P", {}}, {"ghost", "q", "Q", {}}},
         {-1, -2}},
    };
    for (const auto& c : cases) {
        Build2File file;
        file.folders = c.folders;
        FolderIdGenerator ids(6);
        const Database db = decodeBuild2(writeBuild2(file), ids);
        ASSERT_EQ(db.folderCount(), static_cast<int>(c.parent.size())) << c.shape;
        std::unordered_set<std::string> distinct;
        for (std::size_t i = 0; i < c.parent.size(); ++i) {
            const Folder& f = db.folders[i];
            EXPECT_TRUE(isNewFolderId(f.folderID)) << c.shape << ", folder " << i;
            distinct.insert(f.folderID);
            EXPECT_EQ(f.name, stored(c.folders[i].name)) << c.shape << ", folder " << i;
            if (c.parent[i] == -1) {
                EXPECT_TRUE(f.isTopLevel()) << c.shape << ", folder " << i;
            } else if (c.parent[i] == -2) {
                // An unmatched parent keeps its old identifier, padded to the new width; it is
                // neither refused nor turned into a top-level folder.
                EXPECT_EQ(f.parentID, fitText(c.folders[i].parentID, kIdWidth)) << c.shape;
            } else {
                EXPECT_EQ(f.parentID, db.folders[static_cast<std::size_t>(c.parent[i])].folderID)
                    << c.shape << ", folder " << i;
            }
        }
        EXPECT_EQ(distinct.size(), c.parent.size()) << c.shape;
    }
}

TEST(Build2Import, ManyFoldersGetDistinctIdentifiersAndKeepTheirTree) {
    constexpr int kFolders = 5000;
    Build2File file;
    // The result is 'f' and nine digits, ten characters in all, so extraction keeps it whole and
    // the old identifiers stay distinct.
    const auto oldId = [](int i) {
        char buf[21];
        std::snprintf(buf, sizeof buf, "f%09d", i);
        return std::string(buf);
    };
    // The folders form a binary tree in which folder i hangs under (i - 1) / 2: folders 5 and 6
    // both have parent 2. A parent thus comes before its children.
    for (int i = 0; i < kFolders; ++i) {
        file.folders.push_back({i == 0 ? "" : oldId((i - 1) / 2), oldId(i), "f", {}});
    }
    FolderIdGenerator ids; // seeded as a run of the program is
    const Database db = decodeBuild2(writeBuild2(file), ids);
    ASSERT_EQ(db.folderCount(), kFolders);
    std::unordered_set<std::string> distinct;
    for (int i = 0; i < kFolders; ++i) {
        const Folder& f = db.folders[static_cast<std::size_t>(i)];
        ASSERT_TRUE(isNewFolderId(f.folderID)) << f.folderID;
        distinct.insert(f.folderID);
        if (i > 0) {
            ASSERT_EQ(f.parentID, db.folders[static_cast<std::size_t>((i - 1) / 2)].folderID)
                << "folder " << i;
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kFolders));
}

TEST(Build2Import, DamagedFilesAreRefused) {
    const std::string valid = writeBuild2(oneFolderTwoEntries());
    // The header takes 51 bytes, the folder 62 and the two entries 60 each, 233 together. The
    // offsets written as numbers below rest on this layout, so the test stops here if it changes.
    ASSERT_EQ(valid.size(), 51u + 62 + 2 * 60);
    // Every shorter length is tried, the empty file included, so a cut inside a field and one
    // exactly between two fields are both refused.
    for (std::size_t n = 0; n < valid.size(); ++n) {
        EXPECT_EQ(importError(std::string_view(valid).substr(0, n)), kErrDamagedFile)
            << "cut after " << n << " bytes";
    }
    const auto patched = [&](std::size_t at, std::int16_t value) {
        std::string b = valid;
        putInt16(b, at, value);
        return b;
    };
    const auto withByte = [&](std::size_t at, int value) {
        std::string b = valid;
        b.at(at) = static_cast<char>(value);
        return b;
    };
    constexpr std::size_t kEntryCountAt = test::kBuild2FoldersAt + test::kBuild2EntryCountInFolder;
    struct Case {
        const char* why;
        std::string bytes;
        int error;
    };
    // The byte values follow from the key digit at the place they hit. Offset 51 + 20 + 5 is the
    // sixth character of the folder's identifier, where the digit is 9, so 8 gives -1. The last
    // cell byte is at position 20 with digit 4: 3 is refused, 4 gives 0 and is accepted.
    const Case cases[] = {
        {"folder count 0", patched(test::kBuild2FolderCountAt, 0), kErrDamagedFile},
        {"negative folder count", patched(test::kBuild2FolderCountAt, -1), kErrDamagedFile},
        {"huge folder count in a small file", patched(test::kBuild2FolderCountAt, 32767),
         kErrDamagedFile},
        {"negative entry count", patched(kEntryCountAt, -5), kErrDamagedFile},
        {"huge entry count in a small file", patched(kEntryCountAt, 32767), kErrDamagedFile},
        {"owner byte unscrambles to -1", withByte(5, 2), kErrDamagedFile},
        {"identifier byte unscrambles to -1", withByte(51 + 20 + 5, 8), kErrDamagedFile},
        {"last cell byte unscrambles to -1", withByte(valid.size() - 1, 3), kErrDamagedFile},
        {"last cell byte unscrambles to 0", withByte(valid.size() - 1, 4), 0},
        {"skipped header bytes", withByte(4, 0xFF), 0},
        {"bytes after the last field", valid + "more", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(importError(c.bytes), c.error) << c.why;
    }
}

TEST(Build2ImportDeathTest, HugeCountsFailBeforeAllocating) {
    const std::string valid = writeBuild2(oneFolderTwoEntries());
    constexpr std::size_t kEntryCountAt = test::kBuild2FoldersAt + test::kBuild2EntryCountInFolder;
    for (const auto at : {test::kBuild2FolderCountAt, kEntryCountAt}) {
        std::string bytes = valid;
        putInt16(bytes, at, 32767);
        // EXPECT_EXIT runs the statement in a child process, so the memory limit does not stay on
        // the other tests. A count of 32767 folders would need at least 32767 * 62 = 2031554
        // bytes, far more than the 233 present, so the count can be refused from the file's size
        // alone.
        EXPECT_EXIT(test::runWithLittleMemory(
                        [&] {
                            FolderIdGenerator ids(1);
                            decodeBuild2(bytes, ids);
                        },
                        kErrDamagedFile),
                    ::testing::ExitedWithCode(0), "")
            << "count at byte " << at;
    }
}

TEST(Build2Import, StartUpConversionKeepsTheOldFileAsBackup) {
    test::TempDir dir;
    const std::string old = writeBuild2(oneFolderTwoEntries());
    test::writeFile(dir / kDataFile, old);
    PosixFileLayer files;
    ASSERT_EQ(probeDatabaseBuild(files, dir.path()), 2);

    FolderIdGenerator ids(8);
    const Database db = importBuild2(files, dir.path(), ids);
    // The import alone does not write the new format; this save does, and the file it replaces
    // must end up as the backup, byte for byte.
    saveDatabase(db, files, dir.path());

    EXPECT_EQ(test::readFile(dir / kBackupFile), old);
    const std::string now = test::readFile(dir / kDataFile);
    ASSERT_GE(now.size(), 2u);
    EXPECT_EQ(now[0], 3);
    EXPECT_EQ(now[1], 1);
    // Loading gives back an equal database, so the new identifiers and parent links are those
    // written to disk and are not made anew at the next start.
    EXPECT_EQ(loadDatabase(files, dir.path()), db);
}

} // namespace
} // namespace korvo
