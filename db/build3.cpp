#include "db/build3.h"

#include "db/cellblock.h"
#include "db/error.h"

#include <array>
#include <cstring>

namespace korvo {

namespace {

// No valid file is larger: 32,767 texts of at most 30 bytes, plus the fixed parts.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// i + A for the positions i = 1, 2, ... of a field.
constexpr auto kPositionTerm = [] {
    std::array<unsigned char, kTextWidth> terms{};
    for (std::size_t i = 0; i < terms.size(); ++i) {
        terms[i] = static_cast<unsigned char>(i + 1 + kCodecAddend);
    }
    return terms;
}();

// A folder's cells are consecutive texts of one width, so the counter term steps through 0 to M - 1
// cell by cell and comes back every M cells. A run of cells is therefore coded against one table
// of what the codec adds to each byte, in a loop the compiler turns into vector instructions
// without working out a position or a counter term per byte.
constexpr std::size_t kRunCells = 16 * kCodecModulus; // 1440 bytes, a multiple of any vector width
constexpr std::size_t kRunBytes = kRunCells * kTextWidth;
using RunTable = std::array<unsigned char, kRunBytes>;

// kRunOffsets[t]: the amounts added to the bytes of a run whose first cell has counter term t.
constexpr auto kRunOffsets = [] {
    std::array<RunTable, kCodecModulus> tables{};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (std::size_t c = 0; c < kRunCells; ++c) {
            for (std::size_t i = 0; i < kTextWidth; ++i) {
                tables[t][c * kTextWidth + i] =
                    static_cast<unsigned char>(kPositionTerm[i] + (t + c) % kCodecModulus);
            }
        }
    }
    return tables;
}();

// Both return whether a byte could not be coded; `n` is at most kRunBytes.
inline bool decodeRun(const unsigned char* __restrict in, unsigned char* __restrict out,
                      const unsigned char* __restrict offsets, std::size_t n) {
    unsigned char below = 0;
    for (std::size_t i = 0; i < n; ++i) {
        below |= static_cast<unsigned char>(in[i] < offsets[i]);
        out[i] = static_cast<unsigned char>(in[i] - offsets[i]);
    }
    return below != 0;
}

inline bool encodeRun(const unsigned char* __restrict in, unsigned char* __restrict out,
                      const unsigned char* __restrict offsets, std::size_t n) {
    unsigned char over = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The sum passes 255 exactly when the code exceeds 255 - offset, which is ~offset.
        over |= static_cast<unsigned char>(in[i] > static_cast<unsigned char>(~offsets[i]));
        out[i] = static_cast<unsigned char>(in[i] + offsets[i]);
    }
    return over != 0;
}

// Codes `bytes` bytes of whole cells run by run; the first cell has counter term `term`.
template <auto Code>
bool codeCells(const unsigned char* in, unsigned char* out, std::size_t bytes, int term) {
    const unsigned char* offsets = kRunOffsets[static_cast<std::size_t>(term)].data();
    bool failed = false;
    std::size_t done = 0;
    for (; bytes - done >= kRunBytes; done += kRunBytes) {
        failed |= Code(in + done, out + done, offsets, kRunBytes);
    }
    failed |= Code(in + done, out + done, offsets, bytes - done);
    return failed;
}

std::string describeText(int counter) {
    return "text " + std::to_string(counter);
}

class Writer {
public:
    explicit Writer(std::size_t size) { out_.reserve(size); }

