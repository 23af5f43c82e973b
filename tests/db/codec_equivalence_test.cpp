#include "db/build3.h"

#include "db/error.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <random>

namespace korvo {
namespace {

// The codec written out position by position, the plainest way there is, as a reference for the
// reader and the writer, whose loops are arranged for speed.
struct ReferenceCodec {
    int counter = 0;

    std::string encode(std::string_view field) {
        ++counter;
        std::string out;
        for (std::size_t i = 1; i <= field.size(); ++i) {
            out.push_back(static_cast<char>(static_cast<unsigned char>(field[i - 1]) +
                                            static_cast<int>(i) + 1 + counter % 3));
        }
        return out;
    }
};

std::string referenceEncode(const Database& db) {
    ReferenceCodec codec;
    std::string out = {3, 1, 0, 0};
    const auto int16 = [&](std::int16_t v) {
        out.push_back(static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF));
        out.push_back(static_cast<char>(static_cast<std::uint16_t>(v) >> 8));
    };
    out += codec.encode(db.ownerName);
    out += codec.encode(db.ownerPassword);
    int16(db.lockStartup);
    int16(db.lockMinimized);
    out.push_back(static_cast<char>(db.columnCount()));
    for (const auto& c : db.columns) {
        out += codec.encode(c.title);
        out.push_back(static_cast<char>(c.width));
    }
    int16(static_cast<std::int16_t>(db.folderCount()));
    for (const auto& f : db.folders) {
        out += codec.encode(f.parentID);
        out += codec.encode(f.folderID);
        out += codec.encode(f.name);
        int16(static_cast<std::int16_t>(f.entryCount()));
        for (int e = 1; e <= f.entryCount(); ++e) {
            for (int k = 1; k <= f.entries.columnCount(); ++k) {
                out += codec.encode(f.entries.cell(e, k));
            }
        }
    }
    return out;
}

// Random storable texts: code c at position i of text k stays at most 254 - i - (k mod 3), here
// kept to the bound of the worst counter term so the database is valid wherever a text lands.
Database randomDatabase(std::mt19937& random, int maxEntries = 5) {
    const auto text = [&](std::size_t width) {
        std::string t(width, ' ');
        for (std::size_t i = 0; i < width; ++i) {
            t[i] = static_cast<char>(
                std::uniform_int_distribution<int>(0, 252 - static_cast<int>(i) - 1)(random));
        }
        return t;
    };
    const auto count = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    Database db;
    db.ownerName = text(30);
    db.ownerPassword = text(30);
    db.lockStartup = static_cast<std::int16_t>(count(-32768, 32767));
    db.lockMinimized = static_cast<std::int16_t>(count(-32768, 32767));
    db.columns.resize(static_cast<std::size_t>(count(1, 6)));
    for (auto& c : db.columns) {
        c.title = text(30);
        c.width = static_cast<std::uint8_t>(count(0, 255));
    }
    db.folders.resize(static_cast<std::size_t>(count(1, 8)));
    for (auto& f : db.folders) {
        f.parentID = text(10);
        f.folderID = text(10);
        f.name = text(30);
        f.entries = CellTable(db.columnCount(), count(0, maxEntries));
        for (int e = 1; e <= f.entryCount(); ++e) {
            for (int k = 1; k <= db.columnCount(); ++k) {
                f.entries.setCell(e, k, text(30));
            }
        }
    }
    return db;
}

TEST(Build3Codec, MatchesThePlainCodecOnRandomDatabases) {
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        const Database db = randomDatabase(random);
        const std::string expected = referenceEncode(db);
        ASSERT_EQ(encodeBuild3(db, TextStorage::scrambled), expected) << "round " << round;
        ASSERT_EQ(decodeBuild3(expected, TextStorage::scrambled), db) << "round " << round;
    }
}

