#include "db/build3.h"

#include "db/error.h"
#include "db/files.h"
#include "fuzz/fuzz_checks.h"
#include "tests/db/test_support.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr const char* kTempFile = "korvo.dat.new";

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Three databases told apart by their owner, for saves that follow one another.
Database generation(int n) {
    Database db = test::nestedDatabase();
    db.ownerName = fitText("generation " + std::to_string(n));
    return db;
}

// Which generation a file holds, 0 when it is missing; fails the test when it cannot be read.
int generationIn(const fs::path& dir, const char* name) {
    if (!fs::exists(dir / name)) {
        return 0;
    }
    const Database db = decodeBuild3(readFile(dir / name));
    for (int n = 1; n <= 3; ++n) {
        if (db == generation(n)) {
            return n;
        }
    }
    ADD_FAILURE() << name << " holds none of the saved databases";
    return -1;
}

TEST(ProbeDatabaseBuild, GivesTheFirstByteOrZero) {
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, 0},         {"", 0}, {"\x03\x01", 3}, {"\x02", 2}, {"\xFF rest", 255},
        {std::string(1, '\0'), 0},
    };
    for (const auto& [content, build] : cases) {
        TempDir dir;
        if (content) {
            writeFile(dir / kDataFile, *content);
        }
        PosixFileLayer files;
        EXPECT_EQ(probeDatabaseBuild(files, dir.path()), build)
            << (content ? ::testing::PrintToString(*content) : "missing");
    }
}

class SaveLoad : public ::testing::Test {
protected:
    bool has(const char* name) const { return fs::exists(dir_ / name); }

    TempDir dir_;
    PosixFileLayer files_;
};

TEST_F(SaveLoad, FirstSaveCreatesTheFileForTheOwnerOnly) {
    saveDatabase(generation(1), files_, dir_.path());
    ASSERT_TRUE(has(kDataFile));
    EXPECT_EQ(modeOf(dir_ / kDataFile), 0600u);
    EXPECT_FALSE(has(kBackupFile));
    EXPECT_FALSE(has(kTempFile));
    EXPECT_EQ(readFile(dir_ / kDataFile), encodeBuild3(generation(1)));
    EXPECT_EQ(loadDatabase(files_, dir_.path()), generation(1));
    EXPECT_EQ(probeDatabaseBuild(files_, dir_.path()), 3);
}

TEST_F(SaveLoad, EachSaveKeepsThePreviousFileAsBackup) {
    saveDatabase(generation(1), files_, dir_.path());
    const std::string first = readFile(dir_ / kDataFile);
    saveDatabase(generation(2), files_, dir_.path());
    EXPECT_EQ(readFile(dir_ / kBackupFile), first);
    EXPECT_EQ(modeOf(dir_ / kBackupFile), 0600u);
    EXPECT_EQ(loadDatabase(files_, dir_.path()), generation(2));
    saveDatabase(generation(3), files_, dir_.path());
    EXPECT_EQ(generationIn(dir_.path(), kBackupFile), 2);
    EXPECT_EQ(generationIn(dir_.path(), kDataFile), 3);
    EXPECT_FALSE(has(kTempFile));
}

// A save cut short between its two renames leaves korvo.bak as the only copy; the next start
// finds no korvo.dat, creates a new database and saves it at once, which must not delete it.
TEST_F(SaveLoad, BackupWithoutDataFileIsKept) {
    saveDatabase(generation(1), files_, dir_.path());
    fs::rename(dir_ / kDataFile, dir_ / kBackupFile);
    saveDatabase(generation(2), files_, dir_.path());
    EXPECT_EQ(generationIn(dir_.path(), kBackupFile), 1);
    EXPECT_EQ(generationIn(dir_.path(), kDataFile), 2);
    saveDatabase(generation(3), files_, dir_.path());
    EXPECT_EQ(generationIn(dir_.path(), kBackupFile), 2);
    EXPECT_EQ(generationIn(dir_.path(), kDataFile), 3);
}

using fuzz::Outcome;
using fuzz::outcomeOf;