    void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    void int16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        byte(static_cast<std::uint8_t>(u & 0xFF));
        byte(static_cast<std::uint8_t>(u >> 8));
    }
    void text(std::string_view field, std::size_t width) {
        ++counter_;
        const int term = counter_ % kCodecModulus;
        for (std::size_t i = 0; i < width; ++i) {
            const int c = i < field.size() ? static_cast<unsigned char>(field[i]) : ' ';
            const int b = c + (static_cast<int>(i) + 1 + kCodecAddend) + term;
            if (b > 255) {
                throw DbError(kErrUnstorableText,
                              "The character at position " + std::to_string(i + 1) + " of " +
                                  describeText(counter_) + " cannot be stored in the file.");
            }
            out_.push_back(static_cast<char>(b));
        }
    }
    // Every cell of the table, in file order, straight from its block.
    void cells(const CellTable& table) {
        const std::size_t count = static_cast<std::size_t>(table.entryCount()) *
                                  static_cast<std::size_t>(table.columnCount());
        if (count == 0) {
            return;
        }
        const auto* in = reinterpret_cast<const unsigned char*>(CellBlock::bytes(table));
        const std::size_t at = out_.size();
        out_.resize(at + count * kTextWidth);
        auto* out = reinterpret_cast<unsigned char*>(out_.data() + at);
        const int first = counter_ + 1;
        if (codeCells<encodeRun>(in, out, count * kTextWidth, first % kCodecModulus)) {
            for (std::size_t j = 0; j < count; ++j) {
                const int term = static_cast<int>((first + j) % kCodecModulus);
                for (std::size_t i = 0; i < kTextWidth; ++i) {
                    if (in[j * kTextWidth + i] + kPositionTerm[i] + term > 255) {
                        throw DbError(kErrUnstorableText,
                                      "The character at position " + std::to_string(i + 1) +
                                          " of " + describeText(first + static_cast<int>(j)) +
                                          " cannot be stored in the file.");
                    }
                }
            }
        }
        counter_ += static_cast<int>(count);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    int counter_ = 0;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    void need(std::size_t n, const char* what) const {
        if (bytes_.size() - pos_ < n) {
            throw DbError(kErrDamagedFile, "The database file is damaged: it ends at byte " +
                                               std::to_string(bytes_.size()) + " inside " + what +
                                               ".");
        }
    }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::uint8_t byte(const char* what) {
        need(1, what);
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    std::int16_t int16(const char* what) {
        need(2, what);
        const auto lo = static_cast<std::uint8_t>(bytes_[pos_]);
        const auto hi = static_cast<std::uint8_t>(bytes_[pos_ + 1]);
        pos_ += 2;
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    void skip(std::size_t n, const char* what) {
        need(n, what);
        pos_ += n;
    }
    template <std::size_t Width> std::string text(const char* what) {
        static_assert(Width <= kTextWidth);
        need(Width, what);
        if (counter_ >= kMaxTexts) {
            throw DbError(kErrTooManyTexts, "The database file is damaged: it holds more than " +
                                                std::to_string(kMaxTexts) + " texts.");
        }
        ++counter_;
        const auto term = static_cast<unsigned char>(counter_ % kCodecModulus);
        // One pass of 8-bit operations without branches into a local buffer, which the compiler
        // turns into a few vector instructions; the position of a byte below 0 is looked for only
        // once the field is known to hold one.
        const auto* in = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
        char out[Width];
        unsigned char below = 0;
        for (std::size_t i = 0; i < Width; ++i) {
            const auto offset = static_cast<unsigned char>(kPositionTerm[i] + term);
            below |= static_cast<unsigned char>(in[i] < offset);
            out[i] = static_cast<char>(in[i] - offset);
        }
        if (below != 0) {
            for (std::size_t i = 0; i < Width; ++i) {
                if (in[i] < kPositionTerm[i] + term) {
                    throw DbError(kErrDamagedFile, "The database file is damaged at byte " +
                                                       std::to_string(pos_ + i) + " (" + what +
                                                       ").");
                }
            }
        }
        pos_ += Width;
        return std::string(out, Width);
    }
    // `entries` x `columns` cells straight into the table's block, whose previous content goes.
    // The caller has checked that the bytes are there and that the texts stay within the limit.
    void cells(CellTable& table, int entries, int columns) {
        const std::size_t count =
            static_cast<std::size_t>(entries) * static_cast<std::size_t>(columns);
        auto* out = reinterpret_cast<unsigned char*>(CellBlock::overwrite(table, entries, columns));
        if (count == 0) {
            return;
        }
        const auto* in = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
        const int first = counter_ + 1;
        if (codeCells<decodeRun>(in, out, count * kTextWidth, first % kCodecModulus)) {
            for (std::size_t j = 0; j < count; ++j) {
                const int term = static_cast<int>((first + j) % kCodecModulus);
                for (std::size_t i = 0; i < kTextWidth; ++i) {
                    if (in[j * kTextWidth + i] < kPositionTerm[i] + term) {
                        throw DbError(kErrDamagedFile,
                                      "The database file is damaged at byte " +
                                          std::to_string(pos_ + j * kTextWidth + i) + " (a cell).");
                    }
                }
            }
        }
        counter_ += static_cast<int>(count);
        pos_ += count * kTextWidth;
    }
    int counter() const { return counter_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    int counter_ = 0;
};

void checkLimits(const Database& db) {
    const int c = db.columnCount();
    if (c < 1 || c > kMaxColumns) {
        throw DbError(kErrCountOutOfRange,
                      "The database must have 1 to 255 columns, not " + std::to_string(c) + ".");
    }
    const int f = db.folderCount();
    if (f < 1 || f > kMaxFolders) {
        throw DbError(kErrCountOutOfRange,
                      "The database must have 1 to 32767 folders, not " + std::to_string(f) + ".");
    }
    long texts = 2 + c;
    for (const auto& folder : db.folders) {
        if (folder.entryCount() > kMaxEntries) {
            throw DbError(kErrCountOutOfRange, "A folder holds more than 32767 entries.");
        }
        if (folder.entryCount() > 0 && folder.entries.columnCount() != c) {
            throw DbError(kErrCountOutOfRange, "An entry does not have one cell per column.");
        }
        texts += 3 + static_cast<long>(c) * folder.entryCount();
    }
    if (texts > kMaxTexts) {
        throw DbError(kErrTooManyTexts, "The database holds " + std::to_string(texts) +
                                            " texts; the file holds at most 32767.");
    }
}

std::size_t fileSize(const Database& db) {
    std::size_t size = 71 + 31 * static_cast<std::size_t>(db.columnCount());
    for (const auto& f : db.folders) {
        size += 52 + 30 * static_cast<std::size_t>(db.columnCount()) *
                         static_cast<std::size_t>(f.entryCount());
    }
    return size;
}

} // namespace

std::string encodeBuild3(const Database& db) {
    checkLimits(db);
    Writer w(fileSize(db));
    w.byte(static_cast<std::uint8_t>(kBuild));
    w.byte(static_cast<std::uint8_t>(kRevision));
    w.int16(0);
    w.text(db.ownerName, kTextWidth);
    w.text(db.ownerPassword, kTextWidth);
    w.int16(db.lockStartup);
    w.int16(db.lockMinimized);
    w.byte(static_cast<std::uint8_t>(db.columnCount()));
    for (const auto& col : db.columns) {
        w.text(col.title, kTextWidth);
        w.byte(col.width);
    }
    w.int16(static_cast<std::int16_t>(db.folderCount()));
    for (const auto& f : db.folders) {
        w.text(f.parentID, kIdWidth);
        w.text(f.folderID, kIdWidth);
        w.text(f.name, kTextWidth);
        w.int16(static_cast<std::int16_t>(f.entryCount()));
        w.cells(f.entries);
    }
    return w.take();
}

Database decodeBuild3(std::string_view bytes) {
    Reader r(bytes);
    Database db;
    r.skip(4, "the header");
    db.ownerName = r.text<kTextWidth>("the owner name");
    db.ownerPassword = r.text<kTextWidth>("the password");
    db.lockStartup = r.int16("the lock options");
    db.lockMinimized = r.int16("the lock options");
    const int columnCount = r.byte("the column count");
    if (columnCount < 1) {
        throw DbError(kErrDamagedFile, "The database file is damaged: it has no columns.");
    }
    db.columns.resize(static_cast<std::size_t>(columnCount));
    for (auto& col : db.columns) {
        col.title = r.text<kTextWidth>("a column title");
        col.width = r.byte("a column width");
    }
    const int folderCount = r.int16("the folder count");
    if (folderCount < 1) {
        throw DbError(kErrDamagedFile, "The database file is damaged: its folder count is " +
                                           std::to_string(folderCount) + ".");
    }
    r.need(52 * static_cast<std::size_t>(folderCount), "the folders");
    db.folders.resize(static_cast<std::size_t>(folderCount));
    for (auto& f : db.folders) {
        f.parentID = r.text<kIdWidth>("a folder's parent");
        f.folderID = r.text<kIdWidth>("a folder's identifier");
        f.name = r.text<kTextWidth>("a folder name");
        const int entryCount = r.int16("an entry count");
        if (entryCount < 0) {
            throw DbError(kErrDamagedFile, "The database file is damaged: an entry count is " +
                                               std::to_string(entryCount) + ".");
        }
        if (entryCount == 0) {
            f.entries = CellTable(columnCount);
            continue;
        }
        const std::size_t cells = static_cast<std::size_t>(entryCount) * db.columns.size();
        if (r.counter() + static_cast<long>(cells) > kMaxTexts) {
            throw DbError(kErrTooManyTexts, "The database file is damaged: it holds more than " +
                                                std::to_string(kMaxTexts) + " texts.");
        }
        r.need(cells * kTextWidth, "the entries");
        r.cells(f.entries, entryCount, columnCount);
    }
    return db;
}

std::uint8_t probeDatabaseBuild(FileLayer& files, const std::filesystem::path& dir) {
    const auto path = dir / kDataFile;
    if (!files.exists(path)) {
        return 0;
    }
    const std::string first = files.readPrefix(path, 1);
    return first.empty() ? 0 : static_cast<std::uint8_t>(first[0]);
}

Database loadDatabase(FileLayer& files, const std::filesystem::path& dir) {
    return decodeBuild3(files.readPrefix(dir / kDataFile, kMaxFileBytes));
}

} // namespace korvo
