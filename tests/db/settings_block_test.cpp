/*
 * Checks the settings block that can follow the folders in an encoded database: the clipboard
 * clear time, the lock time and the columns' hide choices. The round-trip tests change a database,
 * pass it through encodeBuild3 and decodeBuild3 and compare the two, while blockOf cuts out the
 * block by encoding the same database with its settings at their defaults. A fixture appends
 * hand-made blocks to a plain encoding and checks whether the load reports absent, read or
 * damaged. The last tests follow hide choices through column edits, and settings through loads and
 * saves in a temporary folder.
 */
#include "db/build3.h"
#include "db/columns.h"
#include "db/crc32.h"
#include "db/session.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/seed_corpus.h"
#include "tests/db/test_support.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvo {
namespace {

using fuzz::settingsBlock;
using fuzz::settingsRecord;
using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(Crc32, MatchesTheKnownAnswers) {
    // The last case gives its length because a string_view made from the literal alone would end
    // at the first zero byte and repeat the empty case.
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string_view("\0\0\0\0", 4), 0x2144DF1Cu},
    };
    for (const auto& [bytes, crc] : cases) {
        EXPECT_EQ(crc32(bytes), crc) << '"' << bytes << '"';
    }
}

// The tests below count on its three columns in this order: Name, User, Password. Only the third
// is hidden without a choice being made.
Database newDatabase() {
    FolderIdGenerator ids(4);
    return createNewDatabase(ids, "Owner");
}

TEST(SettingsDefaults, NewDatabaseHidesOnlyItsPasswordColumnAndStays216Bytes) {
    const Database db = newDatabase();
    EXPECT_EQ(db.clearClipboardSeconds, 20);
    EXPECT_EQ(db.lockAfterMinutes, 0);
    ASSERT_EQ(db.columnCount(), 3);
    EXPECT_FALSE(db.columns[0].textsHidden());
    EXPECT_FALSE(db.columns[1].textsHidden());
    EXPECT_TRUE(db.columns[2].textsHidden());
    EXPECT_EQ(encodeBuild3(db, TextStorage::scrambled).size(), 216u);
}

TEST(SettingsDefaults, OnlyATitleOfPasswordInAnyCaseHides) {
    const std::pair<const char*, bool> cases[] = {
        {"Password", true},   {"password", true}, {"  PassWORD  ", true}, {"Passwords", false},
        {"Pass word", false}, {"", false},        {"Password\t", false}, // only blanks are trimmed
    };
    for (const auto& [title, hidden] : cases) {
        // The title is asked first by itself, then through a Column on which no choice was set, so
        // that the column's fallback to its title is tested too.
        EXPECT_EQ(hiddenByDefault(fitText(title)), hidden) << '"' << title << '"';
        EXPECT_EQ(Column(fitText(title), 10).textsHidden(), hidden) << '"' << title << '"';
    }
}

// The block a database gets after its folders, or empty.
std::string blockOf(const Database& db) {
    // The copy keeps the folders and titles but has no setting that differs from a default, so it
    // encodes without a block. Its length therefore marks where the block of db begins.
    Database plain = db;
    plain.clearClipboardSeconds = kDefaultClearClipboardSeconds;
    plain.lockAfterMinutes = kDefaultLockAfterMinutes;
    for (Column& c : plain.columns) {
        // Resetting is not the same as setting false: an empty choice lets the title decide, while
        // false on a Password column would itself need a record.
        c.hideTexts.reset();
    }
    const std::string all = encodeBuild3(db, TextStorage::scrambled);
    const std::string folders = encodeBuild3(plain, TextStorage::scrambled);
    EXPECT_EQ(all.compare(0, folders.size(), folders), 0) << "the settings changed the folders";
    return all.substr(folders.size());
}

