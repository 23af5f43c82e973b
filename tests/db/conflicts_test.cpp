#include "db/conflicts.h"

#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/state.h"
#include "db/unsaved.h"
#include "tests/db/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

// Each engine's name for the second of two versions saved at once, and names that only look
// like them.
TEST(ConflictCopies, AreKnownByEachEnginesName) {
    struct Case {
        const char* name;
        const char* dataName;
        std::optional<std::string> stamp; // nothing: not a conflict copy
    };
    const Case cases[] = {
        {"korvo.sync-conflict-20261224-101500-ABCDEF7.dat", "korvo.dat", "20261224101500"},
        {"korvo (conflicted copy anna 2026-12-24 101500).dat", "korvo.dat", "20261224101500"},
        {"korvo (conflicted copy Anna Maria 2026-12-24 101500).dat", "korvo.dat", "20261224101500"},
        {"korvo (conflicted copy 2026-12-24 101500).dat", "korvo.dat", "20261224101500"},
        {"korvo_conflict-20261224-101500.dat", "korvo.dat", "20261224101500"},
        {"korvo (Anna's conflicted copy 2026-12-24).dat", "korvo.dat", "20261224000000"},
        {"korvo (Anna's conflicted copy 2026-12-24 (1)).dat", "korvo.dat", "20261224000000"},
        {"korvo-laptop-safeBackup-0001.dat", "korvo.dat", ""},
        {"korvo.dat.conflict-20261224-101500", "korvo.dat", "20261224101500"},
        {"korvo.dat.conflict-20261224-101500-2", "korvo.dat", "20261224101500"},
        // A link's target gives its own name.
        {"vault.sync-conflict-20261224-101500-ABCDEF7.dat", "vault.dat", "20261224101500"},
        {"vault (conflicted copy 2026-12-24 101500).dat", "vault.dat", "20261224101500"},
        // Copies of the backup, of other files, and near misses.
        {"korvo.sync-conflict-20261224-101500-ABCDEF7.bak", "korvo.dat", std::nullopt},
        {"korvo.bak (conflicted copy 2026-12-24 101500)", "korvo.dat", std::nullopt},
        {"vault.sync-conflict-20261224-101500-ABCDEF7.dat", "korvo.dat", std::nullopt},
        {"korvo.sync-conflict-2026122-101500-ABCDEF7.dat", "korvo.dat", std::nullopt},
        {"korvo.sync-conflict-20261224-101500-.dat", "korvo.dat", std::nullopt},
        {"korvo (copy 2026-12-24).dat", "korvo.dat", std::nullopt},
        {"korvo.dat", "korvo.dat", std::nullopt},
        {"korvo.dat.new", "korvo.dat", std::nullopt},
        {"korvo.dat.unsaved-20261224-101500", "korvo.dat", std::nullopt},
        {"korvo.dat.conflict-soon", "korvo.dat", std::nullopt},
        {"korvo-safeBackup-.dat", "korvo.dat", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conflictCopyStamp(c.name, c.dataName), c.stamp) << c.name;
    }
}

// Oldest first by the time the name gives, else by the file's; anything but a regular file under
// such a name is skipped and left where it is.
TEST(ConflictCopies, AreFoundOldestFirstAndOnlyAsFiles) {
    TempDir dir;
    PosixFileLayer files;
    writeFile(dir / "korvo.dat", "ours");
    writeFile(dir / "korvo.sync-conflict-20261224-101500-ABCDEF7.dat", "b");
    writeFile(dir / "korvo (conflicted copy 2025-01-02 080000).dat", "a");
    writeFile(dir / "korvo-laptop-safeBackup-0001.dat", "by its time");
    const fs::path elsewhere = dir / "elsewhere";
    writeFile(elsewhere, "not a copy");
    fs::create_symlink(elsewhere, dir / "korvo.sync-conflict-20200101-000000-LINK123.dat");
    ASSERT_EQ(::mkfifo((dir / "korvo_conflict-20200101-000000.dat").c_str(), 0600), 0);
    fs::create_directory(dir / "korvo.dat.conflict-20200101-000000");
    fs::last_write_time(dir / "korvo-laptop-safeBackup-0001.dat",
                        fs::file_time_type::clock::now() + std::chrono::hours(24 * 400));

    std::vector<std::string> names;
    for (const ConflictCopy& c : findConflictCopies(files, dir.path(), "korvo.dat")) {
        names.push_back(c.path.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"korvo (conflicted copy 2025-01-02 080000).dat",
                                               "korvo.sync-conflict-20261224-101500-ABCDEF7.dat",
                                               "korvo-laptop-safeBackup-0001.dat"}));
    EXPECT_TRUE(fs::is_symlink(dir / "korvo.sync-conflict-20200101-000000-LINK123.dat"));
    EXPECT_TRUE(fs::exists(dir / "korvo_conflict-20200101-000000.dat"));
    EXPECT_TRUE(findConflictCopies(files, dir / "missing", "korvo.dat").empty());
}

