#pragma once

#include "db/files.h"
#include "db/model.h"

#include <cstdint>
#include <filesystem>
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

// Writes `db` in the format of korvo.dat to a new owner-only file "korvo.dat.unsaved-<stamp>" in
// `dir`, adding "-2", "-3", ... where that name is taken, and syncs the folder; korvo.dat and its
// copies are not touched. Entries of `cutEntries` go into a new top-level folder "Cut Entries"
// after the others; where the file has no room for them the database is kept without them. Throws
// DbError when the database cannot be stored or written, leaving no part-written file behind.
KeptUnsaved keepUnsaved(const Database& db, const CellTable& cutEntries, FileLayer& files,
                        const std::filesystem::path& dir, const std::string& stamp,
                        FolderIdGenerator& ids);

struct UnsavedFile {
    std::filesystem::path path;
    std::string date; // yyyy-MM-dd, local time of the end
    std::string time; // HH:mm:ss
};

// The kept unsaved databases in `dir`, by their names, the last one kept first. Files that only
// look like them are not among them.
std::vector<UnsavedFile> findUnsaved(const std::filesystem::path& dir);

// Whether `file` holds exactly `db`, as keepUnsaved would write it without cut entries.
bool holdsUnsaved(FileLayer& files, const std::filesystem::path& file, const Database& db);

// The database an unsaved file holds. Throws DbError when it is not a complete database.
Database readUnsaved(FileLayer& files, const std::filesystem::path& file);

} // namespace korvo
