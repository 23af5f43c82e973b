#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

class FileLayer;
class StateFolder;

// A copy of the database file that a sync engine kept when two machines saved at once, or that
// Korvo kept itself ("korvo.dat.conflict-STAMP") when a merge could not be made.
struct ConflictCopy {
    std::filesystem::path path;
    // When it was saved: the time its name gives, else the file's modification time; seconds
    // since 1970, UTC for a name's time taken as local time by the caller's clock.
    std::int64_t savedAt = 0;
    // What tells this file from a later one under the same name.
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
};

// Whether `name` is a conflict copy's name for the database file `dataName` ("korvo.dat", or the
// name a korvo.dat link leads to): the engines' own patterns and Korvo's. When the name holds a
// time, it comes back as YYYYMMDDHHMMSS digits; else an empty string.
std::optional<std::string> conflictCopyStamp(std::string_view name, std::string_view dataName);

// The conflict copies of `dataName` in `folder`, oldest first: regular files only (a link or
// anything else under such a name is somebody else's and skipped, never removed), and none
// larger than a database can be. Copies of the backup are not among them.
std::vector<ConflictCopy> findConflictCopies(FileLayer& files, const std::filesystem::path& folder,
                                             std::string_view dataName);

// The copy by its name, size and time, as a line of text: a new copy under the same name is
// another copy.
std::string copyMark(const ConflictCopy& copy);

// The copies the owner said "Not this one" to, remembered in the state folder: never offered
// again. A record that cannot be read counts as none, which costs a question.
bool isDeclined(const StateFolder& state, const ConflictCopy& copy);
// Remembers `copy` as declined. Of the earlier ones only those still among `present` stay
// remembered, so the record does not grow. Throws DbError when it cannot be written.
void declineCopy(StateFolder& state, const ConflictCopy& copy,
                 const std::vector<ConflictCopy>& present);

} // namespace korvo
