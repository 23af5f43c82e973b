// Load and save of the largest database the file holds, each beside the raw file operation of the
// same size in the same run, with the ratios printed after the table.

#include "db/build3.h"
#include "db/files.h"
#include "db/model.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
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

// One folder of three columns: 2 + 3 + 3 + 3 * 10,919 = 32,765 texts, the most that fits.
constexpr int kLargestEntryCount = 10919;

constexpr const char* kLoad = "load";
constexpr const char* kRawRead = "raw_read";
constexpr const char* kSave = "save";
constexpr const char* kRawWrite = "raw_write_fsync";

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

void rawWrite(const fs::path& p, const std::string& bytes) {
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

// A directory of its own under the system's temporary directory, removed with its contents.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "korvo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("mkdtemp");
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Everything the benchmarks touch; the directory goes even when setting up fails.
class Workspace {
public:
    Workspace() : db_(largestDatabase()) {
        fs::create_directory(loadDir());
        fs::create_directory(saveDir());
        saveDatabase(db_, files_, loadDir());
        bytes_ = rawRead(loadDir() / kDataFile);
    }

    const Database& db() const { return db_; }
    const std::string& bytes() const { return bytes_; }
    PosixFileLayer& files() { return files_; }
    fs::path loadDir() const { return root_.path() / "load"; }
    fs::path saveDir() const { return root_.path() / "save"; }
    fs::path rawFile() const { return root_.path() / "raw.bin"; }

private:
    ScratchDir root_;
    Database db_;
    std::string bytes_;
    PosixFileLayer files_;
};

void registerBenchmarks(Workspace& w) {
    benchmark::RegisterBenchmark(kLoad, [&w](benchmark::State& st) {
        for (auto _ : st) {
            Database db = loadDatabase(w.files(), w.loadDir());
            benchmark::DoNotOptimize(db);
            // Freeing the database is no part of loading it.
            st.PauseTiming();
            { const Database gone = std::move(db); }
            st.ResumeTiming();
        }
        st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(w.bytes().size()));
    });
    benchmark::RegisterBenchmark(kRawRead, [&w](benchmark::State& st) {
        for (auto _ : st) {
            std::string bytes = rawRead(w.loadDir() / kDataFile);
            benchmark::DoNotOptimize(bytes);
        }
        st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(w.bytes().size()));
    });
    benchmark::RegisterBenchmark(kSave, [&w](benchmark::State& st) {
        for (auto _ : st) {
            saveDatabase(w.db(), w.files(), w.saveDir());
        }
        st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(w.bytes().size()));
    });
    benchmark::RegisterBenchmark(kRawWrite, [&w](benchmark::State& st) {
        for (auto _ : st) {
            rawWrite(w.rawFile(), w.bytes());
            if (::unlink(w.rawFile().c_str()) != 0) {
                fail("unlink");
            }
        }
        st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(w.bytes().size()));
    });
}

// Prints the usual table and keeps each benchmark's real time per iteration (the median when the
// benchmarks are repeated) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    median_[name] = ns;
                }
            } else {
                sum_[name] += ns;
                ++count_[name];
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nanoseconds per iteration; negative when the benchmark did not run.
    double time(const std::string& name) const {
        if (const auto m = median_.find(name); m != median_.end()) {
            return m->second;
        }
        const auto s = sum_.find(name);
        return s == sum_.end() ? -1 : s->second / count_.at(name);
    }

private:
    std::map<std::string, double> median_;
    std::map<std::string, double> sum_;
    std::map<std::string, int> count_;
};

void printRatio(const RatioReporter& r, const char* label, const char* what, const char* base) {
    const double a = r.time(what);
    const double b = r.time(base);
    if (a > 0 && b > 0) {
        std::printf("ratio %s %.2f\n", label, a / b);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    try {
        Workspace w;
        registerBenchmarks(w);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        std::fflush(stdout);
        std::printf("database: %d entries, %zu bytes\n", w.db().folder(1).entryCount(),
                    w.bytes().size());
        std::printf("load: loadDatabase from disk (read and decode); raw_read: open, read the same "
                    "file into memory, close\n");
        std::printf("save: saveDatabase (encode, write, fsync, delete korvo.bak, two renames, "
                    "directory fsync); raw_write_fsync: create, write, fsync, close and delete a "
                    "file of the same size\n");
        printRatio(reporter, "load", kLoad, kRawRead);
        printRatio(reporter, "save", kSave, kRawWrite);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvo_bench_db: %s\n", e.what());
        return 1;
    }
    return 0;
}
