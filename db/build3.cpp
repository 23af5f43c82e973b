#include "db/build3.h"

#include "db/cellblock.h"
#include "db/charset.h"
#include "db/crc32.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/session.h"

#include <algorithm>
#include <array>
#include <cerrno>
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

// Each returns whether a byte could not be coded; `n` is at most kRunBytes.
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

inline bool decodeRunInPlace(unsigned char* __restrict cells,
                             const unsigned char* __restrict offsets, std::size_t n) {
    unsigned char below = 0;
    for (std::size_t i = 0; i < n; ++i) {
        below |= static_cast<unsigned char>(cells[i] < offsets[i]);
        cells[i] = static_cast<unsigned char>(cells[i] - offsets[i]);
    }
    return below != 0;
}

// Runs `code(done, n)` over `bytes` bytes of whole cells, a run at a time: every run but the last
// starts where the first does in the counter's cycle, and has the length the loops are unrolled
// for. Returns whether any run could not be coded.
template <typename Code> bool inRuns(std::size_t bytes, Code code) {
    bool failed = false;
    std::size_t done = 0;
    for (; bytes - done >= kRunBytes; done += kRunBytes) {
        failed |= code(done, kRunBytes);
    }
    failed |= code(done, bytes - done);
    return failed;
}

std::string describeText(int counter) {
    return "text " + std::to_string(counter);
}

class Writer {
public:
    Writer(std::size_t size, TextStorage storage) : storage_(storage) { out_.reserve(size); }

    void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    void int16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        byte(static_cast<std::uint8_t>(u & 0xFF));
        byte(static_cast<std::uint8_t>(u >> 8));
    }
    void text(std::string_view field, std::size_t width) {
        ++counter_;
        const int term = counter_ % kCodecModulus;
        // The blanks that fill a field fit at every place.
        check(field.substr(0, std::min(field.size(), width)), counter_);
        if (storage_ == TextStorage::plain) {
            const std::size_t kept = std::min(field.size(), width);
            out_.append(field.substr(0, kept));
            out_.append(width - kept, ' ');
            return;
        }
        for (std::size_t i = 0; i < width; ++i) {
            const int c = i < field.size() ? static_cast<unsigned char>(field[i]) : ' ';
            out_.push_back(static_cast<char>(c + (static_cast<int>(i) + 1 + kCodecAddend) + term));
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
        if (storage_ == TextStorage::plain) {
            // Every byte is stored as it is.
            std::memcpy(out, in, count * kTextWidth);
            counter_ += static_cast<int>(count);
            return;
        }
        const int first = counter_ + 1;
        const unsigned char* offsets = kRunOffsets[first % kCodecModulus].data();
        if (inRuns(count * kTextWidth, [&](std::size_t done, std::size_t n) {
                return encodeRun(in + done, out + done, offsets, n);
            })) {
            // Which cell it was, for the error.
            for (std::size_t j = 0; j < count; ++j) {
                check(std::string_view(reinterpret_cast<const char*>(in + j * kTextWidth),
                                       kTextWidth),
                      first + static_cast<int>(j));
            }
        }
        counter_ += static_cast<int>(count);
    }
    std::string take() { return std::move(out_); }

private:
    // Throws for a field of text `counter` that the file cannot hold.
    void check(std::string_view field, int counter) const {
        if (const auto at = firstUnstorableByte(field, storage_, counter % kCodecModulus)) {
            throw DbError(kErrUnstorableText, "The character at position " + std::to_string(*at) +
                                                  " of " + describeText(counter) +
                                                  " cannot be stored in the file.");
        }
    }

    std::string out_;
    int counter_ = 0;
    TextStorage storage_;
};

// Reads the fields of a file in order, from the whole file in memory or from an open file piece
// by piece. From an open file the cells of a folder go straight into their table's block and are
// decoded there, so that a load never holds the file beside the database it makes of it.
class Reader {
public:
    Reader(std::string_view bytes, TextStorage storage)
        : window_(reinterpret_cast<const unsigned char*>(bytes.data())), have_(bytes.size()),
          read_(bytes.size()), size_(bytes.size()), storage_(storage) {}
    // An open file is always scrambled: an encrypted one is read whole and decrypted in memory.
    Reader(ReadFile& file, std::size_t pieceBytes)
        : file_(&file), pieceBytes_(std::max(pieceBytes, kTextWidth)),
          chunk_(new unsigned char[pieceBytes_]), window_(chunk_.get()), size_(file.size()),
          storage_(TextStorage::scrambled) {}

