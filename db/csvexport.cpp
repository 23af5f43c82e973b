#include "db/csvexport.h"

#include "db/charset.h"
#include "db/error.h"
#include "db/folders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sodium.h>
#include <stdexcept>

namespace korvo {

namespace {

// Each code of the file's character set as UTF-8, made once: an export of the largest database
// converts a third of a million characters.
struct Utf8Codes {
    Utf8Codes() {
        for (int b = 0; b < 256; ++b) {
            const char32_t c = decodeCharsetByte(static_cast<unsigned char>(b));
            Code& out = codes[static_cast<std::size_t>(b)];
            const auto put = [&out](char32_t byte) {
                out.bytes[out.length++] = static_cast<char>(byte);
            };
            if (c < 0x80) {
                put(c);
            } else if (c < 0x800) {
                put(0xC0 | (c >> 6));
                put(0x80 | (c & 0x3F));
            } else {
                put(0xE0 | (c >> 12));
                put(0x80 | ((c >> 6) & 0x3F));
                put(0x80 | (c & 0x3F));
            }
        }
    }
    struct Code {
        std::array<char, 3> bytes{};
        std::size_t length = 0;
    };
    std::array<Code, 256> codes;
};

const Utf8Codes& utf8Codes() {
    static const Utf8Codes table;
    return table;
}

// Written inside quotes as it is: a run of such codes is copied at once.
bool isPlain(char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '"';
}

// A field is looked at eight bytes at a time, the first of them at the low end of the word: most
// cells are short runs of plain codes padded with blanks.
constexpr std::uint64_t kHighBits = 0x8080808080808080;
constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
constexpr std::uint64_t kEightQuotes = 0x2222222222222222;

std::uint64_t eightAt(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap64(w);
    }
    return w;
}

// The high bit of every byte of `w` that is not zero, and no other bit.
std::uint64_t nonZeroBytes(std::uint64_t w) {
    return (((w & ~kHighBits) + ~kHighBits) | w) & kHighBits;
}

// Without the blanks the file pads a field with; blanks the user typed first stay.
std::string_view withoutPadding(std::string_view field) {
    std::size_t n = field.size();
    for (; n >= 8; n -= 8) {
        const std::uint64_t kept = nonZeroBytes(eightAt(field.data() + n - 8) ^ kEightBlanks);
        if (kept != 0) {
            const auto last = static_cast<std::size_t>(63 - std::countl_zero(kept)) / 8;
            return {field.data(), n - 8 + last + 1};
        }
    }
    while (n > 0 && field[n - 1] == ' ') {
        --n;
    }
    return {field.data(), n};
}

// Where the run of plain codes of `text` that starts at `from` ends.
std::size_t plainRunEnd(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t w = eightAt(text.data() + i);
        const std::uint64_t stop = (w & kHighBits) | (~nonZeroBytes(w ^ kEightQuotes) & kHighBits);
        if (stop != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
        }
    }
    while (i < text.size() && isPlain(text[i])) {
        ++i;
    }
    return i;
}

bool startsFormula(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@';
}

// Writes into the text's own bytes, grown ahead of what a field can take, and gives the text its
// length at the end.
class CsvWriter {
public:
    // `expected`: the room to start with.
    CsvWriter(std::string& out, FormulaCells formulas, std::size_t expected)
        : out_(out), formulas_(formulas), codes_(utf8Codes().codes) {
        out_.clear();
        makeRoom(expected);
    }

    // One quoted field of `text` (the file's character set), a separator before all but the first
    // of a record.
    void field(std::string_view text) {
        // A quote doubles, a high code takes up to three bytes.
        makeRoom(3 * text.size() + 4);
        char* p = out_.data() + used_;
        if (!firstOfRecord_) {
            *p++ = ',';
        }
        firstOfRecord_ = false;
        *p++ = '"';
        if (formulas_ == FormulaCells::protectedByQuote && startsFormula(text)) {
            *p++ = '\'';
        }
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t run = plainRunEnd(text, i);
            std::memcpy(p, text.data() + i, run - i);
            p += run - i;
            if (run == text.size()) {
                break;
            }
            if (text[run] == '"') {
                *p++ = '"';
                *p++ = '"';
            } else {
                const Utf8Codes::Code& code = codes_[static_cast<unsigned char>(text[run])];
                std::memcpy(p, code.bytes.data(), code.length);
                p += code.length;
            }
            i = run + 1;
        }
        *p++ = '"';
        used_ = static_cast<std::size_t>(p - out_.data());
    }

    // A field another writer of the same rule made already, as the first of a record: a
    // folder's path, written once for all its entries.
    void firstField(std::string_view written) {
        makeRoom(written.size());
        std::memcpy(out_.data() + used_, written.data(), written.size());
        used_ += written.size();
        firstOfRecord_ = false;
    }

    void endRecord() {
        makeRoom(2);
        out_[used_++] = '\r';
        out_[used_++] = '\n';
        firstOfRecord_ = true;
    }

    // What was written; the bytes beyond stay in the text's memory, to be wiped with it.
    void finish() { out_.resize(used_); }

private:
    // Grows the text by hand: a string that grows itself leaves the passwords written so far in
    // the memory it gives back.
    void makeRoom(std::size_t more) {
        if (used_ + more <= out_.size()) {
            return;
        }
        std::string bigger(std::max(2 * out_.size(), used_ + more), '\0');
        std::memcpy(bigger.data(), out_.data(), used_);
        sodium_memzero(out_.data(), out_.size());
        out_.swap(bigger);
    }

    std::string& out_;
    FormulaCells formulas_;
    const std::array<Utf8Codes::Code, 256>& codes_;
    std::size_t used_ = 0;
    bool firstOfRecord_ = true;
};

