#include "db/build3.h"

#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/recovery.h"
#include "db/session.h"
#include "fuzz/fuzz_checks.h"
#include "tests/db/test_support.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// Databases told apart by their owner, for saves that follow one another.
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
    const Database db = decodeBuild3(readFile(dir / name), TextStorage::scrambled);
    for (int n = 1; n <= 9; ++n) {
        if (db == generation(n)) {
            return n;
        }
    }
    ADD_FAILURE() << name << " holds none of the saved databases";
    return -1;
}

// Saves generations 1 and 2, so that korvo.dat holds 2 and korvo.bak 1.
void saveTwoGenerations(const fs::path& dir) {
    PosixFileLayer plain;
    saveDatabase(generation(1), plain, dir);
    saveDatabase(generation(2), plain, dir);
}

// The error of a save that must fail; one that goes through fails the test.
std::optional<DbError> saveError(const Database& db, FileLayer& files, const fs::path& dir) {
    try {
        saveDatabase(db, files, dir);
    } catch (const DbError& e) {
        return e;
    }
    ADD_FAILURE() << "the save went through";
    return std::nullopt;
}

// korvo.dat and korvo.bak still hold what saveTwoGenerations left.
void expectTwoGenerationsKept(const fs::path& dir) {
    EXPECT_EQ(generationIn(dir, kDataFile), 2);
    EXPECT_EQ(generationIn(dir, kBackupFile), 1);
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
    EXPECT_EQ(readFile(dir_ / kDataFile), encodeBuild3(generation(1), TextStorage::scrambled));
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
    const std::string nested = encodeBuild3(test::nestedDatabase(), TextStorage::scrambled);
    const std::string many = encodeBuild3(manyFolders, TextStorage::scrambled);
    const std::string largest =
        encodeBuild3(test::uniformDatabase(3, 10919, "cell"), TextStorage::scrambled);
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
        const Outcome decoded =
            outcomeOf([&] { return decodeBuild3(bytes, TextStorage::scrambled); });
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
            fired_ = true;
            throwPartWritten(err_, "writing");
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
    bool exchange(const fs::path& a, const fs::path& b) override {
        if (step_ == Step::RenameTemp && a.filename() == kTempFile) {
            fire("exchanging");
        }
        return PosixFileLayer::exchange(a, b);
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

// The generations that the files in `dir` hold, under any name.
std::set<int> generationsIn(const fs::path& dir) {
    std::set<int> found;
    for (const auto& name : filesIn(dir)) {
        try {
            const Database db = decodeBuild3(readFile(dir / name), TextStorage::scrambled);
            for (int n = 1; n <= 9; ++n) {
                if (db == generation(n)) {
                    found.insert(n);
                }
            }
        } catch (const DbError&) {
        }
    }
    return found;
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
        {2, Step::RenameTemp, EIO, 2, 2},    {2, Step::SyncDirectory, EIO, 2, 1},
        {1, Step::WriteTemp, ENOSPC, 1, 0},  {1, Step::RenameBackup, EACCES, 1, 0},
        {1, Step::RenameTemp, ENOSPC, 1, 1}, {1, Step::SyncDirectory, EIO, 1, 0},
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
        if (const auto e = saveError(generation(c.earlierSaves + 1), failing, dir.path())) {
            EXPECT_EQ(e->number(), c.err) << e->what();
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
    EXPECT_EQ(decodeBuild3(readFile(dir / names[1]), TextStorage::scrambled), generation(1));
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
    saveTwoGenerations(dir.path());
    CannotLook layer;
    if (const auto e = saveError(generation(3), layer, dir.path())) {
        EXPECT_EQ(e->number(), EACCES);
    }
    expectTwoGenerationsKept(dir.path());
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
        // Done, the file is this call's: its failure says so, as the real one's does.
        run(
            "creating", [&] { PosixFileLayer::writeNewFile(p, data); }, throwPartWritten);
    }
    void remove(const fs::path& p) override {
        run("deleting", [&] { PosixFileLayer::remove(p); });
    }
    void rename(const fs::path& from, const fs::path& to) override {
        run("renaming", [&] { PosixFileLayer::rename(from, to); });
    }
    bool exchange(const fs::path& a, const fs::path& b) override {
        bool done = false;
        run("exchanging", [&] { done = PosixFileLayer::exchange(a, b); });
        return done;
    }
    void link(const fs::path& from, const fs::path& to) override {
        run("linking", [&] { PosixFileLayer::link(from, to); });
    }
    void syncDirectory(const fs::path& dir) override {
        run("syncing", [&] { PosixFileLayer::syncDirectory(dir); });
    }
    void restrictToOwner(const fs::path& p) override {
        run("making private", [&] { PosixFileLayer::restrictToOwner(p); });
    }
    bool fired() const { return left_ <= 0; }

private:
    template <class Op>
    void run(const char* what, Op op, void (*afterwards)(int, const std::string&) = throwErrno) {
        const bool fails = --left_ == 0;
        if (fails && !afterDoing_) {
            throwErrno(EIO, what);
        }
        op();
        if (fails) {
            afterwards(EIO, what);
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
        // Write, sync, link, rename of the backup, sync, the last rename and sync can each fail.
        EXPECT_GE(failures, 7);
    }
}

// The same start without a korvo.dat: an interrupted save left korvo.bak with generation 2 and
// the new file with generation 3, and korvo.dat went. Whatever call fails, generation 3 stays.
TEST(FailedSave, AnyFailingCallWithoutADataFileKeepsTheNewestCopy) {
    for (const bool afterDoing : {false, true}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " fails" +
                         (afterDoing ? " after it happened" : ""));
            TempDir dir;
            PosixFileLayer plain;
            saveDatabase(generation(1), plain, dir.path());
            saveDatabase(generation(2), plain, dir.path());
            // What a kill before the last rename of the save of generation 3 left, korvo.dat then
            // deleted.
            writeFile(dir / kTempFile, encodeBuild3(generation(3), TextStorage::scrambled));
            fs::rename(dir / kDataFile, dir / kBackupFile);
            NthCallFails layer(n, afterDoing);
            bool threw = false;
            try {
                saveDatabase(generation(4), layer, dir.path());
            } catch (const DbError& e) {
                threw = true;
                EXPECT_EQ(e.number(), EIO);
            }
            EXPECT_EQ(threw, layer.fired());
            const int data = generationIn(dir.path(), kDataFile);
            EXPECT_TRUE(data == 0 || data == 4) << "korvo.dat holds " << data;
            EXPECT_EQ(generationIn(dir.path(), kBackupFile), 2);
            EXPECT_TRUE(generationsIn(dir.path()).count(3)) << "generation 3 is gone";

            saveDatabase(generation(5), plain, dir.path());
            EXPECT_EQ(generationIn(dir.path(), kDataFile), 5);
            EXPECT_TRUE(generationsIn(dir.path()).count(3)) << "generation 3 is gone";
            EXPECT_FALSE(fs::exists(dir / kTempFile));
            EXPECT_FALSE(fs::exists(dir / "korvo.bak.new"));
            if (!threw) {
                break;
            }
            ASSERT_LT(n, 50) << "the save never got through";
        }
    }
}

// Reads of one file fail, as on a bad disk block.
class CannotRead : public PosixFileLayer {
public:
    explicit CannotRead(std::string name) : name_(std::move(name)) {}
    std::string readAll(const fs::path& p) override {
        check(p);
        return PosixFileLayer::readAll(p);
    }
    std::string readPrefix(const fs::path& p, std::size_t n) override {
        check(p);
        return PosixFileLayer::readPrefix(p, n);
    }
    std::unique_ptr<ReadFile> openForReading(const fs::path& p, std::size_t limit) override {
        check(p);
        return PosixFileLayer::openForReading(p, limit);
    }

private:
    void check(const fs::path& p) {
        if (p.filename() == name_) {
            throwErrno(EIO, "reading " + name_);
        }
    }
    std::string name_;
};

// While korvo.dat is missing, the new file of an interrupted save may be the newest copy there
// is: it goes only when it was read in full and is no database.
TEST(Save, NewFileWithoutADataFileGoesOnlyWhenReadAndFoundUseless) {
    const std::string third = encodeBuild3(generation(3), TextStorage::scrambled);
    struct Case {
        const char* what;
        std::string newFile;
        bool readFails;
        bool kept;
    };
    const Case cases[] = {
        {"complete", third, false, true},
        {"complete, but reading it fails", third, true, true},
        {"cut short", third.substr(0, third.size() / 2), false, false},
        {"not a database", "garbage", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PosixFileLayer plain;
        saveDatabase(generation(1), plain, dir.path());
        saveDatabase(generation(2), plain, dir.path());
        writeFile(dir / kTempFile, c.newFile);
        fs::rename(dir / kDataFile, dir / kBackupFile);
        std::unique_ptr<FileLayer> layer = std::make_unique<PosixFileLayer>();
        if (c.readFails) {
            layer = std::make_unique<CannotRead>(kTempFile);
        }
        saveDatabase(generation(4), *layer, dir.path());
        EXPECT_EQ(generationIn(dir.path(), kDataFile), 4);
        EXPECT_EQ(generationIn(dir.path(), kBackupFile), 2);
        EXPECT_FALSE(fs::exists(dir / kTempFile));
        std::vector<std::string> kept;
        for (const auto& name : filesIn(dir.path())) {
            if (name.rfind("korvo.dat.new.kept-", 0) == 0) {
                kept.push_back(name);
            }
        }
        ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(readFile(dir / kept[0]), c.newFile);
        }
    }
}

// A name the save is about to create, taken by someone else between the look and the create:
// the save fails and leaves that file to whoever made it.
TEST(FailedSave, LeavesAFileThatAppearedMeanwhile) {
    class Intruder : public PosixFileLayer {
    public:
        explicit Intruder(std::string name) : name_(std::move(name)) {}
        void writeNewFile(const fs::path& p, std::string_view data) override {
            intrude(p);
            PosixFileLayer::writeNewFile(p, data);
        }
        void link(const fs::path& from, const fs::path& to) override {
            intrude(to);
            PosixFileLayer::link(from, to);
        }

    private:
        void intrude(const fs::path& p) {
            if (p.filename() == name_) {
                writeFile(p, "someone else's");
            }
        }
        std::string name_;
    };
    for (const char* name : {kTempFile, "korvo.bak.new"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        saveTwoGenerations(dir.path());
        Intruder layer(name);
        if (const auto e = saveError(generation(3), layer, dir.path())) {
            EXPECT_EQ(e->number(), EEXIST) << e->what();
        }
        EXPECT_EQ(readFile(dir / name), "someone else's");
        expectTwoGenerationsKept(dir.path());
    }
}

// A folder that can be written but not synced (not readable, say) fails every save, and every
// attempt keeps the backup it had.
TEST(FailedSave, FolderThatCannotBeSyncedKeepsTheBackup) {
    class NoSync : public PosixFileLayer {
    public:
        void syncDirectory(const fs::path&) override {
            throwErrno(EACCES, "opening the data folder");
        }
    };
    TempDir dir;
    saveTwoGenerations(dir.path());
    NoSync layer;
    for (int attempt = 3; attempt <= 5; ++attempt) {
        SCOPED_TRACE("attempt with generation " + std::to_string(attempt));
        if (const auto e = saveError(generation(attempt), layer, dir.path())) {
            EXPECT_EQ(e->number(), EACCES);
        }
        expectTwoGenerationsKept(dir.path());
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kBackupFile, kDataFile}));
    }
}

