/*
 * Checks the Build 3 encoder and decoder from both sides: databases must survive the round trip,
 * chosen bytes must sit at known offsets, and input past the limits must fail with a particular
 * error number. Most tests start from a small generated database, encode it, and then compare the
 * result or patch single bytes and counts before decoding again. The offsets are worked out by
 * hand from the layout, so a change to a field's width or order means recalculating them here. The
 * helpers turn thrown errors into numbers, with 0 for success, which lets tables of cases hold
 * good and bad input side by side.
 */
#include "db/build3.h"

#include "db/error.h"
#include "tests/db/test_support.h"
#include "tests/support/sample_databases.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvo {
namespace {

using test::nestedDatabase;
using test::uniformDatabase;

// Runs f and gives the number of the DbError it throws, or 0 when it returns normally. Another
// kind of exception is not caught, so it fails the test instead of passing for an expected
// refusal.
int errorNumberOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.number();
    }
    return 0;
}

int decodeError(std::string_view bytes) {
    return errorNumberOf([&] { decodeBuild3(bytes, TextStorage::scrambled); });
}

int encodeError(const Database& db) {
    return errorNumberOf([&] { encodeBuild3(db, TextStorage::scrambled); });
}

// Overwrites two bytes with the value, low byte first: 16000 is 0x3E80 and becomes 80 3E, -1
// becomes FF FF. The unsigned copy keeps the shift free of sign bits, and at() throws if the
// offset lies outside the string.
void putInt16(std::string& bytes, std::size_t at, std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    bytes.at(at) = static_cast<char>(u & 0xFF);
    bytes.at(at + 1) = static_cast<char>(u >> 8);
}

// Offset of the folder count: 4 header bytes, two texts of 30, two lock values of 2 and the column
// count byte make 69, then each column takes 31. Three columns give 162; the first folder record
// starts 2 bytes later.
std::size_t folderCountAt(int columns) {
    return 69 + 31 * static_cast<std::size_t>(columns);
}

TEST(Build3RoundTrip, GivesBackEveryField) {
    FolderIdGenerator ids(2);
    Database locks = uniformDatabase(2, 1);
    locks.lockStartup = 0;
    locks.lockMinimized = -32768;
    // The explicit length matters: a plain literal of zero codes would end at its first one. Code
    // 0 is the lowest that can be stored, so these texts encode to the smallest bytes the codec
    // writes.
    Database codeZero = uniformDatabase(1, 1, std::string(30, '\0'));
    codeZero.ownerPassword = std::string(30, '\0');
    const std::pair<const char*, Database> cases[] = {
        {"nested folders, blanks and Windows-1252 bytes", nestedDatabase()},
        {"new database", createNewDatabase(ids, "Owner")},
        {"one column", uniformDatabase(1, 4, "only")},
        {"255 columns", uniformDatabase(255, 2, "wide")},
        {"lock values other than -1", locks},
        {"code 0 everywhere", codeZero},
    };
    for (const auto& [why, db] : cases) {
        const std::string bytes = encodeBuild3(db, TextStorage::scrambled);
        const Database back = decodeBuild3(bytes, TextStorage::scrambled);
        EXPECT_EQ(back, db) << why;
        // Encoding the decoded database again also catches a difference that the comparison of
        // databases might not look at.
        EXPECT_EQ(encodeBuild3(back, TextStorage::scrambled), bytes) << why;
    }
}

