#include "fuzz/fuzz_checks.h"

#include "db/build2.h"
#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace korvo::fuzz {

namespace {

constexpr std::uint64_t kImportSeed = 20240101;

std::string checkWidths(const Database& db) {
    if (db.ownerName.size() != kTextWidth || db.ownerPassword.size() != kTextWidth) {
        return "the owner's fields are not 30 characters wide";
    }
    for (const auto& c : db.columns) {
        if (c.title.size() != kTextWidth) {
            return "a column title is not 30 characters wide";
        }
    }
    for (const auto& f : db.folders) {
        if (f.parentID.size() != kIdWidth || f.folderID.size() != kIdWidth ||
            f.name.size() != kTextWidth) {
            return "a folder field has the wrong width";
        }
        // Cells are 30 characters by their type; the table's width is what a reader could get
        // wrong.
        if (f.entryCount() > 0 && f.entries.columnCount() != db.columnCount()) {
            return "an entry does not have one cell per column";
        }
    }
    return {};
}

std::optional<Database> tryDecodeBuild3(std::string_view bytes) {
    try {
        return decodeBuild3(bytes, TextStorage::scrambled);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

// The input as an open file, which a load reads in pieces.
class BytesFile : public ReadFile {
public:
    explicit BytesFile(std::string_view bytes) : bytes_(bytes) {}
    std::size_t size() const override { return bytes_.size(); }
    std::size_t read(char* into, std::size_t n) override {
        const auto piece = bytes_.substr(done_, n);
        std::memcpy(into, piece.data(), piece.size());
        done_ += piece.size();
        return piece.size();
    }

private:
    std::string_view bytes_;
    std::size_t done_ = 0;
};

// A search scans each folder's block as a whole; whatever the cells hold, it must find what a
// test of every cell by itself finds, in the same order.
std::string checkSearch(const Database& db, std::string_view text, int column) {
    if (searchCells(db, text, column) != searchEachCell(db, text, column)) {
        return "a search found otherwise than a test of every cell";
    }
    return {};
}

// Texts to search for: a piece of a cell the file holds, so that there are hits, and a piece of
// the input itself.
std::string checkSearches(const Database& db, std::string_view bytes) {
    if (bytes.size() < 3) {
        return {};
    }
    const auto at = static_cast<unsigned char>(bytes[1]);
    const std::size_t length = 1 + static_cast<unsigned char>(bytes[2]) % 4;
    std::vector<std::string> texts{std::string(bytes.substr(3, length))};
    for (const Folder& f : db.folders) {
        if (f.entryCount() > 0) {
            texts.emplace_back(f.entries.cell(1 + at % f.entryCount(), 1).substr(at % 27, length));
            break;
        }
    }
    // Every column for one text, one column for the other: each search costs a pass over every
    // cell twice, and the fuzzer's pace matters more than the pairs not tried.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int column = i == 0 ? 1 + at % 3 : 0;
        if (auto wrong = checkSearch(db, texts[i], column); !wrong.empty()) {
            return wrong;
        }
    }
    return {};
}

// The database with every setting of the block at its default.
Database withDefaultSettings(Database db) {
    db.clearClipboardSeconds = kDefaultClearClipboardSeconds;
    db.lockAfterMinutes = kDefaultLockAfterMinutes;
    for (Column& c : db.columns) {
        c.hideTexts.reset();
    }
    return db;
}

} // namespace

std::vector<SearchHit> searchEachCell(const Database& db, std::string_view text, int column) {
    std::vector<SearchHit> hits;
    const std::string folded = foldCase(text);
    for (int i = 1; i <= db.folderCount(); ++i) {
        const CellTable& t = db.folder(i).entries;
        for (int e = 1; e <= t.entryCount(); ++e) {
            for (int k = 1; k <= std::min(t.columnCount(), db.columnCount()); ++k) {
                const std::string_view v = trimBlanks(t.cell(e, k));
                if ((column == 0 || column == k) && !v.empty() && containsFolded(v, folded)) {
                    hits.push_back({i, e});
                }
            }
        }
    }
    return hits;
}

std::string checkLoadInput(std::string_view bytes) {
    // The reader never looks at the first byte, so it picks the size of the pieces: small enough
    // to cut fields and runs of cells at every place.
    const std::size_t piece = 30 + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]));
    SettingsBlock decodedBlock = SettingsBlock::absent;
    const Outcome decoded =
        outcomeOf([&] { return decodeBuild3(bytes, TextStorage::scrambled, &decodedBlock); });
    BytesFile file(bytes);
    SettingsBlock readBlock = SettingsBlock::absent;
    const Outcome read = outcomeOf([&] { return readBuild3(file, piece, &readBlock); });
    if (!(read == decoded) || readBlock != decodedBlock) {
        return "reading the file in pieces of " + std::to_string(piece) +
               " bytes ended otherwise than decoding it whole";
    }
    const auto& db = decoded.db;
    if (!db) {
        return {};
    }
    if (auto wrong = checkWidths(*db); !wrong.empty()) {
        return wrong;
    }
    if (auto wrong = checkSearches(*db, bytes); !wrong.empty()) {
        return wrong;
    }
    const Database defaults = withDefaultSettings(*db);
    if (decodedBlock != SettingsBlock::read && !(defaults == *db)) {
        return "settings other than the defaults came from a file without a sound block";
    }
    // Every byte the reader accepted came from a code the writer can store again at the same
    // place, and the reader enforces every limit the writer checks, so writing cannot refuse.
    std::string folders;
    std::string written;
    try {
        folders = encodeBuild3(defaults, TextStorage::scrambled);
        written = encodeBuild3(*db, TextStorage::scrambled);
    } catch (const DbError& e) {
        return std::string("a database read from a file could not be written: ") + e.what();
    }
    if (folders.size() > bytes.size() || folders.size() < 4) {
        return "writing a database read from a file gave a different length";
    }
    if (folders.compare(0, 4, std::string_view("\x03\x01\x00\x00", 4)) != 0) {
        return "the written header is not 3, 1, 0, 0";
    }
    if (folders.compare(4, std::string::npos, bytes.substr(4, folders.size() - 4)) != 0) {
        return "writing a database read from a file gave different bytes";
    }
    // A block may hold its records in any order, unknown ones among them, so only what it says
    // must come back, from a block written only where a setting differs from its default.
    if (written.compare(0, folders.size(), folders) != 0) {
        return "the settings changed the bytes before the last folder's end";
    }
    SettingsBlock again = SettingsBlock::absent;
    if (!(decodeBuild3(written, TextStorage::scrambled, &again) == *db)) {
        return "the settings written did not read back equal";
    }
    const bool wantBlock = written.size() > folders.size();
    if (again != (wantBlock ? SettingsBlock::read : SettingsBlock::absent)) {
        return "a written settings block did not read back as sound";
    }
    return {};
}

