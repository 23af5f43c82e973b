// Insert, remove and swap of a column on the largest database that still takes an insert, each
// beside a bare pass that copies the same cells once into a new block, and each at half the size.
// Every benchmark runs once per round, in rounds of alternating order (bench/rounds.h), so that a
// busy machine slows a subject and its baseline alike; the ratios are of the medians over the
// rounds. The bar: each of insert, remove and swap at most 3x the bare copy. A column change is a
// rare step behind a confirmation box, and on the largest file the plain cell-by-cell loops take
// well under a millisecond.

#include "db/columns.h"
#include "db/model.h"

#include "bench/rounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace korvo;

// One folder of three columns: after the insert 2 + 4 + 3 + 4 x 8,189 = 32,765 texts; one entry
// more and the insert would take the file past 32,767.
constexpr int kLargest = 8189;
constexpr int kHalf = kLargest / 2;

std::string cell(const char* prefix, int i) {
    return std::string(prefix) + std::to_string((i * 7919) % 100003);
}

Database database(int entries) {
    FolderIdGenerator ids(5);
    Database db = createNewDatabase(ids, "Bench");
    CellTable& t = db.folders[0].entries;
    for (int i = 0; i < entries; ++i) {
        t.appendEntry({cell("site-", i), cell("user", i), cell("pw#", i)});
    }
    return db;
}

// The same cells as a plain block of bytes, the baseline's source.
std::vector<char> bytesOf(const CellTable& t) {
    std::vector<char> out;
    out.reserve(static_cast<std::size_t>(t.entryCount()) * t.columnCount() * kTextWidth);
    for (int e = 1; e <= t.entryCount(); ++e) {
        for (int k = 1; k <= t.columnCount(); ++k) {
            const std::string_view c = t.cell(e, k);
            out.insert(out.end(), c.begin(), c.end());
        }
    }
    return out;
}

using Clock = std::chrono::steady_clock;

// Times only `change`, on a fresh copy of `start` each iteration.
void timeChange(benchmark::State& st, const Database& start,
                const std::function<ColumnChange(Database&, CellTable&)>& change) {
    for (auto _ : st) {
        Database db = start;
        CellTable clipboard;
        const auto t0 = Clock::now();
        const ColumnChange done = change(db, clipboard);
        const auto t1 = Clock::now();
        if (done != ColumnChange::done) {
            st.SkipWithError("the change was refused");
            return;
        }
        benchmark::DoNotOptimize(db);
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

// The bare pass: the cells copied once into a new block. Its source is a fresh copy too, made
// each iteration as the changes' database is, so that both start from the same caches.
void timeCopy(benchmark::State& st, const std::vector<char>& cells) {
    for (auto _ : st) {
        const std::vector<char> source = cells;
        const auto t0 = Clock::now();
        std::unique_ptr<char[]> block(new char[source.size()]);
        std::memcpy(block.get(), source.data(), source.size());
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<int> asked = bench::startBenchmarks(argc, argv);
    if (!asked) {
        return 1;
    }
    const int rounds = *asked;
    const Database full = database(kLargest);
    const Database half = database(kHalf);
    const std::vector<char> fullCells = bytesOf(full.folders[0].entries);
    const std::vector<char> halfCells = bytesOf(half.folders[0].entries);

    const auto insert = [](Database& db, CellTable& clip) {
        return insertColumn(db, clip, "New Column");
    };
    const auto remove = [](Database& db, CellTable& clip) { return removeColumn(db, clip, 1); };
    const auto swap = [](Database& db, CellTable& clip) { return swapColumns(db, clip, 1, 3); };

    bench::Rounds all(/*manualTime=*/true);
    all.add("copy", [&](benchmark::State& st) { timeCopy(st, fullCells); });
    all.add("insert", [&](benchmark::State& st) { timeChange(st, full, insert); });
    all.add("remove", [&](benchmark::State& st) { timeChange(st, full, remove); });
    all.add("swap", [&](benchmark::State& st) { timeChange(st, full, swap); });
    all.add("copy_half", [&](benchmark::State& st) { timeCopy(st, halfCells); });
    all.add("insert_half", [&](benchmark::State& st) { timeChange(st, half, insert); });
    all.add("remove_half", [&](benchmark::State& st) { timeChange(st, half, remove); });
    all.add("swap_half", [&](benchmark::State& st) { timeChange(st, half, swap); });
    bench::MedianReporter reporter;
    bench::runBenchmarks(all, rounds, 0.02, benchmark::kMicrosecond, reporter);
    std::printf("database: one folder of %d entries x 3 columns (half: %d); copy: a new block "
                "and one memcpy of the same cells\n",
                kLargest, kHalf);
    reporter.printSummary(all.names());
    constexpr double kColumnBar = 3;
    for (const char* change : {"insert", "remove", "swap"}) {
        reporter.printRatio(change, change, "copy", kColumnBar);
    }
    for (const char* change : {"insert", "remove", "swap"}) {
        reporter.printGrowth(change, change, std::string(change) + "_half", "copy", "copy_half");
    }
    return 0;
}
