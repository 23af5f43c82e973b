/*
 * Reads a CSV file into a table of UTF-32 fields, working out its encoding and separator where the
 * caller leaves them open. readCsvFile loads the bytes within the size limit and parseCsv does the
 * rest in a fixed order: find the encoding, drop the byte order mark, decode, refuse NULs, choose
 * the separator, split into records, refuse binary data, name the columns. Each step works on the
 * result of the one before, so they cannot be reordered freely. Files that cannot be used are
 * refused with a CsvError. The functions at the end turn encodings, separators, numbers and text
 * into printable strings.
 */
#include "db/csv.h"

#include "db/charset.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace korvo {

namespace {

// The decoded file holds every password of it; it is wiped before it is freed.
struct WipedText {
    std::u32string text;
    // sodium_memzero is used because a compiler may drop a plain memset on memory about to be
    // freed. The destructor sees only the text held at the end, so whoever replaces the text
    // earlier must wipe the old one first, as parseCsv does.
    ~WipedText() {
        if (!text.empty()) {
            sodium_memzero(text.data(), text.size() * sizeof(char32_t));
        }
    }
};

[[noreturn]] void refuseTooLarge(std::uintmax_t bytes) {
    throw CsvError(CsvError::Kind::tooLarge,
                   "The file is " + groupedNumber(bytes) +
                       " bytes long; a CSV import reads files of at most 16 MB (" +
                       groupedNumber(kMaxCsvBytes) + " bytes).");
}

[[noreturn]] void refuseNotText(const std::string& why) {
    throw CsvError(CsvError::Kind::notText, "The file is not a text file: " + why + ".");
}

[[noreturn]] void refuseRead(const std::filesystem::path& p, const std::string& why) {
    throw CsvError(CsvError::Kind::cannotRead, "Cannot read " + p.string() + ": " + why + ".");
}

// Owns one file descriptor and closes it on every way out, including the exceptions of
// readCsvFile. It may hold -1, so the result of open can be wrapped before it is tested. Copying
// is barred because two owners would close the same number twice, and the second close could hit a
// file opened in between.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Runs the full decoder and keeps only its verdict. Empty input counts as valid, so an empty file
// is taken for UTF-8.
bool isValidUtf8(std::string_view bytes) {
    bool valid = false;
    utf8ToU32(bytes, &valid);
    return valid;
}

// Unpaired surrogates and an odd last byte become U+FFFD.
std::u32string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u32string out;
    out.reserve(bytes.size() / 2 + 1);
    // Joins the two bytes at `at` into one unit. It does not check the end, so callers test that a
    // second byte exists.
    const auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        const char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            // The second unit is only looked at here. If it is no low surrogate it is not skipped,
            // and the next round reads it as a character of its own.
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // U+1F600.
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out.push_back(u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
    }
    if (i < bytes.size()) {
        out.push_back(0xFFFD);
    }
    return out;
}

// Encodings without a mark give an empty view. Every text begins with an empty view, so callers
// must test for it before they compare.
std::string_view markOf(CsvEncoding e) {
    switch (e) {
    case CsvEncoding::utf8:
        return "\xEF\xBB\xBF";
    case CsvEncoding::utf16le:
        return "\xFF\xFE";
    case CsvEncoding::utf16be:
        return "\xFE\xFF";
    default:
        return {};
    }
}

std::optional<CsvEncoding> markedEncoding(std::string_view bytes) {
    for (const CsvEncoding e : {CsvEncoding::utf8, CsvEncoding::utf16le, CsvEncoding::utf16be}) {
        if (bytes.starts_with(markOf(e))) {
            return e;
        }
    }
    return std::nullopt;
}

// Expects the byte order mark to be gone already; it would otherwise become U+FEFF at the front of
// the first field. Bytes that are not valid UTF-8 do not stop the decoding but turn into U+FFFD.
std::u32string decode(std::string_view bytes, CsvEncoding e) {
    switch (e) {
    case CsvEncoding::utf16le:
        return decodeUtf16(bytes, false);
    case CsvEncoding::utf16be:
        return decodeUtf16(bytes, true);
    case CsvEncoding::windows1252:
        return decodeCharset(bytes);
    default:
        return utf8ToU32(bytes);
    }
}

bool isLineEnd(char32_t c) {
    return c == U'\n' || c == U'\r';
}