TEST(SettingsBlock, EverySettingComesBackAndTheBlockIsWrittenOnlyWhenNeeded) {
    struct Case {
        const char* why;
        void (*change)(Database&);
        // A block costs 13 bytes around its records: magic 4, version 1, length 4 and checksum 4.
        // Each setting here adds a record of 5: tag 1, length 2 and value 2. All five settings
        // together give 13 + 25 = 38.
        std::size_t blockBytes; // 0: no block
    };
    const Case cases[] = {
        {"nothing changed", [](Database&) {}, 0},
        {"choices that agree with the defaults",
         [](Database& db) {
             // These are the values the database has anyway, here stated outright. The encoder has
             // to compare what a setting amounts to, not whether somebody set it, or this case
             // would grow by a block.
             db.columns[0].hideTexts = false;
             db.columns[2].hideTexts = true;
             db.clearClipboardSeconds = 20;
         },
         0},
        {"clear after 0 seconds", [](Database& db) { db.clearClipboardSeconds = 0; }, 13 + 5},
        {"clear after 999 seconds", [](Database& db) { db.clearClipboardSeconds = 999; }, 13 + 5},
        {"lock after 1 minute", [](Database& db) { db.lockAfterMinutes = 1; }, 13 + 5},
        {"lock after 999 minutes", [](Database& db) { db.lockAfterMinutes = 999; }, 13 + 5},
        {"the Password column shown", [](Database& db) { db.columns[2].hideTexts = false; },
         13 + 5},
        {"the User column hidden", [](Database& db) { db.columns[1].hideTexts = true; }, 13 + 5},
        {"everything at once",
         [](Database& db) {
             db.clearClipboardSeconds = 45;
             db.lockAfterMinutes = 10;
             db.columns[0].hideTexts = true;
             db.columns[1].hideTexts = true;
             db.columns[2].hideTexts = false;
         },
         13 + 5 * 5},
    };
    for (const auto& c : cases) {
        Database db = newDatabase();
        c.change(db);
        const std::string bytes = encodeBuild3(db, TextStorage::scrambled);
        EXPECT_EQ(bytes.size(), 216 + c.blockBytes) << c.why;
        EXPECT_EQ(blockOf(db).size(), c.blockBytes) << c.why;
        // No case expects damaged, so a decode that left the variable untouched would fail the
        // check below.
        SettingsBlock block = SettingsBlock::damaged;
        const Database back = decodeBuild3(bytes, TextStorage::scrambled, &block);
        EXPECT_EQ(block, c.blockBytes == 0 ? SettingsBlock::absent : SettingsBlock::read) << c.why;
        // The two cases without a block decode from the same bytes, so equality has to treat a
        // choice that agrees with the title like no choice at all.
        EXPECT_EQ(back, db) << c.why;
        // The settings are also compared one by one, which shows a lost setting even if the
        // comparison of whole databases should not look at it.
        EXPECT_EQ(back.clearClipboardSeconds, db.clearClipboardSeconds) << c.why;
        EXPECT_EQ(back.lockAfterMinutes, db.lockAfterMinutes) << c.why;
        for (int k = 0; k < db.columnCount(); ++k) {
            EXPECT_EQ(back.columns[k].textsHidden(), db.columns[k].textsHidden())
                << c.why << ", column " << k + 1;
        }
        // Encoding what was read must give the same bytes, so loading and saving neither adds a
        // block nor drops one.
        EXPECT_EQ(encodeBuild3(back, TextStorage::scrambled), bytes) << c.why;
        EXPECT_EQ(fuzz::checkLoadInput(bytes), "") << c.why;
    }
}

TEST(SettingsBlock, HasTheDocumentedBytes) {
    Database db = newDatabase();
    // 0x0105 is 261 seconds, within the range, and its two bytes differ, so a value written high
    // byte first would be noticed.
    db.clearClipboardSeconds = 0x0105;
    db.columns[1].hideTexts = true;
    const std::string block = blockOf(db);
    // In order: magic, version 1, then the length 10 for two records of 5 bytes, low byte first.
    // The first record is tag 1 with 261 as 05 01, the second tag 3 with column 2 and choice 1.
    // The pieces with zero bytes are given their lengths, or they would be cut at the first zero.
    const std::string before = std::string("KVEX") + '\x01' + std::string("\x0A\x00\x00\x00", 4) +
                               std::string("\x01\x02\x00\x05\x01", 5) +
                               std::string("\x03\x02\x00\x02\x01", 5);
    ASSERT_EQ(block.size(), before.size() + 4);
    EXPECT_EQ(block.substr(0, before.size()), before);
    // The checksum covers everything before it, magic, version and length included, and is stored
    // low byte first.
    const std::uint32_t crc = crc32(before);
    EXPECT_EQ(block.substr(before.size()),
              std::string({static_cast<char>(crc & 0xFF), static_cast<char>((crc >> 8) & 0xFF),
                           static_cast<char>((crc >> 16) & 0xFF), static_cast<char>(crc >> 24)}));
}