// Copies arrive from others: what is there is read only as a regular file of a database's size,
// and whatever is skipped stays as it is.
TEST(ConflictCopies, AreReadOnlyAsFilesOfADatabasesSize) {
    TempDir dir;
    PosixFileLayer files;
    const fs::path big = dir / "korvo (conflicted copy 2026-12-24 101500).dat";
    writeFile(big, std::string(kMostEncryptedFileBytes + 1, '\3'));
    const fs::path fits = dir / "korvo.sync-conflict-20261224-101500-ABCDEF7.dat";
    writeFile(fits, std::string(kMostEncryptedFileBytes, '\3'));
    EXPECT_EQ(findConflictCopies(files, dir.path(), "korvo.dat").size(), 1u);
    EXPECT_EQ(fs::file_size(big), kMostEncryptedFileBytes + 1);

    // A copy swapped for a link or a FIFO between the look and the read: the read refuses it at
    // once (no wait on the FIFO) and removes nothing.
    const fs::path target = dir / "secret";
    writeFile(target, "not a database");
    const fs::path swapped = dir / "korvo.dat.conflict-20261224-101500";
    fs::create_symlink(target, swapped);
    try {
        (void)readUnsaved(files, swapped);
        ADD_FAILURE() << "a link was read";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), kErrNotAFile);
    }
    EXPECT_TRUE(fs::is_symlink(swapped));
    const fs::path fifo = dir / "korvo_conflict-20261224-101500.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW((void)readUnsaved(files, fifo), DbError);
    EXPECT_TRUE(fs::exists(fifo));
    EXPECT_THROW((void)readUnsaved(files, big), DbError);
}

// "Not this one" holds for that file alone: a new copy under the same name (another size or
// time) is offered again, and the record forgets the copies that are gone.
TEST(ConflictCopies, DeclinedAreKnownByNameSizeAndTime) {
    TempDir dir;
    PosixFileLayer files;
    StateFolder state(files, dir / "state");
    const auto copyOf = [](const char* name, std::int64_t size, std::int64_t ns) {
        ConflictCopy c;
        c.path = fs::path("/data") / name;
        c.size = size;
        c.modifiedNs = ns;
        return c;
    };
    const ConflictCopy first = copyOf("korvo (conflicted copy 2026-12-24 101500).dat", 300, 7);
    const ConflictCopy second = copyOf("korvo.dat.conflict-20261224-101500", 300, 7);
    const ConflictCopy odd = copyOf("korvo (x\nconflicted copy).dat", 300, 7);
    EXPECT_FALSE(isDeclined(state, first));
    declineCopy(state, first, {first, second});
    declineCopy(state, odd, {first, second, odd});
    EXPECT_TRUE(isDeclined(state, first));
    EXPECT_TRUE(isDeclined(state, odd));
    EXPECT_FALSE(isDeclined(state, second));
    EXPECT_FALSE(
        isDeclined(state, copyOf("korvo (conflicted copy 2026-12-24 101500).dat", 301, 7)));
    EXPECT_FALSE(
        isDeclined(state, copyOf("korvo (conflicted copy 2026-12-24 101500).dat", 300, 8)));
    EXPECT_FALSE(
        isDeclined(state, copyOf("korvo (conflicted copy 2026-12-24 101501).dat", 300, 7)));

    declineCopy(state, second, {second}); // the others are gone
    EXPECT_TRUE(isDeclined(state, second));
    EXPECT_FALSE(isDeclined(state, first));
    EXPECT_FALSE(isDeclined(state, odd));

    // What is found in a folder carries the size and time the record is made of.
    writeFile(dir.path() / second.path.filename(), "abc");
    const std::vector<ConflictCopy> found = findConflictCopies(files, dir.path(), "korvo.dat");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, 3);
    EXPECT_NE(found[0].modifiedNs, 0);
    writeFile(dir / "state" / "declined-copies", "garbage\n");
    EXPECT_FALSE(isDeclined(state, found[0]));
}

} // namespace
} // namespace korvo