TEST(Build3Layout, NewDatabaseHasTheKnownBytes) {
    FolderIdGenerator ids(9);
    const std::string bytes = encodeBuild3(createNewDatabase(ids, "Owner"), TextStorage::scrambled);
    // 216 is 69 + 3 * 31 for the three columns, 2 for the folder count and 52 for one folder
    // without entries. The assertion stops the test here on a wrong size, so the offsets below
    // stay inside the string.
    ASSERT_EQ(bytes.size(), 216u);
    // Offsets from the layout; encoded bytes are code + position + 1 + (text number mod 3).
    const std::pair<std::size_t, int> known[] = {
        {0, 3},
        {1, 1},
        {2, 0},
        {3, 0},
        {4, 'O' + 1 + 1 + 1},
        {8, 'r' + 5 + 1 + 1},
        {9, ' ' + 6 + 1 + 1},
        {34, ' ' + 1 + 1 + 2},
        {63, ' ' + 30 + 1 + 2},
        {64, 255},
        {65, 255},
        {66, 255},
        {67, 255},
        {68, 3},
        {69, 'N' + 1 + 1 + 0},
        {99, 33},
        {100, 'U' + 1 + 1 + 1},
        {130, 35},
        {131, 'P' + 1 + 1 + 2},
        {161, 32},
        {162, 1},
        {163, 0},
        {164, ' ' + 1 + 1 + 0},
        {184, 'N' + 1 + 1 + 2},
        {214, 0},
        {215, 0},
    };
    for (const auto& [at, value] : known) {
        // Without the unsigned cast, a byte of 255 would compare as -1 where char is signed.
        EXPECT_EQ(static_cast<unsigned char>(bytes[at]), value) << "byte " << at;
    }
}

// The 52 bytes are two identifiers of 10, a name of 30 and an entry count of 2. Two entries in
// three columns add 2 * 3 * 30 = 180, giving 232. The 255-column case shows that columns add
// nothing to a folder that has no entries.
TEST(Build3Layout, FolderRecordIs52BytesPlus30PerCell) {
    struct Case {
        int columns;
        int entries;
        std::size_t recordSize;
    };
    const Case cases[] = {{3, 0, 52}, {3, 2, 232}, {1, 5, 202}, {255, 0, 52}};
    for (const auto& c : cases) {
        Database db = uniformDatabase(c.columns, 1);
        // The size is taken before and after adding the folder, so the difference is that one
        // record and the rest of the file cancels out.
        const std::size_t before = encodeBuild3(db, TextStorage::scrambled).size();
        Folder f;
        f.entries = CellTable(c.columns, c.entries);
        for (int e = 1; e <= c.entries; ++e) {
            for (int k = 1; k <= c.columns; ++k) {
                f.entries.setCell(e, k, "e");
            }
        }
        db.folders.push_back(std::move(f));
        EXPECT_EQ(encodeBuild3(db, TextStorage::scrambled).size() - before, c.recordSize)
            << c.columns << " columns, " << c.entries << " entries";
    }
}

// Texts 7 to 18 are the twelve cells of uniformDatabase(1, 12): the same characters, so their
// bytes differ only by the counter term.
TEST(Build3Codec, CounterTermRisesByOneAndFallsBackAtMultiplesOfThree) {
    const std::string bytes =
        encodeBuild3(uniformDatabase(1, 12, "Same text, every cell"), TextStorage::scrambled);
    // With one column the folder count is at 100, the folder at 102 and its entry count at 152, so
    // the cells start at 154. They begin with text 7 because the owner, password, title and three
    // folder texts come first.
    const auto textAt = [&](int k) { return bytes.substr(154 + 30 * (k - 7), 30); };
    EXPECT_EQ(static_cast<unsigned char>(textAt(7)[0]), 'S' + 1 + 1 + 1);
    for (int k = 7; k < 18; ++k) {
        const std::string a = textAt(k);
        const std::string b = textAt(k + 1);
        // The counter term is k mod 3, so it runs 1, 2, 0: from text 7 to 8 the bytes rise by 1,
        // from text 8 to 9 they fall by 2.
        const int step = (k + 1) % 3 == 0 ? -2 : 1;
        for (std::size_t i = 0; i < 30; ++i) {
            ASSERT_EQ(static_cast<unsigned char>(b[i]) - static_cast<unsigned char>(a[i]), step)
                << "texts " << k << " and " << k + 1 << ", position " << i + 1;
        }
    }
}

