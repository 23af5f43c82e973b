// Saves killed at any moment, by a real SIGKILL of a process that saves generation after
// generation: whatever the moment, korvo.dat must load and hold the last reported generation or
// the one being saved, and korvo.bak the one before; without a korvo.dat, the newest complete copy
// stays.

#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/recovery.h"
#include "db/session.h"
#include "tests/db/test_support.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

Database generation(int n) {
    Database db = test::nestedDatabase();
    db.ownerName = fitText("generation " + std::to_string(n));
    return db;
}

// Set while the saves are encrypted: all of them then go through a session with this key.
const FileKey* encryptedWith = nullptr;

class EncryptedSaves {
public:
    EncryptedSaves() : key_(newFileKey("pw", leastKdfParams())) { encryptedWith = &key_; }
    ~EncryptedSaves() { encryptedWith = nullptr; }
    EncryptedSaves(const EncryptedSaves&) = delete;
    EncryptedSaves& operator=(const EncryptedSaves&) = delete;

private:
    SmallestKdf smallest_;
    FileKey key_;
};

FileKey copyOf(const FileKey& from) {
    FileKey to{from.params, from.salt, SecretBytes(from.key.size())};
    std::copy_n(from.key.data(), from.key.size(), to.key.data());
    return to;
}

// The bytes of korvo.dat holding generation g, as the saves write it.
std::string fileOf(const Database& db) {
    if (encryptedWith == nullptr) {
        return encodeBuild3(db, TextStorage::scrambled);
    }
    return sealEnvelope(encodeBuild3(db, TextStorage::plain), *encryptedWith, db.ownerName);
}

// Saves through `files`, which the session then owns.
void saveGeneration(int g, std::unique_ptr<FileLayer> files, const fs::path& dir) {
    if (encryptedWith == nullptr) {
        saveDatabase(generation(g), *files, dir);
        return;
    }
    Session s;
    s.dir = dir;
    s.files = std::move(files);
    turnOnEncryption(s, copyOf(*encryptedWith));
    s.db = generation(g);
    saveDatabase(s);
}

void saveGeneration(int g, const fs::path& dir) {
    saveGeneration(g, std::make_unique<PosixFileLayer>(), dir);
}

// The generation a file holds; 0 when it is missing, -1 when it does not load as one.
int generationIn(const fs::path& file) {
    if (!fs::exists(file)) {
        return 0;
    }
    try {
        std::string bytes = test::readFile(file);
        std::optional<SecretBytes> plain;
        if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == kEncryptedFirstByte) {
            if (encryptedWith == nullptr || !(plain = openEnvelope(bytes, encryptedWith->key))) {
                return -1;
            }
            bytes = std::string(plain->view());
        } else if (encryptedWith != nullptr) {
            return -1; // a plain file where every save encrypts
        }
        const Database db =
            decodeBuild3(bytes, plain ? TextStorage::plain : TextStorage::scrambled);
        const std::string_view owner = trimBlanks(db.ownerName);
        if (owner.rfind("generation ", 0) == 0 && db.folders == generation(0).folders) {
            return std::stoi(std::string(owner.substr(11)));
        }
    } catch (const std::exception&) {
    }
    return -1;
}

// Kills its own process right after the n-th operation that changes a file, or, with n = 0,
// just before the rename or exchange that makes the new file korvo.dat.
class KillAfter : public PosixFileLayer {
public:
    explicit KillAfter(int n) : left_(n), beforeLastRename_(n == 0) {}
    void writeNewFile(const fs::path& p, std::string_view data) override {
        PosixFileLayer::writeNewFile(p, data);
        step();
    }
    void remove(const fs::path& p) override {
        PosixFileLayer::remove(p);
        step();
    }
    void rename(const fs::path& from, const fs::path& to) override {
        if (beforeLastRename_ && from.filename() == kNewFile) {
            ::raise(SIGKILL);
        }
        PosixFileLayer::rename(from, to);
        step();
    }
    bool exchange(const fs::path& a, const fs::path& b) override {
        if (beforeLastRename_ && a.filename() == kNewFile) {
            ::raise(SIGKILL);
        }
        const bool done = PosixFileLayer::exchange(a, b);
        step();
        return done;
    }
    void link(const fs::path& from, const fs::path& to) override {
        PosixFileLayer::link(from, to);
        step();
    }
    void syncDirectory(const fs::path& dir) override {
        PosixFileLayer::syncDirectory(dir);
        step();
    }
    void restrictToOwner(const fs::path& p) override {
        PosixFileLayer::restrictToOwner(p);
        step();
    }

private:
    void step() {
        if (left_ > 0 && --left_ == 0) {
            ::raise(SIGKILL);
        }
    }
    int left_;
    bool beforeLastRename_;
};

