/*
 * Keeps short text records about a data file in a folder of its own, named by a hash of that
 * file's resolved path. stateOf builds the StateFolder for a session; the saved-form and window
 * functions turn their values into text and go through its read and write. Reading is forgiving: a
 * record that is missing, too long or malformed comes back as nothing. Writing throws, and only
 * the two remember functions swallow that, so that a lost record never disturbs their caller.
 */
#include "db/state.h"

#include "db/build3.h"
#include "db/error.h"
#include "db/files.h"
#include "db/session.h"
#include "db/sodium.h"

#include <sodium.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace korvo {

namespace {

// Records are a few lines; anything longer is not one of ours.
constexpr std::size_t kMostRecordBytes = 64 * 1024;

// Makes `dir` and the folders above it where missing; the ones made are the user's alone.
void makeFolders(const std::filesystem::path& dir) {
    if (dir.empty()) {
        return;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing here is refused with ENOTDIR even
    // when it leads to a folder.
    if (::lstat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throwErrno(ENOTDIR, "making the state folder " + dir.string());
        }
        return;
    }
    // mkdir makes one level only, so the parents come first. The comparison ends the recursion at
    // the root, whose parent is itself.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        makeFolders(dir.parent_path());
    }
    // EEXIST counts as success: something else may have made the folder since the lstat above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throwErrno(errno, "making the state folder " + dir.string());
    }
}

// With no slash and no dot allowed, a purpose stays a single name inside the folder and can never
// equal the ".purpose.new" name that write uses.
bool isOurName(std::string_view purpose) {
    if (purpose.empty() || purpose.front() == '.') {
        return false;
    }
    for (const char c : purpose) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // above 127 can have.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

// A bad name throws DbError. write and remove pass it on, while read catches it and reports no
// record.
std::filesystem::path recordPath(const std::filesystem::path& folder, std::string_view purpose) {
    if (!isOurName(purpose)) {
        throw DbError(EINVAL, "not a name of a state record: " + std::string(purpose));
    }
    return folder / std::string(purpose);
}

} // namespace

std::filesystem::path defaultStateRoot() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The base directory rules ignore a relative value.
    if (state != nullptr && state[0] == '/') {
        // A relative XDG_STATE_HOME falls through to HOME: with HOME=/home/u the result is
        // /home/u/.local/state/korvo. With neither absolute the path is empty, which stateOf turns
        // into a folder that holds nothing.
        return std::filesystem::path(state) / "korvo";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "korvo";
    }
    return {};
}

// The name depends on the path alone, not on the file's content: a data file that is moved gets
// another folder and starts without records. Changing the hash or its length would orphan all
// existing records.
std::filesystem::path stateFolderFor(const std::filesystem::path& root,
                                     const std::filesystem::path& dataFile) {
    // A failure here is a std::runtime_error, so a handler for DbError alone does not catch it.
    ensureSodium();
    std::error_code ec;
    // Resolves links, so different paths to one file share a folder, and accepts a last part that
    // does not exist yet.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(dataFile, ec);
    if (ec) {
        // Fallback when resolving fails: the path is only made absolute and tidied as text, with
        // links left as they are.
        resolved = std::filesystem::absolute(dataFile, ec).lexically_normal();
    }
    const std::string text = resolved.string();
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                       0);
    // 16 bytes give 32 hex digits, plus the terminating zero that sodium_bin2hex writes.
    std::array<char, 2 * 16 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    return root / std::string(hex.data());
}

StateFolder::StateFolder(FileLayer& files, std::filesystem::path folder)
    : files_(files), folder_(std::move(folder)) {}

std::optional<std::string> StateFolder::read(std::string_view purpose) const {
    if (folder_.empty()) {
        return std::nullopt;
    }
    try {
        const std::filesystem::path p = recordPath(folder_, purpose);
        struct stat st {};
        // The size is checked before reading, since the first 64 KiB of a longer file could pass
        // for a whole record. Links and special files are refused too.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::size_t>(st.st_size) > kMostRecordBytes) {
            return std::nullopt;
        }
        return files_.readPrefix(p, kMostRecordBytes);
    } catch (const DbError&) {
        return std::nullopt; // unreadable counts as absent
    }
}

