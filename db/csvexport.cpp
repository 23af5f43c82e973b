#include "db/csvexport.h"

#include "db/charset.h"
#include "db/error.h"
#include "db/folders.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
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
            std::string& out = codes[static_cast<std::size_t>(b)];
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }
    std::array<std::string, 256> codes;
};

const Utf8Codes& utf8Codes() {
    static const Utf8Codes table;
    return table;
}

// Without the blanks the file pads a field with; blanks the user typed first stay.
std::string_view withoutPadding(std::string_view field) {
    const auto last = field.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : field.substr(0, last + 1);
}

bool startsFormula(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@';
}

class CsvWriter {
public:
    CsvWriter(std::string& out, FormulaCells formulas)
        : out_(out), formulas_(formulas), codes_(utf8Codes().codes) {}

    // One quoted field of `text` (the file's character set), a separator before all but the first
    // of a record.
    void field(std::string_view text) {
        // A quote doubles, a high code takes up to three bytes.
        makeRoom(3 * text.size() + 4);
        if (!firstOfRecord_) {
            out_.push_back(',');
        }
        firstOfRecord_ = false;
        out_.push_back('"');
        if (formulas_ == FormulaCells::protectedByQuote && startsFormula(text)) {
            out_.push_back('\'');
        }
        for (const char c : text) {
            if (c == '"') {
                out_.append("\"\"");
            } else if (static_cast<unsigned char>(c) < 0x80) {
                out_.push_back(c);
            } else {
                out_.append(codes_[static_cast<unsigned char>(c)]);
            }
        }
        out_.push_back('"');
    }

    void endRecord() {
        makeRoom(2);
        out_.append("\r\n");
        firstOfRecord_ = true;
    }

private:
    // Grows the text by hand: a string that grows itself leaves the passwords written so far in
    // the memory it gives back.
    void makeRoom(std::size_t more) {
        if (out_.size() + more <= out_.capacity()) {
            return;
        }
        std::string bigger;
        bigger.reserve(std::max(2 * out_.capacity(), out_.size() + more));
        bigger.append(out_);
        sodium_memzero(out_.data(), out_.size());
        out_.swap(bigger);
    }

    std::string& out_;
    FormulaCells formulas_;
    const std::array<std::string, 256>& codes_;
    bool firstOfRecord_ = true;
};

// `items` put in `order` by their texts.
template <class Text>
void putInOrder(std::vector<int>& items, const SiblingOrder& order, Text textOf) {
    if (items.size() < 2) {
        return;
    }
    std::vector<std::string_view> texts;
    texts.reserve(items.size());
    for (const int i : items) {
        texts.push_back(trimBlanks(textOf(i)));
    }
    const std::vector<std::size_t> positions = order(texts);
    if (positions.size() != items.size()) {
        throw std::logic_error("a sibling order that lost or added texts");
    }
    std::vector<int> sorted;
    sorted.reserve(items.size());
    for (const std::size_t p : positions) {
        sorted.push_back(items.at(p));
    }
    items = std::move(sorted);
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
        cells += static_cast<std::size_t>(f.entryCount()) * static_cast<std::size_t>(db.columnCount() + 1);
    }
    // Most cells are short and plain: room for half a field each, grown when they are not.
    result.bytes.reserve(cells * (kTextWidth / 2 + 3));
    CsvWriter csv(result.bytes, formulas);
    csv.field("Folder");
    for (const Column& c : db.columns) {
        csv.field(withoutPadding(c.title));
    }
    csv.endRecord();

    const auto nameOf = [&db](int f) -> std::string_view { return db.folder(f).name; };
    struct Visit {
        int folder;
        std::string path;
    };
    std::vector<Visit> stack;
    const auto pushChildren = [&](int parent, const std::string& path) {
        std::vector<int> kids = children[static_cast<std::size_t>(parent)];
        putInOrder(kids, order, nameOf);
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

    std::vector<int> entries;
    while (!stack.empty()) {
        const Visit visit = std::move(stack.back());
        stack.pop_back();
        const CellTable& table = db.folder(visit.folder).entries;
        if (table.entryCount() > 0) {
            ++result.folders;
            result.entries += table.entryCount();
            entries.resize(static_cast<std::size_t>(table.entryCount()));
            for (std::size_t e = 0; e < entries.size(); ++e) {
                entries[e] = static_cast<int>(e) + 1;
            }
            const bool hasCells = table.columnCount() >= 1;
            putInOrder(entries, order, [&](int e) {
                return hasCells ? table.cell(e, 1) : std::string_view();
            });
            const int shared = std::min(db.columnCount(), table.columnCount());
            for (const int e : entries) {
                csv.field(visit.path);
                for (int k = 1; k <= db.columnCount(); ++k) {
                    csv.field(k <= shared ? withoutPadding(table.cell(e, k)) : std::string_view());
                }
                csv.endRecord();
            }
        }
        pushChildren(visit.folder, visit.path);
    }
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