// A file left by a killed save that cannot be removed stops every save: the error names it.
TEST(FailedSave, NamesTheLeftoverThatBlocksTheSave) {
    class CannotRemove : public PosixFileLayer {
    public:
        explicit CannotRemove(std::string name) : name_(std::move(name)) {}
        void remove(const fs::path& p) override {
            if (p.filename() == name_) {
                throwErrno(EPERM, "deleting " + name_);
            }
            PosixFileLayer::remove(p);
        }

    private:
        std::string name_;
    };
    for (const char* name : {kTempFile, "korvo.bak.new"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        saveTwoGenerations(dir.path());
        writeFile(dir / name, "left by a killed save");
        CannotRemove layer(name);
        if (const auto e = saveError(generation(3), layer, dir.path())) {
            EXPECT_EQ(e->number(), EPERM);
            EXPECT_NE(
                std::string(e->what()).find((dir / name).string() + ", left by an earlier save"),
                std::string::npos)
                << e->what();
        }
        expectTwoGenerationsKept(dir.path());
        EXPECT_EQ(readFile(dir / name), "left by a killed save");
    }
}

// Whatever mode and owner korvo.dat and korvo.bak had, after a save, one that writes or one that
// has nothing to write, both are the user's alone, and korvo.bak still holds its database.
TEST(Save, EveryKeptFileIsPrivateAfterASave) {
    struct Case {
        const char* what;
        unsigned mode;
        bool otherOwner;
    };
    // Unreadable to its owner (0000, 0200): made private all the same, without reading it.
    const Case cases[] = {{"mode 0644", 0644, false},
                          {"mode 0640 with the set-group-id bit", 02640, false},
                          {"mode 0000", 0000, false},
                          {"mode 0200", 0200, false},
                          {"another owner's, mode 0644", 0644, true},
                          {"another owner's, mode 0600", 0600, true}};
    for (const auto& c : cases) {
        for (const bool changes : {true, false}) {
            SCOPED_TRACE(std::string(c.what) +
                         (changes ? ", a save that writes" : ", a save of nothing new"));
            if (c.otherOwner && ::geteuid() != 0) {
                continue; // only root can give a file to another owner
            }
            TempDir dir;
            Session s;
            s.dir = dir.path();
            s.db = generation(1);
            saveDatabase(s);
            s.db = generation(2);
            saveDatabase(s);
            for (const char* name : {kDataFile, kBackupFile}) {
                ASSERT_EQ(::chmod((dir / name).c_str(), c.mode), 0);
                if (c.otherOwner) {
                    ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
                    ASSERT_EQ(::chmod((dir / name).c_str(), c.mode), 0);
                }
            }
            if (changes) {
                s.db = generation(3);
            }
            saveDatabase(s);
            for (const char* name : {kDataFile, kBackupFile}) {
                SCOPED_TRACE(name);
                struct stat st {};
                ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u);
                EXPECT_EQ(st.st_uid, ::geteuid());
            }
            EXPECT_EQ(generationIn(dir.path(), kDataFile), changes ? 3 : 2);
            EXPECT_EQ(generationIn(dir.path(), kBackupFile), changes ? 2 : 1);
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kBackupFile, kDataFile}));
        }
    }
}

// A umask may take bits from the owner too: a save that made korvo.dat 0400 would refuse the
// next one, a file or a copy left wider would show the database to others. Both kinds of file.
TEST(Save, NewFilesAreTheOwnersAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        for (const bool encrypted : {false, true}) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mask));
            SCOPED_TRACE(std::string("umask ") + octal + (encrypted ? ", encrypted" : ", plain"));
            TempDir dir;
            Session s;
            s.dir = dir.path();
            if (encrypted) {
                const Salt salt{};
                turnOnEncryption(
                    s, FileKey{leastKdfParams(), salt, deriveKey("pw", salt, leastKdfParams())});
            }
            const mode_t before = ::umask(mask);
            s.db = generation(1);
            saveDatabase(s);
            s.db = generation(2);
            saveDatabase(s);
            ::umask(before);
            for (const char* name : {kDataFile, kBackupFile}) {
                SCOPED_TRACE(name);
                struct stat st {};
                ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u);
            }
            if (!encrypted) {
                EXPECT_EQ(generationIn(dir.path(), kDataFile), 2);
            }
        }
    }
}

ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

// Settings save at every Close: saves that change nothing must not turn korvo.bak into a second
// korvo.dat and lose the database from before the last change.
TEST(SessionSave, UnchangedSavesWriteNothing) {
    TempDir dir;
    Session s;
    s.dir = dir.path();
    s.db = generation(1);
    saveDatabase(s);
    s.db = generation(2);
    saveDatabase(s);
    const ino_t written = inodeOf(dir / kDataFile);
    saveDatabase(s);
    saveDatabase(s);
    EXPECT_EQ(generationIn(dir.path(), kDataFile), 2);
    EXPECT_EQ(generationIn(dir.path(), kBackupFile), 1);
    EXPECT_EQ(inodeOf(dir / kDataFile), written);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kBackupFile, kDataFile}));
    // A change is saved with its backup as always.
    s.db = generation(3);
    saveDatabase(s);
    EXPECT_EQ(generationIn(dir.path(), kDataFile), 3);
    EXPECT_EQ(generationIn(dir.path(), kBackupFile), 2);
}

TEST(SessionSave, ALoadedDatabaseSavedUnchangedWritesNothing) {
    TempDir dir;
    PosixFileLayer plain;
    // Bytes after the last field and a reserved field that is not 0: the same database all the
    // same, so nothing is written.
    std::string bytes = encodeBuild3(generation(1), TextStorage::scrambled) + "trailing";
    bytes[2] = 7;
    writeFile(dir / kDataFile, bytes);
    Session s;
    s.dir = dir.path();
    loadDatabase(s);
    EXPECT_EQ(s.db, generation(1));
    saveDatabase(s);
    EXPECT_EQ(readFile(dir / kDataFile), bytes);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kDataFile}));
}