// The highest code at position i of text k is 254 - i - (k mod 3).
TEST(Build3Codec, RefusesACharacterWhoseByteWouldPass255) {
    // Puts a code at a position (from 0) of one field.
    using Put = std::function<void(Database&, std::size_t, char)>;
    // Makes a Put from a function that picks a string field. The pointer is captured by value
    // because the returned closure outlives this call's parameter.
    const auto text = [](std::string& (*field)(Database&)) -> Put {
        return [field](Database& d, std::size_t at, char code) { field(d)[at] = code; };
    };
    struct Case {
        const char* field;
        Put put;
        int position;
        int highest;
    };
    const Case cases[] = {
        {"owner name, text 1", text([](Database& d) -> std::string& { return d.ownerName; }), 1,
         252},
        {"password, text 2", text([](Database& d) -> std::string& { return d.ownerPassword; }), 1,
         251},
        {"password, text 2", text([](Database& d) -> std::string& { return d.ownerPassword; }), 30,
         222},
        {"first title, text 3",
         text([](Database& d) -> std::string& { return d.columns[0].title; }), 1, 253},
        {"first title, text 3",
         text([](Database& d) -> std::string& { return d.columns[0].title; }), 30, 224},
        {"folder id, text 7",
         text([](Database& d) -> std::string& { return d.folders[0].folderID; }), 10, 243},
        {"last cell, text 11",
         [](Database& d, std::size_t at, char code) {
             // Cells are changed through setCell, so the text is copied out, altered and put back.
             // With three columns and one entry the cells are texts 9 to 11, which makes this one
             // text 11.
             std::string cell(d.folders[0].entries.cell(1, 3));
             cell[at] = code;
             d.folders[0].entries.setCell(1, 3, cell);
         },
         15, 237},
    };
    for (const auto& c : cases) {
        // Tries both sides of the boundary. For text 1 at position 1, code 252 gives 252 + 1 + 1 +
        // 1 = 255 and is stored; 253 would need 256 and is refused.
        for (const int code : {c.highest, c.highest + 1}) {
            Database db = uniformDatabase(3, 1);
            c.put(db, static_cast<std::size_t>(c.position - 1), static_cast<char>(code));
            EXPECT_EQ(encodeError(db), code == c.highest ? 0 : kErrUnstorableText)
                << c.field << ", position " << c.position << ", code " << code;
        }
    }
}

TEST(Build3Limits, HoldsAtMost32767Texts) {
    struct Case {
        int columns;
        int entries;
        int texts; // 2 + C + 3 + C E
    };
    // Three columns step from 32765 to 32768 texts and never meet the limit itself, so the
    // one-column cases are there to test exactly 32767 and one more.
    const Case cases[] = {
        {3, 10919, 32765}, {3, 10920, 32768}, {1, 32761, 32767}, {1, 32762, 32768}};
    for (const auto& c : cases) {
        ASSERT_EQ(2 + c.columns + 3 + c.columns * c.entries, c.texts);
        const Database db = uniformDatabase(c.columns, c.entries);
        if (c.texts <= 32767) {
            const std::string bytes = encodeBuild3(db, TextStorage::scrambled);
            EXPECT_EQ(bytes.size(), 71 + 31u * c.columns + 52 + 30u * c.columns * c.entries);
            EXPECT_EQ(decodeBuild3(bytes, TextStorage::scrambled), db) << c.texts << " texts";
        } else {
            EXPECT_EQ(encodeError(db), kErrTooManyTexts) << c.texts << " texts";
        }
    }
}

TEST(Build3Limits, ReaderRefusesAFileWithOneTextTooMany) {
    for (const int columns : {1, 3}) {
        // The largest entry count that still fits: 32761 for one column, 10919 for three. One more
        // entry gives 32768 texts in both cases.
        const int entries = (32767 - 5 - columns) / columns;
        std::string bytes = encodeBuild3(uniformDatabase(columns, entries), TextStorage::scrambled);
        ASSERT_EQ(decodeError(bytes), 0);
        putInt16(bytes, folderCountAt(columns) + 2 + 50, static_cast<std::int16_t>(entries + 1));
        // Supplies the cells of the added entry, so the file is long enough for its count. The
        // value 200 decodes to a valid code at all 30 positions, since at most 33 is subtracted,
        // which leaves the text limit as the only ground for refusal.
        bytes.append(30u * static_cast<std::size_t>(columns), static_cast<char>(200));
        EXPECT_EQ(decodeError(bytes), kErrTooManyTexts) << columns << " columns";
    }
}

