/*
 * Builds the starting inputs for the load, import, envelope and CSV fuzz targets and writes them
 * to disk, one subdirectory for each target. Sound files come from encoding small sample
 * databases; damaged ones are copies of those, cut short or with single fields overwritten at
 * known offsets, so that an input gets deep into a reader before it goes wrong. Identifier seeds,
 * salt and nonces are fixed to keep the corpus repeatable. The settings helpers are also open to
 * other callers, and the seed names tell a caller what result to expect.
 */
#include "fuzz/seed_corpus.h"

#include "db/build3.h"
#include "db/crc32.h"
#include "db/envelope.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_csv_checks.h"
#include "tests/support/build2_writer.h"
#include "tests/support/sample_databases.h"

#include <fstream>
#include <stdexcept>

namespace korvo::fuzz {

namespace {

using test::putInt16;

// Offset of the two-byte folder count in a build-3 file. The byte at 68 holds the number of
// columns, and 31 bytes for each column follow it: with 3 columns the count is at 69 + 93 = 162.
std::size_t folderCountAt(int columns) {
    return 69 + 31 * static_cast<std::size_t>(columns);
}

Database forest() {
    // Forty folders: eight top-level ones, each with four children, entries in the children only.
    Database db = test::uniformDatabase(3, 0);
    // Only the three columns of the sample are wanted; they match the three cells given to each
    // entry below.
    db.folders.clear();
    FolderIdGenerator ids(7);
    for (int top = 0; top < 8; ++top) {
        Folder parent;
        parent.folderID = newFolderID(ids);
        parent.name = fitText("Top " + std::to_string(top));
        // Copied before the parent is moved into the list, because the children still need it
        // afterwards.
        const std::string parentID = parent.folderID;
        db.folders.push_back(std::move(parent));
        for (int child = 0; child < 4; ++child) {
            Folder f;
            f.parentID = parentID;
            f.folderID = newFolderID(ids);
            f.name = fitText("Child " + std::to_string(child));
            // The child's number is also its entry count, so child 0 stays empty. Each parent has
            // 0 + 1 + 2 + 3 = 6 entries below it, 48 in the whole forest.
            for (int e = 0; e < child; ++e) {
                f.entries.appendEntry(
                    {"site" + std::to_string(e), "user", "pw" + std::to_string(top * e)});
            }
            db.folders.push_back(std::move(f));
        }
    }
    return db;
}

// One folder with two entries, the base that the other build-2 seeds alter. A folder is given as
// parent identifier, own identifier, name and entries.
test::Build2File simpleBuild2() {
    test::Build2File file;
    file.ownerName = "alice";
    file.ownerPassword = "secret";
    file.lockStartup = -1;
    file.folders.push_back({"",
                            "OLDIDENTIFIER",
                            "Bank",
                            {{"Main bank", "alice01", "pa55"}, {"Card", "4111", "1234"}}});
    return file;
}

// A chain of three folders and one with a blank identifier. Middle names its parent with other
// blanks around the text than Top's own identifier has, so the two match only when surrounding
// blanks are ignored.
test::Build2File treeBuild2() {
    test::Build2File file = simpleBuild2();
    file.folders.clear();
    file.folders.push_back({"", "   aaaaaaaaaaXYZ", "Top", {}});
    file.folders.push_back({"  aaaaaaaaaaXYZ ", "bbbbbbbbbbbbbbbbbXYZ", "Middle", {}});
    file.folders.push_back({"bbbbbbbbbbbbbbbbbXYZ", "cc", "Leaf", {{"a", "b", "c"}}});
    file.folders.push_back({"", "", "Blank identifier", {}});
    return file;
}

} // namespace

// A record is the tag, the value's length in two bytes, low byte first, and the value. A value of
// {5, 0} thus becomes the tag followed by 2, 0, 5, 0.
std::string settingsRecord(std::uint8_t tag, std::initializer_list<std::uint8_t> value) {
    std::string record(1, static_cast<char>(tag));
    record.push_back(static_cast<char>(value.size() & 0xFF));
    record.push_back(static_cast<char>(value.size() >> 8));
    for (const std::uint8_t b : value) {
        record.push_back(static_cast<char>(b));
    }
    return record;
}

// The layout is magic, version, four-byte length of the records, records, checksum, with both
// numbers low byte first. The records are not examined, so a caller can wrap unsound ones in a
// block whose checksum is right.
std::string settingsBlock(std::string_view records, std::uint8_t version) {
    std::string block(kSettingsMagic);
    block.push_back(static_cast<char>(version));
    for (int shift = 0; shift < 32; shift += 8) {
        block.push_back(static_cast<char>((records.size() >> shift) & 0xFF));
    }
    block += records;
    // Taken before its own bytes are appended, so it covers the magic, version and length as well
    // as the records.
    const std::uint32_t crc = crc32(block);
    for (int shift = 0; shift < 32; shift += 8) {
        block.push_back(static_cast<char>((crc >> shift) & 0xFF));
    }
    return block;
}

std::vector<Seed> build3Seeds() {
    std::vector<Seed> seeds;
    FolderIdGenerator ids(1);
    seeds.push_back(
        {"valid-new", encodeBuild3(createNewDatabase(ids, "Owner"), TextStorage::scrambled)});
    const std::string nested = encodeBuild3(test::nestedDatabase(), TextStorage::scrambled);
    seeds.push_back({"valid-nested", nested});
    seeds.push_back({"valid-one-column",
                     encodeBuild3(test::uniformDatabase(1, 5, "x"), TextStorage::scrambled)});
    seeds.push_back(
        {"valid-wide", encodeBuild3(test::uniformDatabase(255, 1, "w"), TextStorage::scrambled)});
    seeds.push_back({"valid-forest", encodeBuild3(forest(), TextStorage::scrambled)});
    seeds.push_back({"valid-trailing-bytes", nested + "trailing bytes"});

    // The settings block after the last folder, sound and damaged in each way a reader tells.
    const std::string clear5 = settingsRecord(kTagClearClipboardSeconds, {5, 0});
    const std::string lock7 = settingsRecord(kTagLockAfterMinutes, {7, 0});
    const std::string hide1 = settingsRecord(kTagColumnHidden, {1, 1});
    const std::string records = clear5 + lock7 + hide1;
    seeds.push_back({"valid-settings", nested + settingsBlock(records)});
    // The unknown record stands first, so a reader has to step over it by its length to reach the
    // known one.
    seeds.push_back({"valid-settings-unknown-tag",
                     nested + settingsBlock(settingsRecord(200, {1, 2, 3}) + clear5)});
    seeds.push_back({"valid-settings-trailing-bytes", nested + settingsBlock(records) + "tail"});
    std::string badCrc = nested + settingsBlock(records);
    // Flips one bit in the last checksum byte and leaves the records themselves intact.
    badCrc.back() = static_cast<char>(badCrc.back() ^ 1);
    seeds.push_back({"valid-damaged-settings-checksum", badCrc});
    std::string badLength = nested + settingsBlock(records);
    // Offset 5 is the low byte of the length, after a four-byte magic and the version. The three
    // records take 15 bytes, but the block now claims 100.
    badLength[nested.size() + 5] = 100;
    seeds.push_back({"valid-damaged-settings-length", badLength});
    // The bytes E8 03, low byte first, are 1000 minutes. The checksum matches, so only a test of
    // the value itself can refuse it.
    seeds.push_back({"valid-damaged-settings-value",
                     nested + settingsBlock(settingsRecord(kTagLockAfterMinutes, {0xE8, 0x03}))});
    // Names column 0, while columns are numbered from 1.
    seeds.push_back({"valid-damaged-settings-column",
                     nested + settingsBlock(settingsRecord(kTagColumnHidden, {0, 1}))});
    seeds.push_back({"valid-damaged-settings-version", nested + settingsBlock(records, 2)});
    seeds.push_back({"valid-damaged-settings-cut", nested + std::string(kSettingsMagic) + "\x01"});

    const std::size_t countAt = folderCountAt(test::nestedDatabase().columnCount());
    seeds.push_back({"damaged-cut", nested.substr(0, nested.size() / 2)});
    std::string negative = nested;
    putInt16(negative, countAt, -1);
    seeds.push_back({"damaged-negative-folder-count", negative});
    std::string noColumns = nested;
    noColumns[68] = 0;
    seeds.push_back({"damaged-no-columns", noColumns});
    std::string belowZero = nested;
    belowZero[4] = 0;
    seeds.push_back({"damaged-below-zero", belowZero});
    std::string huge = nested;
    // The first folder begins after the two-byte folder count, and its entry count lies 50 bytes
    // into it. 32767 is the largest number that a signed two-byte field holds.
    putInt16(huge, countAt + 2 + 50, 32767);
    seeds.push_back({"damaged-huge-entry-count", huge});
    return seeds;
}

std::vector<Seed> build2Seeds() {
    std::vector<Seed> seeds;
    const std::string simple = test::writeBuild2(simpleBuild2());
    seeds.push_back({"valid-simple", simple});
    seeds.push_back({"valid-tree", test::writeBuild2(treeBuild2())});
    test::Build2File high = simpleBuild2();
    // Codes the old build kept but build 3 cannot store at these places.
    high.folders[0].entries[0][0] = std::string(19, 'a') + "\xF0";
    seeds.push_back({"valid-high-codes", test::writeBuild2(high)});

    // Losing only seven bytes lets the reader get almost to the end before the data runs out.
    seeds.push_back({"damaged-cut", simple.substr(0, simple.size() - 7)});
    std::string noFolders = simple;
    putInt16(noFolders, test::kBuild2FolderCountAt, 0);
    seeds.push_back({"damaged-no-folders", noFolders});
    std::string negative = simple;
    putInt16(negative, test::kBuild2FoldersAt + test::kBuild2EntryCountInFolder, -2);
    seeds.push_back({"damaged-negative-entry-count", negative});
    std::string belowZero = simple;
    belowZero[5] = 2; // the first key digit is 3
    seeds.push_back({"damaged-below-zero", belowZero});
    return seeds;
}

std::vector<Seed> envelopeSeeds() {
    // Fixed salt and nonces, so the corpus is the same at every run.
    FileKey key;
    key.params = leastKdfParams();
    for (std::size_t i = 0; i < key.salt.size(); ++i) {
        key.salt[i] = static_cast<unsigned char>(i * 7);
    }
    key.key = deriveKey(kEnvelopePassword, key.salt, key.params);
    // Shares salt and parameters with the first key, so only the password differs and the header
    // gives no sign of it.
    FileKey other{key.params, key.salt, deriveKey("another", key.salt, key.params)};
    Nonce nonce{};
    const auto seal = [&](const Database& db, const FileKey& k) {
        // The nonce is captured by reference and raised before each seal, so the databases sealed
        // here get 1, 2, 3 and 4 in its first byte.
        ++nonce[0];
        return sealEnvelope(encodeBuild3(db, TextStorage::plain), k, db.ownerName, nonce);
    };
    Database accents = test::uniformDatabase(2, 3, "\xFF\xFE\xFD\xFC\xE9");
    accents.lockAfterMinutes = 5;
    const std::string nested = seal(test::nestedDatabase(), key);
    // Opens with the right key but yields no bytes, so it is the decoding of the content that has
    // to cope.
    std::string empty = sealEnvelope("", key, "Owner", nonce);
    // The elements of a braced list are evaluated from left to right, which fixes the nonce each
    // seal call gets.
    return {
        {"valid-nested", nested},
        {"valid-accents", seal(accents, key)},
        {"valid-one-cell", seal(test::uniformDatabase(1, 1, "x"), key)},
        {"other-password", seal(test::nestedDatabase(), other)},
        {"empty-plaintext", empty},
        {"cut-short", nested.substr(0, nested.size() / 2)},
        {"header-only", nested.substr(0, kEnvelopeHeaderBytes)},
    };
}

void writeSeedCorpus(const std::filesystem::path& dir) {
    const auto write = [](const std::filesystem::path& sub, const std::vector<Seed>& seeds) {
        std::filesystem::create_directories(sub);
        for (const auto& seed : seeds) {
            // Truncating replaces a seed left by an earlier run; files under names no longer used
            // stay in the directory.
            std::ofstream out(sub / seed.name, std::ios::binary | std::ios::trunc);
            out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
            // An ofstream does not throw by default, so a file that could not be opened is noticed
            // here too.
            if (!out) {
                throw std::runtime_error("cannot write the seed " + seed.name);
            }
        }
    };
    write(dir / "load", build3Seeds());
    write(dir / "import", build2Seeds());
    write(dir / "envelope", envelopeSeeds());
    write(dir / "csv", csvSeeds());
}

} // namespace korvo::fuzz