// Where the session cannot know what korvo.dat holds, an unchanged database is written again.
TEST(SessionSave, WritesWhatKorvoDatMayNotHold) {
    // The last rename or exchange of a save happened, but its reply was lost: the save failed,
    // and korvo.dat holds the new database.
    class RenameReplyLost : public PosixFileLayer {
    public:
        void rename(const fs::path& from, const fs::path& to) override {
            PosixFileLayer::rename(from, to);
            if (from.filename() == kTempFile) {
                throwErrno(EIO, "renaming");
            }
        }
        bool exchange(const fs::path& a, const fs::path& b) override {
            const bool done = PosixFileLayer::exchange(a, b);
            if (a.filename() == kTempFile) {
                throwErrno(EIO, "exchanging");
            }
            return done;
        }
    };
    {
        SCOPED_TRACE("after a failed save, the database of the save before it");
        TempDir dir;
        Session s;
        s.dir = dir.path();
        s.db = generation(1);
        saveDatabase(s);
        s.db = generation(2);
        s.files = std::make_unique<RenameReplyLost>();
        EXPECT_THROW(saveDatabase(s), DbError);
        ASSERT_EQ(generationIn(dir.path(), kDataFile), 2);
        s.files = std::make_unique<PosixFileLayer>();
        s.db = generation(1);
        saveDatabase(s);
        EXPECT_EQ(generationIn(dir.path(), kDataFile), 1);
    }
    {
        SCOPED_TRACE("korvo.dat removed behind the program's back");
        TempDir dir;
        Session s;
        s.dir = dir.path();
        s.db = generation(1);
        saveDatabase(s);
        fs::remove(dir / kDataFile);
        saveDatabase(s);
        EXPECT_EQ(generationIn(dir.path(), kDataFile), 1);
    }
}

// While korvo.dat is missing, the new file of an interrupted save is offered before korvo.bak,
// whatever the times say: they tie in whole seconds, and a copied backup is written after it.
TEST(SavedCopies, TheNewFileComesFirst) {
    for (const int bakMinusNew : {-60, 0, 60}) {
        SCOPED_TRACE("korvo.bak written " + std::to_string(bakMinusNew) + " s after the new file");
        TempDir dir;
        writeFile(dir / kBackupFile, encodeBuild3(generation(1), TextStorage::scrambled));
        writeFile(dir / kTempFile, encodeBuild3(generation(2), TextStorage::scrambled));
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(dir / kTempFile, now - std::chrono::seconds(120));
        fs::last_write_time(dir / kBackupFile,
                            now - std::chrono::seconds(120) + std::chrono::seconds(bakMinusNew));
        PosixFileLayer files;
        FolderIdGenerator ids(1);
        const auto copies = findSavedCopies(files, dir.path(), ids);
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0].path, dir / kTempFile);
        EXPECT_EQ(copies[0].db, generation(2));
        EXPECT_EQ(copies[1].path, dir / kBackupFile);
    }
}

// A korvo.dat that is a symbolic link (into a synced folder, say) stays one: its target is
// saved, with its backup and new file beside it, named after it.
TEST(LinkedSave, SavesBesideTheTarget) {
    struct Case {
        const char* what;
        std::string target;     // as the link holds it, from the data folder
        std::string targetFile; // where it leads, from the data folder
        std::string backupFile;
    };
    const Case cases[] = {
        {"relative", "synced/korvo.dat", "synced/korvo.dat", "synced/korvo.bak"},
        {"another name", "synced/vault.dat", "synced/vault.dat", "synced/vault.bak"},
        {"no .dat", "synced/vault", "synced/vault", "synced/vault.bak"},
        {"absolute", "", "synced/korvo.dat", "synced/korvo.bak"},
        {"through a second link", "hop", "synced/korvo.dat", "synced/korvo.bak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "synced");
        const std::string target = c.target.empty() ? (dir / c.targetFile).string() : c.target;
        if (c.target == "hop") {
            fs::create_symlink(c.targetFile, dir / "hop");
        }
        PosixFileLayer files;
        writeFile(dir / c.targetFile, encodeBuild3(generation(1), TextStorage::scrambled));
        fs::create_symlink(target, dir / kDataFile);
        EXPECT_EQ(probeDatabaseBuild(files, dir.path()), 3);
        EXPECT_EQ(loadDatabase(files, dir.path()), generation(1));

        saveDatabase(generation(2), files, dir.path());
        saveDatabase(generation(3), files, dir.path());
        EXPECT_TRUE(fs::is_symlink(dir / kDataFile));
        EXPECT_EQ(fs::read_symlink(dir / kDataFile), target);
        EXPECT_EQ(decodeBuild3(readFile(dir / c.targetFile), TextStorage::scrambled),
                  generation(3));
        EXPECT_EQ(decodeBuild3(readFile(dir / c.backupFile), TextStorage::scrambled),
                  generation(2));
        EXPECT_EQ(modeOf(dir / c.targetFile), 0600u);
        EXPECT_EQ(modeOf(dir / c.backupFile), 0600u);
        EXPECT_EQ(loadDatabase(files, dir.path()), generation(3));
        EXPECT_FALSE(fs::exists(dir / kBackupFile));
        EXPECT_EQ(filesIn(dir / "synced").size(), 2u);
    }
}

// A link whose target is missing (a synced folder not mounted yet): nothing is written there,
// or a second, new database would appear.
TEST(LinkedSave, WritesNothingThroughALinkToAMissingFile) {
    TempDir dir;
    fs::create_directory(dir / "synced");
    const fs::path target = dir / "synced" / "korvo.dat";
    fs::create_symlink(target, dir / kDataFile);
    PosixFileLayer files;
    EXPECT_EQ(missingLinkTarget(files, dir.path()), target);
    const auto expectMissing = [&](const std::function<void()>& step) {
        try {
            step();
            ADD_FAILURE() << "went on through the link";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), ENOENT);
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        }
    };
    expectMissing([&] { saveDatabase(generation(1), files, dir.path()); });
    expectMissing([&] { (void)probeDatabaseBuild(files, dir.path()); });
    Session s;
    s.dir = dir.path();
    s.db = generation(1);
    expectMissing([&] { saveDatabase(s); });
    EXPECT_TRUE(filesIn(dir / "synced").empty());
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{kDataFile, "synced"}));

    // Start-up, having moved a damaged target aside itself, writes a new one in its place.
    saveDatabase(s, MissingLinkTarget::create);
    EXPECT_TRUE(fs::is_symlink(dir / kDataFile));
    EXPECT_EQ(decodeBuild3(readFile(target), TextStorage::scrambled), generation(1));
    EXPECT_EQ(missingLinkTarget(files, dir.path()), std::nullopt);
}

TEST(LinkedSave, LinksThatLeadInACircleFail) {
    TempDir dir;
    fs::create_symlink("other", dir / kDataFile);
    fs::create_symlink(kDataFile, dir / "other");
    PosixFileLayer files;
    try {
        saveDatabase(generation(1), files, dir.path());
        ADD_FAILURE() << "saved through a circle of links";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), ELOOP);
    }
    EXPECT_TRUE(fs::is_symlink(dir / kDataFile));
    EXPECT_TRUE(fs::is_symlink(dir / "other"));
}

// Through a link, the copies a start-up offers are looked for beside the target.
TEST(LinkedSave, SavedCopiesAreFoundBesideTheTarget) {
    TempDir dir;
    fs::create_directory(dir / "synced");
    writeFile(dir / "synced" / "vault.dat", "");
    writeFile(dir / "synced" / "vault.bak", encodeBuild3(generation(1), TextStorage::scrambled));
    writeFile(dir / "synced" / "vault.dat.new",
              encodeBuild3(generation(2), TextStorage::scrambled));
    fs::create_symlink("synced/vault.dat", dir / kDataFile);
    PosixFileLayer files;
    FolderIdGenerator ids(1);
    const auto copies = findSavedCopies(files, dir.path(), ids);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].db, generation(2));
    EXPECT_EQ(copies[1].db, generation(1));
}

// Runs `f` on a thread of its own. Should it still be running after a long while (waiting in the
// open of a FIFO), the FIFOs are opened here too, which lets it go on: the guard only keeps such
// a fault from hanging the test program, and what the test then checks fails it.
void withoutHanging(const std::vector<fs::path>& fifos, const std::function<void()>& f) {
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        done.get();
        return;
    }
    ADD_FAILURE() << "still running after 20 s";
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        for (const auto& p : fifos) {
            const int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    std::signal(SIGPIPE, previous);
    done.get();
}

// A korvo.dat, or the file its link leads to, that is no regular file is refused by the load and
// by the save at once, and stays as it is: nothing waits in the open of a FIFO.
TEST(OddDataFile, IsRefusedWithoutWaiting) {
    enum class Kind { fifo, folder, linkToFifo };
    const std::pair<Kind, const char*> cases[] = {
        {Kind::fifo, "a FIFO"}, {Kind::folder, "a folder"}, {Kind::linkToFifo, "a link to a FIFO"}};
    for (const auto& [kind, what] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        const fs::path odd = kind == Kind::linkToFifo ? dir / "vault.dat" : dir / kDataFile;
        if (kind == Kind::folder) {
            fs::create_directory(odd);
        } else {
            ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0) << std::strerror(errno);
        }
        if (kind == Kind::linkToFifo) {
            fs::create_symlink("vault.dat", dir / kDataFile);
        }
        const auto expectRefused = [&](const char* step, const std::function<void()>& f) {
            withoutHanging({odd}, [&] {
                try {
                    f();
                    ADD_FAILURE() << step << " went through";
                } catch (const DbError& e) {
                    EXPECT_EQ(e.number(), kErrNotAFile) << step << ": " << e.what();
                }
            });
        };
        PosixFileLayer files;
        expectRefused("the probe", [&] { (void)probeDatabaseBuild(files, dir.path()); });
        expectRefused("the load", [&] { (void)loadDatabase(files, dir.path()); });
        expectRefused("the save", [&] { saveDatabase(generation(1), files, dir.path()); });
        EXPECT_EQ(fs::symlink_status(odd).type(),
                  kind == Kind::folder ? fs::file_type::directory : fs::file_type::fifo);
        EXPECT_EQ(filesIn(dir.path()).size(), kind == Kind::linkToFifo ? 2u : 1u);
    }
}