// Folder texts count as much as cells: 2 + C + 3 F texts with no entries at all.
TEST(Build3Limits, ReaderCountsFolderTextsTowardTheLimit) {
    const auto manyFolders = [](int columns, int folders) {
        Database db = uniformDatabase(columns, 0);
        // The folders are copies of the first, identifier included, so this test also relies on
        // the codec accepting duplicate identifiers.
        db.folders.resize(static_cast<std::size_t>(folders), db.folders[0]);
        return db;
    };
    // 2 + 2 + 3 * 10921 = 32767 texts.
    const Database exactlyAtTheLimit = manyFolders(2, 10921);
    EXPECT_EQ(decodeBuild3(encodeBuild3(exactlyAtTheLimit, TextStorage::scrambled),
                           TextStorage::scrambled),
              exactlyAtTheLimit);

    std::string bytes = encodeBuild3(manyFolders(3, 10920), TextStorage::scrambled); // 32,765 texts
    // Announces one folder more, then appends its 50 bytes of text and an entry count of zero.
    // That makes 32768 texts in a file that is otherwise complete.
    putInt16(bytes, folderCountAt(3), 10921);
    bytes.append(50, static_cast<char>(200));
    bytes.append(2, '\0');
    EXPECT_EQ(decodeError(bytes), kErrTooManyTexts);
}

// The column count is one byte and the other two counts are signed 16-bit numbers, so 256 and
// 32768 do not fit. 32768 entries would also break the text limit, yet the count error is
// expected: the encoder has to report the width first.
TEST(Build3Limits, RefusesCountsOutsideTheirWidths) {
    const auto changed = [](const std::function<void(Database&)>& change) {
        Database db = uniformDatabase(3, 2);
        change(db);
        return db;
    };
    const std::pair<const char*, Database> cases[] = {
        {"no columns", changed([](Database& d) {
             // The entry table is emptied too, so that it agrees with having no columns and the
             // column count alone is at fault.
             d.columns.clear();
             d.folders[0].entries = CellTable();
         })},
        {"256 columns", uniformDatabase(256, 0)},
        {"no folders", changed([](Database& d) { d.folders.clear(); })},
        {"32768 folders", changed([](Database& d) { d.folders.resize(32768); })},
        {"32768 entries in a folder", uniformDatabase(1, 32768)},
        {"entries with a cell too few",
         changed([](Database& d) { d.folders[0].entries.removeColumn(3); })},
        {"entries with a cell too many",
         changed([](Database& d) { d.folders[0].entries.insertColumn(4); })},
    };
    for (const auto& [why, db] : cases) {
        EXPECT_EQ(encodeError(db), kErrCountOutOfRange) << why;
    }
}

// Two columns; folder 1 empty, folder 2 with one entry. Texts: owner 1, password 2, titles 3-4,
// folder 1 texts 5-7, folder 2 texts 8-10, cells 11-12.
class DamagedBuild3 : public ::testing::Test {
protected:
    // Offsets for two columns: the folder count is at 69 + 2 * 31 = 131, the folders start at 133
    // and 185, and each entry count follows 50 bytes of folder texts. The two cells fill 237 to
    // 296.
    static constexpr std::size_t kColumnCountAt = 68;
    static constexpr std::size_t kFolderCountAt = 131;
    static constexpr std::size_t kFirstEntryCountAt = 133 + 50;
    static constexpr std::size_t kSecondEntryCountAt = 185 + 50;
    static constexpr std::size_t kSize = 297;

    void SetUp() override {
        Database db = uniformDatabase(2, 0);
        Folder second;
        second.parentID = db.folders[0].folderID;
        second.folderID = fitText("SECONDFOLD", kIdWidth);
        second.entries.appendEntry({"a", "b"});
        db.folders.push_back(std::move(second));
        small_ = db;
        valid_ = encodeBuild3(db, TextStorage::scrambled);
        // A wrong size means the offsets above no longer match the layout; a fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_EQ(valid_.size(), kSize);
    }

    Database small_;
    std::string valid_;
};