// Folders of hundreds of cells, which the codec takes in runs of many cells at a time: every
// start of the counter term, runs cut short at every length, and cells that begin past a run.
TEST(Build3Codec, MatchesThePlainCodecOnLongFolders) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const Database db = randomDatabase(random, 120);
        const std::string expected = referenceEncode(db);
        ASSERT_EQ(encodeBuild3(db, TextStorage::scrambled), expected) << "round " << round;
        ASSERT_EQ(decodeBuild3(expected, TextStorage::scrambled), db) << "round " << round;
    }
}

// One folder of 100 entries of three columns: cell j (from 0) is text 9 + j at byte 216 + 30 j.
TEST(Build3Codec, FindsTheOneBadCellAnywhereInALongFolder) {
    const Database db = test::uniformDatabase(3, 100, "x");
    const std::string valid = referenceEncode(db);
    ASSERT_EQ(valid.size(), 216u + 30 * 300);
    for (const int j : {0, 1, 47, 48, 49, 95, 96, 143, 144, 200, 298, 299}) {
        const int k = 9 + j;
        for (const int i : {1, 16, 30}) {
            const std::size_t at = 216 + 30 * static_cast<std::size_t>(j) + i - 1;
            const int lowest = i + 1 + k % 3;
            std::string bytes = valid;
            bytes[at] = static_cast<char>(lowest);
            EXPECT_NO_THROW(decodeBuild3(bytes, TextStorage::scrambled))
                << "text " << k << ", position " << i;
            bytes[at] = static_cast<char>(lowest - 1);
            EXPECT_THROW(decodeBuild3(bytes, TextStorage::scrambled), DbError)
                << "text " << k << ", position " << i;

            const int highest = 254 - i - k % 3;
            for (const int code : {highest, highest + 1}) {
                Database changed = db;
                std::string cell(30, 'x');
                cell[static_cast<std::size_t>(i - 1)] = static_cast<char>(code);
                changed.folders[0].entries.setCell(j / 3 + 1, j % 3 + 1, cell);
                if (code == highest) {
                    EXPECT_EQ(encodeBuild3(changed, TextStorage::scrambled),
                              referenceEncode(changed))
                        << "text " << k << ", position " << i;
                } else {
                    EXPECT_THROW(encodeBuild3(changed, TextStorage::scrambled), DbError)
                        << "text " << k << ", position " << i;
                }
            }
        }
    }
}

// Every byte of a file is tried one below the lowest value its place accepts; the reader must
// refuse exactly those, and read the lowest value itself as code 0.
TEST(Build3Codec, RefusesEveryByteBelowItsPlacesOffset) {
    const Database db = test::uniformDatabase(2, 2, "x");
    const std::string valid = referenceEncode(db);
    // Text spans in file order, found by walking the layout.
    std::vector<std::pair<std::size_t, std::size_t>> texts; // start, width
    std::size_t at = 4;
    texts.push_back({at, 30});
    texts.push_back({at += 30, 30});
    at += 30 + 5;
    for (int c = 0; c < 2; ++c, at += 31) {
        texts.push_back({at, 30});
    }
    at += 2;
    texts.push_back({at, 10});
    texts.push_back({at += 10, 10});
    texts.push_back({at += 10, 30});
    at += 30 + 2;
    for (int cell = 0; cell < 4; ++cell, at += 30) {
        texts.push_back({at, 30});
    }
    ASSERT_EQ(at, valid.size());
    for (std::size_t k = 1; k <= texts.size(); ++k) {
        const auto [start, width] = texts[k - 1];
        for (std::size_t i = 1; i <= width; ++i) {
            const int lowest = static_cast<int>(i) + 1 + static_cast<int>(k % 3);
            std::string bytes = valid;
            bytes[start + i - 1] = static_cast<char>(lowest);
            EXPECT_NO_THROW(decodeBuild3(bytes, TextStorage::scrambled))
                << "text " << k << ", position " << i;
            bytes[start + i - 1] = static_cast<char>(lowest - 1);
            EXPECT_THROW(decodeBuild3(bytes, TextStorage::scrambled), DbError)
                << "text " << k << ", position " << i;
        }
    }
}

} // namespace
} // namespace korvo