// Runs in the child: saves generation `from`, `from` + 1, ... in one session, and writes each
// number to `report` once its save has returned. From the session's second save on, it knows
// what korvo.dat holds, and its last step exchanges the files where the file system can.
// `killAfterStep` as for KillAfter, -1 for no deliberate kill.
[[noreturn]] void saveForever(const fs::path& dir, int from, int report, int killAfterStep) {
    Session s;
    s.dir = dir;
    s.files = std::make_unique<KillAfter>(killAfterStep);
    if (encryptedWith != nullptr) {
        turnOnEncryption(s, copyOf(*encryptedWith));
    }
    for (int g = from;; ++g) {
        try {
            s.db = generation(g);
            saveDatabase(s);
        } catch (...) {
            ::_exit(3);
        }
        if (::write(report, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) {
            ::_exit(4);
        }
    }
}

// The states the saves start from: generations 1 and 2 saved; then korvo.dat gone (as an older
// build's kill or a deletion leaves it); or all through a korvo.dat that links into a folder of
// its own.
enum class Start { twoSaves, noDataFile, throughLink };

const char* startName(Start s) {
    switch (s) {
    case Start::twoSaves:
        return "two saves";
    case Start::noDataFile:
        return "no korvo.dat";
    case Start::throughLink:
        return "korvo.dat a link";
    }
    return "?";
}

// Where a start keeps its files: `dir` is the data folder the saves are given, `files` the folder
// that holds the database and its backup.
struct Layout {
    fs::path dir;
    fs::path files;
    Start start = Start::twoSaves;
    fs::path data() const { return files / kDataFile; }
    fs::path backup() const { return files / kBackupFile; }

    // What korvo.dat and korvo.bak hold once generation g was the last one saved, from generation
    // 2 on.
    int dataAfter(int g) const { return start == Start::noDataFile && g <= 2 ? 0 : g; }
    int backupAfter(int g) const { return start == Start::noDataFile && g <= 3 ? 1 : g - 1; }
};

Layout prepare(const TempDir& tmp, Start start) {
    Layout l{tmp.path(), tmp.path(), start};
    if (start == Start::throughLink) {
        l.files = tmp / "synced";
        fs::create_directory(l.files);
        test::writeFile(l.data(), fileOf(generation(1)));
        fs::create_symlink("synced/korvo.dat", tmp / kDataFile);
    } else {
        saveGeneration(1, l.dir);
    }
    saveGeneration(2, l.dir);
    if (start == Start::noDataFile) {
        fs::remove(l.data());
    }
    return l;
}

struct Outcome {
    int reported; // the last generation the child reported saved
    int data;
    int backup;
};

// Starts a saving child at generation `from`, kills it after `delay` (or lets a deliberate kill
// point end it) and reads what it reported.
Outcome killOneSave(const Layout& l, int lastSaved, std::chrono::microseconds delay,
                    int killAfterStep) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        saveForever(l.dir, lastSaved + 1, fds[1], killAfterStep);
    }
    ::close(fds[1]);
    if (killAfterStep < 0) {
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
        }
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving process ended by itself, status " << status;
    Outcome out{lastSaved, 0, 0};
    int g = 0;
    while (::read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g)) {
        out.reported = g;
    }
    ::close(fds[0]);
    out.data = generationIn(l.data());
    out.backup = generationIn(l.backup());
    return out;
}

// The generations the files of a folder hold, under any name.
std::vector<int> generationsIn(const fs::path& dir) {
    std::vector<int> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) {
            found.push_back(generationIn(e.path()));
        }
    }
    return found;
}

bool holds(const fs::path& dir, int g) {
    const auto found = generationsIn(dir);
    return std::find(found.begin(), found.end(), g) != found.end();
}

void expectIntact(const Layout& l, const Outcome& o) {
    const int g = o.reported;
    if (o.data != 0 && o.data == l.dataAfter(g + 1)) {
        EXPECT_EQ(o.backup, l.backupAfter(g + 1));
    } else {
        EXPECT_EQ(o.data, l.dataAfter(g))
            << "korvo.dat holds " << o.data << " after generation " << g << " was saved";
        // Between the backup's rename and the last one, korvo.bak is korvo.dat a second time.
        EXPECT_TRUE(o.backup == l.backupAfter(g) || (o.data != 0 && o.backup == g))
            << "korvo.bak holds " << o.backup << " after generation " << g << " was saved";
    }
    if (o.data == 0) {
        // The copy a start now offers first is the newest complete one there is.
        PosixFileLayer plain;
        FolderIdGenerator ids(1);
        const auto copies = findSavedCopies(plain, l.dir, ids);
        ASSERT_FALSE(copies.empty());
        const auto found = generationsIn(l.files);
        EXPECT_EQ(generationIn(copies.front().path), *std::max_element(found.begin(), found.end()));
    }
}

// The next save after a kill cleans up whatever the killed one left, and keeps what it must.
int saveAfterKill(const Layout& l, const Outcome& o) {
    const int next = std::max(o.reported, o.data) + 1;
    const auto before = generationsIn(l.files);
    const int newest = *std::max_element(before.begin(), before.end());
    saveGeneration(next, l.dir);
    EXPECT_EQ(generationIn(l.data()), next);
    EXPECT_EQ(generationIn(l.backup()), o.data != 0 ? o.data : o.backup);
    if (o.data == 0) {
        // Without korvo.dat, the newest complete copy stays, under a name of its own.
        EXPECT_TRUE(holds(l.files, newest)) << "generation " << newest << " is gone";
    }
    for (const auto& e : fs::directory_iterator(l.files)) {
        const auto name = e.path().filename().string();
        if (name != kBackupFile && name != kDataFile) {
            EXPECT_EQ(name.rfind("korvo.dat.new.kept-", 0), 0u) << name << " left";
            EXPECT_GT(generationIn(e.path()), 0) << name << " kept, but no generation";
        }
    }
    if (l.files != l.dir) {
        EXPECT_TRUE(fs::is_symlink(l.dir / kDataFile));
    }
    return next;
}

