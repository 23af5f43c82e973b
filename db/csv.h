#pragma once

// The reader of the comma-separated files that other keepers and browsers export.
//
// Our own, not Debian's libcsv: the format is small (RFC 4180 quoting, two line ends) and libcsv
// does none of what is hard here. It knows bytes only, so the guessing of the encoding and of the
// separator, the test for a file that is not text and the record numbers of the problems list
// would all be ours anyway, around a parser fed through callbacks; and it would be one more
// library for every build, the fuzz build and the sanitizer build to find. Reading the decoded
// characters straight into fields is about as long as the glue would be.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// A longer file is refused before a byte of it is read: an export of the largest database is far
// below it, and a reader that held more would be a way to run the program out of memory.
inline constexpr std::uintmax_t kMaxCsvBytes = std::uintmax_t{16} << 20;

// How many lines the separator is guessed from.
inline constexpr int kCsvGuessLines = 20;

enum class CsvEncoding {
    automatic, // by the byte order mark, else UTF-8 where the bytes are valid, else Windows-1252
    utf8,
    utf16le,
    utf16be,
    windows1252,
};

// A separator: ',', ';' or '\t'; automatic (0) guesses it from the first kCsvGuessLines lines.
inline constexpr char32_t kCsvGuessSeparator = 0;

struct CsvOptions {
    CsvEncoding encoding = CsvEncoding::automatic;
    char32_t separator = kCsvGuessSeparator;
    bool header = true; // the first record holds the columns' titles
};

// One record of the file: its number (the first record, a header included, is 1: the row a
// spreadsheet shows it in) and its fields, as many as the record has.
struct CsvRecord {
    int number = 0;
    std::vector<std::u32string> fields;
};

struct CsvTable {
    CsvEncoding encoding = CsvEncoding::utf8; // the one read with, never automatic
    bool byteOrderMark = false;               // the file began with one (it is not in any field)
    char32_t separator = U',';                // the one read with
    bool header = true;
    // One title per column: the header's fields, or "Column 1", "Column 2", ... without a header
    // and for the columns a record has beyond the header.
    std::vector<std::u32string> titles;
    // The records after the header. Lines holding nothing are no record.
    std::vector<CsvRecord> rows;

    int columnCount() const { return static_cast<int>(titles.size()); }
    // Field `column` (from 0) of row `row` (from 0); empty where the record is shorter.
    std::u32string_view field(std::size_t row, int column) const;
};

// Why a file is not read.
class CsvError : public std::runtime_error {
public:
    enum class Kind {
        tooLarge,   // over kMaxCsvBytes; the message names the limit
        notText,    // holds NUL bytes or other binary data
        cannotRead, // missing, not a regular file, or a failure of the system (errno in the text)
    };
    CsvError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The whole file, read once. Its size is looked at before anything is read, so a file longer
// than kMaxCsvBytes (a sparse one included) costs nothing. Throws CsvError.
std::string readCsvFile(const std::filesystem::path& p);

// The file's bytes as a table; the dialog calls it again with other options without reading the
// file again. Throws CsvError (notText) for bytes that are not text in the encoding used, and
// (tooLarge) for more than kMaxCsvBytes.
CsvTable parseCsv(std::string_view bytes, const CsvOptions& options);

// The encoding `automatic` chooses for these bytes, and whether they begin with its mark.
CsvEncoding detectCsvEncoding(std::string_view bytes, bool* byteOrderMark = nullptr);

// What the user is shown for an encoding and a separator.
std::string_view csvEncodingName(CsvEncoding encoding);
std::string_view csvSeparatorName(char32_t separator);

// "16,777,216": numbers in the messages.
std::string groupedNumber(std::uintmax_t n);

// Between the reader's characters and UTF-8, for titles and messages.
std::string u32ToUtf8(std::u32string_view text);

} // namespace korvo
