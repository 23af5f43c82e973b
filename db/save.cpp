// The steps of a save. At every moment korvo.dat holds the previous or the new database,
// complete, and korvo.bak its predecessor or the previous database: korvo.dat is only ever
// replaced by one rename or one exchange of two names, never removed first.

#include "db/build2.h"
#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/folders.h"
#include "db/recovery.h"
#include "db/session.h"
#include "db/storable.h"
#include "db/unsaved.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <functional>
#include <utility>

namespace korvo {

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;

// Whether `p`, read in full, holds a complete database of either build. A failure to read throws:
// a file that could not be read may well be whole.
bool holdsCompleteDatabase(FileLayer& files, const std::filesystem::path& p) {
    const std::string bytes = files.readAll(p);
    try {
        FolderIdGenerator ids(1);
        if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == kEncryptedFirstByte) {
            // Without the key, the checksum is all that tells.
            (void)readEnvelopeHeader(bytes);
            return true;
        }
        if (!bytes.empty() && bytes[0] == 3) {
            (void)decodeBuild3(bytes, TextStorage::scrambled);
            return true;
        }
        if (!bytes.empty() && bytes[0] == 2) {
            (void)decodeBuild2(bytes, ids);
            return true;
        }
    } catch (const DbError&) {
    }
    return false;
}

// Whether the file at a name holds a database this run has seen. Empty where a save replaces
// whatever korvo.dat holds: nothing was loaded or written yet, or the owner said so.
using SeenCheck = std::function<bool(const std::filesystem::path&)>;

[[noreturn]] void throwChangedElsewhere() {
    throw DbError(kErrChangedElsewhere,
                  "korvo.dat was changed elsewhere since Korvo last read it.");
}

// Clean-up after a failed step: never the reason a save fails.
void removeQuietly(FileLayer& files, const std::filesystem::path& p) {
    try {
        if (files.exists(p)) {
            files.remove(p);
        }
    } catch (const DbError&) {
    }
}