// The load reads the file in pieces and puts cells straight into their tables; whatever the file
// holds, it must end as decoding the same bytes in memory does, failures and their texts included.
TEST_F(SaveLoad, LoadingAFileEndsAsDecodingItsBytes) {
    // Folder records beyond the first piece read, and a folder whose cells begin in one piece
    // and go on past it.
    Database manyFolders = test::uniformDatabase(3, 0);
    manyFolders.folders.resize(3000, manyFolders.folders[0]);
    for (const auto& [i, entries] : {std::pair{0, 40}, {1200, 40}, {1259, 800}, {2999, 40}}) {
        auto& f = manyFolders.folders[static_cast<std::size_t>(i)];
        f.entries = CellTable(3, entries);
        f.entries.setCell(entries, 3, "last of folder " + std::to_string(i));
    }
    const std::string nested = encodeBuild3(test::nestedDatabase());
    const std::string many = encodeBuild3(manyFolders);
    const std::string largest = encodeBuild3(test::uniformDatabase(3, 10919, "cell"));
    ASSERT_GT(many.size(), 3u * 65536);
    ASSERT_GT(3u * 30 * 800, 65536u); // folder 1260's cells are longer than a piece

    std::vector<std::pair<std::string, std::string>> files = {
        {"nested", nested},
        {"nested with trailing bytes", nested + "trailing"},
        {"many folders", many},
        {"largest", largest},
    };
    for (std::size_t n = 0; n < nested.size(); ++n) {
        files.push_back({"nested cut after " + std::to_string(n), nested.substr(0, n)});
    }
    for (const std::size_t n :
         std::initializer_list<std::size_t>{65535u, 65536u, 65537u, 100000u, many.size() - 1}) {
        files.push_back({"many folders cut after " + std::to_string(n), many.substr(0, n)});
    }
    for (const std::size_t n :
         std::initializer_list<std::size_t>{300u, 65536u, largest.size() - 1}) {
        files.push_back({"largest cut after " + std::to_string(n), largest.substr(0, n)});
    }
    // A byte decoding below 0 in the fixed fields, in folder records on both sides of a piece's
    // end, and in cells read with the folder records or straight into their table.
    const auto withZero = [](std::string bytes, std::size_t at) {
        bytes.at(at) = 0;
        return bytes;
    };
    for (const std::size_t at : std::initializer_list<std::size_t>{4u, 200u, nested.size() - 1}) {
        files.push_back({"nested, byte " + std::to_string(at) + " is 0", withZero(nested, at)});
    }
    for (const std::size_t at : std::initializer_list<std::size_t>{65535u, 65536u, 65600u, 70000u,
                                                                   140000u, many.size() - 1}) {
        files.push_back({"many folders, byte " + std::to_string(at) + " is 0", withZero(many, at)});
    }
    for (const std::size_t at :
         std::initializer_list<std::size_t>{216u, 40000u, 65536u, 500000u, largest.size() - 1}) {
        files.push_back({"largest, byte " + std::to_string(at) + " is 0", withZero(largest, at)});
    }

    for (const auto& [why, bytes] : files) {
        writeFile(dir_ / kDataFile, bytes);
        const Outcome loaded = outcomeOf([&] { return loadDatabase(files_, dir_.path()); });
        const Outcome decoded = outcomeOf([&] { return decodeBuild3(bytes); });
        EXPECT_EQ(loaded.error, decoded.error) << why;
        EXPECT_EQ(loaded.message, decoded.message) << why;
        EXPECT_TRUE(loaded == decoded) << why;
    }
}

TEST_F(SaveLoad, LeftoverTemporaryFileIsReplaced) {
    writeFile(dir_ / kTempFile, "half a file from a save that was cut short");
    saveDatabase(generation(1), files_, dir_.path());
    EXPECT_EQ(generationIn(dir_.path(), kDataFile), 1);
    EXPECT_FALSE(has(kTempFile));
}

TEST_F(SaveLoad, RefusedDatabaseLeavesTheFilesAlone) {
    saveDatabase(generation(1), files_, dir_.path());
    saveDatabase(generation(2), files_, dir_.path());
    Database unstorable = generation(3);
    unstorable.folders.back().name[29] = static_cast<char>(0xFF);
    Database tooBig = test::uniformDatabase(3, 10920);
    for (const auto& [db, error] :
         {std::pair{&unstorable, kErrUnstorableText}, std::pair{&tooBig, kErrTooManyTexts}}) {
        try {
            saveDatabase(*db, files_, dir_.path());
            ADD_FAILURE() << "saved a database it cannot store";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), error);
        }
        EXPECT_EQ(generationIn(dir_.path(), kDataFile), 2);
        EXPECT_EQ(generationIn(dir_.path(), kBackupFile), 1);
        EXPECT_FALSE(has(kTempFile));
    }
}