// What others can put at a name of the program's in a synced or shared folder.
enum class Odd { linkToFile, linkToFolder, danglingLink, fifo, folder, regularOfAnotherMode };

const char* oddName(Odd o) {
    switch (o) {
    case Odd::linkToFile:
        return "a link to a file";
    case Odd::linkToFolder:
        return "a link to a folder";
    case Odd::danglingLink:
        return "a dangling link";
    case Odd::fifo:
        return "a FIFO";
    case Odd::folder:
        return "a folder";
    case Odd::regularOfAnotherMode:
        return "a regular file of mode 0644";
    }
    return "?";
}

// The save a row makes: one that writes, one of nothing new, and two without a korvo.dat (a
// plain one, and one that turns encryption on and so reads korvo.bak).
enum class SaveKind { writes, nothingNew, withoutData, encryptedWithoutData };

const char* saveName(SaveKind k) {
    switch (k) {
    case SaveKind::writes:
        return "a save that writes";
    case SaveKind::nothingNew:
        return "a save of nothing new";
    case SaveKind::withoutData:
        return "a save without korvo.dat";
    case SaveKind::encryptedWithoutData:
        return "an encrypted save without korvo.dat";
    }
    return "?";
}

// Which generation the regular file `p` holds, plain or sealed with `key`; 0 when nothing is
// there, -1 when it holds none.
int generationOf(const fs::path& p, const FileKey& key) {
    const auto type = fs::symlink_status(p).type();
    if (type == fs::file_type::not_found) {
        return 0;
    }
    if (type != fs::file_type::regular) {
        return -1;
    }
    try {
        const std::string bytes = readFile(p);
        Database db;
        if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == kEncryptedFirstByte) {
            const auto plain = openEnvelope(bytes, key.key);
            if (!plain) {
                return -1;
            }
            db = decodeBuild3(plain->view(), TextStorage::plain);
        } else {
            db = decodeBuild3(bytes, TextStorage::scrambled);
        }
        for (int n = 1; n <= 9; ++n) {
            if (db == generation(n)) {
                return n;
            }
        }
    } catch (const DbError&) {
    }
    return -1;
}

// A link or special file at korvo.bak or a name of a save's new files, beside korvo.dat or beside
// its link's target, is removed without being followed, and reported; the save then does what it
// does without it, and nothing it pointed at changes. A regular file there is the program's own.
TEST(OddFileAtKorvosNames, IsRemovedNotFollowedAndReported) {
    struct Place {
        bool linked;       // korvo.dat is a link to synced/vault.dat
        bool besideTarget; // the name is one the save writes (beside the file that holds it)
        const char* name;
    };
    const Place places[] = {
        {false, true, kBackupFile}, {false, true, kTempFile},      {false, true, "korvo.bak.new"},
        {true, false, kBackupFile}, {true, false, kTempFile},      {true, false, "korvo.bak.new"},
        {true, true, "vault.bak"},  {true, true, "vault.dat.new"}, {true, true, "vault.bak.new"},
    };
    const SmallestKdf smallest;
    const FileKey key = newFileKey("pw", leastKdfParams());
    for (const Place& at : places) {
        for (const Odd odd : {Odd::linkToFile, Odd::linkToFolder, Odd::danglingLink, Odd::fifo,
                              Odd::folder, Odd::regularOfAnotherMode}) {
            for (const SaveKind kind : {SaveKind::writes, SaveKind::nothingNew,
                                        SaveKind::withoutData, SaveKind::encryptedWithoutData}) {
                SCOPED_TRACE(std::string(oddName(odd)) + " at " + at.name +
                             (at.linked ? (at.besideTarget ? " beside the link's target"
                                                           : " beside the link")
                                        : "") +
                             ", " + saveName(kind));
                TempDir tmp;
                const fs::path data = tmp / "data";
                const fs::path outside = tmp / "outside";
                // As the link leads there: the paths the save reports.
                const fs::path folder = at.linked ? data / ".." / "synced" : data;
                const fs::path dataFile = folder / (at.linked ? "vault.dat" : kDataFile);
                const fs::path backup = folder / (at.linked ? "vault.bak" : kBackupFile);
                const fs::path x = (at.besideTarget ? folder : data) / at.name;
                fs::create_directories(data);
                fs::create_directories(folder);
                fs::create_directories(outside / "folder");
                writeFile(outside / "file", "the user's own");
                writeFile(outside / "folder" / "inner", "the user's own too");
                ::chmod((outside / "file").c_str(), 0644);
                ::chmod((outside / "folder").c_str(), 0755);
                ::chmod((outside / "folder" / "inner").c_str(), 0644);
                if (at.linked) {
                    fs::create_symlink("../synced/vault.dat", data / kDataFile);
                }

                Session s;
                s.dir = data;
                s.db = generation(1);
                saveDatabase(s, MissingLinkTarget::create);
                s.db = generation(2);
                saveDatabase(s);
                const bool hasData = kind == SaveKind::writes || kind == SaveKind::nothingNew;
                if (!hasData) {
                    fs::remove(dataFile);
                }
                fs::remove(x);
                switch (odd) {
                case Odd::linkToFile:
                    fs::create_symlink(outside / "file", x);
                    break;
                case Odd::linkToFolder:
                    fs::create_symlink(outside / "folder", x);
                    break;
                case Odd::danglingLink:
                    fs::create_symlink(outside / "missing", x);
                    break;
                case Odd::fifo:
                    ASSERT_EQ(::mkfifo(x.c_str(), 0600), 0) << std::strerror(errno);
                    break;
                case Odd::folder:
                    fs::create_directory(x);
                    break;
                case Odd::regularOfAnotherMode:
                    // At the backup, the backup it had; elsewhere a leftover of a killed save.
                    writeFile(x, x == backup ? encodeBuild3(generation(1), TextStorage::scrambled)
                                             : "left over");
                    ASSERT_EQ(::chmod(x.c_str(), 0644), 0);
                    break;
                }

                std::vector<fs::path> reported;
                withoutHanging({x}, [&] {
                    try {
                        if (kind == SaveKind::writes) {
                            reported = saveDatabase(generation(3), *s.files, data);
                            return;
                        }
                        if (kind == SaveKind::encryptedWithoutData) {
                            SecretBytes copy(key.key.size());
                            std::copy_n(key.key.data(), key.key.size(), copy.data());
                            turnOnEncryption(s, FileKey{key.params, key.salt, std::move(copy)});
                        }
                        if (kind != SaveKind::nothingNew) {
                            s.db = generation(3);
                        }
                        saveDatabase(s, MissingLinkTarget::create);
                        reported = s.removedAtSave;
                    } catch (const DbError& e) {
                        ADD_FAILURE() << "the save failed: " << e.what();
                    }
                });

                const bool isOdd = odd != Odd::regularOfAnotherMode;
                EXPECT_EQ(reported, isOdd ? std::vector<fs::path>{x} : std::vector<fs::path>{});
                EXPECT_EQ(generationOf(dataFile, key), kind == SaveKind::nothingNew ? 2 : 3);
                // The backup a save writes is the previous korvo.dat; otherwise korvo.bak keeps
                // what it held, which is nothing where the odd file stood there.
                const int backupAfter = kind == SaveKind::writes ? 2 : isOdd && x == backup ? 0 : 1;
                EXPECT_EQ(generationOf(backup, key), backupAfter);
                EXPECT_EQ(modeOf(dataFile), 0600u);
                if (backupAfter != 0) {
                    EXPECT_EQ(modeOf(backup), 0600u);
                }
                if (isOdd) {
                    const auto left = fs::symlink_status(x).type();
                    EXPECT_TRUE(left == fs::file_type::not_found ||
                                (x == backup && left == fs::file_type::regular));
                    std::vector<std::string> expected = {dataFile.filename().string()};
                    if (backupAfter != 0) {
                        expected.insert(expected.begin(), backup.filename().string());
                    }
                    EXPECT_EQ(filesIn(folder), expected);
                    if (at.linked) {
                        EXPECT_EQ(filesIn(data), std::vector<std::string>{kDataFile});
                    }
                }
                if (at.linked) {
                    EXPECT_EQ(fs::read_symlink(data / kDataFile), "../synced/vault.dat");
                }
                EXPECT_EQ(readFile(outside / "file"), "the user's own");
                EXPECT_EQ(readFile(outside / "folder" / "inner"), "the user's own too");
                EXPECT_EQ(modeOf(outside / "file"), 0644u);
                EXPECT_EQ(modeOf(outside / "folder"), 0755u);
                EXPECT_EQ(modeOf(outside / "folder" / "inner"), 0644u);
                EXPECT_FALSE(fs::exists(outside / "missing"));
                EXPECT_EQ(filesIn(outside), (std::vector<std::string>{"file", "folder"}));

                // What the next save reports is its own. Where the save above was another
                // writer's, not the session's, korvo.dat holds a database the session has not
                // seen: only the owner's word saves over it.
                s.db = generation(4);
                s.saveOverChanges = kind == SaveKind::writes;
                EXPECT_NO_THROW(saveDatabase(s, MissingLinkTarget::create));
                EXPECT_TRUE(s.removedAtSave.empty());
                EXPECT_EQ(generationOf(dataFile, key), 4);
            }
        }
    }
}