TEST_F(DamagedBuild3, EveryCutIsReportedAsDamage) {
    // Starts with the empty input and stops one byte short of the whole file, so cuts inside
    // counts and between fields are covered as well.
    for (std::size_t n = 0; n < valid_.size(); ++n) {
        EXPECT_EQ(decodeError(std::string_view(valid_).substr(0, n)), kErrDamagedFile)
            << "cut after " << n << " bytes";
    }
}

TEST_F(DamagedBuild3, BadCountsAndBytesAreRefused) {
    const auto patched = [this](std::size_t at, std::int16_t value) {
        std::string b = valid_;
        putInt16(b, at, value);
        return b;
    };
    const auto withByte = [this](std::size_t at, int value) {
        std::string b = valid_;
        b.at(at) = static_cast<char>(value);
        return b;
    };
    struct Case {
        const char* why;
        std::string bytes;
        int error; // 0: reads
    };
    // Which error wins depends on the count. 16000 entries make 10 + 2 * 16000 = 32010 texts,
    // within the limit, so the short file is damage; 32767 entries pass the limit and are reported
    // as that. A folder count of 32767 in a short file is still damage. For the bytes, the first
    // owner character has 1 + 1 + 1 = 3 added, so 3 decodes to 0 and 2 to -1.
    const Case cases[] = {
        {"negative folder count", patched(kFolderCountAt, -1), kErrDamagedFile},
        {"folder count -32768", patched(kFolderCountAt, -32768), kErrDamagedFile},
        {"zero folder count", patched(kFolderCountAt, 0), kErrDamagedFile},
        {"huge folder count in a tiny file", patched(kFolderCountAt, 32767), kErrDamagedFile},
        {"zero column count", withByte(kColumnCountAt, 0), kErrDamagedFile},
        {"255 columns in a tiny file", withByte(kColumnCountAt, 255), kErrDamagedFile},
        {"negative entry count", patched(kFirstEntryCountAt, -1), kErrDamagedFile},
        {"entry count -32768", patched(kSecondEntryCountAt, -32768), kErrDamagedFile},
        {"huge entry count in a tiny file", patched(kSecondEntryCountAt, 16000), kErrDamagedFile},
        {"entry count past the text limit", patched(kSecondEntryCountAt, 32767), kErrTooManyTexts},
        {"first owner byte decodes to -1", withByte(4, 2), kErrDamagedFile},
        {"first owner byte decodes to 0", withByte(4, 3), 0},
        {"a folder identifier byte decodes to -1", withByte(143 + 9, 10 + 1 + 0 - 1),
         kErrDamagedFile},
        {"last cell byte decodes to -1", withByte(kSize - 1, 30 + 1 + 0 - 1), kErrDamagedFile},
        {"last cell byte decodes to 0", withByte(kSize - 1, 30 + 1 + 0), 0},
        {"header bytes are not read", withByte(1, 9), 0},
        {"bytes after the last field", valid_ + "anything at all", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeError(c.bytes), c.error) << c.why;
    }
    // Reading without an error is not enough: the trailing bytes must not find their way into the
    // decoded database either.
    EXPECT_EQ(decodeBuild3(valid_ + std::string(100, '\xFF'), TextStorage::scrambled), small_);
}

using DamagedBuild3DeathTest = DamagedBuild3;

// Neither count breaks a rule by its sign, so only a comparison with the bytes actually left can
// refuse it before storage is set aside. EXPECT_EXIT runs the statement in a child process, which
// keeps the memory restriction away from the other tests.
TEST_F(DamagedBuild3DeathTest, HugeCountsFailBeforeAllocating) {
    for (const auto& [at, count] : {std::pair{kFolderCountAt, std::int16_t{32767}},
                                    std::pair{kSecondEntryCountAt, std::int16_t{16000}}}) {
        std::string bytes = valid_;
        putInt16(bytes, at, count);
        EXPECT_EXIT(test::runWithLittleMemory([&] { decodeBuild3(bytes, TextStorage::scrambled); },
                                              kErrDamagedFile),
                    ::testing::ExitedWithCode(0), "")
            << "count " << count << " at byte " << at;
    }
}

} // namespace
} // namespace korvo