// The record is written under a temporary name and then renamed over the old one, so a reader
// finds either the old record or the new one, never half of one.
void StateFolder::write(std::string_view purpose, std::string_view record) {
    if (folder_.empty()) {
        throw DbError(ENOENT, "there is no state folder: neither XDG_STATE_HOME nor HOME is set");
    }
    const std::filesystem::path p = recordPath(folder_, purpose);
    makeFolders(folder_);
    // The temporary file lies in the same folder because a rename is atomic only within one file
    // system.
    const std::filesystem::path fresh = folder_ / ("." + std::string(purpose) + ".new");
    if (files_.exists(fresh)) {
        files_.remove(fresh); // left by a write that was cut short
    }
    files_.writeNewFile(fresh, record);
    try {
        files_.rename(fresh, p);
    } catch (const DbError&) {
        // A failure to clean up is dropped so that the throw below passes on the rename's error,
        // which is the one that matters.
        try {
            files_.remove(fresh);
        } catch (const DbError&) {
        }
        throw;
    }
    // Makes the rename itself durable; without it a crash could bring the old record back.
    files_.syncDirectory(folder_);
}

// Removing a record that is not there, or having no state folder, counts as done.
void StateFolder::remove(std::string_view purpose) {
    if (folder_.empty()) {
        return;
    }
    const std::filesystem::path p = recordPath(folder_, purpose);
    if (files_.exists(p)) {
        files_.remove(p);
        files_.syncDirectory(folder_);
    }
}

namespace {
constexpr std::string_view kSavedFormRecord = "saved-form";
} // namespace

std::optional<SavedForm> lastSavedForm(Session& s) {
    const std::optional<std::string> record = stateOf(s).read(kSavedFormRecord);
    if (!record) {
        return std::nullopt;
    }
    // "encrypted 1767225600" or "plain 1767225600"; anything else is no record.
    const auto blank = record->find(' ');
    if (blank == std::string::npos) {
        return std::nullopt;
    }
    const std::string form = record->substr(0, blank);
    std::string digits = record->substr(blank + 1);
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) {
        digits.pop_back();
    }
    // At most 18 digits always fit a 64-bit integer, so stoll below cannot throw. A sign is
    // refused as well, so a negative time written by recordSavedForm reads back as no record.
    if ((form != "encrypted" && form != "plain") || digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return SavedForm{form == "encrypted", std::stoll(digits)};
}

void recordSavedForm(Session& s, SavedForm form) {
    stateOf(s).write(kSavedFormRecord, std::string(form.encrypted ? "encrypted " : "plain ") +
                                           std::to_string(form.at) + "\n");
}

// The catch takes everything because an exception leaving a noexcept function would end the
// program.
void rememberSavedForm(Session& s, std::int64_t now) noexcept {
    try {
        recordSavedForm(s, {s.key.has_value(), now});
    } catch (...) {
    }
}

// The folder is worked out anew at each call, so a changed stateRoot or dir takes effect at once.
// With an empty stateRoot, read finds nothing, remove does nothing and write throws.
StateFolder stateOf(Session& s) {
    if (s.stateRoot.empty()) {
        return StateFolder(*s.files, {});
    }
    return StateFolder(*s.files,
                       stateFolderFor(s.stateRoot, locateDataFiles(*s.files, s.dir).data));
}

namespace {

constexpr std::string_view kWindowRecord = "window";
// No screen is this large; a number beyond it is not one of ours.
constexpr long kMostPixels = 1'000'000;

// Ids may hold any byte, even a blank or a newline, which would break the line format; as hex each
// stays one word. Byte 0x3f becomes "3f".
std::string hexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Without the cast a negative char would index outside the digits.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
    // The fixed length also makes the number of digits even, so each step below takes a full pair.
    if (hex.size() != 2 * kIdWidth) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int b = 0;
        for (const char c : hex.substr(i, 2)) {
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) {
                return std::nullopt;
            }
            // For "3f": first 3, then 3 * 16 + 15 = 63. Only lower-case digits are accepted, as
            // hexOf writes them.
            b = b * 16 + d;
        }
        out += static_cast<char>(b);
    }
    return out;
}

