/*
 * Finds the copies of a database file that sync engines or the program itself left in a folder,
 * and remembers which of them were declined. Names are judged first, by pattern alone; entries
 * that match are then checked on disk, given a save time and sorted. A declined copy is known by a
 * mark made of its size, modification time and name, and all marks lie in one record of the state
 * folder. Asking and declining both build the mark with copyMark, so a change to its format makes
 * earlier answers unknown.
 */
#include "db/conflicts.h"

#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/state.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sys/stat.h>
#include <system_error>

namespace korvo {

namespace {

// An empty string is not a number here, so a name that breaks off after its marker does not pass.
bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool deviceName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        // isalnum is undefined for negative values, which a signed char gives for bytes above
        // 0x7F.
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
}

// "YYYY-MM-DD" as YYYYMMDD; nothing where it is not one.
std::optional<std::string> dashedDate(std::string_view s) {
    // The length is tested first, which keeps every index below in range. Only the shape is
    // checked, not whether month and day exist.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s.substr(0, 4)) ||
        !digits(s.substr(5, 2)) || !digits(s.substr(8, 2))) {
        return std::nullopt;
    }
    return std::string(s.substr(0, 4)) + std::string(s.substr(5, 2)) + std::string(s.substr(8, 2));
}

// The first "YYYYMMDD-HHMMSS" in `s` as 14 digits, else empty.
std::string firstStamp(std::string_view s) {
    // 15 is eight digits, a dash and six digits. "x20240102-030405" matches at index 1 and gives
    // "20240102030405".
    for (std::size_t i = 0; i + 15 <= s.size(); ++i) {
        if (digits(s.substr(i, 8)) && s[i + 8] == '-' && digits(s.substr(i + 9, 6))) {
            return std::string(s.substr(i, 8)) + std::string(s.substr(i + 9, 6));
        }
    }
    return {};
}

// Expects the 14 digits that conflictCopyStamp returns; std::stoi would throw on an empty stamp,
// so findConflictCopies tests for that first.
std::int64_t localSeconds(const std::string& stamp) {
    std::tm t{};
    t.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
    t.tm_mday = std::stoi(stamp.substr(6, 2));
    t.tm_hour = std::stoi(stamp.substr(8, 2));
    t.tm_min = std::stoi(stamp.substr(10, 2));
    t.tm_sec = std::stoi(stamp.substr(12, 2));
    // -1 lets mktime find out whether summer time held on that date; a fixed 0 would put summer
    // stamps an hour off.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

} // namespace

// The patterns are tried in turn. Once a name begins with one engine's marker, that engine's rule
// alone decides, apart from the bracketed and safeBackup forms, which are recognised by more than
// their beginning.
std::optional<std::string> conflictCopyStamp(std::string_view name, std::string_view dataName) {
    // Korvo's own, named after the whole file name.
    const std::string own = std::string(dataName) + ".conflict-";
    if (name.starts_with(own)) {
        const std::string_view rest = name.substr(own.size());
        const std::string stamp = firstStamp(rest);
        // The stamp must come directly after the marker: the first 15 characters can hold one only
        // at index 0. Text after it is allowed, so "20240102-030405-2" passes and
        // "x20240102-030405" does not.
        if (rest.size() >= 15 && !stamp.empty() && firstStamp(rest.substr(0, 15)) == stamp) {
            return stamp;
        }
        return std::nullopt;
    }
    // The engines keep the extension at the end and put their mark before it.
    const std::string_view ext = dataName.ends_with(".dat") ? std::string_view(".dat") : "";
    const std::string_view base = dataName.substr(0, dataName.size() - ext.size());
    // The strict length test keeps prefix and extension from overlapping and leaves at least one
    // character for the mark. It also rules out the database file itself: "korvo.dat" has 9
    // characters, exactly 5 + 4.
    if (name.size() <= base.size() + ext.size() || !name.starts_with(base) ||
        !name.ends_with(ext)) {
        return std::nullopt;
    }
    const std::string_view mark = name.substr(base.size(), name.size() - base.size() - ext.size());

    // Syncthing: ".sync-conflict-YYYYMMDD-HHMMSS-DEVICE".
    constexpr std::string_view sync = ".sync-conflict-";
    if (mark.starts_with(sync)) {
        const std::string_view rest = mark.substr(sync.size());
        // 16 characters are date, dash, time and dash; one more is needed for the device. As the
        // length is tested first, the indexes 8 and 15 are in range.
        if (rest.size() > 16 && digits(rest.substr(0, 8)) && rest[8] == '-' &&
            digits(rest.substr(9, 6)) && rest[15] == '-' && deviceName(rest.substr(16))) {
            return std::string(rest.substr(0, 8)) + std::string(rest.substr(9, 6));
        }
        return std::nullopt;
    }
    // Nextcloud's older clients: "_conflict-" and a time.
    constexpr std::string_view older = "_conflict-";
    if (mark.starts_with(older)) {
        // Without a readable time this gives an empty string, not nothing: the name still counts
        // as a copy and its time is taken from the file.
        return firstStamp(mark.substr(older.size()));
    }
    // Nextcloud " (conflicted copy [USER ]YYYY-MM-DD HHMMSS)"; Dropbox " (... conflicted copy
    // ...)", which may give a date alone.
    if (mark.starts_with(" (") && mark.ends_with(")") &&
        mark.find("conflicted copy") != std::string_view::npos) {
        // Cuts the leading space and bracket and the closing bracket, three characters together.
        const std::string_view inner = mark.substr(2, mark.size() - 3);
        // 17 is a ten-character date, a space and six digits of time, read from the end because a
        // user name of any length may come before. "conflicted copy 2024-01-02 030405" gives
        // "20240102030405".
        if (inner.size() >= 17 && inner[inner.size() - 7] == ' ' &&
            digits(inner.substr(inner.size() - 6))) {
            if (const auto date = dashedDate(inner.substr(inner.size() - 17, 10))) {
                return *date + std::string(inner.substr(inner.size() - 6));
            }
        }
        // Without a time at the end, the first date anywhere counts, as midnight: "2024-01-02"
        // becomes "20240102000000".
        for (std::size_t i = 0; i + 10 <= inner.size(); ++i) {
            if (const auto date = dashedDate(inner.substr(i, 10))) {
                return *date + "000000";
            }
        }
        return std::string();
    }
    // The OneDrive client for Linux: "-HOST-safeBackup-NNNN".
    constexpr std::string_view safe = "-safeBackup-";
    // The last marker is taken, since the host name could hold the same text. `at > 1` asks for at
    // least one character of host: "-A-safeBackup-0001" has it at 2, "--safeBackup-0001" at 1.
    if (const auto at = mark.rfind(safe); mark.starts_with("-") && at != std::string_view::npos &&
                                          at > 1 && digits(mark.substr(at + safe.size()))) {
        return std::string();
    }
    return std::nullopt;
}