TEST_F(SaveLoad, LoadingAMissingFileReportsTheSystemError) {
    try {
        loadDatabase(files_, dir_.path());
        ADD_FAILURE() << "loaded a file that does not exist";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), ENOENT);
    }
}

// A korvo.dat that tells no size, such as a pipe, is read whole before it is decoded.
TEST_F(SaveLoad, LoadsAFileThatTellsNoSize) {
    const Database db = test::uniformDatabase(3, 3000, "through a pipe"); // more than a pipe holds
    const std::string bytes = encodeBuild3(db);
    ASSERT_EQ(::mkfifo((dir_ / kDataFile).c_str(), 0600), 0) << std::strerror(errno);
    // Should the load stop reading early, the writer's failure must not end the test program.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        std::ofstream out(dir_ / kDataFile, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    const Outcome loaded = outcomeOf([&] { return loadDatabase(files_, dir_.path()); });
    writer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(loaded.message, "");
    EXPECT_TRUE(loaded.db == db);
}

enum class Step { CreateTemp, WriteTemp, LinkBackup, RenameBackup, RenameTemp, SyncDirectory };

const char* stepName(Step s) {
    switch (s) {
    case Step::CreateTemp:
        return "creating the temporary file";
    case Step::WriteTemp:
        return "writing the temporary file";
    case Step::LinkBackup:
        return "linking korvo.dat as the new backup";
    case Step::RenameBackup:
        return "renaming the new backup";
    case Step::RenameTemp:
        return "renaming the temporary file";
    case Step::SyncDirectory:
        return "syncing the directory";
    }
    return "?";
}

// Fails one chosen step of a save the way the system would, after doing the part of it that the
// system would have done: a write on a full disk leaves a partly written file behind.
class FailingFileLayer : public PosixFileLayer {
public:
    FailingFileLayer(Step step, int err) : step_(step), err_(err) {}

    void writeNewFile(const fs::path& p, std::string_view data) override {
        if (step_ == Step::CreateTemp && p.filename() == kTempFile) {
            fire("creating");
        }
        if (step_ == Step::WriteTemp && p.filename() == kTempFile) {
            PosixFileLayer::writeNewFile(p, data.substr(0, data.size() / 2));
            fire("writing");
        }
        PosixFileLayer::writeNewFile(p, data);
    }
    void link(const fs::path& from, const fs::path& to) override {
        if (step_ == Step::LinkBackup) {
            fire("linking");
        }
        PosixFileLayer::link(from, to);
    }
    void rename(const fs::path& from, const fs::path& to) override {
        if ((step_ == Step::RenameBackup && to.filename() == kBackupFile) ||
            (step_ == Step::RenameTemp && from.filename() == kTempFile)) {
            fire("renaming");
        }
        PosixFileLayer::rename(from, to);
    }
    void syncDirectory(const fs::path& dir) override {
        if (step_ == Step::SyncDirectory && !fired_) {
            fire("syncing");
        }
        PosixFileLayer::syncDirectory(dir);
    }
    bool fired() const { return fired_; }

private:
    void fire(const char* what) {
        fired_ = true;
        throwErrno(err_, what);
    }

    Step step_;
    int err_;
    bool fired_ = false;
};

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FailedSave, KeepsACompleteDatabaseAndNoTemporaryFile) {
    struct Case {
        int earlierSaves; // of generations 1, 2, ...; the failing save writes the next one
        Step step;
        int err;
        int dataAfter; // generation in korvo.dat afterwards, 0 for none
        int backupAfter;
    };
    const Case cases[] = {
        {2, Step::CreateTemp, EACCES, 2, 1}, {2, Step::WriteTemp, ENOSPC, 2, 1},
        {2, Step::LinkBackup, EACCES, 2, 1}, {2, Step::RenameBackup, EBUSY, 2, 1},
        {2, Step::RenameTemp, EIO, 2, 2},    {2, Step::SyncDirectory, EIO, 2, 2},
        {1, Step::WriteTemp, ENOSPC, 1, 0},  {1, Step::RenameBackup, EACCES, 1, 0},
        {1, Step::RenameTemp, ENOSPC, 1, 1}, {1, Step::SyncDirectory, EIO, 1, 1},
        {0, Step::CreateTemp, EROFS, 0, 0},  {0, Step::WriteTemp, ENOSPC, 0, 0},
        {0, Step::SyncDirectory, EIO, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(stepName(c.step)) + " fails after " +
                     std::to_string(c.earlierSaves) + " saves");
        TempDir dir;
        PosixFileLayer plain;
        for (int n = 1; n <= c.earlierSaves; ++n) {
            saveDatabase(generation(n), plain, dir.path());
        }
        FailingFileLayer failing(c.step, c.err);
        try {
            saveDatabase(generation(c.earlierSaves + 1), failing, dir.path());
            ADD_FAILURE() << "the save did not fail";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), c.err) << e.what();
        }
        EXPECT_TRUE(failing.fired());
        EXPECT_EQ(generationIn(dir.path(), kDataFile), c.dataAfter);
        EXPECT_EQ(generationIn(dir.path(), kBackupFile), c.backupAfter);
        EXPECT_FALSE(fs::exists(dir / kTempFile));
        EXPECT_FALSE(fs::exists(dir / "korvo.bak.new"));
        if (c.dataAfter != 0) {
            EXPECT_EQ(modeOf(dir / kDataFile), 0600u);
        }
    }
}