// The numbers of one line after its word, each within the bounds; nothing for anything else.
std::optional<std::vector<long>> numbersOf(std::string_view rest, std::size_t count, long least) {
    std::vector<long> out;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        const std::string_view word = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        const bool negative = !word.empty() && word.front() == '-';
        const std::string_view digits = negative ? word.substr(1) : word;
        // Seven digits are enough for kMostPixels and keep stol from overflowing. Two blanks in a
        // row give an empty word, which is refused here.
        if (digits.empty() || digits.size() > 7 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        const long n = (negative ? -1 : 1) * std::stol(std::string(digits));
        if (n < least || n > kMostPixels) {
            return std::nullopt;
        }
        out.push_back(n);
    }
    if (out.size() != count) {
        return std::nullopt;
    }
    return out;
}

} // namespace

// Nothing is checked here, but parseWindowState refuses the whole record for one bad value, such
// as a width of 0 or an id that is not kIdWidth bytes long. Keep the two functions in step.
std::string windowStateRecord(const WindowState& state) {
    std::string r =
        "size " + std::to_string(state.width) + " " + std::to_string(state.height) + "\n";
    if (state.placed) {
        r += "position " + std::to_string(state.x) + " " + std::to_string(state.y) + "\n";
    }
    if (state.maximised) {
        r += "maximised\n";
    }
    // A share of 0 is left out, since the parser accepts only 1 to 999.
    if (state.treeShare > 0) {
        r += "tree " + std::to_string(state.treeShare) + "\n";
    }
    for (const std::string& id : state.open) {
        r += "open " + hexOf(id) + "\n";
    }
    if (!state.selected.empty()) {
        r += "selected " + hexOf(state.selected) + "\n";
    }
    return r;
}

// All or nothing: one bad or unknown line discards the record, so a caller never gets a
// half-filled state. Lines may come in any order; a repeated one replaces the earlier value,
// except "open", which adds an id.
std::optional<WindowState> parseWindowState(std::string_view record) {
    WindowState state;
    bool sized = false;
    while (!record.empty()) {
        const std::size_t end = record.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt; // cut short
        }
        const std::string_view line = record.substr(0, end);
        record.remove_prefix(end + 1);
        const std::size_t blank = line.find(' ');
        const std::string_view word = line.substr(0, blank);
        const std::string_view rest =
            blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        if (word == "size") {
            const auto n = numbersOf(rest, 2, 1);
            if (!n) {
                return std::nullopt;
            }
            state.width = static_cast<int>((*n)[0]);
            state.height = static_cast<int>((*n)[1]);
            sized = true;
        } else if (word == "position") {
            const auto n = numbersOf(rest, 2, -kMostPixels);
            if (!n) {
                return std::nullopt;
            }
            state.placed = true;
            state.x = static_cast<int>((*n)[0]);
            state.y = static_cast<int>((*n)[1]);
        } else if (word == "maximised" && rest.empty()) {
            state.maximised = true;
        } else if (word == "tree") {
            const auto n = numbersOf(rest, 1, 1);
            if (!n || (*n)[0] >= 1000) {
                return std::nullopt;
            }
            state.treeShare = static_cast<int>((*n)[0]);
        } else if (word == "open" || word == "selected") {
            std::optional<std::string> id = bytesOfHex(rest);
            if (!id) {
                return std::nullopt;
            }
            if (word == "open") {
                state.open.push_back(std::move(*id));
            } else {
                state.selected = std::move(*id);
            }
        } else {
            return std::nullopt;
        }
    }
    // The size line is the only one required, so an empty record also ends here.
    if (!sized) {
        return std::nullopt;
    }
    return state;
}

std::optional<WindowState> lastWindowState(Session& s) {
    const std::optional<std::string> record = stateOf(s).read(kWindowRecord);
    return record ? parseWindowState(*record) : std::nullopt;
}

// Replaces the whole record, so whatever `state` lacks is forgotten. Failures are swallowed, as in
// rememberSavedForm.
void rememberWindowState(Session& s, const WindowState& state) noexcept {
    try {
        stateOf(s).write(kWindowRecord, windowStateRecord(state));
    } catch (...) {
    }
}

} // namespace korvo