std::vector<ConflictCopy> findConflictCopies(FileLayer& files, const std::filesystem::path& folder,
                                             std::string_view dataName) {
    std::vector<ConflictCopy> found;
    // With an error code the iterator does not throw. A folder that cannot be opened gives an
    // empty list, and a failure on the way ends the search with what was found so far.
    std::error_code failed;
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::string name = it->path().filename().string();
        const std::optional<std::string> stamp = conflictCopyStamp(name, dataName);
        if (!stamp) {
            continue;
        }
        struct stat st {};
        // lstat describes a link itself, where stat would describe its target and let a link pass
        // as a regular file.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue; // somebody else's: skipped, never removed
        }
        if (static_cast<std::uint64_t>(st.st_size) > kMostEncryptedFileBytes) {
            continue; // no database: not read, and left where it is
        }
        ConflictCopy copy;
        copy.path = it->path();
        copy.size = static_cast<std::int64_t>(st.st_size);
        // Nanoseconds tell apart two saves within one second. The product must be formed in 64
        // bits: present-day times come to about 1.7 * 10^18.
        copy.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                          static_cast<std::int64_t>(st.st_mtim.tv_nsec);
        try {
            copy.savedAt = stamp->empty() ? files.modifiedAt(copy.path) : localSeconds(*stamp);
        } catch (const DbError&) {
            continue; // gone meanwhile
        }
        found.push_back(std::move(copy));
    }
    // Equal times are ordered by path, so the result does not depend on the order in which the
    // folder lists its entries.
    std::sort(found.begin(), found.end(), [](const ConflictCopy& a, const ConflictCopy& b) {
        return a.savedAt != b.savedAt ? a.savedAt < b.savedAt : a.path < b.path;
    });
    return found;
}

namespace {

constexpr std::string_view kDeclined = "declined-copies";

// Gives the marks one per line, skipping empty lines. A missing record gives an empty list, so
// nothing counts as declined.
std::vector<std::string> declinedMarks(const StateFolder& state) {
    std::vector<std::string> marks;
    const std::optional<std::string> record = state.read(kDeclined);
    if (!record) {
        return marks;
    }
    std::size_t from = 0;
    while (from < record->size()) {
        // On a last line without a line break, find returns npos; the smaller value then ends the
        // line at the record's end, and the next `from` ends the loop.
        const std::size_t end = std::min(record->find('\n', from), record->size());
        if (end > from) {
            marks.push_back(record->substr(from, end - from));
        }
        from = end + 1;
    }
    return marks;
}

} // namespace

// Size 12, time 5 and the name "a.b" give "12 5 612e62". The folder is left out, so a mark stays
// the same when the folder moves.
std::string copyMark(const ConflictCopy& copy) {
    // The name in hex: a name may hold any byte but '/', a line break among them.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string mark = std::to_string(copy.size) + " " + std::to_string(copy.modifiedNs) + " ";
    // The bytes are taken as unsigned, so the shift gives an index from 0 to 15 even for bytes
    // above 0x7F.
    for (const unsigned char c : copy.path.filename().string()) {
        mark.push_back(kHex[c >> 4]);
        mark.push_back(kHex[c & 15]);
    }
    return mark;
}

bool isDeclined(const StateFolder& state, const ConflictCopy& copy) {
    const std::vector<std::string> marks = declinedMarks(state);
    return std::find(marks.begin(), marks.end(), copyMark(copy)) != marks.end();
}

// The record is written anew as a whole, this copy first. `present` should be the full list of
// copies found: the mark of any copy missing from it is dropped, and that copy would be offered
// again.
void declineCopy(StateFolder& state, const ConflictCopy& copy,
                 const std::vector<ConflictCopy>& present) {
    const std::string mark = copyMark(copy);
    std::string record = mark + "\n";
    for (const std::string& earlier : declinedMarks(state)) {
        const bool stillThere =
            std::any_of(present.begin(), present.end(),
                        [&](const ConflictCopy& c) { return copyMark(c) == earlier; });
        // Leaving out an equal mark keeps a copy declined twice from being listed twice.
        if (stillThere && earlier != mark) {
            record += earlier + "\n";
        }
    }
    state.write(kDeclined, record);
}

} // namespace korvo
