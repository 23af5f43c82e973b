/*
 * Writes a database to a new file of its own in a given folder, and later finds, compares and
 * reads such files. Both keeping functions encode the database, seal it when the form has a key,
 * and write it under a name not yet taken. Finding goes by file names alone and puts the newest
 * first. Reading gives the database of a plain file at once, while an encrypted one comes back
 * sealed, for openSealedCopy to decode once the key is known.
 */
#include "db/unsaved.h"

#include "db/build3.h"
#include "db/entries.h"
#include "db/error.h"
#include "db/folders.h"
#include "db/recovery.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace korvo {

namespace {

// Larger than any database the file can hold, so that a file of garbage is not read whole.
constexpr std::size_t kLargestFile = 4u << 20;
constexpr std::size_t kStampLength = 15; // YYYYMMDD-HHMMSS

std::optional<Database> withCutEntries(const Database& db, const CellTable& cutEntries,
                                       FolderIdGenerator& ids) {
    // Works on a copy, so the caller's database does not gain the extra folder. Nothing is
    // returned when the folder or the entries do not fit, and the caller then keeps the database
    // without them.
    Database kept = db;
    try {
        const int folder = appendFolder(kept, fitText("", kIdWidth), newFolderID(ids));
        kept.folder(folder).name = fitText(kCutEntriesFolder);
        if (pasteEntries(kept, folder, cutEntries) != EntryRoom::fits) {
            return std::nullopt;
        }
    } catch (const std::length_error&) {
        return std::nullopt; // no room for one more folder
    }
    return kept;
}

std::filesystem::path freeName(FileLayer& files, const std::filesystem::path& dir,
                               const std::string& base) {
    auto target = dir / base;
    // The bare name counts as number 1, as in KeptName, so the next are 2 and 3 and findUnsaved
    // can order them.
    for (int n = 2; files.exists(target); ++n) {
        target = dir / (base + "-" + std::to_string(n));
    }
    return target;
}

bool allDigits(std::string_view text) {
    // An empty text is refused, so a name ending in a lone dash does not reach std::stoi.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The bytes of `db` in `form`; what is encrypted never stays in memory unwiped.
std::string encodeKept(const Database& db, const KeptForm& form) {
    // The storage must go with the key: an unencrypted copy is read back as scrambled, the content
    // of an encrypted one as plain.
    std::string bytes = encodeBuild3(db, form.storage);
    if (form.key == nullptr) {
        return bytes;
    }
    std::string sealed = sealEnvelope(bytes, *form.key, db.ownerName);
    wipe(bytes);
    return sealed;
}

// Writes `bytes` to a new file `name` in `dir`, or "-2", "-3", ... after it where that is taken,
// and syncs the folder. Leaves no part-written file behind.
std::filesystem::path writeKept(const std::string& bytes, FileLayer& files,
                                const std::filesystem::path& dir, const std::string& name) {
    const std::filesystem::path path = freeName(files, dir, name);
    try {
        files.writeNewFile(path, bytes);
    } catch (const PartWritten&) {
        // Only a file this call created: one that appeared meanwhile is someone else's.
        try {
            files.remove(path);
        } catch (const DbError&) {
        }
        // The inner handler has ended, so this passes on the failed write and not a failed
        // removal.
        throw;
    }
    // Syncing the file's folder makes its new name last through a crash, not just its bytes.
    files.syncDirectory(dir);
    return path;
}

} // namespace

KeptUnsaved keepUnsaved(const Database& db, const CellTable& cutEntries, const KeptForm& form,
                        FileLayer& files, const std::filesystem::path& dir,
                        const std::string& stamp, FolderIdGenerator& ids) {
    KeptUnsaved kept;
    std::string bytes;
    if (cutEntries.entryCount() > 0) {
        // Where the cut entries do not fit, cutEntriesKept stays false, the database is kept alone
        // below, and the caller can tell.
        if (const std::optional<Database> withCut = withCutEntries(db, cutEntries, ids)) {
            bytes = encodeKept(*withCut, form);
            kept.cutEntriesKept = true;
        }
    }
    if (!kept.cutEntriesKept) {
        bytes = encodeKept(db, form);
    }
    kept.path = writeKept(bytes, files, dir, std::string(kUnsavedPrefix) + stamp);
    wipe(bytes);
    return kept;
}

std::filesystem::path keepDatabase(const Database& db, const KeptForm& form, FileLayer& files,
                                   const std::filesystem::path& dir, const std::string& name) {
    // The name is used as given; findUnsaved lists the file only if it has the prefix and form
    // that function looks for.
    std::string bytes = encodeKept(db, form);
    const std::filesystem::path path = writeKept(bytes, files, dir, name);
    wipe(bytes);
    return path;
}


namespace {

bool isStamp(std::string_view s) {
    // The length is tested first, so the dash at index 8 can be read. Digits are checked for their
    // place, not as a calendar date.
    return s.size() == kStampLength && allDigits(s.substr(0, 8)) && s[8] == '-' &&
           allDigits(s.substr(9, 6));
}

struct KeptName {
    std::string host; // empty in the names of older builds, which named no host
    std::string stamp;
    int number = 1; // of the "-2", "-3" a later file of the same second got
};

// What follows "korvo.dat.unsaved-": [HOST-]YYYYMMDD-HHMMSS[-N]. A host name may hold dashes and
// digits itself, so the stamp is the last place that leaves a sound rest on both sides.
std::optional<KeptName> parseKeptName(std::string_view rest) {
    // The index starts one past the last possible place and is lowered after the test, so it
    // cannot wrap below 0; a rest shorter than a stamp skips the loop. In "box-20240102-030405-2",
    // of 21 characters, the body tries 6, 5 and then 4, which gives host "box" and number 2.
    for (std::size_t at = rest.size() >= kStampLength ? rest.size() - kStampLength + 1 : 0;
         at-- > 0;) {
        if (!isStamp(rest.substr(at, kStampLength)) ||
            (at != 0 && (at < 2 || rest[at - 1] != '-'))) {
            continue;
        }
        const std::string_view suffix = rest.substr(at + kStampLength);
        KeptName name;
        if (!suffix.empty()) {
            // Six characters are a dash and five digits, so the number is at most 99999 and
            // std::stoi cannot overflow.
            if (suffix.front() != '-' || !allDigits(suffix.substr(1)) || suffix.size() > 6) {
                continue;
            }
            name.number = std::stoi(std::string(suffix.substr(1)));
        }
        if (at != 0) {
            name.host = std::string(rest.substr(0, at - 1));
            // A host that safeHostName would alter is refused, and the search ends rather than
            // trying an earlier place.
            if (safeHostName(name.host) != name.host) {
                return std::nullopt;
            }
        }
        name.stamp = std::string(rest.substr(at, kStampLength));
        return name;
    }
    return std::nullopt;
}

} // namespace

std::vector<UnsavedFile> findUnsaved(const std::filesystem::path& dir) {
    struct Found {
        UnsavedFile file;
        KeptName name;
    };
    std::vector<Found> found;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the walk
    // with the files found so far.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // The type is that of the entry itself, so a link is passed over even when it leads to a
        // regular file, as is an entry whose type cannot be read.
        if (!name.starts_with(kUnsavedPrefix) ||
            it->symlink_status(typeError).type() != std::filesystem::file_type::regular) {
            continue;
        }
        const std::optional<KeptName> kept =
            parseKeptName(std::string_view(name).substr(kUnsavedPrefix.size()));
        if (!kept) {
            continue;
        }
        Found f{{}, *kept};
        const std::string& stamp = kept->stamp;
        f.file.path = it->path();
        f.file.host = kept->host;
        // "20240102-030405" becomes the date 2024-01-02 and the time 03:04:05.
        f.file.date = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2);
        f.file.time = stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
        found.push_back(std::move(f));
    }
    // Stamps have a fixed width with the year first, so text order is time order. Numbers are
    // compared as numbers: as text, 10 would come below 9.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.name.stamp != b.name.stamp ? a.name.stamp > b.name.stamp
                                            : a.name.number > b.name.number;
    });
    std::vector<UnsavedFile> files;
    files.reserve(found.size());
    for (Found& f : found) {
        files.push_back(std::move(f.file));
    }
    return files;
}