// A binary file read as Windows-1252 still decodes, so what tells it apart is what text never
// holds: a NUL, or control characters in numbers no export writes. They are counted within the
// fields, so that the count does not hang on how the fields are quoted or how many blank lines
// stand between them.
void checkNoNul(std::u32string_view text) {
    // Tested on decoded text, not on bytes: in UTF-16 every plain Latin letter has a zero byte.
    if (text.find(char32_t{0}) != std::u32string_view::npos) {
        refuseNotText("it holds NUL bytes");
    }
}

void checkFieldsAreText(const std::vector<CsvRecord>& records) {
    std::size_t characters = 0;
    std::size_t controls = 0;
    for (const CsvRecord& r : records) {
        for (const std::u32string& f : r.fields) {
            characters += f.size();
            for (const char32_t c : f) {
                // Tabs, line ends and form feeds occur in ordinary text and do not count; DEL
                // does, although it lies above the other controls.
                controls += (c < 0x20 && c != U'\t' && !isLineEnd(c) && c != U'\f') || c == 0x7F;
            }
        }
    }
    // Refuses more than one control character in 32. With 100 characters, 3 pass (96) and 4 do not
    // (128); below 32 characters a single one is enough. A table without characters passes, as 0
    // is not more than 0.
    if (controls * 32 > characters) {
        refuseNotText("it holds binary data");
    }
}

constexpr std::array<char32_t, 3> kSeparators = {U',', U';', U'\t'};

// Per candidate, how often it stands outside quotes in each of the first lines; the one found
// the same number of times in the most lines, and at least once, wins. A header line of titles
// and the lines under it agree on the separator, while a comma in a sentence does not repeat.
char32_t guessSeparator(std::u32string_view text) {
    // `now` counts the line being read and `counts` keeps the finished lines, both by candidate in
    // the order of kSeparators.
    std::array<std::vector<int>, kSeparators.size()> counts;
    std::array<int, kSeparators.size()> now{};
    bool quoted = false;
    int lines = 0;
    const auto endLine = [&] {
        for (std::size_t s = 0; s < kSeparators.size(); ++s) {
            counts[s].push_back(now[s]);
            now[s] = 0;
        }
        ++lines;
    };
    for (std::size_t i = 0; i < text.size() && lines < kCsvGuessLines; ++i) {
        const char32_t c = text[i];
        if (c == U'"') {
            // A doubled quote flips this twice and so changes nothing, which is why escaped quotes
            // need no case of their own. Line ends and separators inside quotes are not counted.
            quoted = !quoted;
        } else if (!quoted && isLineEnd(c)) {
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
                ++i;
            }
            endLine();
        } else if (!quoted) {
            for (std::size_t s = 0; s < kSeparators.size(); ++s) {
                now[s] += c == kSeparators[s] ? 1 : 0;
            }
        }
    }
    // Closes the last line where the text ran out before the limit. It also gives an empty text
    // one line of zeros, without which front() below would read an empty vector.
    if (lines < kCsvGuessLines) {
        endLine();
    }
    char32_t best = U',';
    int bestLines = 0;
    int bestFirst = 0;
    for (std::size_t s = 0; s < kSeparators.size(); ++s) {
        const int first = counts[s].front();
        // The first line sets the number the others must match, so a candidate missing from it is
        // out. If all are missing, the comma stays.
        if (first == 0) {
            continue;
        }
        int agreeing = 0;
        for (const int n : counts[s]) {
            agreeing += n == first ? 1 : 0;
        }
        // On a tie in lines the candidate that is more frequent in the first line wins. For
        // "a,b;c;d" over "1,2;3;4" both comma and semicolon agree in two lines, and the semicolon
        // wins with 2 against 1.
        if (agreeing > bestLines || (agreeing == bestLines && first > bestFirst)) {
            best = kSeparators[s];
            bestLines = agreeing;
            bestFirst = first;
        }
    }
    return best;
}

// `column` counts from 0 and the title from 1, so column 0 becomes "Column 1".
std::u32string columnTitle(std::size_t column) {
    std::u32string title = U"Column ";
    for (const char c : std::to_string(column + 1)) {
        title.push_back(static_cast<char32_t>(c));
    }
    return title;
}

} // namespace

