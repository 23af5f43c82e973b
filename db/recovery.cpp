#include "db/recovery.h"

#include "db/build2.h"
#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/storable.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <unistd.h>

namespace korvo {

namespace {
// Larger than any database either build can write, so that a file of garbage is not read whole.
constexpr std::size_t kLargestCopy = 4u << 20;
} // namespace

std::vector<SavedCopy> findSavedCopies(FileLayer& files, const std::filesystem::path& dir,
                                       FolderIdGenerator& ids) {
    // While korvo.dat is missing, a complete new file holds a newer database than korvo.bak,
    // whatever the times say: a save writes it before it turns korvo.dat into korvo.bak, and
    // puts any earlier one out of the way first. Times in whole seconds tie, and where the backup
    // is a copy it is even written after the new file.
    const DataFiles where = locateDataFiles(files, dir);
    std::vector<SavedCopy> found;
    for (const auto& path : {where.fresh, where.backup}) {
        if (!files.exists(path)) {
            continue;
        }
        try {
            const std::string bytes = files.readPrefix(path, kLargestCopy);
            if (bytes.empty()) {
                continue;
            }
            SavedCopy copy;
            copy.path = path;
            copy.size = bytes.size();
            if (static_cast<unsigned char>(bytes[0]) == kEncryptedFirstByte) {
                (void)readEnvelopeHeader(bytes);
                copy.encrypted = true;
            } else if (bytes[0] == 3) {
                copy.db = decodeBuild3(bytes, TextStorage::scrambled);
            } else if (bytes[0] == 2) {
                // Converted as an import converts it: opened, it is saved as korvo.dat as it is.
                copy.db = decodeBuild2(bytes, ids);
                makeStorable(copy.db, TextStorage::scrambled);
            } else {
                continue;
            }
            copy.writtenAt = files.modifiedAt(path);
            found.push_back(std::move(copy));
        } catch (const DbError&) {
            // Damaged or unreadable: not a copy to offer. It stays where it is.
        }
    }
    return found;
}

std::filesystem::path moveAside(FileLayer& files, const std::filesystem::path& file,
                                const std::string& why, const std::string& stamp) {
    const std::string base = file.filename().string() + "." + why + "-" + stamp;
    auto target = file.parent_path() / base;
    for (int n = 2; files.exists(target); ++n) {
        target = file.parent_path() / (base + "-" + std::to_string(n));
    }
    files.rename(file, target);
    return target;
}

std::filesystem::path keepUnder(FileLayer& files, const std::filesystem::path& file,
                                const std::string& name) {
    auto target = file.parent_path() / name;
    for (int n = 2; files.exists(target); ++n) {
        target = file.parent_path() / (name + "-" + std::to_string(n));
    }
    linkOrCopy(files, file, target);
    files.syncDirectory(file.parent_path());
    return target;
}

std::string fileStamp(std::int64_t secondsSince1970) {
    const auto t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::string safeHostName(std::string_view host) {
    constexpr std::size_t kLongest = 63;
    std::string safe;
    for (const char c : host.substr(0, std::min(host.size(), kLongest))) {
        const bool kept =
            std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
        safe.push_back(kept ? c : '_');
    }
    return safe;
}

std::string thisHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return safeHostName(name);
}

std::string keptStamp(std::int64_t secondsSince1970) {
    const std::string host = thisHostName();
    const std::string stamp = fileStamp(secondsSince1970);
    return host.empty() ? stamp : host + "-" + stamp;
}

} // namespace korvo