    void need(std::size_t n, const char* what) const {
        if (size_ - pos() < n) {
            throw DbError(kErrDamagedFile, "The database file is damaged: it ends at byte " +
                                               std::to_string(size_) + " inside " + what + ".");
        }
    }
    std::uint8_t byte(const char* what) {
        need(1, what);
        return take(1, what)[0];
    }
    std::int16_t int16(const char* what) {
        need(2, what);
        const unsigned char* p = take(2, what);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    }
    void skip(std::size_t n, const char* what) {
        need(n, what);
        take(n, what);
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
        const std::size_t at = pos();
        const unsigned char* in = take(Width, what);
        if (storage_ == TextStorage::plain) {
            return std::string(reinterpret_cast<const char*>(in), Width);
        }
        // One pass of 8-bit operations without branches into a local buffer, which the compiler
        // turns into a few vector instructions; the position of a byte below 0 is looked for only
        // once the field is known to hold one.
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
                                                       std::to_string(at + i) + " (" + what + ").");
                }
            }
        }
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
        const std::size_t bytes = count * kTextWidth;
        const std::size_t at = pos();
        if (storage_ == TextStorage::plain) {
            // Only a file in memory is stored plain: it was decrypted there.
            std::memcpy(out, window_ + at_, bytes);
            at_ += bytes;
            counter_ += static_cast<int>(count);
            return;
        }
        const int first = counter_ + 1;
        const unsigned char* offsets = kRunOffsets[first % kCodecModulus].data();
        bool below = false;
        if (file_ == nullptr) {
            const unsigned char* in = window_ + at_;
            at_ += bytes;
            below = inRuns(bytes, [&](std::size_t done, std::size_t n) {
                return decodeRun(in + done, out + done, offsets, n);
            });
        } else {
            const std::size_t buffered = std::min(have_ - at_, bytes);
            std::memcpy(out, window_ + at_, buffered);
            at_ += buffered;
            const std::size_t got =
                file_->read(reinterpret_cast<char*>(out) + buffered, bytes - buffered);
            read_ += got;
            if (buffered + got < bytes) {
                throw DbError(kErrDamagedFile, "The database file is damaged: it ends at byte " +
                                                   std::to_string(read_) + " inside the entries.");
            }
            below = inRuns(bytes, [&](std::size_t done, std::size_t n) {
                return decodeRunInPlace(out + done, offsets, n);
            });
        }
        if (below) {
            // A byte below its offset decoded past 255 - offset, which is ~offset.
            for (std::size_t j = 0; j < count; ++j) {
                const auto term = static_cast<unsigned char>((first + j) % kCodecModulus);
                for (std::size_t i = 0; i < kTextWidth; ++i) {
                    const auto offset = static_cast<unsigned char>(kPositionTerm[i] + term);
                    if (out[j * kTextWidth + i] > static_cast<unsigned char>(~offset)) {
                        throw DbError(kErrDamagedFile, "The database file is damaged at byte " +
                                                           std::to_string(at + j * kTextWidth + i) +
                                                           " (a cell).");
                    }
                }
            }
        }
        counter_ += static_cast<int>(count);
    }
    int counter() const { return counter_; }
    std::size_t remaining() const { return size_ - pos(); }
    // The next `n` bytes, which the caller has seen are there.
    std::string bytes(std::size_t n, const char* what) {
        std::string out;
        out.reserve(n);
        while (out.size() < n) {
            const std::size_t step = std::min(n - out.size(), kTextWidth);
            out.append(reinterpret_cast<const char*>(take(step, what)), step);
        }
        return out;
    }