std::string checkImportInput(std::string_view bytes) {
    FolderIdGenerator ids(kImportSeed);
    Database db;
    try {
        db = decodeBuild2(bytes, ids);
    } catch (const DbError&) {
        return {};
    }
    if (db.columnCount() != 3 || db.columns[0].width != 33 || db.columns[1].width != 35 ||
        db.columns[2].width != 32) {
        return "an import does not have the default columns";
    }
    if (db.folderCount() < 1) {
        return "an import has no folder";
    }
    if (auto wrong = checkWidths(db); !wrong.empty()) {
        return wrong;
    }
    for (const auto& f : db.folders) {
        for (const char c : f.folderID) {
            if (c < 'A' || c > '[') {
                return "an imported folder kept an identifier that newFolderID did not make";
            }
        }
    }
    std::string written;
    try {
        written = encodeBuild3(db, TextStorage::scrambled);
    } catch (const DbError&) {
        return {}; // old files may hold codes or counts that build 3 cannot store
    }
    const auto back = tryDecodeBuild3(written);
    if (!back) {
        return "an imported database written in build 3 cannot be read back";
    }
    if (!(*back == db)) {
        return "an imported database written in build 3 reads back different";
    }
    return {};
}

std::string checkEnvelopeInput(std::string_view bytes) {
    if (kdfPolicy().most != leastKdfParams()) {
        return "the envelope check runs only at the least parameters";
    }
    // Random bytes rarely end in their checksum: most inputs get one, to reach what lies behind.
    std::string file(bytes);
    if (file.size() < kChecksumBytes ||
        envelopeChecksum(bytes.substr(0, bytes.size() - kChecksumBytes)) !=
            bytes.substr(bytes.size() - kChecksumBytes)) {
        file += envelopeChecksum(bytes);
    }
    EnvelopeHeader h;
    try {
        h = readEnvelopeHeader(file);
    } catch (const DbError& e) {
        if (e.number() != kErrDamagedFile && e.number() != kErrUnknownEncryption) {
            return "a header was refused with error " + std::to_string(e.number());
        }
        return {};
    }
    if (h.params != leastKdfParams()) {
        return "a header asking for more than the least parameters was taken";
    }
    const std::uint64_t before = kdfDerivations();
    const FileKey key = deriveFileKey(kEnvelopePassword, h);
    if (kdfDerivations() != before + 1) {
        return "a key was not derived exactly once";
    }
    std::optional<SecretBytes> plain;
    try {
        plain = openEnvelope(file, key.key);
    } catch (const DbError&) {
        return "a file whose header was taken was refused as damaged";
    }
    if (!plain) {
        return {};
    }
    Database db;
    try {
        db = decodeBuild3(plain->view(), TextStorage::plain);
    } catch (const DbError&) {
        return {};
    }
    try {
        const std::string again = encodeBuild3(db, TextStorage::plain);
        if (!(decodeBuild3(again, TextStorage::plain) == db)) {
            return "a decrypted database does not read back equal";
        }
    } catch (const DbError&) {
        return {}; // counts a file may hold but a save refuses
    }
    return {};
}

} // namespace korvo::fuzz