// An odd file that cannot be removed stops the save before anything is written, and the error
// names it.
TEST(OddFileAtKorvosNames, ThatCannotBeRemovedFailsTheSaveNamingIt) {
    class CannotRemove : public PosixFileLayer {
    public:
        void remove(const fs::path& p) override {
            if (p.filename() == kTempFile) {
                throwErrno(EPERM, "deleting " + p.filename().string());
            }
            PosixFileLayer::remove(p);
        }
    };
    struct Case {
        const char* what;
        const char* name;
        int err;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"a folder at korvo.bak that holds a file",
         kBackupFile,
         ENOTEMPTY,
         {kBackupFile, kDataFile}},
        {"a link at korvo.dat.new the system refuses to delete",
         kTempFile,
         EPERM,
         {kBackupFile, kDataFile, kTempFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        saveTwoGenerations(dir.path());
        fs::remove(dir / c.name);
        if (c.err == ENOTEMPTY) {
            fs::create_directory(dir / c.name);
            writeFile(dir / c.name / "inside", "the user's");
        } else {
            fs::create_symlink("elsewhere", dir / c.name);
        }
        CannotRemove layer;
        if (const auto e = saveError(generation(3), layer, dir.path())) {
            EXPECT_EQ(e->number(), c.err);
            EXPECT_NE(std::string(e->what()).find((dir / c.name).string()), std::string::npos)
                << e->what();
        }
        EXPECT_EQ(generationIn(dir.path(), kDataFile), 2);
        EXPECT_EQ(filesIn(dir.path()), c.left);
        if (c.err == ENOTEMPTY) {
            EXPECT_EQ(readFile(dir / c.name / "inside"), "the user's");
        } else {
            EXPECT_TRUE(fs::is_symlink(dir / c.name));
        }
    }
}

// Two faults in one save, korvo.dat missing: a look at the complete new file of an interrupted
// save finds nothing, and the open that would create it again fails. The new file is the newest
// copy there is, and not this save's to remove.
TEST(FailedSave, KeepsANewFileItDidNotCreate) {
    class UnseenUntilTheOpenFails : public PosixFileLayer {
    public:
        bool exists(const fs::path& p) override { return !unseen(p) && PosixFileLayer::exists(p); }
        FileKind kindOf(const fs::path& p) override {
            return unseen(p) ? FileKind::missing : PosixFileLayer::kindOf(p);
        }
        void writeNewFile(const fs::path& p, std::string_view data) override {
            if (p.filename() == kTempFile) {
                openFailed_ = true;
                throwErrno(EIO, "creating " + p.filename().string());
            }
            PosixFileLayer::writeNewFile(p, data);
        }

    private:
        bool unseen(const fs::path& p) const { return p.filename() == kTempFile && !openFailed_; }
        bool openFailed_ = false;
    };
    TempDir dir;
    saveTwoGenerations(dir.path());
    fs::rename(dir / kDataFile, dir / kBackupFile);
    writeFile(dir / kTempFile, encodeBuild3(generation(3), TextStorage::scrambled));
    UnseenUntilTheOpenFails layer;
    if (const auto e = saveError(generation(4), layer, dir.path())) {
        EXPECT_EQ(e->number(), EIO);
    }
    EXPECT_EQ(generationIn(dir.path(), kTempFile), 3);
    EXPECT_EQ(generationIn(dir.path(), kBackupFile), 2);

    PosixFileLayer plain;
    saveDatabase(generation(4), plain, dir.path());
    EXPECT_EQ(generationIn(dir.path(), kDataFile), 4);
    EXPECT_TRUE(generationsIn(dir.path()).count(3)) << "generation 3 is gone";
}

// At the start, with korvo.dat missing, what others put at korvo.bak or korvo.dat.new is neither
// waited on nor read through: no copy is offered from it.
TEST(SavedCopies, AreNeverReadThroughALinkOrAFifo) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO at korvo.bak" : "a link at korvo.dat.new to a database");
        TempDir dir;
        writeFile(dir / "elsewhere.dat", encodeBuild3(generation(1), TextStorage::scrambled));
        const fs::path odd = dir / (fifo ? kBackupFile : kTempFile);
        if (fifo) {
            ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0) << std::strerror(errno);
        } else {
            fs::create_symlink("elsewhere.dat", odd);
        }
        PosixFileLayer files;
        FolderIdGenerator ids(1);
        std::vector<SavedCopy> copies;
        withoutHanging({odd}, [&] { copies = findSavedCopies(files, dir.path(), ids); });
        EXPECT_TRUE(copies.empty());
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
    EXPECT_EQ(decodeBuild3(readFile(disk_ / kBackupFile), TextStorage::scrambled), small);
}

} // namespace
} // namespace korvo

