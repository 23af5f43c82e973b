/*
 * Feeds byte strings to parseCsv and real files to readCsvFile, and checks what comes back or how
 * it is refused. Most parsing cases sit in tables run through one loop, with the fields turned
 * into UTF-8 so that results compare with plain literals. Refusals are told apart by the kind a
 * CsvError carries, and in places by a piece of its message. readCsvFile returns only bytes, so
 * its tests are about size and kind of file, while encoding, quoting, separators and record
 * numbers are tested on strings in memory.
 */
#include "db/charset.h"
#include "db/csv.h"
#include "tests/db/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvo {
namespace {

using Fields = std::vector<std::string>; // UTF-8, for readable cases

// Keeps the order and the empty fields, so a comparison also catches a field too many or too few.
Fields utf8Fields(const std::vector<std::u32string>& fields) {
    Fields out;
    for (const auto& f : fields) {
        out.push_back(u32ToUtf8(f));
    }
    return out;
}

// One line of the table below: bytes and options go in, the rest is what parseCsv must report. The
// table fills it by position, so a member put in the middle shifts the values of each case after
// it.
struct ReadCase {
    const char* what;
    std::string bytes;
    CsvOptions options;
    CsvEncoding encoding;
    // Whether a byte order mark was found. The encoding alone does not tell: UTF-8 appears in the
    // table both with and without one.
    bool mark;
    char32_t separator;
    Fields titles;
    std::vector<Fields> rows;
};

// Builds the bytes of a marked UTF-16 file. U+20AC has the halves 20 and AC, so it is stored as AC
// 20 in little endian and 20 AC in big endian. Units are copied one by one, so a surrogate pair
// keeps its order: U+1F600 becomes D8 3D DE 00 in big endian.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : text) {
        // Shifting and masking split the unit by value, so the result does not depend on the byte
        // order of the machine running the test.
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

// Default options: encoding and separator are guessed, and the first record gives the titles.
const CsvOptions kGuess{};

// Where no separator occurs, as in a single column or an empty file, a comma is reported. Titles
// cover the longest record: a header "a" over the record "b,c" gives "a" and "Column 2". With the
// third option false, the titles are all made up and the first record stays among the rows.
TEST(CsvReader, ReadsEncodingsQuotingLineEndsAndSeparators) {
    // In the case of broken UTF-8, F5 cannot begin a sequence and the three 85 bytes after it
    // continue nothing, which makes four U+FFFD. ED A0 80 would encode a surrogate, which UTF-8
    // forbids, and makes three more. The mark keeps the encoding at UTF-8 there; without one,
    // bytes that are not UTF-8 are read as Windows-1252.
    const ReadCase cases[] = {
        {"UTF-8 without a mark",
         "a,b\nc,d\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a", "b"},
         {{"c", "d"}}},
        {"UTF-8 with a mark, which is in no field",
         "\xEF\xBB\xBFname,b\n\xC3\xA9,d\n",
         kGuess,
         CsvEncoding::utf8,
         true,
         U',',
         {"name", "b"},
         {{"\xC3\xA9", "d"}}},
        {"UTF-16 LE with a mark",
         utf16(u"x;y\r\n\u20AC;\u00FC\r\n", false),
         kGuess,
         CsvEncoding::utf16le,
         true,
         U';',
         {"x", "y"},
         {{"\xE2\x82\xAC", "\xC3\xBC"}}},
        {"UTF-16 BE with a mark, a character beyond the first plane",
         utf16(u"x,y\n\U0001F600,z\n", true),
         kGuess,
         CsvEncoding::utf16be,
         true,
         U',',
         {"x", "y"},
         {{"\xF0\x9F\x98\x80", "z"}}},
        {"a UTF-8 mark over bytes that are not UTF-8: each such byte is U+FFFD",
         "\xEF\xBB\xBF"
         "a\n\xF5\x85\x85\x85,\xED\xA0\x80\n",
         kGuess,
         CsvEncoding::utf8,
         true,
         U',',
         {"a", "Column 2"},
         {{"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
           "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"not UTF-8: Windows-1252",
         "a,b\ncaf\xE9,\x80\n",
         kGuess,
         CsvEncoding::windows1252,
         false,
         U',',
         {"a", "b"},
         {{"caf\xC3\xA9", "\xE2\x82\xAC"}}},
        {"Windows-1252 forced over valid UTF-8",
         "a\n\xC3\xA9\n",
         {CsvEncoding::windows1252},
         CsvEncoding::windows1252,
         false,
         U',',
         {"a"},
         {{"\xC3\x83\xC2\xA9"}}},
        {"doubled quotes, separators inside quotes",
         "a,b\n\"say \"\"hi\"\"\",\"x,y;z\"\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a", "b"},
         {{"say \"hi\"", "x,y;z"}}},
        {"line breaks inside quotes, LF and CRLF",
         "a,b\r\n\"one\ntwo\",\"three\r\nfour\"\r\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a", "b"},
         {{"one\ntwo", "three\r\nfour"}}},
        {"the last line without an end",
         "a,b\r\nc,d",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a", "b"},
         {{"c", "d"}}},
        {"a quoted last field without an end",
         "a,b\nc,\"d\"",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a", "b"},
         {{"c", "d"}}},
        {"a quote still open at the end",
         "a\n\"open",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a"},
         {{"open"}}},
        {"a quote inside an unquoted field is a character",
         "a,b\nx\"y,\"q\"r\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a", "b"},
         {{"x\"y", "qr"}}},
        {"blank lines are no record",
         "a\n\nb\r\n\r\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a"},
         {{"b"}}},
        {"an empty quoted field is a record",
         "a\n\"\"\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a"},
         {{""}}},
        {"tab guessed",
         "a\tb\tc\n1\t2,5\t3\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U'\t',
         {"a", "b", "c"},
         {{"1", "2,5", "3"}}},
        {"semicolon guessed over commas in sentences",
         "a;b\nx, y;z\nu;v, w, t\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U';',
         {"a", "b"},
         {{"x, y", "z"}, {"u", "v, w, t"}}},
        {"separators inside quotes do not count",
         "\"a;b;c\",d\n\"e;f;g\",h\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a;b;c", "d"},
         {{"e;f;g", "h"}}},
        {"a forced separator",
         "a;b,c\n1;2,3\n",
         {CsvEncoding::automatic, U';'},
         CsvEncoding::utf8,
         false,
         U';',
         {"a", "b,c"},
         {{"1", "2,3"}}},
        {"one column, no separator at all",
         "name\nx\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"name"},
         {{"x"}}},
        {"without a header",
         "a,b\nc,d\n",
         {CsvEncoding::automatic, kCsvGuessSeparator, false},
         CsvEncoding::utf8,
         false,
         U',',
         {"Column 1", "Column 2"},
         {{"a", "b"}, {"c", "d"}}},
        {"a record longer than the header",
         "a\nb,c\n",
         kGuess,
         CsvEncoding::utf8,
         false,
         U',',
         {"a", "Column 2"},
         {{"b", "c"}}},
        {"an empty file", "", kGuess, CsvEncoding::utf8, false, U',', {}, {}},
    };
    for (const ReadCase& c : cases) {
        // Names the case in a failure, as all of them share the same checks.
        SCOPED_TRACE(c.what);
        const CsvTable t = parseCsv(c.bytes, c.options);
        EXPECT_EQ(t.encoding, c.encoding);
        EXPECT_EQ(t.byteOrderMark, c.mark);
        EXPECT_EQ(t.separator, c.separator);
        EXPECT_EQ(utf8Fields(t.titles), c.titles);
        // Only the fields are compared here; the numbers of the records have their own test below.
        std::vector<Fields> rows;
        for (const auto& r : t.rows) {
            rows.push_back(utf8Fields(r.fields));
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// A row is told by the number a spreadsheet shows it under, however many lines its fields span.
TEST(CsvReader, NumbersRecordsAsASpreadsheetShowsThem) {
    // A lone CR ends a line too, so the same text must give the same numbers in all three forms.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CRLF");
        // The header is 1, the quoted field with a break inside is part of record 2, the blank
        // line takes 3 and "last" is 4. So a break inside quotes does not advance the number,
        // while a blank line does although it yields no row.
        const CsvTable t =
            parseCsv("a,b" + end + "\"x" + end + "y\",1" + end + end + "last,2" + end, kGuess);
        // Stops here if the count is wrong, since the next lines index the rows.
        ASSERT_EQ(t.rows.size(), 2u);
        EXPECT_EQ(t.rows[0].number, 2);
        EXPECT_EQ(t.rows[1].number, 4);
        // The break inside the quotes comes back as it was written, not turned into LF.
        EXPECT_EQ(t.field(0, 0), U"x" + utf8ToU32(end) + U"y");
        EXPECT_EQ(t.field(0, 1), U"1");
        EXPECT_EQ(t.field(1, 5), U""); // beyond the record: empty, not an error
    }
}

TEST(CsvReader, GuessesTheSeparatorFromTheFirstTwentyLinesOnly) {
    std::string bytes = "a;b\n";
    // One less than the limit, because the header line above counts as well.
    for (int i = 0; i < kCsvGuessLines - 1; ++i) {
        bytes += "x;y\n";
    }
    // Later lines full of commas do not outvote the first twenty.
    for (int i = 0; i < 40; ++i) {
        // Two commas and one semicolon a line. With a limit of twenty lines, the whole file holds
        // 80 commas and 60 semicolons, so a count over all of it would favour the comma.
        bytes += "p,q,r;s\n";
    }
    EXPECT_EQ(parseCsv(bytes, kGuess).separator, U';');
}

TEST(CsvReader, RefusesWhatIsNotText) {
    // Texts with a NUL are built with an explicit length; without it the string would end at the
    // first NUL and the case would test something else.
    const struct {
        const char* what;
        std::string bytes;
        CsvOptions options;
    } cases[] = {
        {"NUL bytes", std::string("a,b\nc\0d,e\n", 10), kGuess},
        {"UTF-16 without a mark reads as NULs", std::string("a\0,\0b\0\n\0", 8), kGuess},
        {"binary data",
         std::string("\x7F"
                     "ELF\x02\x01\x01\x03\x04\x05\x06\x07\x08\x0E\x0F\x10"
                     "abc\x11\x12\x13\x14\x15\x16",
                     26),
         kGuess},
        {"NUL bytes even with Windows-1252 forced",
         std::string("x\0y", 3),
         {CsvEncoding::windows1252}},
        // Counted within the fields: blank lines do not make binary data look like text.
        {"control characters, however many blank lines stand around them",
         [] {
             // Two control bytes in 125 bytes are few, but within the fields they are two of three
             // characters. A share taken over the whole file would let this pass as text.
             std::string b = "a\n";
             for (int i = 0; i < 60; ++i) {
                 b += "\r\n";
             }
             return b + "\x01\x02\n";
         }(),
         kGuess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parseCsv(c.bytes, c.options);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const CsvError& e) {
            EXPECT_EQ(e.kind(), CsvError::Kind::notText);
            EXPECT_NE(std::string(e.what()).find("not a text file"), std::string::npos);
        }
    }
    // A tab, a form feed and line ends are text.
    EXPECT_NO_THROW(parseCsv("a\tb\f\r\nc\td\n", kGuess));
}

// How many bytes this process has read through read() and its kin so far.
long long bytesReadSoFar() {
    // Linux lists one "name: number" pair per line here. The rchar count includes reads served
    // from the page cache, so a read shows even if no disk is touched.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    // Not a possible count: it tells the caller that the file could not be opened or has no such
    // line.
    return -1;
}

TEST(CsvFile, RefusesAFileOverTheLimitBeforeReadingIt) {
    test::TempDir dir;
    const auto p = dir / "huge.csv";
    {
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file reports 104,857,600 bytes at no cost.
        ASSERT_EQ(::ftruncate(fd, 100LL << 20), 0); // sparse: 100 MB of nothing on the disk
        ::close(fd);
    }
    const long long before = bytesReadSoFar();
    // Without this, -1 both before and after would make a difference of 0, and the last check
    // would pass with nothing measured.
    ASSERT_GE(before, 0);
    try {
        readCsvFile(p);
        ADD_FAILURE() << "read";
    } catch (const CsvError& e) {
        EXPECT_EQ(e.kind(), CsvError::Kind::tooLarge);
        EXPECT_NE(std::string(e.what()).find("16 MB"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("104,857,600"), std::string::npos) << e.what();
    }
    // Not compared with zero, since reading the counter is itself a read and adds to it.
    EXPECT_LT(bytesReadSoFar() - before, 64 * 1024) << "the file was read";
}

TEST(CsvFile, ReadsAFileAtTheLimitAndRefusesOneByteMore) {
    test::TempDir dir;
    const auto p = dir / "edge.csv";
    // Exactly the limit, which is still allowed; the byte added below is the first one refused.
    std::string bytes(kMaxCsvBytes, 'x');
    test::writeFile(p, bytes);
    EXPECT_EQ(readCsvFile(p).size(), kMaxCsvBytes);
    bytes.push_back('x');
    test::writeFile(p, bytes);
    EXPECT_THROW(readCsvFile(p), CsvError);
    try {
        // parseCsv holds to the limit by itself, so bytes that did not come through readCsvFile
        // are bounded too.
        parseCsv(bytes, kGuess);
        ADD_FAILURE() << "parsed";
    } catch (const CsvError& e) {
        EXPECT_EQ(e.kind(), CsvError::Kind::tooLarge);
    }
}

TEST(CsvFile, TellsWhyAFileCannotBeRead) {
    test::TempDir dir;
    test::writeFile(dir / "a.csv", "x,y\r\n1,2");
    // The bytes come back untouched: CRLF stays and no line end is added to the last line.
    EXPECT_EQ(readCsvFile(dir / "a.csv"), "x,y\r\n1,2");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A blocking
    // open would hang the test instead of failing it.
    for (const auto& p : {dir / "missing.csv", dir.path(), dir / "fifo"}) {
        SCOPED_TRACE(p.string());
        try {
            readCsvFile(p);
            ADD_FAILURE() << "read";
        } catch (const CsvError& e) {
            EXPECT_EQ(e.kind(), CsvError::Kind::cannotRead);
            // The message must name the path, whichever of the three reasons applies.
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace korvo