bool holdsUnsaved(FileLayer& files, const std::filesystem::path& file, const Database& db,
                  const KeptForm& form) {
    try {
        if (!files.exists(file)) {
            return false;
        }
        // A file cut off at this limit cannot match, as the encoding it is compared with is
        // shorter.
        const std::string bytes = files.readPrefix(file, kLargestFile);
        std::string expected = encodeBuild3(db, form.storage);
        bool same = false;
        if (form.key == nullptr) {
            same = bytes == expected;
        } else if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == kEncryptedFirstByte) {
            // What is inside the envelope is compared, not the sealed bytes. A file this key does
            // not open counts as different, as does an unencrypted one when the form has a key.
            const std::optional<SecretBytes> plain = openEnvelope(bytes, form.key->key);
            same = plain && plain->view() == expected;
        }
        wipe(expected);
        return same;
    } catch (const DbError&) {
        // A file that cannot be read is treated as not holding the database, so the caller sees no
        // error.
        return false;
    }
}

KeptCopy readUnsaved(FileLayer& files, const std::filesystem::path& file) {
    KeptCopy copy;
    // Whole or not at all: a longer file is no database, and a part of one would not decode.
    std::string bytes = files.readAll(file);
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == kEncryptedFirstByte) {
        // The header is read before the bytes are moved into the result. The database is not
        // decoded on this path, as that takes the key.
        copy.header = readEnvelopeHeader(bytes);
        copy.sealed = std::move(bytes);
        return copy;
    }
    if (bytes.empty() || bytes[0] != kBuild) {
        throw DbError(kErrDamagedFile,
                      "The file " + file.filename().string() + " holds no database of this build.");
    }
    copy.db = decodeBuild3(bytes, TextStorage::scrambled);
    return copy;
}

std::optional<Database> openSealedCopy(std::string_view sealed, const SecretBytes& key) {
    // Nothing is returned when the key does not open the copy; an error means it did open but
    // holds something else, so a caller can tell a wrong key from a damaged file.
    const std::optional<SecretBytes> plain = openEnvelope(sealed, key);
    if (!plain) {
        return std::nullopt;
    }
    if (plain->size() == 0 || static_cast<unsigned char>(plain->view()[0]) != kBuild) {
        throw DbError(kErrDamagedFile, "The kept copy holds no database of this build.");
    }
    return decodeBuild3(plain->view(), TextStorage::plain);
}

} // namespace korvo