// A record holds its column number in one byte, counted from 1, so index 254 is written as 255,
// the largest number that fits. An encoder that wrote indexes, or a loop over columns with too
// narrow a counter, would go wrong here first.
TEST(SettingsBlock, TheLastOf255ColumnsKeepsItsChoice) {
    Database db = test::uniformDatabase(255, 1, "wide");
    db.columns[254].hideTexts = true;
    db.columns[0].rename("Password");
    // A Password column that is shown differs from its default, so this choice needs a record as
    // much as the hidden last column does.
    db.columns[0].hideTexts = false;
    const Database back =
        decodeBuild3(encodeBuild3(db, TextStorage::scrambled), TextStorage::scrambled);
    EXPECT_EQ(back, db);
    EXPECT_TRUE(back.columns[254].textsHidden());
    EXPECT_FALSE(back.columns[0].textsHidden());
    EXPECT_FALSE(back.columns[1].textsHidden());
}

TEST(SettingsBlock, SettingsOutsideTheirRangeAreNotWritten) {
    // The plus turns each lambda into a plain function pointer. Two lambdas have two different
    // types, and the braced list needs a single one.
    for (const auto& set : {+[](Database& db) { db.clearClipboardSeconds = 1000; },
                            +[](Database& db) { db.lockAfterMinutes = 65535; }}) {
        Database db = newDatabase();
        set(db);
        // The encoder refuses such a value instead of clamping it. The limit is 999 for both
        // settings, and a block holding 1000 would be reported as damaged on the next load.
        EXPECT_THROW(encodeBuild3(db, TextStorage::scrambled), DbError);
    }
}

// What follows the folders of a file, and what a load makes of it.
class SettingsAfterFolders : public ::testing::Test {
protected:
    // The sample database has no settings of its own, so plain_ ends with the last folder and
    // whatever a case appends stands exactly where a block would.
    void SetUp() override {
        folders_ = test::nestedDatabase();
        plain_ = encodeBuild3(folders_, TextStorage::scrambled);
    }
    Database folders_;
    std::string plain_;
};

