// A CSV export of the largest database the file holds beside a bare write of the same bytes, in
// rounds of one process. The export orders folders as the tree does, converts every cell to UTF-8
// with its quotes and writes a new file that it syncs and renames into place; the baseline only
// creates, writes, syncs, closes and renames a file of what the export wrote. The bar: at most 1.5.
#include "bench/gui/start_databases.h"
#include "bench/rounds.h"
#include "bench/scratch_dir.h"
#include "db/csvexport.h"
#include "db/files.h"
#include "ui/textorder.h"

#include <QCollator>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

using namespace korvo;

namespace {

constexpr const char* kExport = "export_csv";
constexpr const char* kBareWrite = "bare_write_fsync_rename";

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void bareWrite(const std::filesystem::path& temp, const std::filesystem::path& target,
               const std::string& bytes) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("open");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        fail("fsync");
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        fail("rename");
    }
}

SiblingOrder viewOrder(const QCollator& order) {
    return [&order](const std::vector<std::string_view>& texts) {
        return storedTextOrder(order, texts);
    };
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<int> asked = bench::startBenchmarks(argc, argv);
    if (!asked) {
        return 1;
    }
    try {
        const bench::ScratchDir dir;
        const Database db = benchdata::entriesDatabase(benchdata::kLargestList);
        const QCollator order = makeTextOrder();
        const std::string bytes =
            csvExportText(db, 0, FormulaCells::asStored, viewOrder(order)).bytes;
        PosixFileLayer files;
        bench::Rounds all;
        all.add(kExport, [&](benchmark::State& st) {
            for (auto _ : st) {
                const CsvExport csv =
                    csvExportText(db, 0, FormulaCells::asStored, viewOrder(order));
                writeExportFile(files, dir.path() / "export.csv", csv.bytes);
            }
            st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes.size()));
        });
        all.add(kBareWrite, [&](benchmark::State& st) {
            for (auto _ : st) {
                bareWrite(dir.path() / "bare.part", dir.path() / "bare.csv", bytes);
            }
            st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(bytes.size()));
        });
        bench::MedianReporter reporter;
        bench::runBenchmarks(all, *asked, 0.2, benchmark::kMillisecond, reporter);
        reporter.printSummary(all.names());
        std::printf("database: %d entries in 3 columns, an export of %zu bytes; %d rounds\n",
                    db.folder(1).entryCount(), bytes.size(), *asked);
        std::printf("export_csv: csvExportText in the tree's order, writeExportFile (new file, "
                    "write, fsync, rename over the last); bare_write_fsync_rename: open, write, "
                    "fsync and close the same bytes, rename over the last\n");
        reporter.printRatio("export-csv", kExport, kBareWrite, 1.5);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvo_bench_csvexport: %s\n", e.what());
        return 1;
    }
    return 0;
}