namespace korvo {
namespace {

// A second key of the same password and salt: a session takes its key whole.
FileKey copyOf(const FileKey& k) {
    SecretBytes bytes(k.key.size());
    std::copy_n(k.key.data(), k.key.size(), bytes.data());
    return FileKey{k.params, k.salt, std::move(bytes)};
}

// Another machine's save of `elsewhere`, arriving as the engines bring it: written beside, then
// renamed over the korvo.dat of `dir`.
void arriveAsEnginesDo(Session& elsewhere, const fs::path& dir) {
    elsewhere.dir = dir / "engine";
    fs::create_directories(elsewhere.dir);
    saveDatabase(elsewhere);
    fs::rename(elsewhere.dir / kDataFile, dir / kDataFile);
}

// A run on `dir`, encrypted with a copy of `key` where one is given, that saved generation 1.
void savedFirstGeneration(Session& s, const fs::path& dir, const FileKey* key) {
    s.dir = dir;
    if (key != nullptr) {
        turnOnEncryption(s, copyOf(*key));
    }
    s.db = generation(1);
    saveDatabase(s);
}

// Another machine's save arrives through a synced folder as a new korvo.dat. No save of this run
// replaces a korvo.dat whose database it has not seen; the same database written again (a new
// file, a new nonce) is no change; the owner's word saves over it, and korvo.bak keeps theirs.
TEST(SessionSave, NeverReplacesADatabaseItHasNotSeen) {
    SmallestKdf smallest;
    const FileKey ours = newFileKey("ours", leastKdfParams());
    const FileKey other = newFileKey("changed elsewhere", leastKdfParams());
    enum class Elsewhere { another, sameAgain, removed, anotherKey, plainOverEncrypted };
    struct Case {
        const char* what;
        bool encrypted;
        Elsewhere elsewhere;
        bool refused;
    };
    const Case cases[] = {
        {"plain, another database", false, Elsewhere::another, true},
        {"plain, the same database written again", false, Elsewhere::sameAgain, false},
        {"plain, korvo.dat removed", false, Elsewhere::removed, false},
        {"encrypted, another database", true, Elsewhere::another, true},
        {"encrypted, the same database sealed again", true, Elsewhere::sameAgain, false},
        {"encrypted, a password changed elsewhere", true, Elsewhere::anotherKey, true},
        {"encrypted, a plain file in its place", true, Elsewhere::plainOverEncrypted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Session s;
        savedFirstGeneration(s, dir.path(), c.encrypted ? &ours : nullptr);
        s.db = generation(2);
        saveDatabase(s); // korvo.dat 2, korvo.bak 1

        // The other machine, in a session of its own on the same folder.
        Session elsewhere;
        elsewhere.dir = dir.path();
        switch (c.elsewhere) {
        case Elsewhere::another:
        case Elsewhere::sameAgain:
            if (c.encrypted) {
                turnOnEncryption(elsewhere, copyOf(ours));
            }
            elsewhere.db = generation(c.elsewhere == Elsewhere::another ? 5 : 2);
            break;
        case Elsewhere::anotherKey:
            turnOnEncryption(elsewhere, copyOf(other));
            elsewhere.db = generation(2);
            break;
        case Elsewhere::plainOverEncrypted:
            elsewhere.db = generation(2);
            break;
        case Elsewhere::removed:
            break;
        }
        if (c.elsewhere == Elsewhere::removed) {
            fs::remove(dir / kDataFile);
        } else {
            arriveAsEnginesDo(elsewhere, dir.path());
        }
        const std::string theirs = fs::exists(dir / kDataFile) ? readFile(dir / kDataFile) : "";
        const std::string backup = readFile(dir / kBackupFile);

        s.db = generation(3);
        if (!c.refused) {
            EXPECT_NO_THROW(saveDatabase(s));
            EXPECT_EQ(generationOf(dir / kDataFile, ours), 3);
            continue;
        }
        for (int attempt = 1; attempt <= 2; ++attempt) { // a refusal leaves the base as it was
            try {
                saveDatabase(s);
                ADD_FAILURE() << "saved over it, attempt " << attempt;
            } catch (const DbError& e) {
                EXPECT_EQ(e.number(), kErrChangedElsewhere);
            }
            EXPECT_EQ(readFile(dir / kDataFile), theirs);
            EXPECT_EQ(readFile(dir / kBackupFile), backup);
        }
        s.saveOverChanges = true;
        saveDatabase(s);
        EXPECT_FALSE(s.saveOverChanges); // the word counts for one save
        EXPECT_EQ(generationOf(dir / kDataFile, ours), 3);
        if (c.elsewhere == Elsewhere::plainOverEncrypted) {
            // Kept sealed: no plain copy stays beside an encrypted database.
            EXPECT_EQ(generationOf(dir / kBackupFile, ours), 2);
        } else {
            EXPECT_EQ(readFile(dir / kBackupFile), theirs);
        }
        s.db = generation(4);
        EXPECT_NO_THROW(saveDatabase(s)); // what it wrote itself, it has seen
    }
}

} // namespace
} // namespace korvo

namespace korvo {
namespace {

// Another machine's save, noticed while nothing is unsaved here: taken in place only where this
// run can read it as its own kind of file, and a tree can be built from it.
TEST(ChangedElsewhere, IsTakenOnlyWhereItCanBeRead) {
    SmallestKdf smallest;
    const FileKey ours = newFileKey("ours", leastKdfParams());
    const FileKey other = newFileKey("other", leastKdfParams());
    enum class Put { anotherDatabase, sameAgain, halfArrived, anotherKey, otherKind, badTree };
    struct Case {
        const char* what;
        bool encrypted;
        Put put;
        bool taken;
    };
    const Case cases[] = {
        {"plain, another database", false, Put::anotherDatabase, true},
        {"plain, the same database again", false, Put::sameAgain, false},
        {"plain, half arrived", false, Put::halfArrived, false},
        {"plain, an encrypted file", false, Put::otherKind, false},
        {"plain, a folder table no tree comes of", false, Put::badTree, false},
        {"encrypted, another database", true, Put::anotherDatabase, true},
        {"encrypted, the same database sealed again", true, Put::sameAgain, false},
        {"encrypted, another key", true, Put::anotherKey, false},
        {"encrypted, a plain file", true, Put::otherKind, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Session s;
        savedFirstGeneration(s, dir.path(), c.encrypted ? &ours : nullptr);
        EXPECT_FALSE(changedElsewhere(s)); // its own save is no change

        Session elsewhere;
        elsewhere.dir = dir / "engine";
        fs::create_directory(elsewhere.dir);
        const bool sealed = c.encrypted != (c.put == Put::otherKind);
        if (sealed) {
            turnOnEncryption(elsewhere, copyOf(c.put == Put::anotherKey ? other : ours));
        }
        elsewhere.db = generation(c.put == Put::sameAgain ? 1 : 5);
        if (c.put == Put::badTree) {
            elsewhere.db.folders.back().parentID = fitText("NOSUCHONE", kIdWidth);
        }
        if (c.put == Put::halfArrived) {
            saveDatabase(elsewhere);
            const std::string whole = readFile(elsewhere.dir / kDataFile);
            writeFile(elsewhere.dir / "part", whole.substr(0, whole.size() / 2));
            fs::rename(elsewhere.dir / "part", dir / kDataFile);
        } else if (c.put == Put::badTree) {
            writeFile(dir / "part", encodeBuild3(elsewhere.db, TextStorage::scrambled));
            fs::rename(dir / "part", dir / kDataFile);
        } else {
            arriveAsEnginesDo(elsewhere, dir.path());
        }

        std::optional<ChangedFile> changed = changedElsewhere(s);
        EXPECT_EQ(changed.has_value(), c.taken);
        if (!changed) {
            EXPECT_EQ(s.db, generation(1));
            continue;
        }
        EXPECT_EQ(changed->db, generation(5));
        takeChanged(s, std::move(*changed));
        EXPECT_EQ(s.db, generation(5));
        EXPECT_FALSE(changedElsewhere(s)); // taken: the new base
        const std::string taken = readFile(dir / kDataFile);
        saveDatabase(s); // nothing new: nothing written, nothing refused
        EXPECT_EQ(readFile(dir / kDataFile), taken);
        s.db = generation(6);
        EXPECT_NO_THROW(saveDatabase(s));
        EXPECT_EQ(generationOf(dir / kDataFile, ours), 6);
        EXPECT_EQ(generationOf(dir / kBackupFile, ours), 5);
    }
}

// A save with nothing new to write still does not pass for done where korvo.dat holds another
// machine's save: the database is in no file then. The owner's word writes it.
TEST(SessionSave, NothingNewToWriteStillMeetsAChangedFile) {
    SmallestKdf smallest;
    const FileKey ours = newFileKey("ours", leastKdfParams());
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TempDir dir;
        Session s;
        savedFirstGeneration(s, dir.path(), encrypted ? &ours : nullptr);
        Session elsewhere;
        if (encrypted) {
            turnOnEncryption(elsewhere, copyOf(ours));
        }
        elsewhere.db = generation(5);
        arriveAsEnginesDo(elsewhere, dir.path());
        const std::string theirs = readFile(dir / kDataFile);
        try {
            saveDatabase(s);
            ADD_FAILURE() << "passed for saved";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), kErrChangedElsewhere);
        }
        EXPECT_EQ(readFile(dir / kDataFile), theirs);
        s.saveOverChanges = true;
        saveDatabase(s);
        EXPECT_EQ(generationOf(dir / kDataFile, ours), 1);
        EXPECT_EQ(readFile(dir / kBackupFile), theirs);
    }
}

bool sameKey(const FileKey& a, const FileKey& b) {
    return a.salt == b.salt && a.key.size() == b.key.size() &&
           std::equal(a.key.data(), a.key.data() + a.key.size(), b.key.data());
}

// What a look at korvo.dat finds decides what the run may do with it: take it, ask for its
// password, ask whether to open it plain, or wait. The same unreadable bytes are told again by
// their digest, and no reason names a secret.
TEST(ChangedElsewhere, TheLookTellsWhatTheRunCanDoWithTheFile) {
    SmallestKdf smallest;
    const FileKey ours = newFileKey("ours", leastKdfParams());
    const FileKey other = newFileKey("other", leastKdfParams());
    enum class Put { another, sameAgain, halfArrived, anotherKey, plain, badTree, laterBuild };
    struct Case {
        const char* what;
        bool encrypted;
        Put put;
        Elsewhere found;
    };
    const Case cases[] = {
        {"plain, another database", false, Put::another, Elsewhere::readable},
        {"plain, the same again", false, Put::sameAgain, Elsewhere::unchanged},
        {"plain, half arrived", false, Put::halfArrived, Elsewhere::unreadable},
        {"plain, encrypted elsewhere", false, Put::anotherKey, Elsewhere::otherKey},
        {"plain, folders that form no tree", false, Put::badTree, Elsewhere::unreadable},
        {"plain, a later build's file", false, Put::laterBuild, Elsewhere::unreadable},
        {"encrypted, another database", true, Put::another, Elsewhere::readable},
        {"encrypted, the same sealed again", true, Put::sameAgain, Elsewhere::unchanged},
        {"encrypted, half arrived", true, Put::halfArrived, Elsewhere::unreadable},
        {"encrypted, another password", true, Put::anotherKey, Elsewhere::otherKey},
        {"encrypted, the same database plain", true, Put::plain, Elsewhere::plainNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Session s;
        savedFirstGeneration(s, dir.path(), c.encrypted ? &ours : nullptr);

        Session elsewhere;
        if (c.put == Put::anotherKey) {
            turnOnEncryption(elsewhere, copyOf(other));
        } else if (c.encrypted && c.put != Put::plain) {
            turnOnEncryption(elsewhere, copyOf(ours));
        }
        elsewhere.db = generation(c.put == Put::sameAgain || c.put == Put::plain ? 1 : 5);
        std::string bytes;
        if (c.put == Put::halfArrived) {
            arriveAsEnginesDo(elsewhere, dir.path() / "whole");
            const std::string whole = readFile(dir.path() / "whole" / kDataFile);
            bytes = whole.substr(0, whole.size() / 2);
        } else if (c.put == Put::badTree) {
            elsewhere.db.folders.back().parentID = fitText("NOSUCHONE", kIdWidth);
            bytes = encodeBuild3(elsewhere.db, TextStorage::scrambled);
        } else if (c.put == Put::laterBuild) {
            bytes = encodeBuild3(elsewhere.db, TextStorage::scrambled);
            bytes[0] = static_cast<char>(kBuild + 1);
        }
        if (bytes.empty()) {
            arriveAsEnginesDo(elsewhere, dir.path());
        } else {
            writeFile(dir / "part", bytes);
            fs::rename(dir / "part", dir / kDataFile);
        }

        const ElsewhereLook look = lookElsewhere(s);
        EXPECT_EQ(look.found, c.found);
        EXPECT_EQ(s.db, generation(1)); // a look changes nothing of the run's
        EXPECT_EQ(look.digest.empty(), c.found == Elsewhere::unchanged);
        EXPECT_EQ(look.reason.empty(), c.found != Elsewhere::unreadable);
        for (const char* secret : {"ours", "other"}) {
            EXPECT_EQ(look.reason.find(secret), std::string::npos);
        }
        EXPECT_EQ(look.changed.has_value(),
                  c.found == Elsewhere::readable || c.found == Elsewhere::plainNow);
        EXPECT_EQ(look.header.has_value(), c.found == Elsewhere::otherKey);
        EXPECT_EQ(changedElsewhere(s).has_value(), c.found == Elsewhere::readable);
        if (look.changed) {
            EXPECT_EQ(look.changed->db, elsewhere.db);
            EXPECT_EQ(look.changed->encrypted, c.found == Elsewhere::readable && c.encrypted);
            EXPECT_FALSE(look.changed->key);
        }
        if (c.found == Elsewhere::unreadable) {
            EXPECT_EQ(lookElsewhere(s).digest, look.digest); // the same content, told again
            writeFile(dir / "part", bytes.substr(0, bytes.size() / 3));
            fs::rename(dir / "part", dir / kDataFile);
            const ElsewhereLook later = lookElsewhere(s);
            EXPECT_EQ(later.found, Elsewhere::unreadable);
            EXPECT_NE(later.digest, look.digest);
        }
    }
}

// A file the run's key does not open is taken once a login opened it: the run goes on with the
// key that opened it, whether its password was changed elsewhere or encryption was turned on
// there, the state folder remembers the file encrypted, and the next save is sealed with it.
TEST(ChangedElsewhere, AFileOpenedAtALoginIsTakenWithItsKey) {
    SmallestKdf smallest;
    for (const bool encryptedHere : {true, false}) {
        SCOPED_TRACE(encryptedHere ? "password changed elsewhere" : "encrypted elsewhere");
        TempDir dir;
        Session s;
        s.dir = dir.path();
        s.stateRoot = dir / "state";
        if (encryptedHere) {
            turnOnEncryption(s, newFileKey("ours", leastKdfParams()));
        }
        s.db = generation(1);
        saveDatabase(s);
        rememberSavedForm(s, 1);

        Session elsewhere;
        turnOnEncryption(elsewhere, newFileKey("theirs", leastKdfParams()));
        elsewhere.db = generation(5);
        arriveAsEnginesDo(elsewhere, dir.path());

        const ElsewhereLook look = lookElsewhere(s);
        ASSERT_EQ(look.found, Elsewhere::otherKey);
        Session opened;
        EXPECT_FALSE(openEncryptedDatabase(opened, look.file, deriveFileKey("ours", *look.header),
                                           OpenedFile::savedCopy));
        ASSERT_TRUE(openEncryptedDatabase(opened, look.file, deriveFileKey("theirs", *look.header),
                                          OpenedFile::savedCopy));
        std::optional<ChangedFile> changed = changedWithKey(look, opened);
        ASSERT_TRUE(changed);
        ASSERT_TRUE(changed->key);
        EXPECT_TRUE(sameKey(*changed->key, *elsewhere.key));
        EXPECT_EQ(changed->db, generation(5));

        takeChanged(s, std::move(*changed));
        EXPECT_EQ(s.db, generation(5));
        ASSERT_TRUE(s.key);
        EXPECT_TRUE(sameKey(*s.key, *elsewhere.key));
        EXPECT_EQ(s.storage, TextStorage::plain);
        EXPECT_EQ(lookElsewhere(s).found, Elsewhere::unchanged);
        ASSERT_TRUE(lastSavedForm(s));
        EXPECT_TRUE(lastSavedForm(s)->encrypted);
        s.db = generation(6);
        EXPECT_NO_THROW(saveDatabase(s));
        EXPECT_EQ(generationOf(dir / kDataFile, *elsewhere.key), 6);
    }
}

// A plain file put where the run's was encrypted, opened on the owner's word: the run is plain
// from then on, and the state folder remembers that choice.
TEST(ChangedElsewhere, APlainFileTakenMakesTheRunPlain) {
    SmallestKdf smallest;
    TempDir dir;
    Session s;
    s.dir = dir.path();
    s.stateRoot = dir / "state";
    turnOnEncryption(s, newFileKey("ours", leastKdfParams()));
    s.db = generation(1);
    saveDatabase(s);
    rememberSavedForm(s, 1);
    Session elsewhere;
    elsewhere.db = generation(5);
    arriveAsEnginesDo(elsewhere, dir.path());

    ElsewhereLook look = lookElsewhere(s);
    ASSERT_EQ(look.found, Elsewhere::plainNow);
    takeChanged(s, std::move(*look.changed));
    EXPECT_FALSE(s.key);
    EXPECT_EQ(s.storage, TextStorage::scrambled);
    EXPECT_EQ(lookElsewhere(s).found, Elsewhere::unchanged);
    ASSERT_TRUE(lastSavedForm(s));
    EXPECT_FALSE(lastSavedForm(s)->encrypted);
    s.db = generation(6);
    EXPECT_NO_THROW(saveDatabase(s));
    EXPECT_EQ(generationIn(dir.path(), kDataFile), 6);
}

// After a merge the run holds the key of the password the merged database holds, so that the
// password the owner types next opens the file the next save writes.
TEST(ChangedElsewhere, TheMergedPasswordKeepsTheKeyThatBelongsToIt) {
    SmallestKdf smallest;
    enum class Expect { ours, theirs, derived, none };
    struct Case {
        const char* what;
        bool keyHere;
        bool theirsKey;
        const char* merged; // the merged database's password
        Expect key;
    };
    const Case cases[] = {
        {"theirs' password is the newer", true, true, "theirs", Expect::theirs},
        {"ours is the newer", true, true, "ours", Expect::ours},
        {"encrypted elsewhere, theirs' password", false, true, "theirs", Expect::theirs},
        {"encrypted elsewhere, password changed here", false, true, "ours", Expect::derived},
        {"no key of theirs, encrypted here", true, false, "ours", Expect::ours},
        {"no key of theirs, plain here", false, false, "theirs", Expect::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileKey ours = newFileKey("ours", leastKdfParams());
        const FileKey theirs = newFileKey("theirs", leastKdfParams());
        Session s;
        if (c.keyHere) {
            turnOnEncryption(s, copyOf(ours));
        }
        s.db = generation(7);
        s.db.ownerPassword = fitText(c.merged);
        Database theirsDb = generation(5);
        theirsDb.ownerPassword = fitText("theirs");
        keyAfterMerge(s, theirsDb,
                      c.theirsKey ? std::optional<FileKey>(copyOf(theirs)) : std::nullopt);
        EXPECT_EQ(s.key.has_value(), c.key != Expect::none);
        EXPECT_EQ(s.storage, s.key ? TextStorage::plain : TextStorage::scrambled);
        if (!s.key) {
            continue;
        }
        EXPECT_EQ(sameKey(*s.key, ours), c.key == Expect::ours);
        EXPECT_EQ(sameKey(*s.key, theirs), c.key == Expect::theirs);
        // Whatever the key, the merged password opens what it seals.
        const std::string sealed = sealEnvelope("3", *s.key, s.db.ownerName);
        EXPECT_TRUE(openEnvelope(sealed, deriveFileKey(c.merged, readEnvelopeHeader(sealed)).key));
    }
}
} // namespace
} // namespace korvo

namespace korvo {
namespace {

// The regular files of `dir`, sorted.
std::vector<std::string> regularFilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file() && !e.is_symlink()) {
            names.push_back(e.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A sync engine that renames its file over korvo.dat at one moment of a save: when the save
// links korvo.dat as the new backup, or when its last step begins (the exchange it tries first
// in either case). Without the exchange, the file system answers that it cannot; with it, the
// swap is done by renames where the temporary folder's file system has none, so that the save's
// handling is tested whatever the machine's.
class EngineArrives : public PosixFileLayer {
public:
    enum class Moment { atBackupLink, atLastStep };
    EngineArrives(fs::path theirs, fs::path data, Moment at, bool canExchange)
        : theirs_(std::move(theirs)), data_(std::move(data)), at_(at), canExchange_(canExchange) {}

    void link(const fs::path& from, const fs::path& to) override {
        if (at_ == Moment::atBackupLink) {
            arrive();
        }
        PosixFileLayer::link(from, to);
    }
    bool exchange(const fs::path& a, const fs::path& b) override {
        if (at_ == Moment::atLastStep) {
            arrive();
        }
        if (!canExchange_) {
            return false;
        }
        ++exchanges_;
        if (PosixFileLayer::exchange(a, b)) {
            return true;
        }
        const fs::path aside = a.string() + ".swap";
        fs::rename(a, aside);
        fs::rename(b, a);
        fs::rename(aside, b);
        return true;
    }
    bool arrived() const { return arrived_; }
    int exchanges() const { return exchanges_; }

private:
    void arrive() {
        if (!arrived_) {
            fs::rename(theirs_, data_);
            arrived_ = true;
        }
    }
    fs::path theirs_;
    fs::path data_;
    Moment at_;
    bool canExchange_;
    bool arrived_ = false;
    int exchanges_ = 0;
};

// Another machine's save renamed over korvo.dat after the save's first look: the save replaces
// it only where it holds the database this run has seen. Otherwise theirs stays in place, the
// save is refused as if the first look had found it, korvo.bak is still a database that korvo.dat
// held, nothing of the save is left, and the change is there to be noticed.
TEST(SessionSave, ReplacesOnlyWhatItHasSeenUpToTheLastStep) {
    SmallestKdf smallest;
    const FileKey key = newFileKey("ours", leastKdfParams());
    enum class Theirs { sameDatabase, anotherDatabase, halfArrived };
    struct Case {
        bool encrypted;
        bool canExchange;
        Theirs theirs;
        EngineArrives::Moment at;
        bool throughLink;
    };
    std::vector<Case> cases;
    for (const bool encrypted : {false, true}) {
        for (const bool canExchange : {true, false}) {
            for (const Theirs t :
                 {Theirs::sameDatabase, Theirs::anotherDatabase, Theirs::halfArrived}) {
                cases.push_back(
                    {encrypted, canExchange, t, EngineArrives::Moment::atLastStep, false});
            }
        }
        cases.push_back(
            {encrypted, true, Theirs::anotherDatabase, EngineArrives::Moment::atBackupLink, false});
    }
    cases.push_back(
        {false, true, Theirs::anotherDatabase, EngineArrives::Moment::atLastStep, true});
    cases.push_back(
        {true, false, Theirs::anotherDatabase, EngineArrives::Moment::atLastStep, true});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encrypted ? "encrypted" : "plain") +
                     (c.canExchange ? ", exchange" : ", no exchange") +
                     (c.theirs == Theirs::sameDatabase      ? ", the same database again"
                      : c.theirs == Theirs::anotherDatabase ? ", another database"
                                                            : ", half arrived") +
                     (c.at == EngineArrives::Moment::atBackupLink ? ", at the backup link"
                                                                  : ", at the last step") +
                     (c.throughLink ? ", korvo.dat a link" : ""));
        TempDir dir;
        const fs::path files = c.throughLink ? dir / "synced" : dir.path();
        if (c.throughLink) {
            fs::create_directory(files);
            fs::create_symlink("synced/korvo.dat", dir / kDataFile);
        }
        Session s;
        s.dir = dir.path();
        if (c.encrypted) {
            turnOnEncryption(s, copyOf(key));
        }
        s.db = generation(1);
        saveDatabase(s, MissingLinkTarget::create);
        s.db = generation(2);
        saveDatabase(s); // korvo.dat 2, korvo.bak 1

        // The engine's file, complete or in part, waiting in a folder of its own.
        Session elsewhere;
        elsewhere.dir = dir / "engine";
        fs::create_directory(elsewhere.dir);
        if (c.encrypted) {
            turnOnEncryption(elsewhere, copyOf(key));
        }
        elsewhere.db = generation(c.theirs == Theirs::sameDatabase ? 2 : 5);
        saveDatabase(elsewhere);
        const fs::path arriving = elsewhere.dir / kDataFile;
        if (c.theirs == Theirs::halfArrived) {
            const std::string whole = readFile(arriving);
            writeFile(arriving, whole.substr(0, whole.size() / 2));
        }
        const std::string theirs = readFile(arriving);

        auto engine =
            std::make_unique<EngineArrives>(arriving, files / kDataFile, c.at, c.canExchange);
        EngineArrives& layer = *engine;
        s.files = std::move(engine);
        s.db = generation(3);
        const bool refused = c.theirs != Theirs::sameDatabase;
        try {
            saveDatabase(s);
            EXPECT_FALSE(refused) << "saved over another machine's file";
        } catch (const DbError& e) {
            EXPECT_TRUE(refused) << e.what();
            EXPECT_EQ(e.number(), kErrChangedElsewhere) << e.what();
        }
        ASSERT_TRUE(layer.arrived());
        // With the exchange, it is the last step whenever the save gets that far; without it,
        // the save is refused before it tries.
        EXPECT_EQ(layer.exchanges() > 0,
                  c.canExchange && (c.at == EngineArrives::Moment::atLastStep || !refused));
        EXPECT_EQ(regularFilesIn(files), (std::vector<std::string>{kBackupFile, kDataFile}));
        if (c.throughLink) {
            EXPECT_TRUE(fs::is_symlink(dir / kDataFile));
            EXPECT_TRUE(regularFilesIn(dir.path()).empty());
        }
        // korvo.bak: the database theirs replaced; from a refusal at the backup link, the one it
        // held before the save.
        const bool atLink = c.at == EngineArrives::Moment::atBackupLink;
        EXPECT_EQ(generationOf(files / kBackupFile, key), atLink ? 1 : 2);
        s.files = std::make_unique<PosixFileLayer>();
        if (!refused) {
            EXPECT_EQ(generationOf(files / kDataFile, key), 3);
            EXPECT_FALSE(changedElsewhere(s));
            continue;
        }
        EXPECT_EQ(readFile(files / kDataFile), theirs);
        // The change is noticed as any other: taken where it can be read, and saved over only on
        // the owner's word where it cannot.
        std::optional<ChangedFile> changed = changedElsewhere(s);
        if (c.theirs == Theirs::halfArrived) {
            EXPECT_FALSE(changed);
            EXPECT_THROW(saveDatabase(s), DbError);
            EXPECT_EQ(readFile(files / kDataFile), theirs);
            s.saveOverChanges = true;
            saveDatabase(s);
            EXPECT_EQ(generationOf(files / kDataFile, key), 3);
            continue;
        }
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->db, generation(5));
        takeChanged(s, std::move(*changed));
        s.db = generation(6);
        saveDatabase(s);
        EXPECT_EQ(generationOf(files / kDataFile, key), 6);
        EXPECT_EQ(generationOf(files / kBackupFile, key), 5);
    }
}

