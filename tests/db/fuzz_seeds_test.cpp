/*
 * Runs the seed files of the four fuzz targets, load, import, envelope and csv, through the same
 * check functions that the targets use, and then through the reader behind each. The fixture
 * writes the corpus to a temporary directory before each test. A seed's file name says whether the
 * reader must accept or refuse it, so renaming a seed changes what is asked of it.
 */
#include "db/build2.h"
#include "db/build3.h"
#include "db/csv.h"
#include "db/envelope.h"
#include "db/error.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_csv_checks.h"
#include "fuzz/seed_corpus.h"
#include "tests/db/test_support.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

namespace fs = std::filesystem;

// The seed corpus, written to disk as the fuzz script writes it, run once through the bodies of
// the fuzz targets.
class FuzzSeeds : public ::testing::Test {
protected:
    void SetUp() override { fuzz::writeSeedCorpus(dir_.path()); }

    // `check` returns an empty string when content and a message otherwise, and it must be content
    // with refused files too. `read` has to throw DbError for a file whose name does not begin
    // with "valid-".
    template <typename Check, typename Read>
    void runEvery(const char* target, Check check, Read read) {
        int files = 0;
        int valid = 0;
        for (const auto& item : fs::directory_iterator(dir_ / target)) {
            const std::string name = item.path().filename().string();
            const std::string bytes = test::readFile(item.path());
            ++files;
            EXPECT_EQ(check(bytes), "") << target << "/" << name;
            if (name.starts_with("valid-")) {
                ++valid;
                EXPECT_NO_THROW(read(bytes)) << target << "/" << name;
            } else {
                EXPECT_THROW(read(bytes), DbError) << target << "/" << name;
            }
        }
        // Without these minimums an empty directory would pass, as the loop would have nothing to
        // fail on.
        EXPECT_GE(valid, 3) << target;
        EXPECT_GE(files - valid, 3) << target;
    }

    test::TempDir dir_;
};

TEST_F(FuzzSeeds, LoadTargetHandlesEverySeed) {
    runEvery("load", fuzz::checkLoadInput,
             [](const std::string& b) { decodeBuild3(b, TextStorage::scrambled); });
}

// The load target starts from blocks of each kind, so that its inputs reach every way of reading
// one.
TEST_F(FuzzSeeds, LoadSeedsHoldSoundAndDamagedSettings) {
    int sound = 0;
    int damaged = 0;
    for (const auto& item : fs::directory_iterator(dir_ / "load")) {
        const std::string name = item.path().filename().string();
        // Set anew for each file, so that an answer left from the one before cannot pass for this
        // one's.
        SettingsBlock block = SettingsBlock::absent;
        if (name.starts_with("valid-settings")) {
            ++sound;
            decodeBuild3(test::readFile(item.path()), TextStorage::scrambled, &block);
            EXPECT_EQ(block, SettingsBlock::read) << name;
        } else if (name.starts_with("valid-damaged-settings")) {
            ++damaged;
            // Damaged settings do not make the load fail; they are reported through `block` alone.
            // That is why these names also begin with "valid-".
            decodeBuild3(test::readFile(item.path()), TextStorage::scrambled, &block);
            EXPECT_EQ(block, SettingsBlock::damaged) << name;
        }
    }
    EXPECT_GE(sound, 3);
    EXPECT_GE(damaged, 5);
}

TEST_F(FuzzSeeds, ImportTargetHandlesEverySeed) {
    runEvery("import", fuzz::checkImportInput, [](const std::string& b) {
        // A new generator for each file keeps the result independent of the order in which the
        // directory is listed, which is unspecified.
        FolderIdGenerator ids(1);
        decodeBuild2(b, ids);
    });
}

TEST_F(FuzzSeeds, EnvelopeTargetHandlesEverySeed) {
    // Never read again; it works by being in scope, so it has to be a named object that lasts
    // until runEvery returns.
    const SmallestKdf smallest;
    runEvery("envelope", fuzz::checkEnvelopeInput, [](const std::string& b) {
        const EnvelopeHeader h = readEnvelopeHeader(b);
        const auto plain = openEnvelope(b, deriveFileKey(fuzz::kEnvelopePassword, h).key);
        // openEnvelope reports failure by an empty result, which is turned into the DbError that
        // runEvery expects of a refused file.
        if (!plain) {
            throw DbError(kErrDamagedFile, "not sealed with the seeds' password");
        }
        // The sealed content is stored plain, unlike in the load seeds, and must itself be a
        // readable database.
        decodeBuild3(plain->view(), TextStorage::plain);
    });
}

// The CSV seeds are read, but for the "refused-" ones, which the reader must refuse.
TEST_F(FuzzSeeds, CsvTargetHandlesEverySeed) {
    // Does not use runEvery because the names work the other way round, marking the refused files,
    // and because this reader throws CsvError.
    int read = 0;
    int refused = 0;
    for (const auto& item : fs::directory_iterator(dir_ / "csv")) {
        const std::string name = item.path().filename().string();
        const std::string bytes = test::readFile(item.path());
        EXPECT_EQ(fuzz::checkCsvInput(bytes), "") << name;
        if (name.starts_with("refused-")) {
            ++refused;
            EXPECT_THROW(parseCsv(bytes, CsvOptions{}), CsvError) << name;
        } else {
            ++read;
            EXPECT_FALSE(parseCsv(bytes, CsvOptions{}).rows.empty()) << name;
        }
    }
    EXPECT_GE(read, 5);
    EXPECT_GE(refused, 2);
}

} // namespace
} // namespace korvo
