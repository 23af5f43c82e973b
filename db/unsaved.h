#pragma once

#include "db/charset.h"
#include "db/envelope.h"
#include "db/files.h"
#include "db/model.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// A database that was still unsaved when the desktop ended the program is kept as
// "korvo.dat.unsaved-<stamp>" beside korvo.dat, where no save touches it, until the user takes it
// up at a later start.
inline constexpr std::string_view kUnsavedPrefix = "korvo.dat.unsaved-";
inline constexpr std::string_view kCutEntriesFolder = "Cut Entries";

struct KeptUnsaved {
    std::filesystem::path path;
    // The cut entries are in the kept file; false also when there were none.
    bool cutEntriesKept = false;
};

// The form of the database a kept file keeps, which is the kept file's form too: a copy of an
// encrypted database must never be readable without its password.
struct KeptForm {
    TextStorage storage;
    // Set: sealed with it (a fresh nonce), so the password that opens korvo.dat opens the copy.
    const FileKey* key = nullptr;
};

// Writes `db` in `form` to a new owner-only file "korvo.dat.unsaved-<stamp>" in `dir` (the stamp
// as keptStamp makes it), adding
// "-2", "-3", ... where that name is taken, and syncs the folder; korvo.dat and its copies are not
// touched. Entries of `cutEntries` go into a new top-level folder "Cut Entries" after the others;
// where the file has no room for them the database is kept without them. Throws DbError when the
// database cannot be stored or written, leaving no part-written file behind.
KeptUnsaved keepUnsaved(const Database& db, const CellTable& cutEntries, const KeptForm& form,
                        FileLayer& files, const std::filesystem::path& dir,
                        const std::string& stamp, FolderIdGenerator& ids);

// Writes `db` in `form` to a new owner-only file `name` in `dir` ("-2", "-3", ... added where that
// name is taken) and syncs the folder. Throws DbError as keepUnsaved does.
std::filesystem::path keepDatabase(const Database& db, const KeptForm& form, FileLayer& files,
                                   const std::filesystem::path& dir, const std::string& name);

struct UnsavedFile {
    std::filesystem::path path;
    // The machine that kept it, as keptStamp names it; empty for a file an older build kept,
    // which named none.
    std::string host;
    std::string date; // yyyy-MM-dd, local time of the end
    std::string time; // HH:mm:ss
};

// The kept unsaved databases in `dir`, by their names, the last one kept first. Files that only
// look like them are not among them.
std::vector<UnsavedFile> findUnsaved(const std::filesystem::path& dir);

// Whether `file` holds exactly `db`, as keepUnsaved would write it in `form` without cut entries
// (an encrypted one opened with the form's key).
bool holdsUnsaved(FileLayer& files, const std::filesystem::path& file, const Database& db,
                  const KeptForm& form);

// What a kept file holds, as far as it can be read without a password.
struct KeptCopy {
    std::optional<Database> db; // a plain copy
    std::string sealed;         // else the whole encrypted file, its header checked
    EnvelopeHeader header;
    bool encrypted() const { return !db; }
};
// Read as any file others can put in the folder is: a regular file only, no link followed, and
// no more than an encrypted database can hold. Also what a conflict copy holds. Throws DbError
// when the file is neither a complete database nor a sound encrypted file.
KeptCopy readUnsaved(FileLayer& files, const std::filesystem::path& file);

// The database of an encrypted kept copy, opened with `key`; nothing when it is not the copy's
// key (the password was changed since). Throws DbError when what it opens to is no database.
std::optional<Database> openSealedCopy(std::string_view sealed, const SecretBytes& key);

} // namespace korvo