TEST_F(SettingsAfterFolders, DamagedBlocksLeaveTheDefaultsAndSaySo) {
    // Values are low byte first, so {5, 0} is 5 seconds. In the column record the first byte is
    // the column number and the second the choice, so {1, 1} hides column 1.
    const std::string clear5 = settingsRecord(kTagClearClipboardSeconds, {5, 0});
    const std::string hide1 = settingsRecord(kTagColumnHidden, {1, 1});
    const std::string sound = settingsBlock(clear5 + hide1);
    // Changes one bit of the byte at the given offset. In the sound block, offset 4 is the
    // version, 9 to 18 are the two records and the last four bytes are the checksum.
    const auto flipped = [&](std::size_t at) {
        std::string b = sound;
        b.at(at) = static_cast<char>(b.at(at) ^ 0x10);
        return b;
    };
    // Overwrites only the length field, bytes 5 to 8, and leaves the checksum as it was. The true
    // length is 10, so 9 makes the checksum be looked for one byte early.
    const auto withLength = [&](std::uint32_t length) {
        std::string b = sound;
        for (int i = 0; i < 4; ++i) {
            b.at(5 + i) = static_cast<char>((length >> (8 * i)) & 0xFF);
        }
        return b;
    };
    // The count is also the highest valid column number, so a record for this number plus one
    // names a column that does not exist.
    const std::size_t columns = static_cast<std::size_t>(folders_.columnCount());
    struct Case {
        const char* why;
        std::string after; // the bytes after the last folder
        SettingsBlock block;
        std::uint16_t clearSeconds; // what the load gives
        bool firstHidden;
    };
    // Without the whole magic the bytes are no block, and the load says absent. From the magic on,
    // a fault makes the block damaged, and then none of it counts: in the case of 1000 minutes a
    // good record hiding column 1 comes first, yet the column stays shown. Unknown tags are
    // skipped by their length, so the 5 seconds after tags 77 and 0 are still read.
    const Case cases[] = {
        {"no block", "", SettingsBlock::absent, 20, false},
        {"bytes without the magic", "trailing bytes", SettingsBlock::absent, 20, false},
        {"only part of the magic", "KVE", SettingsBlock::absent, 20, false},
        {"the magic in another case", "kvex" + sound.substr(4), SettingsBlock::absent, 20, false},
        {"a sound block", sound, SettingsBlock::read, 5, true},
        {"bytes after a sound block", sound + "more", SettingsBlock::read, 5, true},
        {"no records", settingsBlock(""), SettingsBlock::read, 20, false},
        {"an unknown tag first",
         settingsBlock(settingsRecord(77, {9, 9, 9}) + settingsRecord(0, {}) + clear5),
         SettingsBlock::read, 5, false},
        {"a choice that agrees with the default", settingsBlock(settingsRecord(3, {1, 0})),
         SettingsBlock::read, 20, false},
        {"a wrong checksum", flipped(sound.size() - 1), SettingsBlock::damaged, 20, false},
        {"a changed record", flipped(13), SettingsBlock::damaged, 20, false},
        {"a changed version", flipped(4), SettingsBlock::damaged, 20, false},
        {"version 2", settingsBlock(clear5, 2), SettingsBlock::damaged, 20, false},
        {"a length past the file", withLength(1000), SettingsBlock::damaged, 20, false},
        {"a length past 4 GiB", withLength(0xFFFFFFFFu), SettingsBlock::damaged, 20, false},
        {"a length one short", withLength(9), SettingsBlock::damaged, 20, false},
        {"the checksum cut off", sound.substr(0, sound.size() - 1), SettingsBlock::damaged, 20,
         false},
        {"the header cut off", "KVEX\x01\x0A", SettingsBlock::damaged, 20, false},
        {"only the magic", "KVEX", SettingsBlock::damaged, 20, false},
        {"1000 seconds", settingsBlock(settingsRecord(1, {0xE8, 0x03}) + hide1),
         SettingsBlock::damaged, 20, false},
        {"999 seconds", settingsBlock(settingsRecord(1, {0xE7, 0x03})), SettingsBlock::read, 999,
         false},
        {"1000 minutes", settingsBlock(hide1 + settingsRecord(2, {0xE8, 0x03})),
         SettingsBlock::damaged, 20, false},
        {"a value of the wrong length", settingsBlock(settingsRecord(1, {5, 0, 0})),
         SettingsBlock::damaged, 20, false},
        {"column 0", settingsBlock(settingsRecord(3, {0, 1})), SettingsBlock::damaged, 20, false},
        {"a column past the last",
         settingsBlock(settingsRecord(3, {static_cast<std::uint8_t>(columns + 1), 1})),
         SettingsBlock::damaged, 20, false},
        {"a choice other than 0 or 1", settingsBlock(hide1 + settingsRecord(3, {2, 2})),
         SettingsBlock::damaged, 20, false},
        {"a record past the block's end",
         settingsBlock(clear5 + std::string("\x01\x02\x00\x05", 4)), SettingsBlock::damaged, 20,
         false},
        {"a record's header cut", settingsBlock(clear5 + std::string("\x01\x02", 2)),
         SettingsBlock::damaged, 20, false},
    };
    for (const auto& c : cases) {
        const std::string bytes = plain_ + c.after;
        SettingsBlock block = SettingsBlock::absent;
        const Database db = decodeBuild3(bytes, TextStorage::scrambled, &block);
        EXPECT_EQ(block, c.block) << c.why;
        // A bad block costs the user the settings only. The folders before it must load in full in
        // every case, and decoding must not throw.
        EXPECT_EQ(db.folders, folders_.folders) << c.why;
        EXPECT_EQ(db.clearClipboardSeconds, c.clearSeconds) << c.why;
        // No case has a valid lock time in a block that is read, so the default must stand
        // throughout.
        EXPECT_EQ(db.lockAfterMinutes, 0) << c.why;
        EXPECT_EQ(db.columns[0].textsHidden(), c.firstHidden) << c.why;
        // Read in pieces as a load reads a file, the same; and the written block reads back.
        EXPECT_EQ(fuzz::checkLoadInput(bytes), "") << c.why;
    }
}