// Sibling folders put in `order` by their names.
void putInOrder(const Database& db, std::vector<int>& folders, const SiblingOrder& order) {
    if (folders.size() < 2) {
        return;
    }
    std::vector<std::string_view> texts;
    texts.reserve(folders.size());
    for (const int f : folders) {
        texts.push_back(trimBlanks(db.folder(f).name));
    }
    const std::vector<std::size_t> positions = order(texts);
    if (positions.size() != folders.size()) {
        throw std::logic_error("a sibling order that lost or added texts");
    }
    std::vector<int> sorted;
    sorted.reserve(folders.size());
    for (const std::size_t p : positions) {
        sorted.push_back(folders.at(p));
    }
    folders = std::move(sorted);
}

} // namespace

CsvExport::~CsvExport() {
    bytes.resize(bytes.capacity());
    sodium_memzero(bytes.data(), bytes.size());
}

std::string escapePathElement(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '\\' || c == '/') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

CsvExport csvExportText(const Database& db, int from, FormulaCells formulas,
                        const SiblingOrder& order) {
    if (from < 0 || from > db.folderCount()) {
        throw std::out_of_range("no folder " + std::to_string(from) + " to export");
    }
    // Children by table index, 0 standing for the top level; every parent stands before them.
    const FolderIdIndex byId = checkFolderOrder(db);
    std::vector<std::vector<int>> children(static_cast<std::size_t>(db.folderCount()) + 1);
    for (int f = 1; f <= db.folderCount(); ++f) {
        const Folder& folder = db.folder(f);
        const int parent = folder.isTopLevel() ? 0 : byId.find(folder.parentID);
        children[static_cast<std::size_t>(parent)].push_back(f);
    }

    CsvExport result;
    std::size_t cells = 0;
    for (const Folder& f : db.folders) {
        cells += static_cast<std::size_t>(f.entryCount()) *
                 static_cast<std::size_t>(db.columnCount() + 1);
    }
    // Most cells are short and plain: room for half a field each, grown when they are not.
    CsvWriter csv(result.bytes, formulas, cells * (kTextWidth / 2 + 3));
    csv.field("Folder");
    for (const Column& c : db.columns) {
        csv.field(withoutPadding(c.title));
    }
    csv.endRecord();

    struct Visit {
        int folder;
        std::string path;
    };
    std::vector<Visit> stack;
    const auto pushChildren = [&](int parent, const std::string& path) {
        std::vector<int> kids = children[static_cast<std::size_t>(parent)];
        putInOrder(db, kids, order);
        // Reversed onto the stack, so that the first comes off first.
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) {
            std::string element = escapePathElement(withoutPadding(db.folder(*k).name));
            stack.push_back({*k, path.empty() ? element : path + "/" + element});
        }
    };
    if (from == 0) {
        pushChildren(0, "");
    } else {
        stack.push_back({from, escapePathElement(withoutPadding(db.folder(from).name))});
    }

    while (!stack.empty()) {
        const Visit visit = std::move(stack.back());
        stack.pop_back();
        const CellTable& table = db.folder(visit.folder).entries;
        if (table.entryCount() > 0) {
            ++result.folders;
            result.entries += table.entryCount();
            std::string path;
            CsvWriter pathField(path, formulas, visit.path.size() + 4);
            pathField.field(visit.path);
            pathField.finish();
            const int shared = std::min(db.columnCount(), table.columnCount());
            // Entry by entry, each a row of its cells.
            const char* cell = table.allCells().data();
            const std::size_t skipped =
                static_cast<std::size_t>(table.columnCount() - shared) * kTextWidth;
            for (int e = 1; e <= table.entryCount(); ++e) {
                csv.firstField(path);
                for (int k = 1; k <= shared; ++k, cell += kTextWidth) {
                    csv.field(withoutPadding({cell, kTextWidth}));
                }
                for (int k = shared + 1; k <= db.columnCount(); ++k) {
                    csv.field({});
                }
                csv.endRecord();
                cell += skipped;
            }
        }
        pushChildren(visit.folder, visit.path);
    }
    csv.finish();
    return result;
}

namespace {

void removeQuietly(FileLayer& files, const std::filesystem::path& p) {
    try {
        files.remove(p);
    } catch (const DbError&) {
        // The failure that brought us here is the one worth telling.
    }
}

} // namespace

void writeExportFile(FileLayer& files, const std::filesystem::path& target,
                     std::string_view bytes) {
    // A name of its own beside the target, so that the rename stays on one file system; drawn
    // again where a file of that name is there already.
    std::random_device random;
    constexpr int kTries = 8;
    for (int attempt = 1;; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
        const std::filesystem::path temp =
            target.parent_path() / ("." + target.filename().string() + suffix);
        try {
            files.writeNewFile(temp, bytes);
        } catch (const PartWritten&) {
            removeQuietly(files, temp);
            throw;
        } catch (const DbError& e) {
            if (e.number() == EEXIST && attempt < kTries) {
                continue;
            }
            throw;
        }
        try {
            files.rename(temp, target);
        } catch (...) {
            removeQuietly(files, temp);
            throw;
        }
        return;
    }
}

} // namespace korvo
