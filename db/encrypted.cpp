// The session's side of an encrypted korvo.dat: reading it, decrypting it in memory, and turning
// encryption on and off.

#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/session.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

namespace korvo {

namespace {

constexpr std::string_view kDeclinedCopies = "declined-plain-copies";
constexpr std::string_view kDeclinedFirstLine = "korvo plain copies kept 1\n";

// The record of a set of copies: one line each, by path, of the time it was last written and its
// path, its folder resolved (the next start may name the data folder another way). Backslashes and
// line breaks in a path are escaped, so that no two sets read alike.
std::string declinedRecord(FileLayer& files, const std::vector<std::filesystem::path>& copies) {
    std::vector<std::pair<std::string, std::int64_t>> lines;
    for (const std::filesystem::path& p : copies) {
        std::error_code failed;
        std::filesystem::path folder = std::filesystem::weakly_canonical(p.parent_path(), failed);
        if (failed) {
            folder = p.parent_path();
        }
        std::int64_t written = -1; // gone since it was found: no time, still a member of the set
        try {
            written = files.modifiedAt(p);
        } catch (const DbError&) {
        }
        lines.emplace_back((folder / p.filename()).string(), written);
    }
    std::sort(lines.begin(), lines.end());
    std::string record(kDeclinedFirstLine);
    for (const auto& [path, written] : lines) {
        record += std::to_string(written);
        record += ' ';
        for (const char c : path) {
            if (c == '\\') {
                record += "\\\\";
            } else if (c == '\n') {
                record += "\\n";
            } else {
                record += c;
            }
        }
        record += '\n';
    }
    return record;
}

} // namespace

std::string readWholeFile(FileLayer& files, const std::filesystem::path& p) {
    // One byte past the most, to tell a file of the most from a longer one.
    std::string bytes = files.readPrefix(p, kMostEncryptedFileBytes + 1);
    if (bytes.size() > kMostEncryptedFileBytes) {
        throw DbError(kErrDamagedFile, "The encrypted database file is damaged: it is too long.");
    }
    return bytes;
}

// The location is looked up on each call, not kept in the session.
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
    Database db = decodeBuild3(plain->view(), TextStorage::plain, &block);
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
    if (s.base) {
        wipe(*s.base);
    }
    s.base.reset();
    s.baseIdentity.reset();
    if (opened == OpenedFile::dataFile) {
        // What korvo.dat holds, read as a later save reads it to see whether it changed.
        try {
            s.base = encodeBuild3(s.db, TextStorage::plain);
            s.baseIdentity = s.files->identityOf(locateDataFiles(*s.files, s.dir).data);
        } catch (const DbError&) {
        }
    }
    s.savedEncoding = std::move(encoding);
    s.savedEncrypted = true;
    turnOnEncryption(s, std::move(key));
    return true;
}

// Changes the session only: nothing is written here, and savedEncrypted keeps describing the file
// as last read or saved.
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

// Looks in a fixed order and stops at the first hit: owner name, owner password, column titles,
// then folder by folder, each name before its cells. Nothing returned means every text checked
// would fit the scrambled form.
std::optional<TextPlace> firstTextNotInBuild3(const Database& db) {
    // Tested against the scrambled limits whatever the session uses now, and with the highest
    // counter term, so the answer does not depend on a text's number in the file. Byte 230 fits at
    // position 22 but not at 23, where the limit is 229.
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
            // The folder is an index from 0, while entry and column count from 1.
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
                    // A table can be wider than the column list; the title then stays unset rather
                    // than being read past the end.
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
    // Tested before anything changes, so when a place is returned the key and the plain storage
    // are still in force. An empty result means encryption is off in the session.
    if (auto at = firstTextNotInBuild3(s.db)) {
        return at;
    }
    s.key.reset();
    s.storage = TextStorage::scrambled;
    return std::nullopt;
}

std::vector<std::filesystem::path> findPlainCopies(Session& s) {
    FileLayer& files = *s.files;
    const DataFiles where = locateDataFiles(files, s.dir);
    struct Names {
        std::string data;
        std::string backup;
    };
    std::vector<std::pair<std::filesystem::path, Names>> folders = {
        {s.dir, {kDataFile, kBackupFile}}};
    if (where.throughLink) {
        folders.push_back(
            {where.folder(), {where.data.filename().string(), where.backup.filename().string()}});
    }
    std::vector<std::filesystem::path> found;
    for (const auto& place : folders) {
        // Named apart, not bound: the lambda below uses them, which older compilers refuse.
        const std::filesystem::path& folder = place.first;
        const Names& names = place.second;
        const auto isCopy = [&](const std::string& name) {
            if (!name.starts_with(names.data) && !name.starts_with(names.backup)) {
                return false; // not the program's
            }
            const std::string& data = names.data;
            return name == data + ".build2" || name == data + ".damaged" ||
                   name == names.backup + ".new" || name.starts_with(data + ".new") ||
                   name.find(".kept-") != std::string::npos ||
                   name.find(".unreadable-") != std::string::npos ||
                   name.find(".unsaved-") != std::string::npos ||
                   name.starts_with(data + ".conflict-");
        };
        // The bare names too: beside a link, the data folder's own korvo.bak is no file the saves
        // write any more, and keeps what it held. The file that holds the database never is a
        // copy, whatever it holds.
        const auto isBare = [&](const std::string& name) {
            return name == names.data || name == names.backup;
        };
        std::error_code failed;
        for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end;
             it.increment(failed)) {
            const std::string name = it->path().filename().string();
            const bool bare = isBare(name);
            if ((!bare && !isCopy(name)) || it->path() == where.data ||
                it->symlink_status(failed).type() != std::filesystem::file_type::regular) {
                continue;
            }
            try {
                const std::string first = files.readPrefix(it->path(), 1);
                if (!first.empty() && static_cast<unsigned char>(first[0]) == kEncryptedFirstByte) {
                    continue;
                }
                // A bare name holds a copy only where it holds a database of either build.
                if (bare && (first.empty() || (first[0] != 2 && first[0] != 3))) {
                    continue;
                }
            } catch (const DbError&) {
                // Unreadable here: it may still hold the database, so it is offered.
            }
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool plainCopiesDeclined(Session& s, const std::vector<std::filesystem::path>& copies) {
    try {
        const std::optional<std::string> record = stateOf(s).read(kDeclinedCopies);
        return record && *record == declinedRecord(*s.files, copies);
    } catch (const DbError&) {
        return false; // no state folder to be found: nothing was remembered
    }
}

void rememberPlainCopiesDeclined(Session& s, const std::vector<std::filesystem::path>& copies) {
    stateOf(s).write(kDeclinedCopies, declinedRecord(*s.files, copies));
}

void forgetPlainCopiesDeclined(Session& s) {
    stateOf(s).remove(kDeclinedCopies);
}

} // namespace korvo