int killsToRun() {
    const char* n = std::getenv("KORVO_CRASH_KILLS");
    return n != nullptr ? std::max(1, std::atoi(n)) : 200;
}

void killAtEveryStep() {
    for (const Start start : {Start::twoSaves, Start::noDataFile, Start::throughLink}) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(startName(start)) + ", killed after file operation " +
                         std::to_string(step));
            TempDir dir;
            const Layout l = prepare(dir, start);
            const Outcome o = killOneSave(l, 2, {}, step);
            expectIntact(l, o);
            saveAfterKill(l, o);
            if (o.reported > 3) {
                // The kill came only in the third save, the first two of which (without
                // korvo.dat, and with it) are covered step by step.
                break;
            }
            ASSERT_LT(step, 80);
        }
    }
}

TEST(KilledSave, AtEveryStepOfTheFileLayer) {
    killAtEveryStep();
}

// After any kill, korvo.dat decrypts to the previous or the new database.
TEST(KilledSave, EncryptedAtEveryStepOfTheFileLayer) {
    const EncryptedSaves encrypted;
    killAtEveryStep();
}

void killAtRandomMoments() {
    for (const Start start : {Start::twoSaves, Start::throughLink}) {
        SCOPED_TRACE(startName(start));
        TempDir dir;
        const Layout l = prepare(dir, start);
        // Kills spread over a few saves' time, so that they land in every part of a save.
        const auto begun = std::chrono::steady_clock::now();
        for (int g = 3; g <= 12; ++g) {
            saveGeneration(g, l.dir);
        }
        const auto perSave = (std::chrono::steady_clock::now() - begun) / 10;
        const auto spread = std::chrono::duration_cast<std::chrono::microseconds>(perSave * 4) +
                            std::chrono::microseconds(500); // the child's start
        std::mt19937 random(20261223);
        std::uniform_int_distribution<long> delay(0, spread.count());

        const int kills = killsToRun();
        int last = 12;
        int midSave = 0;
        for (int k = 0; k < kills && !::testing::Test::HasFailure(); ++k) {
            SCOPED_TRACE("kill " + std::to_string(k + 1));
            const Outcome o = killOneSave(l, last, std::chrono::microseconds(delay(random)), -1);
            expectIntact(l, o);
            bool leftovers = false;
            for (const auto& e : fs::directory_iterator(l.files)) {
                const auto name = e.path().filename();
                leftovers = leftovers || (name != kDataFile && name != kBackupFile);
            }
            midSave += leftovers ? 1 : 0;
            last = saveAfterKill(l, o);
        }
        ::testing::Test::RecordProperty(std::string(startName(start)) + ": kills", kills);
        ::testing::Test::RecordProperty(
            std::string(startName(start)) + ": killsThatLeftATemporaryFile", midSave);
        // Kills that never land inside a save would test nothing.
        EXPECT_GT(midSave, 0);
    }
}

TEST(KilledSave, AtRandomMoments) {
    killAtRandomMoments();
}

TEST(KilledSave, EncryptedAtRandomMoments) {
    const EncryptedSaves encrypted;
    killAtRandomMoments();
}

// A save killed before its last rename, korvo.dat deleted afterwards: the new file it left is the
// newest copy there is. It is offered first, and the next save keeps it even when it cannot
// read it.
TEST(KilledSave, NewFileOfAKilledSaveOutlivesAFailingRead) {
    class CannotReadNewFile : public PosixFileLayer {
    public:
        std::string readAll(const fs::path& p) override {
            if (p.filename() == kNewFile) {
                throwErrno(EIO, "reading korvo.dat.new");
            }
            return PosixFileLayer::readAll(p);
        }
    };
    TempDir dir;
    const Layout l = prepare(dir, Start::twoSaves);
    const Outcome o = killOneSave(l, 2, {}, 0);
    ASSERT_EQ(o.reported, 2);
    ASSERT_EQ(o.data, 2);
    ASSERT_EQ(generationIn(dir / kNewFile), 3);
    fs::remove(dir / kDataFile);

    PosixFileLayer plain;
    FolderIdGenerator ids(1);
    const auto copies = findSavedCopies(plain, dir.path(), ids);
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(generationIn(copies.front().path), 3);

    CannotReadNewFile layer;
    saveDatabase(generation(4), layer, dir.path());
    EXPECT_EQ(generationIn(dir / kDataFile), 4);
    EXPECT_EQ(generationIn(dir / kBackupFile), 2);
    EXPECT_TRUE(holds(dir.path(), 3)) << "generation 3 is gone";
}

} // namespace
} // namespace korvo