// Rows may be shorter than the title line, so a missing column reads as empty, while a row number
// out of range throws. The view points into the table and is valid only while that row is
// unchanged.
std::u32string_view CsvTable::field(std::size_t row, int column) const {
    const auto& fields = rows.at(row).fields;
    const auto at = static_cast<std::size_t>(column);
    return column >= 0 && at < fields.size() ? std::u32string_view(fields[at])
                                             : std::u32string_view();
}

std::string readCsvFile(const std::filesystem::path& p) {
    // No waiting on a FIFO or a device someone put under the name.
    const Descriptor fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        refuseRead(p, std::strerror(errno));
    }
    struct stat st {};
    // Asks about the open descriptor, not the name, so the checks hold for the very file that is
    // read even if another takes its name meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        refuseRead(p, std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        refuseRead(p, "it is not a regular file");
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxCsvBytes) {
        refuseTooLarge(static_cast<std::uintmax_t>(st.st_size));
    }
    // A file still growing is read to one byte past the limit at most.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    // The buffer is one byte longer than the reported size. A file that has not grown therefore
    // leaves room, and the read that returns 0 ends the loop without enlarging it.
    std::size_t have = 0;
    for (;;) {
        // A full buffer means the file grew. It is doubled, but to no more than one byte past the
        // limit, and once that byte is filled the file is refused.
        if (have == bytes.size()) {
            if (have > kMaxCsvBytes) {
                sodium_memzero(bytes.data(), bytes.size());
                refuseTooLarge(have);
            }
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxCsvBytes + 1));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved before the wipe, since a call in between may change it.
            const int error = errno;
            sodium_memzero(bytes.data(), bytes.size());
            refuseRead(p, std::strerror(error));
        }
        // The buffer always has room at this point, so 0 can only mean the end of the file.
        if (got == 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

CsvEncoding detectCsvEncoding(std::string_view bytes, bool* byteOrderMark) {
    const auto marked = markedEncoding(bytes);
    if (byteOrderMark) {
        *byteOrderMark = marked.has_value();
    }
    // The order matters: Windows-1252 accepts every byte and so can only come last. The bytes 63
    // 61 66 E9 have no mark and break off as UTF-8, so they are read as Windows-1252.
    return marked ? *marked : isValidUtf8(bytes) ? CsvEncoding::utf8 : CsvEncoding::windows1252;
}

CsvTable parseCsv(std::string_view bytes, const CsvOptions& options) {
    if (bytes.size() > kMaxCsvBytes) {
        refuseTooLarge(bytes.size());
    }
    CsvTable table;
    bool mark = false;
    table.encoding = options.encoding;
    WipedText decoded;
    if (options.encoding == CsvEncoding::automatic) {
        if (const auto marked = markedEncoding(bytes)) {
            table.encoding = *marked;
            mark = true;
        } else {
            // Read once as UTF-8; only where that fails, again as Windows-1252.
            bool valid = false;
            decoded.text = utf8ToU32(bytes, &valid);
            table.encoding = CsvEncoding::utf8;
            if (!valid) {
                // The first decoding is wiped here because the assignment below replaces it, and
                // the destructor would then no longer reach it.
                sodium_memzero(decoded.text.data(), decoded.text.size() * sizeof(char32_t));
                decoded.text = decodeCharset(bytes);
                table.encoding = CsvEncoding::windows1252;
            }
        }
    } else {
        // With a chosen encoding only that encoding's own mark is recognised; the mark of another
        // one is decoded as text.
        mark = !markOf(options.encoding).empty() && bytes.starts_with(markOf(options.encoding));
    }
    table.byteOrderMark = mark;
    if (mark) {
        bytes.remove_prefix(markOf(table.encoding).size());
    }
    // Skipped only where the automatic choice found no mark, since the text was then decoded above
    // while testing for UTF-8.
    if (options.encoding != CsvEncoding::automatic || mark) {
        decoded.text = decode(bytes, table.encoding);
    }
    // A view into `decoded`, whose text must not change from here on.
    const std::u32string_view text = decoded.text;
    checkNoNul(text);

    const char32_t sep =
        options.separator == kCsvGuessSeparator ? guessSeparator(text) : options.separator;
    table.separator = sep;
    table.header = options.header;

    // RFC 4180, read leniently where a file breaks it: a quote inside an unquoted field, or after
    // the closing quote, is taken as a character, and a quote still open at the end closes there.
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::u32string field;
    bool inQuotes = false;
    bool wasQuoted = false;  // the field being read began with a quote
    bool lastQuoted = false; // the field last ended did
    int number = 0;
    // clear() brings the moved-from string back to a known empty state. The quote flag is handed
    // on to `lastQuoted` because endRecord runs after it has been reset.
    const auto endField = [&] {
        record.fields.push_back(std::move(field));
        field.clear();
        lastQuoted = wasQuoted;
        wasQuoted = false;
    };
    // A line holding nothing is numbered, as a spreadsheet shows it, but is no record.
    const auto endRecord = [&] {
        // A line holding just "" has one empty field that was quoted, and is a record; a line with
        // nothing on it is not.
        const bool blank = record.fields.size() == 1 && record.fields[0].empty() && !lastQuoted;
        // Counts blank lines too: "a", an empty line and "b" give the numbers 1 and 3. A record
        // whose quoted field spans several lines takes one number.
        record.number = ++number;
        if (!blank) {
            records.push_back(std::move(record));
        }
        record = CsvRecord{};
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = text[i];
        if (inQuotes) {
            if (c == U'"') {
                // Inside quotes a doubled quote stands for one, so "a""b" is read as a"b. The
                // second is skipped, or it would close the field.
                if (i + 1 < n && text[i + 1] == U'"') {
                    field.push_back(U'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.push_back(c);
            }
        } else if (c == sep) {
            endField();
        } else if (isLineEnd(c)) {
            endField();
            endRecord();
            // CR LF is one line end. Taken as two, it would add a blank line after every record
            // and double the numbers.
            if (c == U'\r' && i + 1 < n && text[i + 1] == U'\n') {
                ++i;
            }
        } else if (c == U'"' && field.empty() && !wasQuoted) {
            // A quote opens a quoted field only as its first character; the one in 5" pipe is kept
            // as text. Until the closing quote, separators and line ends belong to the field.
            inQuotes = true;
            wasQuoted = true;
        } else {
            field.push_back(c);
        }
    }
    // The last line may have no end.
    if (!field.empty() || wasQuoted || !record.fields.empty()) {
        // A text ending in "a," still owes an empty second field, which the test on record.fields
        // catches, and wasQuoted catches a last field of "". After a final line end none of the
        // three holds, so no extra record appears.
        endField();
        endRecord();
    }

    checkFieldsAreText(records);

    std::size_t columns = 0;
    auto first = records.begin();
    if (options.header && first != records.end()) {
        table.titles = std::move(first->fields);
        ++first;
    }
    for (auto r = first; r != records.end(); ++r) {
        columns = std::max(columns, r->fields.size());
    }
    // Fills up titles where rows are wider than the header: two titles and a row of four fields
    // add "Column 3" and "Column 4". Without a header all titles are made this way. Surplus header
    // titles stay.
    for (std::size_t k = table.titles.size(); k < columns; ++k) {
        table.titles.push_back(columnTitle(k));
    }
    // Moves the records instead of copying them, so `records` must not be read afterwards.
    table.rows.assign(std::make_move_iterator(first), std::make_move_iterator(records.end()));
    return table;
}

std::string_view csvEncodingName(CsvEncoding encoding) {
    switch (encoding) {
    case CsvEncoding::automatic:
        return "Automatic";
    case CsvEncoding::utf8:
        return "UTF-8";
    case CsvEncoding::utf16le:
        return "UTF-16 LE";
    case CsvEncoding::utf16be:
        return "UTF-16 BE";
    case CsvEncoding::windows1252:
        return "Windows-1252";
    }
    return "?";
}

std::string_view csvSeparatorName(char32_t separator) {
    switch (separator) {
    case kCsvGuessSeparator:
        return "Guess";
    case U',':
        return "Comma";
    case U';':
        return "Semicolon";
    case U'\t':
        return "Tab";
    default:
        return "?";
    }
}

std::string groupedNumber(std::uintmax_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an insertion does not shift the places still to come: 1234567 gets
    // commas at 4 and then at 1, giving 1,234,567. The index is signed because it may fall below
    // zero, and at 0 it stops without a leading comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

std::string u32ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Surrogates and values past U+10FFFF have no UTF-8 form. They are replaced before the
        // length is chosen, so the output is always valid.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace korvo