// The same on the temporary folder's own file system, with the system's exchange of two names.
TEST(SessionSave, ExchangesOnTheRealFileSystem) {
    TempDir dir;
    PosixFileLayer posix;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    if (!posix.exchange(dir / "a", dir / "b")) {
        GTEST_SKIP() << "the file system of " << dir.path()
                     << " cannot exchange two names (renameat2 RENAME_EXCHANGE)";
    }
    EXPECT_EQ(readFile(dir / "a"), "B");
    EXPECT_EQ(readFile(dir / "b"), "A");
    EXPECT_THROW(posix.exchange(dir / "a", dir / "missing"), DbError);
    fs::remove(dir / "a");
    fs::remove(dir / "b");

    // korvo.dat a link into a synced folder, its first save made with nothing there.
    const fs::path synced = dir / "synced";
    fs::create_directory(synced);
    fs::create_symlink("synced/korvo.dat", dir / kDataFile);
    Session s;
    s.dir = dir.path();
    s.db = generation(1);
    saveDatabase(s, MissingLinkTarget::create);
    s.db = generation(2);
    saveDatabase(s);
    EXPECT_EQ(generationIn(synced, kDataFile), 2);
    EXPECT_EQ(generationIn(synced, kBackupFile), 1);

    const fs::path theirs = dir / "theirs.dat";
    writeFile(theirs, encodeBuild3(generation(5), TextStorage::scrambled));
    const ino_t theirInode = inodeOf(theirs);
    class Engine : public PosixFileLayer {
    public:
        explicit Engine(fs::path theirs, fs::path data)
            : theirs_(std::move(theirs)), data_(std::move(data)) {}
        bool exchange(const fs::path& a, const fs::path& b) override {
            if (!theirs_.empty()) {
                fs::rename(theirs_, data_);
                theirs_.clear();
            }
            const bool done = PosixFileLayer::exchange(a, b);
            exchanged = exchanged || done;
            return done;
        }
        bool exchanged = false;

    private:
        fs::path theirs_;
        fs::path data_;
    };
    auto engine = std::make_unique<Engine>(theirs, synced / kDataFile);
    Engine& layer = *engine;
    s.files = std::move(engine);
    s.db = generation(3);
    try {
        saveDatabase(s);
        ADD_FAILURE() << "saved over another machine's file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), kErrChangedElsewhere) << e.what();
    }
    EXPECT_TRUE(layer.exchanged);
    EXPECT_EQ(inodeOf(synced / kDataFile), theirInode); // their very file, back in place
    EXPECT_EQ(generationIn(synced, kBackupFile), 2);
    EXPECT_EQ(regularFilesIn(synced), (std::vector<std::string>{kBackupFile, kDataFile}));
    EXPECT_TRUE(fs::is_symlink(dir / kDataFile));

    std::optional<ChangedFile> changed = changedElsewhere(s);
    ASSERT_TRUE(changed);
    takeChanged(s, std::move(*changed));
    s.db = generation(6);
    saveDatabase(s); // an exchange with nothing to give back
    EXPECT_EQ(generationIn(synced, kDataFile), 6);
    EXPECT_EQ(generationIn(synced, kBackupFile), 5);
    EXPECT_EQ(regularFilesIn(synced), (std::vector<std::string>{kBackupFile, kDataFile}));
}

} // namespace
} // namespace korvo
