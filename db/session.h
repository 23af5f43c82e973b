#pragma once

#include "db/charset.h"
#include "db/envelope.h"
#include "db/files.h"
#include "db/merge.h"
#include "db/model.h"
#include "db/pending.h"
#include "db/state.h"
#include "db/undo.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvo {

// The one Database and the one set of run-time values of a run, owned by whoever starts the
// program (main, or a test) and passed by reference to everything else.
struct Session {
    Database db;
    RunTime rt;
    FolderIdGenerator ids;
    std::unique_ptr<FileLayer> files = std::make_unique<PosixFileLayer>();
    std::filesystem::path dir = ".";
    // Where the records of the state folder go (see state.h); empty: nothing is remembered.
    // main() sets defaultStateRoot(); a test sets a folder of its own.
    std::filesystem::path stateRoot;
    // Plain exactly while `key` is set: an encrypted file holds every character of the set at
    // every place. Set both through turnOnEncryption and turnOffEncryption.
    TextStorage storage = TextStorage::scrambled;
    // Set: every save writes korvo.dat encrypted with it. Derived once, at the login or when
    // encryption is turned on, and kept for the run.
    std::optional<FileKey> key;
    // The build-3 encoding of the database korvo.dat holds, as this run last loaded or wrote it.
    // Nothing before either, and nothing after a failed save, which may or may not have written.
    // The bytes themselves, not a digest of them: a digest that matched by chance would skip a
    // save that changes something.
    std::optional<std::string> savedEncoding;
    bool savedEncrypted = false; // whether korvo.dat holds savedEncoding encrypted
    // The plain build-3 encoding of the database korvo.dat held when this run last loaded or
    // wrote it, and that file's identity: no save replaces a korvo.dat whose database differs
    // from it (another machine's save, arrived through a synced folder). Unlike savedEncoding, a
    // failed save leaves it as it was. Nothing before a load, or where korvo.dat was made anew.
    std::optional<std::string> base;
    std::optional<FileIdentity> baseIdentity;
    // What the saves since the base tried to write and could not say they did: a save whose last
    // step went through but failed to answer left it in korvo.dat, and Korvo's own saves never
    // count as a change made elsewhere.
    std::vector<std::string> attemptedSinceBase;
    // Set by the owner's own word for the next save: replace korvo.dat all the same.
    bool saveOverChanges = false;
    // The last load found a settings block it could not trust and kept the defaults instead.
    bool settingsDamaged = false;
    // What open editors hold that is not in `db` yet, as their widgets mirror it while the user
    // types; an end that may use no window keeps it from here.
    PendingEdits pending;
    // What the last save removed, unfollowed, at korvo.bak and the names of a save's new files
    // (beside korvo.dat and beside its link's target): links, folders and special files there,
    // which Korvo never writes. Cleared at the start of each save, so a save that fails after
    // removing one still names it.
    std::vector<std::filesystem::path> removedAtSave;
    // The steps that can be taken back and redone. They hold secrets as the database does: kept
    // in memory for the run (a lock keeps them too), never written.
    UndoStack undo;
    // How the main window stands, kept up to date by the window from the start on, so that an
    // end that can use no window still leaves it for the next run.
    std::optional<WindowState> windowState;
};

// A korvo.dat saved elsewhere (another machine's save put in place by a sync engine), read as
// this run reads its own: its database, ready to take in place.
struct ChangedFile {
    Database db;
    std::int64_t modifiedAt = 0; // when it was written, seconds since 1970
    // Set where a login opened it with a key this run did not have (its password changed
    // elsewhere, or encryption turned on elsewhere): the key that belongs to its password.
    std::optional<FileKey> key;
    bool encrypted = false; // korvo.dat holds it encrypted
    // The file's identity as it was looked at before it was read: a file put in its place while
    // it was read (or during a login, which takes a while) has another, so the next look reads
    // that one.
    std::optional<FileIdentity> identity;
};

// What korvo.dat holds now where it is not the database this run last read or wrote; nothing
// when it is, when it is missing, or when it cannot be read with the run's key at this moment
// (half arrived, damaged, sealed with another key): it is looked at again at the next change.
std::optional<ChangedFile> changedElsewhere(Session& s);

// What a look at korvo.dat found, told apart by what the run can do with it.
enum class Elsewhere {
    unchanged,  // the base (or its database written again), missing, or no base to compare with
    readable,   // another database, read as the run reads its own file
    otherKey,   // encrypted with a key this run does not have: its password was changed
                // elsewhere, or encryption was turned on elsewhere while this run is plain
    plainNow,   // plain, where this run's file is encrypted: the owner is asked first
    unreadable, // half arrived, damaged, another build's, or not to be opened at this moment
};
struct ElsewhereLook {
    Elsewhere found = Elsewhere::unchanged;
    // readable and plainNow: its database, ready to take.
    std::optional<ChangedFile> changed;
    // otherKey: the whole file and its header, for the login that asks for its password.
    std::string file;
    std::optional<EnvelopeHeader> header;
    // Whatever was found that is not the base: the BLAKE2b of its bytes (or of its identity,
    // where it could not be read), so that the same unreadable or declined file is told again.
    std::string digest;
    // unreadable: why, in a few words that name no secret ("it is damaged or not complete").
    std::string reason;
    std::int64_t modifiedAt = 0;
    std::optional<FileIdentity> identity;
};
ElsewhereLook lookElsewhere(Session& s);

// The otherKey file of `look` as a change, once a login opened it into a session of its own
// (openEncryptedDatabase): its database with the key that opened it. Nothing where no tree can
// be built from its folders.
std::optional<ChangedFile> changedWithKey(const ElsewhereLook& look, Session& opened);

