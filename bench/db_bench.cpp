// Load and save of the largest database the file holds, each beside the raw file operation of the
// same size, in rounds of one process, with the ratios of the medians printed after the table;
// then what one load allocates and keeps. The bars: a load at most 5x the raw read (it decodes
// every text), a save at most 3x the raw writes and syncs, and a three-way merge of the largest
// database at most 3x decoding its three versions.

#include "bench/csv_bench.h"
#include "bench/rounds.h"
#include "bench/scratch_dir.h"
#include "db/build3.h"
#include "db/files.h"
#include "db/merge.h"
#include "db/model.h"
#include "db/session.h"
#include "tests/support/allocation_counter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvo;
using bench::ScratchDir;

// One folder of three columns: 2 + 3 + 3 + 3 * 10,919 = 32,765 texts, the most that fits.
constexpr int kLargestEntryCount = 10919;

constexpr const char* kLoad = "load";
constexpr const char* kRawRead = "raw_read";
constexpr const char* kSave = "save";
constexpr const char* kSessionSave = "session_save";
constexpr const char* kRawWrite = "raw_write_fsync";
constexpr const char* kMerge = "merge";
constexpr const char* kDecodeThree = "decode_three";

// Cells of the lengths and kinds people keep: site names, user names and mail addresses,
// passwords of printable characters, a few accented letters.
Database largestDatabase() {
    std::mt19937 random(1234);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    // Accented letters stand early in a word: high codes fit only near the start of a field.
    const std::vector<std::string> words = {"bank",
                                            "mail",
                                            "shop",
                                            "cloud",
                                            "forum",
                                            "router",
                                            "wiki",
                                            "games",
                                            "stream",
                                            "office",
                                            "caf\xE9",
                                            "\xDC"
                                            "bung",
                                            "school",
                                            "tax",
                                            "phone",
                                            "travel"};
    const auto word = [&] { return words[static_cast<std::size_t>(pick(0, 15))]; };

    Database db;
    db.ownerName = fitText("owner");
    db.ownerPassword = fitText("a long pass phrase");
    db.lockStartup = kTrue;
    db.lockMinimized = kTrue;
    db.columns = {{fitText("Name"), 33}, {fitText("User"), 35}, {fitText("Password"), 32}};
    Folder f;
    FolderIdGenerator ids(1);
    f.folderID = newFolderID(ids);
    f.name = fitText("Everything");
    for (int i = 0; i < kLargestEntryCount; ++i) {
        // Built by appending: GCC 12 warns falsely about operator+ on a temporary here.
        std::string name = word();
        name.append(pick(0, 1) ? "." : " ").append(word());
        if (pick(0, 1)) {
            name.append(".example");
        }
        name.append(" ").append(std::to_string(i));
        std::string user = word();
        if (pick(0, 2) == 0) {
            user.append(std::to_string(pick(1, 999)));
        } else {
            user.append(".").append(word()).append("@mail.example");
        }
        std::string password(static_cast<std::size_t>(pick(8, 30)), ' ');
        for (auto& c : password) {
            c = static_cast<char>(pick(33, 126));
        }
        f.entries.appendEntry({name, user, password});
    }
    db.folders.push_back(std::move(f));
    return db;
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string rawRead(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("open");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail("fstat");
    }
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n <= 0) {
            fail("read");
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return out;
}

void rawWrite(const fs::path& p, std::string_view bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("open");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        fail("fsync");
    }
}

void syncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
        fail("directory fsync");
    }
}

// The steps of a save that wait for the disk: the files it writes, each synced, and the syncs of
// its directory. The baseline makes the same ones, so it keeps in step when the save's steps
// change.
class DurableSteps : public PosixFileLayer {
public:
    void writeNewFile(const fs::path& p, std::string_view data) override {
        PosixFileLayer::writeNewFile(p, data);
        fileSizes.push_back(data.size());
    }
    void syncDirectory(const fs::path& dir) override {
        PosixFileLayer::syncDirectory(dir);
        ++directorySyncs;
    }
    std::vector<std::size_t> fileSizes;
    int directorySyncs = 0;
};

