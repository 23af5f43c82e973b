/*
 * Builds the starting database and supplies the text, identifier and counting helpers around it.
 * Texts are padded or cut to fixed width before they are stored, and trimmed again when a title is
 * judged. A new database gets its columns first, then one empty folder whose identifier comes from
 * the caller's generator, so that generator's state advances with each folder made.
 */
#include "db/model.h"

#include "db/charset.h"

#include <chrono>
#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace korvo {

std::string fitText(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// The result is a view into the argument, so the caller's text must outlive it.
std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

namespace {
// Two device draws fill the high and low halves; the clock is then mixed in by exclusive or.
std::uint64_t runSeed() {
    std::random_device device;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           static_cast<std::uint64_t>(now);
}
} // namespace

FolderIdGenerator::FolderIdGenerator() : engine_(runSeed()) {}

std::string FolderIdGenerator::next() {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::string id(kIdWidth, ' ');
    for (auto& c : id) {
        // nearbyint rounds half to even under the default rounding mode, which makes 'A' and '['
        // half as likely as the other letters, as identifiers have always been drawn.
        c = static_cast<char>(65 + static_cast<int>(std::nearbyint(uniform(engine_) * 26.0)));
    }
    return id;
}

std::string newFolderID(FolderIdGenerator& ids) {
    return ids.next();
}

// Two folders of 20,000 entries sum to 40,000, which comes back as -25,536.
std::int16_t totalEntryCount(const Database& db) {
    std::uint16_t sum = 0; // wraps like the 16-bit sum it stands for, without signed overflow
    for (const auto& f : db.folders) {
        sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(f.entryCount()));
    }
    return static_cast<std::int16_t>(sum);
}

std::string defaultOwnerName(std::string_view loginName) {
    auto text = utf8ToU32(loginName);
    // Cutting characters before encoding keeps a multi-byte one whole, and an unstorable character
    // beyond the cut does no harm.
    if (text.size() > kTextWidth) {
        text.resize(kTextWidth);
    }
    const auto bytes = encodeCharset(text);
    if (text.empty() || !bytes || !isStorableText(text, TextStorage::scrambled)) {
        return fitText("Owner");
    }
    return fitText(*bytes);
}

std::string currentLoginName() {
    // The name is copied out at once, since a later getpwuid call may overwrite its storage.
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        return pw->pw_name;
    }
    return {};
}

bool hiddenByDefault(std::string_view title) {
    const std::string_view t = trimBlanks(title);
    constexpr std::string_view kPassword = "password";
    // Equal lengths keep the index into kPassword in range below.
    if (t.size() != kPassword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i] >= 'A' && t[i] <= 'Z' ? static_cast<char>(t[i] - 'A' + 'a') : t[i];
        if (c != kPassword[i]) {
            return false;
        }
    }
    return true;
}

Database createNewDatabase(FolderIdGenerator& ids, std::string_view ownerName) {
    Database db;
    db.ownerName = fitText(ownerName);
    db.ownerPassword = fitText("");
    db.lockStartup = kTrue;
    db.lockMinimized = kTrue;
    db.columns = {{fitText("Name"), 33}, {fitText("User"), 35}, {fitText("Password"), 32}};
    Folder folder;
    folder.folderID = newFolderID(ids);
    folder.name = fitText("New Folder");
    // Needs db.columns filled already: the table takes its width, three here, from them.
    folder.entries = CellTable(db.columnCount());
    db.folders.push_back(std::move(folder));
    return db;
}

// A new database gives 2 + 3 + 3 = 8; two entries in its folder add 6.
long fileTextCount(const Database& db) {
    const long columns = db.columnCount();
    long texts = 2 + columns;
    for (const Folder& f : db.folders) {
        texts += 3 + columns * f.entryCount();
    }
    return texts;
}

} // namespace korvo