// Without a korvo.dat the new file of a save whose last rename failed is the only complete copy
// on disk of what the user has: it stays, and the next save keeps it under a name of its own.
TEST(FailedSave, NewFileStaysWhileThereIsNoDataFile) {
    TempDir dir;
    FailingFileLayer failing(Step::RenameTemp, EACCES);
    EXPECT_THROW(saveDatabase(generation(1), failing, dir.path()), DbError);
    EXPECT_FALSE(fs::exists(dir / kDataFile));
    EXPECT_EQ(generationIn(dir.path(), kTempFile), 1);

    PosixFileLayer plain;
    saveDatabase(generation(2), plain, dir.path());
    EXPECT_EQ(generationIn(dir.path(), kDataFile), 2);
    const auto names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], kDataFile);
    EXPECT_EQ(names[1].rfind("korvo.dat.new.kept-", 0), 0u) << names[1];
    EXPECT_EQ(decodeBuild3(readFile(dir / names[1])), generation(1));
}

// Where the file system keeps no second names for a file, the backup is a copy.
TEST(Save, CopiesTheBackupWhereHardLinksAreRefused) {
    for (const int err : {EPERM, EXDEV, EOPNOTSUPP, EMLINK}) {
        SCOPED_TRACE(std::strerror(err));
        TempDir dir;
        PosixFileLayer plain;
        saveDatabase(generation(1), plain, dir.path());
        saveDatabase(generation(2), plain, dir.path());
        FailingFileLayer noLinks(Step::LinkBackup, err);
        saveDatabase(generation(3), noLinks, dir.path());
        EXPECT_TRUE(noLinks.fired());
        EXPECT_EQ(generationIn(dir.path(), kDataFile), 3);
        EXPECT_EQ(generationIn(dir.path(), kBackupFile), 2);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kBackupFile, kDataFile}));
        EXPECT_EQ(modeOf(dir / kBackupFile), 0600u);
    }
}

// Looking for korvo.dat can fail for other reasons than its absence; the save must not go on as
// if there were nothing to back up.
TEST(FailedSave, AFileThatCannotBeLookedAtIsNotTakenForMissing) {
    class CannotLook : public PosixFileLayer {
    public:
        bool exists(const fs::path& p) override {
            if (p.filename() == kDataFile) {
                throwErrno(EACCES, "looking for korvo.dat");
            }
            return PosixFileLayer::exists(p);
        }
    };
    TempDir dir;
    PosixFileLayer plain;
    saveDatabase(generation(1), plain, dir.path());
    saveDatabase(generation(2), plain, dir.path());
    CannotLook layer;
    try {
        saveDatabase(generation(3), layer, dir.path());
        ADD_FAILURE() << "the save went on";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), EACCES);
    }
    EXPECT_EQ(generationIn(dir.path(), kDataFile), 2);
    EXPECT_EQ(generationIn(dir.path(), kBackupFile), 1);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kBackupFile, kDataFile}));
}

TEST(PosixFileLayer, ExistsTellsMissingFromUnreachable) {
    TempDir dir;
    PosixFileLayer files;
    writeFile(dir / "plain", "x");
    EXPECT_TRUE(files.exists(dir / "plain"));
    EXPECT_FALSE(files.exists(dir / "missing"));
    EXPECT_FALSE(files.exists(dir / "plain" / "below a file"));
    try {
        (void)files.exists(dir / std::string(5000, 'n'));
        ADD_FAILURE() << "a name too long to look up was taken for a missing file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), ENAMETOOLONG);
    }
}

