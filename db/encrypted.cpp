// The session's side of an encrypted korvo.dat: reading it, decrypting it in memory, and turning
// encryption on and off.

#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/session.h"

namespace korvo {

std::string readWholeFile(FileLayer& files, const std::filesystem::path& p) {
    // One byte past the most, to tell a file of the most from a longer one.
    std::string bytes = files.readPrefix(p, kMostEncryptedFileBytes + 1);
    if (bytes.size() > kMostEncryptedFileBytes) {
        throw DbError(kErrDamagedFile, "The encrypted database file is damaged: it is too long.");
    }
    return bytes;
}

std::string readWholeFile(Session& s) {
    return readWholeFile(*s.files, locateDataFiles(*s.files, s.dir).data);
}

bool openEncryptedDatabase(Session& s, std::string_view file, FileKey key, OpenedFile opened) {
    std::optional<SecretBytes> plain = openEnvelope(file, key.key);
    if (!plain) {
        return false;
    }
    if (plain->size() == 0 || static_cast<unsigned char>(plain->view()[0]) != kBuild) {
        // Sealed with the right key, so written by a build that knows more than this one.
        throw DbError(kErrUnknownEncryption,
                      "The encrypted database holds a file this build does not know.");
    }
    SettingsBlock block = SettingsBlock::absent;
    Database db = decodeBuild3(plain->view(), &block, TextStorage::plain);
    std::optional<std::string> encoding;
    if (opened == OpenedFile::dataFile && block != SettingsBlock::damaged) {
        try {
            encoding = encodeBuild3(db, TextStorage::plain);
        } catch (const DbError&) {
        }
    }
    plain.reset(); // wiped as it goes
    if (s.savedEncoding) {
        wipe(*s.savedEncoding);
    }
    s.db = std::move(db);
    s.settingsDamaged = block == SettingsBlock::damaged;
    s.savedEncoding = std::move(encoding);
    s.savedEncrypted = true;
    turnOnEncryption(s, std::move(key));
    return true;
}

void turnOnEncryption(Session& s, FileKey key) {
    s.key = std::move(key);
    s.storage = TextStorage::plain;
}

namespace {
TextPlace placeOf(TextPlace::Kind kind) {
    TextPlace at;
    at.kind = kind;
    return at;
}
} // namespace

std::optional<TextPlace> firstTextNotInBuild3(const Database& db) {
    const auto unstorable = [](std::string_view field) {
        return !isStorableBytes(field, TextStorage::scrambled);
    };
    if (unstorable(db.ownerName)) {
        return placeOf(TextPlace::inOwnerName);
    }
    if (unstorable(db.ownerPassword)) {
        return placeOf(TextPlace::inOwnerPassword);
    }
    for (std::size_t c = 0; c < db.columns.size(); ++c) {
        if (unstorable(db.columns[c].title)) {
            TextPlace at = placeOf(TextPlace::inColumnTitle);
            at.column = static_cast<int>(c) + 1;
            at.columnTitle = db.columns[c].title;
            return at;
        }
    }
    for (std::size_t f = 0; f < db.folders.size(); ++f) {
        const Folder& folder = db.folders[f];
        // The identifiers are digits the program makes, storable anywhere.
        if (unstorable(folder.name)) {
            TextPlace at = placeOf(TextPlace::inFolderName);
            at.folder = static_cast<int>(f);
            at.folderName = folder.name;
            return at;
        }
        const CellTable& table = folder.entries;
        for (int e = 1; e <= table.entryCount(); ++e) {
            for (int c = 1; c <= table.columnCount(); ++c) {
                if (unstorable(table.cell(e, c))) {
                    TextPlace at = placeOf(TextPlace::inCell);
                    at.folder = static_cast<int>(f);
                    at.entry = e;
                    at.column = c;
                    at.folderName = folder.name;
                    at.firstCell = std::string(table.cell(e, 1));
                    if (static_cast<std::size_t>(c) <= db.columns.size()) {
                        at.columnTitle = db.columns[static_cast<std::size_t>(c) - 1].title;
                    }
                    return at;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<TextPlace> turnOffEncryption(Session& s) {
    if (auto at = firstTextNotInBuild3(s.db)) {
        return at;
    }
    s.key.reset();
    s.storage = TextStorage::scrambled;
    return std::nullopt;
}

} // namespace korvo
