/*
 * Measures the memory cost of loading: a database is saved to a temporary folder and loaded back
 * between two readings of the allocation counter. One test compares the number of allocations with
 * that of a single-entry database, the other the bytes still held with the size of the file.
 */
#include "db/build3.h"
#include "db/files.h"
#include "tests/db/test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

using test::allocationsSoFar;

struct Loaded {
    Database db;
    std::size_t allocations;
    std::size_t liveBytes; // held by `db`, the read buffer already gone
    std::size_t fileBytes;
};

Loaded load(const Database& db) {
    test::TempDir dir;
    PosixFileLayer files;
    saveDatabase(db, files, dir.path());
    const std::size_t fileBytes = test::readFile(dir / kDataFile).size();
    // The file was measured before this reading, so that buffer is not counted; `loaded` must
    // still be alive at the second reading, or its bytes would be missing from the difference.
    const auto before = allocationsSoFar();
    Database loaded = loadDatabase(files, dir.path());
    const auto after = allocationsSoFar();
    return {std::move(loaded), after.count - before.count, after.liveBytes - before.liveBytes,
            fileBytes};
}

// Allocations may grow with the folders and the columns, never with the entries or the cells.
TEST(LoadMemory, AllocatesNothingPerEntryOrCell) {
    for (const int columns : {1, 3, 20}) {
        // The division rounds down: 32761 entries for 1 column, 10919 for 3 and 1637 for 20.
        const int most = (32767 - 5 - columns) / columns;
        const Loaded one = load(test::uniformDatabase(columns, 1));
        for (const int entries : {2, 50, most}) {
            const Database db = test::uniformDatabase(columns, entries);
            const Loaded many = load(db);
            EXPECT_EQ(many.db, db);
            EXPECT_EQ(many.allocations, one.allocations)
                << columns << " columns, " << entries << " entries";
        }
    }
}

TEST(LoadMemory, TheLargestDatabaseTakesLittleMoreThanItsFile) {
    const Loaded largest = load(test::uniformDatabase(3, 10919));
    ASSERT_EQ(largest.fileBytes, 982926u);
    EXPECT_LE(static_cast<double>(largest.liveBytes), 1.3 * static_cast<double>(largest.fileBytes))
        << largest.liveBytes << " live bytes";
}

} // namespace
} // namespace korvo
