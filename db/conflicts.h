#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

class FileLayer;

// A copy of the database file that a sync engine kept when two machines saved at once, or that
// Korvo kept itself ("korvo.dat.conflict-STAMP") when a merge could not be made.
struct ConflictCopy {
    std::filesystem::path path;
    // When it was saved: the time its name gives, else the file's modification time; seconds
    // since 1970, UTC for a name's time taken as local time by the caller's clock.
    std::int64_t savedAt = 0;
};

// Whether `name` is a conflict copy's name for the database file `dataName` ("korvo.dat", or the
// name a korvo.dat link leads to): the engines' own patterns and Korvo's. When the name holds a
// time, it comes back as YYYYMMDDHHMMSS digits; else an empty string.
std::optional<std::string> conflictCopyStamp(std::string_view name, std::string_view dataName);

// The conflict copies of `dataName` in `folder`, oldest first: regular files only (a link or
// anything else under such a name is somebody else's and skipped, never removed). Copies of the
// backup are not among them.
std::vector<ConflictCopy> findConflictCopies(FileLayer& files, const std::filesystem::path& folder,
                                             std::string_view dataName);

} // namespace korvo