// Everything the benchmarks touch; the directory goes even when setting up fails.
class Workspace {
public:
    Workspace() : db_(largestDatabase()) {
        fs::create_directory(loadDir());
        fs::create_directory(saveDir());
        saveDatabase(db_, files_, loadDir());
        bytes_ = rawRead(loadDir() / kDataFile);
        // A save over an earlier one takes every step, the backup's included.
        saveDatabase(db_, files_, saveDir());
        saveDatabase(db_, steps_, saveDir());
        for (const std::size_t size : steps_.fileSizes) {
            if (size > bytes_.size()) {
                throw std::runtime_error("a save writes a file larger than the database's");
            }
        }
    }

    const Database& db() const { return db_; }
    const std::string& bytes() const { return bytes_; }
    PosixFileLayer& files() { return files_; }
    const DurableSteps& steps() const { return steps_; }
    fs::path loadDir() const { return root_.path() / "load"; }
    fs::path saveDir() const { return root_.path() / "save"; }
    fs::path rawDir() const { return root_.path(); }

private:
    ScratchDir root_;
    Database db_;
    std::string bytes_;
    PosixFileLayer files_;
    DurableSteps steps_;
};

// One machine's changes to 1 % of the entries: a third edited in place, a third removed and as
// many added, so that the merged database still fits the file. `seed` picks the entries.
Database changedOnePercent(const Database& base, unsigned seed, const char* mark) {
    Database db = base;
    CellTable& t = db.folders.front().entries;
    const int n = t.entryCount();
    const int changes = n / 100;
    std::mt19937 random(seed);
    std::vector<bool> removed(static_cast<std::size_t>(n), false);
    for (int k = 0; k < changes; ++k) {
        // The two machines change different entries: both versions of one would be kept.
        const int e = 2 * std::uniform_int_distribution(1, n / 2 - 1)(random) + (seed % 2);
        if (k % 3 == 0) {
            removed[static_cast<std::size_t>(e - 1)] = true;
        } else {
            t.setCell(e, 3, std::string(mark) + std::to_string(k));
        }
    }
    const auto gone = static_cast<int>(std::count(removed.begin(), removed.end(), true));
    t.removeMarked(removed);
    for (int k = 0; k < gone; ++k) {
        t.appendEntry({std::string("new ") + mark + std::to_string(k), "user", "pass"});
    }
    return db;
}

// Three versions of the largest database as a change saved elsewhere meets unsaved work here.
struct MergeInputs {
    explicit MergeInputs(const Database& largest)
        : base(largest), ours(changedOnePercent(largest, 1, "ours ")),
          theirs(changedOnePercent(largest, 2, "theirs ")) {
        for (const Database* db : {&base, &ours, &theirs}) {
            files.push_back(encodeBuild3(*db, TextStorage::scrambled));
        }
    }
    Database base, ours, theirs;
    std::vector<std::string> files;
};

void addMergeBenchmarks(bench::Rounds& rounds, const MergeInputs& in) {
    rounds.add(kMerge, [&in](benchmark::State& st) {
        FolderIdGenerator ids(1);
        for (auto _ : st) {
            MergeResult r = mergeThreeWay(in.base, in.ours, in.theirs, TextStorage::scrambled, ids);
            if (!r.merged) {
                st.SkipWithError(r.whyNotMerged.c_str());
                break;
            }
            benchmark::DoNotOptimize(r);
            st.PauseTiming();
            { const MergeResult gone = std::move(r); }
            st.ResumeTiming();
        }
    });
    rounds.add(kDecodeThree, [&in](benchmark::State& st) {
        for (auto _ : st) {
            std::vector<Database> dbs;
            for (const auto& f : in.files) {
                dbs.push_back(decodeBuild3(f, TextStorage::scrambled));
            }
            benchmark::DoNotOptimize(dbs);
            st.PauseTiming();
            { const std::vector<Database> gone = std::move(dbs); }
            st.ResumeTiming();
        }
    });
}

