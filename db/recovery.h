#pragma once

#include "db/files.h"
#include "db/model.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

inline constexpr const char* kNewFile = "korvo.dat.new";

// A complete database found in a file beside korvo.dat.
struct SavedCopy {
    std::filesystem::path path;
    std::int64_t writtenAt = 0; // seconds since 1970
    Database db;                // empty for an encrypted copy: it needs its password first
    bool encrypted = false;     // complete as far as its checksum tells
    std::uint64_t size = 0;     // bytes
};

// The copies beside korvo.dat (or beside the file its link leads to) that read as complete
// databases, build 3 or build 2 (the backup of a first import, its texts made storable) or
// encrypted with a sound checksum, newest first: the new file of an interrupted save, then
// korvo.bak.
std::vector<SavedCopy> findSavedCopies(FileLayer& files, const std::filesystem::path& dir,
                                       FolderIdGenerator& ids);

// Renames `file` to "<name>.<why>-<stamp>" in its folder, adding "-2", "-3", ... where that name
// is taken, so that no later save touches it. Returns the new path.
std::filesystem::path moveAside(FileLayer& files, const std::filesystem::path& file,
                                const std::string& why, const std::string& stamp);

// Keeps `file` also under `name` in its folder, or "<name>-2", "-3", ... where that is taken, as a
// second name of it (or a copy). Returns the name it got.
std::filesystem::path keepUnder(FileLayer& files, const std::filesystem::path& file,
                                const std::string& name);

// Local time as YYYYMMDD-HHMMSS.
std::string fileStamp(std::int64_t secondsSince1970);

// A host name as it can stand in a file name: letters, digits, '.', '_' and '-', anything else
// as '_', at most 63 characters; empty for an empty name.
std::string safeHostName(std::string_view host);
// This machine's name, made safe; empty where the system tells none.
std::string thisHostName();
// The stamp of a file Korvo keeps in the folder, "HOST-YYYYMMDD-HHMMSS": in a synced folder the
// other machines see it too, and must tell it is not theirs. The time alone where the machine
// has no name.
std::string keptStamp(std::int64_t secondsSince1970);

} // namespace korvo