// A hidden choice goes with its column, whatever moves it, and is kept in the snapshot that puts a
// structure back.
TEST(SettingsColumns, ChoicesFollowTheirColumns) {
    Database db = newDatabase(); // Name, User, Password (hidden by its title)
    db.columns[0].hideTexts = true;
    CellTable clipboard;
    const ColumnSnapshot before = takeColumnSnapshot(db, clipboard);
    // Lists the titles in column order with a star after each hidden one, so one comparison shows
    // both where a column went and whether its choice went along.
    const auto hidden = [&db] {
        std::string marks;
        for (const Column& c : db.columns) {
            marks += std::string(trimBlanks(c.title)) + (c.textsHidden() ? "* " : " ");
        }
        return marks;
    };
    // Columns are numbered from 1 here, while db.columns is indexed from 0. The steps build on
    // each other, so a failed change ends the test.
    ASSERT_EQ(swapColumns(db, clipboard, 1, 3), ColumnChange::done);
    EXPECT_EQ(hidden(), "Password* User Name* ");
    // The new column goes to the end and is hidden by its title alone, since no choice was given
    // for it.
    ASSERT_EQ(insertColumn(db, clipboard, "password"), ColumnChange::done);
    EXPECT_EQ(hidden(), "Password* User Name* password* ");
    ASSERT_EQ(removeColumn(db, clipboard, 1), ColumnChange::done);
    EXPECT_EQ(hidden(), "User Name* password* ");
    // Renaming keeps what the column did before, even where the new title would decide otherwise:
    // Notes stays hidden, and the former User column stays shown under the title PASSWORD.
    db.columns[2].rename("Notes");
    db.columns[0].rename("PASSWORD");
    EXPECT_EQ(hidden(), "PASSWORD Name* Notes* ");
    const Database back =
        decodeBuild3(encodeBuild3(db, TextStorage::scrambled), TextStorage::scrambled);
    EXPECT_EQ(back, db);
    // The snapshot dates from before the swap, so it brings back the removed column, the old order
    // and titles, and the choice that hides Name.
    restoreColumnSnapshot(db, clipboard, before);
    EXPECT_EQ(hidden(), "Name* User Password* ");
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted to make the comparison
    // steady.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsSession, ALoadTellsOfADamagedBlockAndTheNextSaveReplacesIt) {
    TempDir dir;
    Database withSettings = test::nestedDatabase();
    withSettings.lockAfterMinutes = 15;
    const std::string sound = encodeBuild3(withSettings, TextStorage::scrambled);
    std::string damaged = sound;
    // The last byte belongs to the checksum, so the records themselves are intact and still say 15
    // minutes. The load must refuse them all the same and give the default 0.
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    writeFile(dir / kDataFile, damaged);
    Session s;
    s.dir = dir.path();
    loadDatabase(s);
    EXPECT_TRUE(s.settingsDamaged);
    EXPECT_EQ(s.db.lockAfterMinutes, 0);
    EXPECT_EQ(s.db.folders, withSettings.folders);
    // Unchanged, and written all the same: korvo.dat must not keep a block that says otherwise.
    saveDatabase(s);
    EXPECT_EQ(readFile(dir / kDataFile),
              encodeBuild3(test::nestedDatabase(), TextStorage::scrambled));
    // A save keeps the former file as the backup, byte for byte, so the damaged block is not lost
    // when korvo.dat is replaced.
    EXPECT_EQ(readFile(dir / kBackupFile), damaged);

    writeFile(dir / kDataFile, sound);
    // The backup of the first half has to go, or the listing below could not show that an
    // unchanged save writes neither a data file nor a backup.
    std::filesystem::remove(dir / kBackupFile);
    Session again;
    again.dir = dir.path();
    loadDatabase(again);
    EXPECT_FALSE(again.settingsDamaged);
    EXPECT_EQ(again.db, withSettings);
    saveDatabase(again);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{kDataFile})
        << "an unchanged save wrote";
    // A changed setting alone is a change to save.
    again.db.lockAfterMinutes = 16;
    saveDatabase(again);
    // The backup holds the file as it was before this save, still with 15 minutes, while the data
    // file has 16.
    EXPECT_EQ(readFile(dir / kBackupFile), sound);
    EXPECT_EQ(decodeBuild3(readFile(dir / kDataFile), TextStorage::scrambled).lockAfterMinutes, 16);
    // Back to the default, the file loses its block.
    again.db.lockAfterMinutes = 0;
    saveDatabase(again);
    EXPECT_EQ(readFile(dir / kDataFile),
              encodeBuild3(test::nestedDatabase(), TextStorage::scrambled));
}

} // namespace
} // namespace korvo
