/*
 * Builds a CSV text and a new database in memory, registers two benchmarks over them and prints
 * the ratio of their medians. CsvBenchInputs makes both inputs once, and each iteration works on a
 * fresh copy of the database while the CSV text is only read. The registered lambdas hold a
 * reference to the inputs, so these must outlive the run, and the ratio is printed after it, from
 * the reporter that took the timings.
 */
#pragma once

// The CSV import of 10,000 rows of 3 columns beside the bare reader plus the plain insert of the
// same cells: the mapping, the checks of every cell, the folder rules and the copy the import is
// built on must cost no more than half again of reading the file and storing its cells.

#include "bench/rounds.h"
#include "db/charset.h"
#include "db/csv.h"
#include "db/csvimport.h"
#include "db/model.h"

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <string>

namespace korvo::bench {

// The two names register the benchmarks and later pick their medians for the ratio, so both uses
// must share these constants.
inline constexpr const char* kImportCsv = "import_csv";
inline constexpr const char* kReadInsertCsv = "read_insert_csv";
inline constexpr int kCsvBenchRows = 10000;

// Rows as a browser exports them: a site, a user, a password; a few need quotes.
inline std::string csvBenchFile() {
    // The fixed seed gives the same rows on every run, so timings of separate runs compare.
    std::mt19937 random(99);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    std::string out = "name,username,password\r\n";
    for (int i = 0; i < kCsvBenchRows; ++i) {
        out += "site" + std::to_string(i) + ".example,user" + std::to_string(pick(1, 999)) + ",";
        std::string password(static_cast<std::size_t>(pick(8, 24)), ' ');
        for (auto& c : password) {
            // Codes 33 to 126 include the comma and the quote but no space or line break, so a
            // password can need quoting yet never spans lines.
            c = static_cast<char>(pick(33, 126));
        }
        if (password.find_first_of(",\"") != std::string::npos) {
            std::string quoted = "\"";
            for (const char c : password) {
                // A quote inside a quoted field is written twice: a"b,c becomes "a""b,c".
                quoted += c == '"' ? "\"\"" : std::string(1, c);
            }
            password = quoted + "\"";
        }
        out += password + "\r\n";
    }
    return out;
}

struct CsvBenchInputs {
    std::string file = csvBenchFile();
    Database empty = [] {
        FolderIdGenerator ids(1);
        return createNewDatabase(ids, "Owner");
    }();
};

inline void addCsvImportBenchmarks(Rounds& rounds, const CsvBenchInputs& in) {
    rounds.add(kImportCsv, [&in](benchmark::State& st) {
        FolderIdGenerator ids(2);
        for (auto _ : st) {
            st.PauseTiming();
            // The import changes the database, so each iteration starts from a copy, made while
            // the clock is stopped.
            Database db = in.empty;
            CellTable clipboard;
            st.ResumeTiming();
            const CsvTable t = parseCsv(in.file, CsvOptions{});
            const CsvMapping m = guessCsvMapping(t, db);
            const CsvImported done = applyCsvImport(db, clipboard, ids, t, m, {1, ""},
                                                    TextStorage::scrambled, CsvFit::cutAndReplace);
            // An import that dropped rows would do less work and look faster than it is.
            if (done.rows != kCsvBenchRows) {
                st.SkipWithError("the import left rows out");
                break;
            }
            benchmark::DoNotOptimize(db);
            // Moving the database into an inner scope frees it there, off the clock.
            st.PauseTiming();
            { const Database gone = std::move(db); }
            st.ResumeTiming();
        }
    });
    rounds.add(kReadInsertCsv, [&in](benchmark::State& st) {
        for (auto _ : st) {
            st.PauseTiming();
            Database db = in.empty;
            st.ResumeTiming();
            const CsvTable t = parseCsv(in.file, CsvOptions{});
            CellTable& entries = db.folder(1).entries;
            entries = CellTable(db.columnCount());
            for (const CsvRecord& r : t.rows) {
                const auto a = encodeCharset(r.fields.at(0));
                const auto b = encodeCharset(r.fields.at(1));
                const auto c = encodeCharset(r.fields.at(2));
                // Skipping such a row would leave the baseline less work than the import.
                if (!a || !b || !c) {
                    throw std::runtime_error("a cell outside the character set");
                }
                entries.appendEntry({*a, *b, *c});
            }
            benchmark::DoNotOptimize(db);
            st.PauseTiming();
            { const Database gone = std::move(db); }
            st.ResumeTiming();
        }
    });
}

inline void printCsvImportRatio(const MedianReporter& reporter) {
    std::printf("import_csv: parseCsv, guessCsvMapping and applyCsvImport of %d rows of 3 columns "
                "from memory; read_insert_csv: parseCsv of the same bytes and appendEntry of each "
                "row's cells\n",
                kCsvBenchRows);
    // At 1.5, an import of 30 ms just meets the bar beside a baseline of 20 ms.
    reporter.printRatio("import-csv", kImportCsv, kReadInsertCsv, 1.5);
}

} // namespace korvo::bench