// Takes a changed file's database in place of the session's, which holds no unsaved change: it
// is what korvo.dat holds from now on, and the base of the next save. The run takes the file's
// form too: encrypted with the key that opened it, or plain where the owner chose to open a
// plain file; a changed form is recorded in the state folder.
void takeChanged(Session& s, ChangedFile changed);

// What came of merging a changed file into the session's database.
struct MergedChange {
    // Merged: the session's database is the merged one, unsaved. Else it is as it was.
    bool merged = false;
    MergeReport report;
    // Where the two did not fit into one file: why (no text of the database in it), and the
    // name of the copy that keeps theirs beside korvo.dat.
    std::string whyNotMerged;
    std::filesystem::path keptAs;
};

// Merges `changed` (theirs) into s.db (ours) against the database korvo.dat held when this run
// last read or wrote it; the run takes theirs' form as takeChanged does, with the key that
// belongs to the merged password (keyAfterMerge). Either way the changed file is the base of the
// next save from then on: merged, its changes are in s.db; not merged, it is kept as
// "korvo.dat.conflict-STAMP" (encrypted with the run's key where the database is), so a save of
// ours loses nothing of it. `now` stamps the copy's name. Throws DbError when the copy cannot be
// written, leaving the session as it was.
MergedChange mergeChanged(Session& s, ChangedFile changed, std::int64_t now);

// After `theirs` was merged into the session's database: the key that belongs to the merged
// password. Theirs' key where the merged password is theirs' (the newer change, or theirs where
// both changed it) or where this run had none (encryption turned on elsewhere); else the run's
// own. Where the run had no key and the merged password is not theirs', a key is derived for it
// with theirs' cost (slow: off the GUI thread). Nothing changes without theirs' key.
void keyAfterMerge(Session& s, const Database& theirs, std::optional<FileKey> theirsKey);

// Whether a save may create the file that korvo.dat's link leads to.
enum class MissingLinkTarget { refuse, create };

// Saves s.db as korvo.dat with its backup. When its encoding is the one korvo.dat holds already,
// nothing is written, so that korvo.bak keeps the database from before the last real change; the
// files are still made private to the user.
void saveDatabase(Session& s, MissingLinkTarget missing = MissingLinkTarget::refuse);

// Reads korvo.dat into s.db. An encrypted korvo.dat throws DbError kErrEncrypted: it is read
// with readWholeFile and openEncryptedDatabase.
void loadDatabase(Session& s);

// The whole of korvo.dat (the file its link leads to), or of `p`, for an encrypted file, which is
// read once and decrypted in memory. A file longer than an encrypted file can be throws DbError
// kErrDamagedFile.
std::string readWholeFile(Session& s);
std::string readWholeFile(FileLayer& files, const std::filesystem::path& p);

// Decrypts `file` (see readEnvelopeHeader, which the caller runs first for the owner name and
// the parameters) with `key` and decodes it into s.db; the session is encrypted with `key` from
// then on. False, with the session untouched, when the key is not the file's: a wrong password.
// A damaged file throws DbError kErrDamagedFile. The decrypted bytes are wiped once decoded.
// A saved copy (korvo.bak, a kept new file) is opened as `savedCopy`: korvo.dat does not hold
// it, so the first save writes even when nothing changed.
enum class OpenedFile { dataFile, savedCopy };
bool openEncryptedDatabase(Session& s, std::string_view file, FileKey key,
                           OpenedFile opened = OpenedFile::dataFile);

// From the next save on, korvo.dat is encrypted with `key` (also a new key after a change of the
// password). The save that turns it on writes korvo.bak encrypted too.
void turnOnEncryption(Session& s, FileKey key);

// Where a text stands that build 3 cannot store at its place; never the text itself.
struct TextPlace {
    enum Kind {
        inOwnerName,
        inOwnerPassword,
        inColumnTitle,
        inFolderName,
        inCell
    } kind = inOwnerName;
    int column = -1;         // from 1, as in a CellTable: the column of a title or a cell
    int folder = -1;         // from 0, in db.folders: the folder of a name or a cell
    int entry = -1;          // from 1, in the folder's table: the entry of a cell
    std::string columnTitle; // the column's title, as stored
    std::string folderName;  // the folder's name, as stored
    std::string firstCell;   // the entry's first cell, as stored
};
// The first text, in file order, that a build-3 file could not store at its place, whatever
// text number it gets there.
std::optional<TextPlace> firstTextNotInBuild3(const Database& db);

// The next save writes build 3 again, unless a text could not be stored there: then nothing
// changes and that text's place comes back.
std::optional<TextPlace> turnOffEncryption(Session& s);

// The files beside korvo.dat (in the data folder, and beside the file a korvo.dat link leads to)
// that earlier runs left and that may hold the database readable: the file an import read
// (".build2"), a damaged one set aside (".damaged"), new files of interrupted saves (".new"),
// and files kept (".kept-"), unreadable (".unreadable-") or unsaved (".unsaved-"); those that are
// encrypted are left out. Sorted by path.
std::vector<std::filesystem::path> findPlainCopies(Session& s);

// The plain copies the user last chose to keep, remembered in the state folder (state.h) by their
// paths and the times they were last written. Whether `copies`, as findPlainCopies found them, is
// still that set: a copy added or gone, or one written again under the same name (another time,
// to the second), makes it another; so does a record that is missing or cannot be read.
bool plainCopiesDeclined(Session& s, const std::vector<std::filesystem::path>& copies);
// Remembers `copies` as the set the user chose to keep. Throws DbError when it cannot be written.
void rememberPlainCopiesDeclined(Session& s, const std::vector<std::filesystem::path>& copies);
// Forgets that choice: the copies were deleted, or none are left. Throws DbError.
void forgetPlainCopiesDeclined(Session& s);

} // namespace korvo