private:
    // Where the next field starts in the file.
    std::size_t pos() const { return read_ - have_ + at_; }

    // The next `n` bytes (at most a piece), in one piece; moves past them.
    const unsigned char* take(std::size_t n, const char* what) {
        if (have_ - at_ < n) {
            refill(n, what);
        }
        const unsigned char* p = window_ + at_;
        at_ += n;
        return p;
    }
    void refill(std::size_t n, const char* what) {
        // Only a reader of an open file runs short: need() has seen the rest of a memory one.
        const std::size_t left = have_ - at_;
        std::memmove(chunk_.get(), chunk_.get() + at_, left);
        at_ = 0;
        have_ = left;
        const std::size_t got =
            file_->read(reinterpret_cast<char*>(chunk_.get()) + have_, pieceBytes_ - have_);
        have_ += got;
        read_ += got;
        if (have_ < n) {
            throw DbError(kErrDamagedFile, "The database file is damaged: it ends at byte " +
                                               std::to_string(read_) + " inside " + what + ".");
        }
    }

    ReadFile* file_ = nullptr;
    std::size_t pieceBytes_ = 0;
    std::unique_ptr<unsigned char[]> chunk_;
    const unsigned char* window_ = nullptr; // the bytes read but not yet taken start at at_
    std::size_t at_ = 0;
    std::size_t have_ = 0; // bytes in the window
    std::size_t read_ = 0; // bytes read from the file, the window's included
    std::size_t size_ = 0;
    int counter_ = 0;
    TextStorage storage_;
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
    if (db.clearClipboardSeconds > kMaxSettingValue || db.lockAfterMinutes > kMaxSettingValue) {
        throw DbError(kErrCountOutOfRange, "A setting lies outside 0 to 999.");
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

void putUint16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void putUint32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

std::uint16_t getUint16(std::string_view in, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}

std::uint32_t getUint32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return v;
}

void putRecord(std::string& out, SettingsTag tag, std::string_view value) {
    out.push_back(static_cast<char>(tag));
    putUint16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
}

// Empty when every setting has its default: the file is then exactly what older builds write.
std::string settingsBlock(const Database& db) {
    std::string records;
    std::string value;
    if (db.clearClipboardSeconds != kDefaultClearClipboardSeconds) {
        value.clear();
        putUint16(value, db.clearClipboardSeconds);
        putRecord(records, kTagClearClipboardSeconds, value);
    }
    if (db.lockAfterMinutes != kDefaultLockAfterMinutes) {
        value.clear();
        putUint16(value, db.lockAfterMinutes);
        putRecord(records, kTagLockAfterMinutes, value);
    }
    for (std::size_t k = 0; k < db.columns.size(); ++k) {
        const Column& col = db.columns[k];
        if (col.textsHidden() != hiddenByDefault(col.title)) {
            const char choice[] = {static_cast<char>(k + 1), col.textsHidden() ? '\1' : '\0'};
            putRecord(records, kTagColumnHidden, std::string_view(choice, 2));
        }
    }
    if (records.empty()) {
        return {};
    }
    std::string block(kSettingsMagic);
    block.push_back(static_cast<char>(kSettingsVersion));
    putUint32(block, static_cast<std::uint32_t>(records.size()));
    block += records;
    putUint32(block, crc32(block));
    return block;
}

// The settings in a block's records, or nothing when a value is out of range or a record does
// not fit. Unknown tags are skipped: a later build may keep more than this one knows.
bool readRecords(std::string_view records, Database& db) {
    std::uint16_t clearSeconds = kDefaultClearClipboardSeconds;
    std::uint16_t lockMinutes = kDefaultLockAfterMinutes;
    std::vector<std::optional<bool>> hidden(db.columns.size());
    std::size_t at = 0;
    while (at < records.size()) {
        if (records.size() - at < 3) {
            return false;
        }
        const auto tag = static_cast<unsigned char>(records[at]);
        const std::size_t length = getUint16(records, at + 1);
        at += 3;
        if (records.size() - at < length) {
            return false;
        }
        const std::string_view value = records.substr(at, length);
        at += length;
        switch (tag) {
        case kTagClearClipboardSeconds:
        case kTagLockAfterMinutes: {
            if (value.size() != 2 || getUint16(value, 0) > kMaxSettingValue) {
                return false;
            }
            (tag == kTagClearClipboardSeconds ? clearSeconds : lockMinutes) = getUint16(value, 0);
            break;
        }
        case kTagColumnHidden: {
            if (value.size() != 2) {
                return false;
            }
            const auto column = static_cast<unsigned char>(value[0]);
            const auto choice = static_cast<unsigned char>(value[1]);
            if (column < 1 || column > hidden.size() || choice > 1) {
                return false;
            }
            hidden[column - 1U] = choice == 1;
            break;
        }
        default:
            break;
        }
    }
    db.clearClipboardSeconds = clearSeconds;
    db.lockAfterMinutes = lockMinutes;
    for (std::size_t k = 0; k < hidden.size(); ++k) {
        db.columns[k].hideTexts = hidden[k];
    }
    return true;
}