// What `p` stands for after a failed step; nothing where even that cannot be told.
std::optional<FileIdentity> identityQuietly(FileLayer& files, const std::filesystem::path& p) {
    try {
        return files.identityOf(p);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

// Removes what an earlier save left at `p`. Where that cannot be done, every later save would
// stop on it, so the failure names the file.
void clearLeftover(FileLayer& files, const std::filesystem::path& p) {
    try {
        files.remove(p);
    } catch (const DbError& e) {
        throw DbError(e.number(), e.description() + ": " + p.string() +
                                      ", left by an earlier save, is in the way");
    }
}

// Runs `step`, which creates `p`. Where it fails once it created the file, the part it wrote is
// removed. Any other failure leaves `p` alone, whatever a look at it said before: what is there
// is not this save's, and may be someone else's file or the newest copy of the database.
template <class Step>
void createOrClean(FileLayer& files, const std::filesystem::path& p, Step step) {
    try {
        step();
    } catch (const PartWritten&) {
        removeQuietly(files, p);
        throw;
    }
}

// A link or special file at a name a save writes or replaces is none of the program's doing (a
// synced or shared folder can be written by others): it is removed, never followed or opened,
// and added to `removed`. The names are korvo.bak and the new files of a save, beside korvo.dat
// and, through a link, beside its target. The file that holds the database is not removed: one
// that is no regular file refuses the save.
void removeOddFiles(FileLayer& files, const DataFiles& where, const std::filesystem::path& dir,
                    std::vector<std::filesystem::path>& removed) {
    const FileKind data = files.kindOf(where.data);
    if (data != FileKind::missing && data != FileKind::regular) {
        throw DbError(kErrNotAFile, where.data.string() +
                                        " is a link, a folder or a special file, not a database "
                                        "file: nothing was saved");
    }
    std::vector<std::filesystem::path> names = {where.backup, where.fresh, where.freshBackup};
    if (where.throughLink) {
        const std::string dat = kDataFile;
        const std::string bak = kBackupFile;
        names.insert(names.end(), {dir / bak, dir / (dat + ".new"), dir / (bak + ".new")});
    }
    for (const auto& p : names) {
        const FileKind kind = files.kindOf(p);
        if (kind == FileKind::missing || kind == FileKind::regular) {
            continue;
        }
        try {
            if (kind == FileKind::folder) {
                files.removeFolder(p);
            } else {
                files.remove(p);
            }
        } catch (const DbError& e) {
            throw DbError(e.number(), e.description() + ": " + p.string() +
                                          ", which Korvo did not write, is in the way");
        }
        removed.push_back(p);
    }
}

[[noreturn]] void throwMissingTarget(const DataFiles& where) {
    throwErrno(ENOENT, "korvo.dat is a link to " + where.data.string() + ", which is missing");
}

// Where `p` is not private to the user and cannot be made so (another owner's file), it is
// replaced by a copy of the user's own, written as `temp` and renamed over it.
void replaceIfNotPrivate(FileLayer& files, const std::filesystem::path& p,
                         const std::filesystem::path& temp, const std::filesystem::path& folder) {
    if (!files.exists(p) || makePrivate(files, p)) {
        return;
    }
    if (files.exists(temp)) {
        clearLeftover(files, temp);
    }
    createOrClean(files, temp, [&] { files.writeNewFile(temp, files.readAll(p)); });
    try {
        files.rename(temp, p);
    } catch (...) {
        removeQuietly(files, temp);
        throw;
    }
    files.syncDirectory(folder);
}

// After the exchange of the last step: `where.fresh` holds what korvo.dat held. Where that is
// not a database this run has seen, a sync engine renamed another machine's save over korvo.dat
// after the save's first look: it goes back in place, and the save counts as refused before it
// wrote, nothing of it left. korvo.bak stays what the rotation made it: the database korvo.dat
// held when the backup was made, which the backup link's own look found to be the one this run
// has seen, and so the database theirs replaced, a true predecessor of what korvo.dat holds
// again. Putting the older backup back is not possible (the rotation renamed over it) and would
// gain nothing: a save that had gone through would have dropped it just the same.
// A kill between the two exchanges leaves this save's database as korvo.dat and theirs under the
// new file's name, where the next save removes it as a leftover: that window is the time between
// two system calls, against the whole save's without the exchange.
void exchangeBackUnlessSeen(FileLayer& files, const DataFiles& where, const SeenCheck& seen) {
    bool wasSeen = false;
    try {
        wasSeen = seen(where.fresh);
    } catch (const DbError&) {
        // Unreadable at this moment (half arrived, say): no database this run has seen.
    }
    if (wasSeen) {
        // The previous database, which korvo.bak still is. Where it cannot go, the save fails,
        // korvo.dat holding the new database, and the next save removes it as a leftover.
        files.remove(where.fresh);
        files.syncDirectory(where.folder());
        return;
    }
    try {
        if (!files.exchange(where.fresh, where.data)) {
            throwErrno(ENOTSUP, "exchanging korvo.dat.new and korvo.dat back");
        }
    } catch (...) {
        // korvo.dat holds this save's database; theirs is kept under a name no save removes.
        try {
            moveAside(files, where.fresh, "kept", fileStamp(std::time(nullptr)));
        } catch (const DbError&) {
        }
        throw;
    }
    removeQuietly(files, where.fresh);
    files.syncDirectory(where.folder());
    throwChangedElsewhere();
}

// The last step: the new file becomes korvo.dat. Given `seen`, the file it replaces must be one
// this run has seen, for a sync engine may rename another machine's save over korvo.dat at any
// moment between the save's first look and here. Where the file system can exchange two names,
// the replaced file comes out under the new file's name and is looked at after the fact, which
// leaves no moment open; elsewhere korvo.dat is looked at just before the rename, which only
// narrows the moment to the time between that look and the rename. A first save, korvo.dat
// missing, renames without a look.
void replaceDataFile(FileLayer& files, const DataFiles& where, bool hasData,
                     const SeenCheck& seen) {
    const auto& dat = where.data;
    const auto& tmp = where.fresh;
    if (hasData && seen) {
        const std::optional<FileIdentity> ours = files.identityOf(tmp);
        bool exchanged = false;
        std::exception_ptr replyLost;
        try {
            exchanged = files.exchange(tmp, dat);
        } catch (...) {
            // A reply lost: the exchange may have happened all the same, and then the new file's
            // name holds another file, which is looked at as after any exchange. The save still
            // fails, as a rename whose reply was lost does: the caller counts what it wrote as
            // one of its attempts.
            const std::optional<FileIdentity> at = identityQuietly(files, tmp);
            if (!ours || !at || *at == *ours) {
                if (ours && at) {
                    removeQuietly(files, tmp);
                }
                throw;
            }
            exchanged = true;
            replyLost = std::current_exception();
        }
        if (exchanged) {
            exchangeBackUnlessSeen(files, where, seen);
            if (replyLost) {
                std::rethrow_exception(replyLost);
            }
            return;
        }
        bool wasSeen = false;
        try {
            wasSeen = seen(dat);
        } catch (...) {
            removeQuietly(files, tmp);
            throw;
        }
        if (!wasSeen) {
            removeQuietly(files, tmp);
            throwChangedElsewhere();
        }
    }
    try {
        files.rename(tmp, dat);
    } catch (...) {
        // A rename whose reply was lost may have happened: then the new file is korvo.dat now
        // and must not be cleaned up.
        bool stillThere = true;
        try {
            stillThere = files.exists(tmp);
        } catch (const DbError&) {
        }
        if (stillThere && hasData) {
            removeQuietly(files, tmp);
        }
        throw;
    }
    files.syncDirectory(where.folder());
}

// Writes `bytes` over `where.data`; with `rotate`, the file there first becomes the backup, or,
// given `backupBytes`, the backup becomes those bytes, also where korvo.dat is missing. Given
// `seen`, no file but one it accepts is replaced (see replaceDataFile).
void writeDataFile(const std::string& bytes, FileLayer& files, const DataFiles& where, bool rotate,
                   const std::string* backupBytes, const SeenCheck& seen) {
    const auto& dat = where.data;
    const auto& tmp = where.fresh;
    const auto& bakTmp = where.freshBackup;
    const auto folder = where.folder();

    const bool hasData = files.exists(dat);
    if (files.exists(tmp)) {
        // The new file of a save cut short. While korvo.dat is missing it may be the newest copy
        // of the user's database there is: it goes only once it was read in full and found to be
        // no database, and is kept under a name of its own otherwise, also when it cannot be read.
        // Beside a korvo.dat it is a leftover that gives way to this save.
        bool keep = false;
        if (!hasData) {
            try {
                keep = holdsCompleteDatabase(files, tmp);
            } catch (const DbError&) {
                keep = true;
            }
        }
        if (keep) {
            moveAside(files, tmp, "kept", keptStamp(std::time(nullptr)));
        } else {
            clearLeftover(files, tmp);
        }
    }
    createOrClean(files, tmp, [&] { files.writeNewFile(tmp, bytes); });

    if (rotate && (hasData || backupBytes != nullptr)) {
        // A folder that cannot be synced fails the save here, before the backup is touched:
        // after the rotation every attempt would drop the older backup.
        try {
            files.syncDirectory(folder);
        } catch (...) {
            removeQuietly(files, tmp);
            throw;
        }
        // The previous database becomes korvo.bak under a second name, korvo.dat staying where it
        // is; only where the file system keeps no second names, or korvo.dat is not the user's
        // alone, is it copied.
        bool madeBakTmp = false;
        try {
            if (files.exists(bakTmp)) {
                clearLeftover(files, bakTmp);
            }
            createOrClean(files, bakTmp, [&] {
                if (backupBytes != nullptr) {
                    files.writeNewFile(bakTmp, *backupBytes);
                } else {
                    linkOrCopy(files, dat, bakTmp);
                }
            });
            madeBakTmp = true;
            // The link is the file korvo.dat held a moment ago: where that is not the database
            // this run has seen, korvo.bak is left as it was.
            if (seen && backupBytes == nullptr && !seen(bakTmp)) {
                throwChangedElsewhere();
            }
            files.rename(bakTmp, where.backup);
            // When korvo.bak already was korvo.dat under another name (a save that stopped
            // before its last rename), the rename has nothing to do and leaves the second name.
            removeQuietly(files, bakTmp);
            files.syncDirectory(folder);
        } catch (...) {
            if (madeBakTmp) {
                removeQuietly(files, bakTmp);
            }
            removeQuietly(files, tmp);
            throw;
        }
    }

    replaceDataFile(files, where, hasData, seen);
}

void saveAt(const std::string& bytes, FileLayer& files, const DataFiles& where,
            const std::string* backupBytes = nullptr, const SeenCheck& seen = {}) {
    writeDataFile(bytes, files, where, true, backupBytes, seen);
    // A backup this save did not write (korvo.dat was missing) is still made the user's alone.
    replaceIfNotPrivate(files, where.backup, where.freshBackup, where.folder());
}

} // namespace

DataFiles locateDataFiles(FileLayer& files, const std::filesystem::path& dir) {
    DataFiles where;
    auto at = dir / kDataFile;
    for (int hops = 0;; ++hops) {
        const auto target = files.linkTarget(at);
        if (!target) {
            break;
        }
        if (hops == kMostLinks) {
            throwErrno(ELOOP, "following the links of korvo.dat");
        }
        at = target->is_absolute() ? *target : at.parent_path() / *target;
        where.throughLink = true;
    }
    const std::string name = at.filename().string();
    const std::string ext = ".dat";
    const bool endsInDat =
        name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    const std::string backup =
        endsInDat ? name.substr(0, name.size() - ext.size()) + ".bak" : name + ".bak";
    where.data = at;
    where.backup = at.parent_path() / backup;
    where.fresh = at.parent_path() / (name + ".new");
    where.freshBackup = at.parent_path() / (backup + ".new");
    return where;
}

std::optional<std::filesystem::path> missingLinkTarget(FileLayer& files,
                                                       const std::filesystem::path& dir) {
    const DataFiles where = locateDataFiles(files, dir);
    if (where.throughLink && !files.exists(where.data)) {
        return where.data;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> saveDatabase(const Database& db, FileLayer& files,
                                                const std::filesystem::path& dir) {
    // Everything that can be refused is refused before any file is touched.
    const std::string bytes = encodeBuild3(db, TextStorage::scrambled);
    const DataFiles where = locateDataFiles(files, dir);
    if (where.throughLink && !files.exists(where.data)) {
        throwMissingTarget(where);
    }
    std::vector<std::filesystem::path> removed;
    removeOddFiles(files, where, dir, removed);
    saveAt(bytes, files, where);
    return removed;
}

namespace {

// Wipes a string of decrypted bytes however the scope is left.
class WipedOnExit {
public:
    explicit WipedOnExit(std::string& bytes) : bytes_(bytes) {}
    ~WipedOnExit() { wipe(bytes_); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::string& bytes_;
};

// The backup for a save that writes korvo.dat encrypted while a file under the program's names
// is still plain, so that none keeps the data readable: korvo.dat's database where korvo.dat is
// plain (the save that turns encryption on), else, korvo.dat missing, the plain korvo.bak's own,
// sealed with the same key and a nonce of its own. A plain file that is no database is kept under a
// name of its own, which the box of plain copies offers, and the backup is the new database.
// Nothing where neither file is plain.
std::optional<std::string> encryptedBackup(Session& s, const DataFiles& where, bool hasData,
                                           std::string_view newPlain) {
    FileLayer& files = *s.files;
    const std::filesystem::path& from = hasData ? where.data : where.backup;
    if (!hasData && !files.exists(from)) {
        return std::nullopt;
    }
    const std::string first = files.readPrefix(from, 1);
    if (!first.empty() && static_cast<unsigned char>(first[0]) == kEncryptedFirstByte) {
        return std::nullopt;
    }
    std::string old = files.readAll(from);
    WipedOnExit wipeOld(old);
    std::string plain;
    WipedOnExit wipePlain(plain);
    std::string ownerName;
    try {
        FolderIdGenerator ids(1);
        Database db;
        if (!old.empty() && old[0] == 3) {
            db = decodeBuild3(old, TextStorage::scrambled);
        } else if (!old.empty() && old[0] == 2) {
            // Converted as the import converts it: the backup holds what the import made of it.
            db = decodeBuild2(old, ids);
            makeStorable(db, TextStorage::scrambled);
        } else {
            throw DbError(kErrDamagedFile, "no database");
        }
        plain = encodeBuild3(db, TextStorage::plain);
        ownerName = db.ownerName;
    } catch (const DbError&) {
        keepUnder(files, from,
                  from.filename().string() + ".unreadable-" + fileStamp(std::time(nullptr)));
        plain = std::string(newPlain);
        ownerName = s.db.ownerName;
    }
    return sealEnvelope(plain, *s.key, ownerName);
}

// The plain encoding of the database korvo.dat holds now, as this run can read it; nothing where
// it cannot (another key, another build, damaged): that is no database this run has seen.
std::optional<std::string> encodingNow(Session& s, const std::filesystem::path& data) {
    std::string file = readWholeFile(*s.files, data);
    WipedOnExit wipeFile(file);
    try {
        if (!file.empty() && static_cast<unsigned char>(file[0]) == kEncryptedFirstByte) {
            if (!s.key) {
                return std::nullopt;
            }
            const std::optional<SecretBytes> plain = openEnvelope(file, s.key->key);
            if (!plain) {
                return std::nullopt;
            }
            return encodeBuild3(decodeBuild3(plain->view(), TextStorage::plain),
                                TextStorage::plain);
        }
        return encodeBuild3(decodeBuild3(file, TextStorage::scrambled), TextStorage::scrambled);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

// Whether `p`, whose identity is `now`, holds a database this run has seen: the base or one of
// its own attempts since. The file is read only where it is not the very file this run last read
// or wrote.
bool holdsSeenDatabase(Session& s, const std::filesystem::path& p,
                       const std::optional<FileIdentity>& now) {
    if (now && s.baseIdentity && *now == *s.baseIdentity) {
        return true;
    }
    std::optional<std::string> held = encodingNow(s, p);
    const bool same = held && (*held == *s.base ||
                               std::find(s.attemptedSinceBase.begin(), s.attemptedSinceBase.end(),
                                         *held) != s.attemptedSinceBase.end());
    if (held) {
        wipe(*held);
    }
    return same;
}

bool mayReplaceUnseen(const Session& s, bool hasData) {
    return !hasData || !s.base || s.saveOverChanges;
}

// No save replaces a korvo.dat whose database this run has not seen: another machine's save put
// in place by a sync engine would go into korvo.bak, and out with the save after. This is the
// first look, before anything is written; the save's steps look again (seenBy).
void refuseChangedElsewhere(Session& s, const DataFiles& where, bool hasData) {
    if (mayReplaceUnseen(s, hasData)) {
        return;
    }
    const std::optional<FileIdentity> now = s.files->identityOf(where.data);
    if (!holdsSeenDatabase(s, where.data, now)) {
        throwChangedElsewhere();
    }
    s.baseIdentity = now; // the same database, written again (a sync engine's copy of it)
}

// The look of the save's later steps, for what may have arrived since the first.
SeenCheck seenBy(Session& s, bool hasData) {
    if (mayReplaceUnseen(s, hasData)) {
        return {};
    }
    return [&s](const std::filesystem::path& p) {
        return holdsSeenDatabase(s, p, s.files->identityOf(p));
    };
}

// Runs the save's writing of `encoding`; where it fails, korvo.dat may hold that encoding all the
// same (its last step went through but did not answer), so it is kept as one of ours. A save
// that goes through copies nothing, nor does one that found the file changed elsewhere: that
// refusal leaves nothing of the save in korvo.dat.
template <class Write> void attempting(Session& s, const std::string& encoding, Write&& write) {
    try {
        std::forward<Write>(write)();
    } catch (const DbError& e) {
        if (s.base && e.number() != kErrChangedElsewhere) {
            s.attemptedSinceBase.push_back(encoding);
        }
        throw;
    } catch (...) {
        if (s.base) {
            s.attemptedSinceBase.push_back(encoding);
        }
        throw;
    }
}

// What korvo.dat holds after a save that went through.
void keepAsBase(Session& s, const DataFiles& where, const std::string& encoding) {
    if (s.base) {
        wipe(*s.base);
    }
    for (std::string& attempt : s.attemptedSinceBase) {
        wipe(attempt);
    }
    s.attemptedSinceBase.clear();
    s.base = encoding;
    s.baseIdentity = s.files->identityOf(where.data);
    s.saveOverChanges = false;
}

void saveEncrypted(Session& s, MissingLinkTarget missing) {
    std::string plain = encodeBuild3(s.db, TextStorage::plain);
    WipedOnExit wipePlain(plain);
    FileLayer& files = *s.files;
    const DataFiles where = locateDataFiles(files, s.dir);
    const bool hasData = files.exists(where.data);
    if (where.throughLink && !hasData && missing == MissingLinkTarget::refuse) {
        throwMissingTarget(where);
    }
    removeOddFiles(files, where, s.dir, s.removedAtSave);
    // Before the save that has nothing to write: korvo.dat may no longer hold this database,
    // and the owner's word to save over it writes it again.
    refuseChangedElsewhere(s, where, hasData);
    if (hasData && s.savedEncrypted && s.savedEncoding == plain && !s.saveOverChanges) {
        replaceIfNotPrivate(files, where.data, where.fresh, where.folder());
        replaceIfNotPrivate(files, where.backup, where.freshBackup, where.folder());
        return;
    }
    const std::string bytes = sealEnvelope(plain, *s.key, s.db.ownerName);
    const std::optional<std::string> backup = encryptedBackup(s, where, hasData, plain);
    if (s.savedEncoding) {
        wipe(*s.savedEncoding);
    }
    s.savedEncoding.reset();
    const SeenCheck seen = seenBy(s, hasData);
    attempting(s, plain, [&] { saveAt(bytes, files, where, backup ? &*backup : nullptr, seen); });
    keepAsBase(s, where, plain);
    s.savedEncoding = std::move(plain);
    s.savedEncrypted = true;
}

} // namespace

namespace {

void saveSession(Session& s, MissingLinkTarget missing);

} // namespace

void saveDatabase(Session& s, MissingLinkTarget missing) {
    saveSession(s, missing);
    // Only a save that went through: undoing back to this state makes the database saved again.
    s.undo.markSaved();
}

namespace {

void saveSession(Session& s, MissingLinkTarget missing) {
    s.removedAtSave.clear();
    if (s.key) {
        saveEncrypted(s, missing);
        return;
    }
    std::string bytes = encodeBuild3(s.db, s.storage);
    FileLayer& files = *s.files;
    const DataFiles where = locateDataFiles(files, s.dir);
    const bool hasData = files.exists(where.data);
    if (where.throughLink && !hasData && missing == MissingLinkTarget::refuse) {
        throwMissingTarget(where);
    }
    removeOddFiles(files, where, s.dir, s.removedAtSave);
    // Before the save that has nothing to write: korvo.dat may no longer hold this database,
    // and the owner's word to save over it writes it again.
    refuseChangedElsewhere(s, where, hasData);
    if (hasData && !s.savedEncrypted && s.savedEncoding == bytes && !s.saveOverChanges) {
        // Nothing to write: a save now would only turn korvo.bak into a second korvo.dat. The
        // files a save keeps are private to the user all the same.
        replaceIfNotPrivate(files, where.data, where.fresh, where.folder());
        replaceIfNotPrivate(files, where.backup, where.freshBackup, where.folder());
        return;
    }
    if (s.savedEncoding && s.savedEncrypted) {
        wipe(*s.savedEncoding);
    }
    s.savedEncoding.reset();
    const SeenCheck seen = seenBy(s, hasData);
    attempting(s, bytes, [&] { saveAt(bytes, files, where, nullptr, seen); });
    keepAsBase(s, where, bytes);
    s.savedEncoding = std::move(bytes);
    s.savedEncrypted = false;
}

} // namespace

namespace {

std::string identityDigest(const FileIdentity& id) {
    return envelopeChecksum("unopened " + std::to_string(id.device) + ' ' +
                            std::to_string(id.inode) + ' ' + std::to_string(id.size) + ' ' +
                            std::to_string(id.modifiedNs));
}

ElsewhereLook unreadable(ElsewhereLook look, std::string reason) {
    look.found = Elsewhere::unreadable;
    look.reason = std::move(reason);
    return look;
}

// Why a file whose reading threw cannot be taken, in the owner's words.
std::string reasonFor(const DbError& e) {
    if (e.number() == kErrUnknownEncryption) {
        return "it was written by a newer build of Korvo";
    }
    if (e.number() == kErrBadTree) {
        return "its folders do not form a tree";
    }
    return "it is damaged or not complete";
}

// `db`, read from the file `look` found, as a change: nothing where no tree can be built from
// its folders, as the run would end on it.
ElsewhereLook withDatabase(ElsewhereLook look, Elsewhere found, Database db, bool encrypted) {
    try {
        (void)checkFolderOrder(db);
    } catch (const DbError& e) {
        return unreadable(std::move(look), reasonFor(e));
    }
    look.found = found;
    look.changed =
        ChangedFile{std::move(db), look.modifiedAt, std::nullopt, encrypted, look.identity};
    return look;
}

} // namespace

ElsewhereLook lookElsewhere(Session& s) {
    ElsewhereLook look;
    if (!s.base) {
        return look;
    }
    const DataFiles where = locateDataFiles(*s.files, s.dir);
    const std::optional<FileIdentity> now = s.files->identityOf(where.data);
    if (!now || (s.baseIdentity && *now == *s.baseIdentity)) {
        return look;
    }
    look.identity = now;
    std::string file;
    WipedOnExit wipeFile(file);
    try {
        file = readWholeFile(*s.files, where.data);
        look.modifiedAt = s.files->modifiedAt(where.data);
    } catch (const DbError& e) {
        if (!s.files->exists(where.data)) {
            return look; // gone meanwhile: the next look tells
        }
        look.digest = identityDigest(*now);
        return unreadable(std::move(look), e.number() == kErrDamagedFile
                                               ? reasonFor(e)
                                               : std::string("it cannot be opened"));
    }
    look.digest = envelopeChecksum(file);
    const bool encrypted =
        !file.empty() && static_cast<unsigned char>(file[0]) == kEncryptedFirstByte;
    try {
        if (encrypted) {
            const EnvelopeHeader header = readEnvelopeHeader(file);
            std::optional<SecretBytes> plain;
            if (s.key) {
                plain = openEnvelope(file, s.key->key);
            }
            if (!plain) {
                look.found = Elsewhere::otherKey;
                look.file = file;
                look.header = header;
                return look;
            }
            if (plain->size() == 0 || static_cast<unsigned char>(plain->view()[0]) != kBuild) {
                return unreadable(std::move(look), "it was written by a newer build of Korvo");
            }
            Database db = decodeBuild3(plain->view(), TextStorage::plain);
            plain.reset(); // wiped as it goes
            std::string held = encodeBuild3(db, TextStorage::plain);
            WipedOnExit wipeHeld(held);
            if (held == *s.base) {
                s.baseIdentity = now; // the same database, written again
                return ElsewhereLook{};
            }
            return withDatabase(std::move(look), Elsewhere::readable, std::move(db), true);
        }
        if (file.empty() || file[0] != kBuild) {
            return unreadable(std::move(look), "it is no database of this build of Korvo");
        }
        Database db = decodeBuild3(file, TextStorage::scrambled);
        if (s.key) {
            // Only the owner's word opens a plain file where the run's was encrypted: someone
            // may have put it there, and the next save would write the owner's work plain.
            return withDatabase(std::move(look), Elsewhere::plainNow, std::move(db), false);
        }
        if (encodeBuild3(db, TextStorage::scrambled) == *s.base) {
            s.baseIdentity = now;
            return ElsewhereLook{};
        }
        return withDatabase(std::move(look), Elsewhere::readable, std::move(db), false);
    } catch (const DbError& e) {
        look.file.clear();
        look.header.reset();
        return unreadable(std::move(look), reasonFor(e));
    }
}

std::optional<ChangedFile> changedElsewhere(Session& s) {
    ElsewhereLook look = lookElsewhere(s);
    if (look.found != Elsewhere::readable) {
        return std::nullopt;
    }
    return std::move(look.changed);
}

std::optional<ChangedFile> changedWithKey(const ElsewhereLook& look, Session& opened) {
    if (!opened.key) {
        return std::nullopt;
    }
    try {
        (void)checkFolderOrder(opened.db);
    } catch (const DbError&) {
        return std::nullopt;
    }
    ChangedFile changed{std::move(opened.db), look.modifiedAt, std::move(opened.key), true,
                        look.identity};
    opened.key.reset();
    return changed;
}

namespace {

TextStorage baseStorage(const Session& s) {
    return s.key ? TextStorage::plain : TextStorage::scrambled;
}

// The changed file is what korvo.dat holds from now on: the next save compares with it, and
// replaces it only where the database differs.
void adoptAsBase(Session& s, const ChangedFile& changed) {
    std::string encoding = encodeBuild3(changed.db, baseStorage(s));
    if (s.savedEncoding) {
        wipe(*s.savedEncoding);
    }
    s.savedEncoding = encoding;
    s.savedEncrypted = s.key.has_value();
    keepAsBase(s, locateDataFiles(*s.files, s.dir), encoding);
    wipe(encoding);
    if (changed.identity) {
        s.baseIdentity = changed.identity; // a newer file since is still a change
    }
    s.settingsDamaged = false;
}

// The owner chose to open a plain file where the run's was encrypted: plain from now on.
void takePlainForm(Session& s, const ChangedFile& changed) {
    if (!changed.encrypted && !changed.key && s.key) {
        s.key.reset();
        s.storage = TextStorage::scrambled;
    }
}

} // namespace

void takeChanged(Session& s, ChangedFile changed) {
    const bool wasEncrypted = s.key.has_value();
    if (changed.key) {
        turnOnEncryption(s, std::move(*changed.key));
    }
    takePlainForm(s, changed);
    adoptAsBase(s, changed);
    s.db = std::move(changed.db);
    if (s.key.has_value() != wasEncrypted) {
        rememberSavedForm(s, changed.modifiedAt);
    }
}

void keyAfterMerge(Session& s, const Database& theirs, std::optional<FileKey> theirsKey) {
    if (!theirsKey) {
        return;
    }
    if (trimBlanks(s.db.ownerPassword) == trimBlanks(theirs.ownerPassword)) {
        turnOnEncryption(s, std::move(*theirsKey));
        return;
    }
    if (s.key) {
        return; // the merged password is ours, and so is its key
    }
    // Encryption was turned on elsewhere, and the password changed here: the file stays
    // encrypted, with a key of the password it now holds.
    turnOnEncryption(s, newFileKey(trimBlanks(s.db.ownerPassword), theirsKey->params));
}

MergedChange mergeChanged(Session& s, ChangedFile changed, std::int64_t now) {
    const bool wasEncrypted = s.key.has_value();
    // The merged database goes to a file of the form the run takes from theirs: encrypted where a
    // login opened it with its own key, plain where the owner chose its plain form.
    const bool toEncrypted = changed.key || (wasEncrypted && changed.encrypted);
    const TextStorage storage = toEncrypted ? TextStorage::plain : TextStorage::scrambled;
    MergedChange out;
    MergeResult result;
    if (s.base) {
        const Database base = decodeBuild3(*s.base, baseStorage(s));
        result = mergeThreeWay(base, s.db, changed.db, storage, s.ids);
    } else {
        // Nothing was read before (a korvo.dat made anew): nothing of either side may go.
        result = mergeTwoWay(s.db, changed.db, storage, s.ids);
    }
    if (!result.merged) {
        // Theirs is kept where the owner finds it, in the form this run's file has: a copy of an
        // encrypted database is never readable without its password.
        const KeptForm form{s.storage, s.key ? &*s.key : nullptr};
        out.keptAs = keepDatabase(changed.db, form, *s.files, s.dir,
                                  std::string(kDataFile) + ".conflict-" + fileStamp(now));
        out.whyNotMerged = std::move(result.whyNotMerged);
        adoptAsBase(s, changed);
        return out;
    }
    s.db = std::move(*result.merged);
    keyAfterMerge(s, changed.db, std::move(changed.key));
    takePlainForm(s, changed);
    adoptAsBase(s, changed);
    s.rt.isSaved = false;
    if (s.key.has_value() != wasEncrypted) {
        rememberSavedForm(s, changed.modifiedAt);
    }
    out.merged = true;
    out.report = std::move(result.report);
    return out;
}

} // namespace korvo
