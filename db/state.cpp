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
    if (::lstat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throwErrno(ENOTDIR, "making the state folder " + dir.string());
        }
        return;
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        makeFolders(dir.parent_path());
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throwErrno(errno, "making the state folder " + dir.string());
    }
}

bool isOurName(std::string_view purpose) {
    if (purpose.empty() || purpose.front() == '.') {
        return false;
    }
    for (const char c : purpose) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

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
        return std::filesystem::path(state) / "korvo";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "korvo";
    }
    return {};
}

std::filesystem::path stateFolderFor(const std::filesystem::path& root,
                                     const std::filesystem::path& dataFile) {
    ensureSodium();
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(dataFile, ec);
    if (ec) {
        resolved = std::filesystem::absolute(dataFile, ec).lexically_normal();
    }
    const std::string text = resolved.string();
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                       0);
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
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::size_t>(st.st_size) > kMostRecordBytes) {
            return std::nullopt;
        }
        return files_.readPrefix(p, kMostRecordBytes);
    } catch (const DbError&) {
        return std::nullopt; // unreadable counts as absent
    }
}

void StateFolder::write(std::string_view purpose, std::string_view record) {
    if (folder_.empty()) {
        throw DbError(ENOENT, "there is no state folder: neither XDG_STATE_HOME nor HOME is set");
    }
    const std::filesystem::path p = recordPath(folder_, purpose);
    makeFolders(folder_);
    const std::filesystem::path fresh = folder_ / ("." + std::string(purpose) + ".new");
    if (files_.exists(fresh)) {
        files_.remove(fresh); // left by a write that was cut short
    }
    files_.writeNewFile(fresh, record);
    try {
        files_.rename(fresh, p);
    } catch (const DbError&) {
        try {
            files_.remove(fresh);
        } catch (const DbError&) {
        }
        throw;
    }
    files_.syncDirectory(folder_);
}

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

void rememberSavedForm(Session& s, std::int64_t now) noexcept {
    try {
        recordSavedForm(s, {s.key.has_value(), now});
    } catch (...) {
    }
}

StateFolder stateOf(Session& s) {
    if (s.stateRoot.empty()) {
        return StateFolder(*s.files, {});
    }
    return StateFolder(*s.files,
                       stateFolderFor(s.stateRoot, locateDataFiles(*s.files, s.dir).data));
}

} // namespace korvo