void addBenchmarks(bench::Rounds& rounds, Workspace& w) {
    const auto bytes = static_cast<std::int64_t>(w.bytes().size());
    rounds.add(kLoad, [&w, bytes](benchmark::State& st) {
        for (auto _ : st) {
            Database db = loadDatabase(w.files(), w.loadDir());
            benchmark::DoNotOptimize(db);
            // Freeing the database is no part of loading it.
            st.PauseTiming();
            { const Database gone = std::move(db); }
            st.ResumeTiming();
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    });
    rounds.add(kRawRead, [&w, bytes](benchmark::State& st) {
        for (auto _ : st) {
            std::string read = rawRead(w.loadDir() / kDataFile);
            benchmark::DoNotOptimize(read);
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    });
    rounds.add(kSave, [&w, bytes](benchmark::State& st) {
        for (auto _ : st) {
            saveDatabase(w.db(), w.files(), w.saveDir());
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    });
    // The save the program makes: a session that knows what korvo.dat holds looks before it
    // writes and exchanges the files as its last step. Two databases take turns, so that every
    // save writes.
    rounds.add(kSessionSave, [&w, bytes](benchmark::State& st) {
        Session s;
        s.dir = w.rawDir() / "session";
        fs::create_directories(s.dir);
        s.db = w.db();
        saveDatabase(s);
        Database other = w.db();
        other.ownerName = fitText("the other of two");
        for (auto _ : st) {
            std::swap(s.db, other);
            saveDatabase(s);
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    });
    rounds.add(kRawWrite, [&w, bytes](benchmark::State& st) {
        const DurableSteps& steps = w.steps();
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < steps.fileSizes.size(); ++i) {
            paths.push_back(w.rawDir() / ("raw" + std::to_string(i) + ".bin"));
        }
        for (auto _ : st) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                rawWrite(paths[i], std::string_view(w.bytes()).substr(0, steps.fileSizes[i]));
            }
            for (int i = 0; i < steps.directorySyncs; ++i) {
                syncDirectory(w.rawDir());
            }
            for (const auto& p : paths) {
                if (::unlink(p.c_str()) != 0) {
                    fail("unlink");
                }
            }
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    });
}

// What one load of the file allocates, and what the loaded database keeps once the read buffer is
// gone.
void reportLoadMemory(Workspace& w) {
    const auto before = test::allocationsSoFar();
    const Database db = loadDatabase(w.files(), w.loadDir());
    const auto after = test::allocationsSoFar();
    if (!(db == w.db())) {
        throw std::runtime_error("the loaded database differs from the saved one");
    }
    long cells = 0;
    for (const auto& f : db.folders) {
        cells += static_cast<long>(f.entryCount()) * f.entries.columnCount();
    }
    const std::size_t live = after.liveBytes - before.liveBytes;
    std::printf("load allocations: %zu for %d folders, %d entries, %ld cells\n",
                after.count - before.count, db.folderCount(), totalEntryCount(db), cells);
    std::printf("load heap: %zu bytes live after the load, %.3f x the file's %zu bytes\n", live,
                static_cast<double>(live) / static_cast<double>(w.bytes().size()),
                w.bytes().size());
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<int> asked = bench::startBenchmarks(argc, argv);
    if (!asked) {
        return 1;
    }
    const int rounds = *asked;
    try {
        Workspace w;
        bench::Rounds all;
        addBenchmarks(all, w);
        const MergeInputs mergeInputs(w.db());
        addMergeBenchmarks(all, mergeInputs);
        // CSV import
        const bench::CsvBenchInputs csvInputs;
        bench::addCsvImportBenchmarks(all, csvInputs);
        bench::MedianReporter reporter;
        bench::runBenchmarks(all, rounds, 0.1, benchmark::kMicrosecond, reporter);
        reporter.printSummary(all.names());
        std::printf(
            "database: %d entries, %zu bytes; %d rounds, subject and baseline side by side\n",
            w.db().folder(1).entryCount(), w.bytes().size(), rounds);
        std::printf("load: loadDatabase from disk (read and decode); raw_read: open, read the same "
                    "file into memory, close\n");
        std::printf("save: saveDatabase (encode, write, fsync, delete korvo.bak, two renames, "
                    "directory fsync); raw_write_fsync: create, write, fsync and close %zu file(s) "
                    "of the save's size, fsync the directory %d time(s), delete the file(s)\n",
                    w.steps().fileSizes.size(), w.steps().directorySyncs);
        reporter.printRatio("load", kLoad, kRawRead, 5);
        reporter.printRatio("save", kSave, kRawWrite, 3);
        std::printf("session_save: saveDatabase of a session, two databases in turn (the looks "
                    "at what korvo.dat holds, the exchange as the last step)\n");
        reporter.printRatio("session save", kSessionSave, kRawWrite, 3);
        std::printf("merge: mergeThreeWay of base, ours and theirs, 1 %% of the entries changed on "
                    "each side; decode_three: decodeBuild3 of the three files in memory\n");
        reporter.printRatio("merge", kMerge, kDecodeThree, 3);
        bench::printCsvImportRatio(reporter);
        reportLoadMemory(w);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvo_bench_db: %s\n", e.what());
        return 1;
    }
    return 0;
}
