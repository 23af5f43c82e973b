// Saves killed at any moment, by a real SIGKILL of a process that saves generation after
// generation: whatever the moment, korvo.dat must load and hold the last reported generation or
// the one being saved, and korvo.bak the one before.

#include "db/build3.h"
#include "db/error.h"
#include "db/files.h"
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

// The generation a file holds; 0 when it is missing, -1 when it does not load as one.
int generationIn(const fs::path& file) {
    if (!fs::exists(file)) {
        return 0;
    }
    try {
        const Database db = decodeBuild3(test::readFile(file));
        const std::string_view owner = trimBlanks(db.ownerName);
        if (owner.rfind("generation ", 0) == 0 && db.folders == generation(0).folders) {
            return std::stoi(std::string(owner.substr(11)));
        }
    } catch (const std::exception&) {
    }
    return -1;
}

// Kills its own process right after the n-th operation that changes a file.
class KillAfter : public PosixFileLayer {
public:
    explicit KillAfter(int n) : left_(n) {}
    void writeNewFile(const fs::path& p, std::string_view data) override {
        PosixFileLayer::writeNewFile(p, data);
        step();
    }
    void remove(const fs::path& p) override {
        PosixFileLayer::remove(p);
        step();
    }
    void rename(const fs::path& from, const fs::path& to) override {
        PosixFileLayer::rename(from, to);
        step();
    }
    void link(const fs::path& from, const fs::path& to) override {
        PosixFileLayer::link(from, to);
        step();
    }
    void syncDirectory(const fs::path& dir) override {
        PosixFileLayer::syncDirectory(dir);
        step();
    }

private:
    void step() {
        if (--left_ == 0) {
            ::raise(SIGKILL);
        }
    }
    int left_;
};

// Runs in the child: saves generation `from`, `from` + 1, ... and writes each number to `report`
// once its save has returned.
[[noreturn]] void saveForever(const fs::path& dir, int from, int report, int killAfterStep) {
    KillAfter layer(killAfterStep);
    for (int g = from;; ++g) {
        try {
            saveDatabase(generation(g), layer, dir);
        } catch (...) {
            ::_exit(3);
        }
        if (::write(report, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) {
            ::_exit(4);
        }
    }
}

struct Outcome {
    int reported; // the last generation the child reported saved
    int data;
    int backup;
};

// Starts a saving child at generation `from`, kills it after `delay` (or lets a deliberate kill
// point end it) and reads what it reported.
Outcome killOneSave(const fs::path& dir, int lastSaved, std::chrono::microseconds delay,
                    int killAfterStep) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        saveForever(dir, lastSaved + 1, fds[1], killAfterStep);
    }
    ::close(fds[1]);
    if (killAfterStep == 0) {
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
    out.data = generationIn(dir / kDataFile);
    out.backup = generationIn(dir / kBackupFile);
    return out;
}

void expectIntact(const Outcome& o) {
    const int g = o.reported;
    EXPECT_TRUE(o.data == g || o.data == g + 1)
        << "korvo.dat holds " << o.data << " after generation " << g << " was saved";
    if (o.data == g + 1) {
        EXPECT_EQ(o.backup, g);
    } else {
        EXPECT_TRUE(o.backup == g - 1 || o.backup == g)
            << "korvo.bak holds " << o.backup << " after generation " << g << " was saved";
    }
}

// The next save after a kill cleans up whatever the killed one left.
int saveAfterKill(const fs::path& dir, int holds) {
    PosixFileLayer plain;
    saveDatabase(generation(holds + 1), plain, dir);
    EXPECT_EQ(generationIn(dir / kDataFile), holds + 1);
    EXPECT_EQ(generationIn(dir / kBackupFile), holds);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kBackupFile, kDataFile}));
    return holds + 1;
}

int killsToRun() {
    const char* n = std::getenv("KORVO_CRASH_KILLS");
    return n != nullptr ? std::max(1, std::atoi(n)) : 200;
}

TEST(KilledSave, AtEveryStepOfTheFileLayer) {
    for (int step = 1;; ++step) {
        SCOPED_TRACE("killed after file operation " + std::to_string(step));
        TempDir dir;
        PosixFileLayer plain;
        saveDatabase(generation(1), plain, dir.path());
        saveDatabase(generation(2), plain, dir.path());
        const Outcome o = killOneSave(dir.path(), 2, {}, step);
        expectIntact(o);
        saveAfterKill(dir.path(), o.data);
        if (o.reported > 2) {
            // The kill came only in the second save: every step of one save has been covered.
            break;
        }
        ASSERT_LT(step, 50);
    }
}

TEST(KilledSave, AtRandomMoments) {
    TempDir dir;
    PosixFileLayer plain;
    saveDatabase(generation(1), plain, dir.path());
    saveDatabase(generation(2), plain, dir.path());
    // Kills spread over a few saves' time, so that they land in every part of a save.
    const auto start = std::chrono::steady_clock::now();
    for (int g = 3; g <= 12; ++g) {
        saveDatabase(generation(g), plain, dir.path());
    }
    const auto perSave = (std::chrono::steady_clock::now() - start) / 10;
    const auto spread = std::chrono::duration_cast<std::chrono::microseconds>(perSave * 4) +
                        std::chrono::microseconds(500); // the child's start
    std::mt19937 random(20261223);
    std::uniform_int_distribution<long> delay(0, spread.count());

    const int kills = killsToRun();
    int last = 12;
    int midSave = 0;
    for (int k = 0; k < kills && !HasFailure(); ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        const Outcome o =
            killOneSave(dir.path(), last, std::chrono::microseconds(delay(random)), 0);
        expectIntact(o);
        bool leftovers = false;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const auto name = e.path().filename();
            leftovers = leftovers || (name != kDataFile && name != kBackupFile);
        }
        midSave += leftovers ? 1 : 0;
        last = saveAfterKill(dir.path(), o.data);
    }
    RecordProperty("kills", kills);
    RecordProperty("killsThatLeftATemporaryFile", midSave);
    // Kills that never land inside a save would test nothing.
    EXPECT_GT(midSave, 0);
}

} // namespace
} // namespace korvo
