#include "db/conflicts.h"

#include "db/files.h"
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

} // namespace
} // namespace korvo