// Fails the n-th file operation that changes something, for every n until a save gets through,
// so that a step added to the save later is covered too. A failure comes either before the
// operation, or after it has happened (a reply lost on the way back).
class NthCallFails : public PosixFileLayer {
public:
    NthCallFails(int n, bool afterDoing) : left_(n), afterDoing_(afterDoing) {}

    void writeNewFile(const fs::path& p, std::string_view data) override {
        run("creating", [&] { PosixFileLayer::writeNewFile(p, data); });
    }
    void remove(const fs::path& p) override {
        run("deleting", [&] { PosixFileLayer::remove(p); });
    }
    void rename(const fs::path& from, const fs::path& to) override {
        run("renaming", [&] { PosixFileLayer::rename(from, to); });
    }
    void link(const fs::path& from, const fs::path& to) override {
        run("linking", [&] { PosixFileLayer::link(from, to); });
    }
    void syncDirectory(const fs::path& dir) override {
        run("syncing", [&] { PosixFileLayer::syncDirectory(dir); });
    }
    bool fired() const { return left_ <= 0; }

private:
    template <class Op> void run(const char* what, Op op) {
        const bool fails = --left_ == 0;
        if (fails && !afterDoing_) {
            throwErrno(EIO, what);
        }
        op();
        if (fails) {
            throwErrno(EIO, what);
        }
    }
    int left_;
    bool afterDoing_;
};

TEST(FailedSave, AnyFailingCallLeavesThePreviousOrTheNewDatabase) {
    for (const bool afterDoing : {false, true}) {
        int failures = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " fails" +
                         (afterDoing ? " after it happened" : ""));
            TempDir dir;
            PosixFileLayer plain;
            saveDatabase(generation(1), plain, dir.path());
            saveDatabase(generation(2), plain, dir.path());
            NthCallFails layer(n, afterDoing);
            bool threw = false;
            try {
                saveDatabase(generation(3), layer, dir.path());
            } catch (const DbError& e) {
                threw = true;
                EXPECT_EQ(e.number(), EIO);
            }
            EXPECT_EQ(threw, layer.fired());
            const int data = generationIn(dir.path(), kDataFile);
            EXPECT_TRUE(data == 2 || data == 3) << "korvo.dat holds " << data;
            const int backup = generationIn(dir.path(), kBackupFile);
            EXPECT_TRUE(backup == 1 || backup == 2) << "korvo.bak holds " << backup;
            EXPECT_FALSE(fs::exists(dir / kTempFile));
            // The next save cleans up whatever the failed one left.
            saveDatabase(generation(1), plain, dir.path());
            EXPECT_EQ(generationIn(dir.path(), kDataFile), 1);
            EXPECT_EQ(generationIn(dir.path(), kBackupFile), data);
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kBackupFile, kDataFile}));
            if (!threw) {
                break;
            }
            ++failures;
            ASSERT_LT(n, 50) << "the save never got through";
        }
        // Write, link, rename of the backup, sync, the last rename and sync can each fail.
        EXPECT_GE(failures, 6);
    }
}

// A real full disk: a tmpfs of 64 KiB. Mounting needs root; elsewhere the test is skipped.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        disk_ = dir_ / "disk";
        fs::create_directory(disk_);
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            ::umount2(disk_.c_str(), MNT_DETACH);
        }
    }

    TempDir dir_;
    fs::path disk_;
    bool mounted_ = false;
};

TEST_F(FullDisk, SaveThatDoesNotFitKeepsThePreviousFile) {
    PosixFileLayer files;
    const Database small = test::uniformDatabase(3, 100, "small"); // about 9 KB
    const Database large = test::uniformDatabase(3, 700, "large"); // about 63 KB
    saveDatabase(small, files, disk_);
    try {
        saveDatabase(large, files, disk_);
        ADD_FAILURE() << "a 63 KB file fitted beside 9 KB on a 64 KB disk";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), ENOSPC) << e.what();
    }
    EXPECT_EQ(loadDatabase(files, disk_), small);
    EXPECT_FALSE(fs::exists(disk_ / kTempFile));
    EXPECT_FALSE(fs::exists(disk_ / kBackupFile));

    // The space of the failed attempt is given back: a save that fits goes through.
    const Database next = test::uniformDatabase(3, 100, "next");
    saveDatabase(next, files, disk_);
    EXPECT_EQ(loadDatabase(files, disk_), next);
    EXPECT_EQ(decodeBuild3(readFile(disk_ / kBackupFile)), small);
}

} // namespace
} // namespace korvo