// What follows the last folder. Bytes after the block's checksum are ignored, as bytes after the
// last folder are when no block starts there.
SettingsBlock readSettings(Reader& r, Database& db) {
    if (r.remaining() < kSettingsMagic.size()) {
        return SettingsBlock::absent;
    }
    std::string block = r.bytes(kSettingsMagic.size(), "the settings");
    if (block != kSettingsMagic) {
        return SettingsBlock::absent;
    }
    if (r.remaining() < kSettingsHeaderBytes - kSettingsMagic.size()) {
        return SettingsBlock::damaged;
    }
    block += r.bytes(kSettingsHeaderBytes - kSettingsMagic.size(), "the settings");
    const std::uint32_t length = getUint32(block, 5);
    if (static_cast<std::uint8_t>(block[4]) != kSettingsVersion ||
        length > kSettingsMostRecordBytes || r.remaining() < length + std::size_t{4}) {
        return SettingsBlock::damaged;
    }
    block += r.bytes(length, "the settings");
    const std::uint32_t stored = getUint32(r.bytes(4, "the settings"), 0);
    if (stored != crc32(block)) {
        return SettingsBlock::damaged;
    }
    if (!readRecords(std::string_view(block).substr(kSettingsHeaderBytes), db)) {
        return SettingsBlock::damaged;
    }
    return SettingsBlock::read;
}

} // namespace

std::string encodeBuild3(const Database& db, TextStorage storage) {
    checkLimits(db);
    const std::string settings = settingsBlock(db);
    Writer w(fileSize(db) + settings.size(), storage);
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
    std::string bytes = w.take();
    bytes += settings;
    return bytes;
}

namespace {
Database decode(Reader& r, SettingsBlock* block) {
    Database db;
    if (r.byte("the header") == kEncryptedFirstByte) {
        // Its ciphertext would read as texts of any bytes.
        throw DbError(kErrEncrypted, "The database file is encrypted.");
    }
    r.skip(3, "the header");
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
    const SettingsBlock settings = readSettings(r, db);
    if (block != nullptr) {
        *block = settings;
    }
    return db;
}
} // namespace

Database decodeBuild3(std::string_view bytes, TextStorage storage, SettingsBlock* block) {
    Reader r(bytes, storage);
    return decode(r, block);
}

std::uint8_t probeDatabaseBuild(FileLayer& files, const std::filesystem::path& dir) {
    const DataFiles where = locateDataFiles(files, dir);
    if (!files.exists(where.data)) {
        if (where.throughLink) {
            throwErrno(ENOENT,
                       "korvo.dat is a link to " + where.data.string() + ", which is missing");
        }
        return 0;
    }
    const std::string first = files.readPrefix(where.data, 1);
    return first.empty() ? 0 : static_cast<std::uint8_t>(first[0]);
}

Database readBuild3(ReadFile& file, std::size_t pieceBytes, SettingsBlock* block) {
    Reader r(file, pieceBytes);
    return decode(r, block);
}

Database loadDatabase(FileLayer& files, const std::filesystem::path& dir, SettingsBlock* block) {
    return readBuild3(*files.openForReading(locateDataFiles(files, dir).data, kMaxFileBytes),
                      kReadPieceBytes, block);
}

namespace {
// What korvo.dat held as this run read it: the database, encoded as it reads, so a settings
// block it could not trust counts as what it is.
void rememberBase(Session& s) {
    if (s.base) {
        wipe(*s.base);
    }
    s.base.reset();
    s.baseIdentity.reset();
    try {
        s.base = encodeBuild3(s.db, TextStorage::scrambled);
        s.baseIdentity = s.files->identityOf(locateDataFiles(*s.files, s.dir).data);
    } catch (const DbError&) {
    }
}
} // namespace

void loadDatabase(Session& s) {
    if (s.savedEncoding && s.savedEncrypted) {
        wipe(*s.savedEncoding);
    }
    s.savedEncoding.reset();
    s.savedEncrypted = false;
    SettingsBlock block = SettingsBlock::absent;
    s.db = loadDatabase(*s.files, s.dir, &block);
    rememberBase(s);
    // A plain file makes a plain session, whatever the run held before.
    s.key.reset();
    s.storage = TextStorage::scrambled;
    s.settingsDamaged = block == SettingsBlock::damaged;
    // The file differs from what a save writes now where its settings block was damaged, so the
    // first save then replaces the block even when nothing else changed. Otherwise what a later
    // save compares with is the base itself; a database that cannot be encoded again has neither
    // and is left to the save, which refuses it.
    if (!s.settingsDamaged && s.base) {
        s.savedEncoding = *s.base;
    }
}

} // namespace korvo
