#include "db/build2.h"

#include "db/build3.h"
#include "db/error.h"

#include <unordered_map>

namespace korvo {

namespace {

constexpr std::size_t kMaxBuild2Bytes = 8u << 20;

class Build2Reader {
public:
    // Keeps a view, not a copy, so the buffer must outlive the reader.
    explicit Build2Reader(std::string_view bytes) : bytes_(bytes) {}

    void need(std::size_t n, const char* what) const {
        // pos_ never passes the end, because it moves only after this check, so the subtraction
        // cannot wrap.
        if (bytes_.size() - pos_ < n) {
            throw DbError(kErrDamagedFile, "The old database file is damaged: it ends at byte " +
                                               std::to_string(bytes_.size()) + " inside " + what +
                                               ".");
        }
    }
    void skip(std::size_t n, const char* what) {
        need(n, what);
        pos_ += n;
    }
    std::int16_t int16(const char* what) {
        need(2, what);
        const auto lo = static_cast<std::uint8_t>(bytes_[pos_]);
        const auto hi = static_cast<std::uint8_t>(bytes_[pos_ + 1]);
        pos_ += 2;
        // Low byte first, and signed: FF FF gives -1, which is why callers test their counts for
        // values below the minimum.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    std::string text(const char* what) {
        need(kBuild2TextWidth, what);
        const auto at = pos_;
        pos_ += kBuild2TextWidth;
        // The inner error knows no file position, so it is replaced by one that names where the
        // field starts.
        try {
            return unscrambleBuild2(bytes_.substr(at, kBuild2TextWidth));
        } catch (const DbError&) {
            throw DbError(kErrDamagedFile, "The old database file is damaged near byte " +
                                               std::to_string(at) + " (" + what + ").");
        }
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Gives every folder a fresh identifier and carries it into the children's parent fields. Each
// step replaces every field that holds the folder's current identifier, so later steps see what
// earlier ones wrote; the buckets make that linear instead of a scan of the table per folder.
void renumberFolders(std::vector<Folder>& folders, FolderIdGenerator& ids) {
    // Each field sits in the bucket of its current value. The pointers stay valid only while the
    // folder vector is not resized.
    std::unordered_map<std::string, std::vector<std::string*>> holders;
    holders.reserve(folders.size() * 2);
    for (auto& f : folders) {
        holders[f.parentID].push_back(&f.parentID);
        holders[f.folderID].push_back(&f.folderID);
    }
    for (auto& f : folders) {
        const std::string oldId = f.folderID;
        const std::string newId = newFolderID(ids);
        if (oldId == newId) {
            continue;
        }
        auto found = holders.find(oldId);
        if (found == holders.end()) {
            continue;
        }
        // The bucket is taken out before the lookup of newId, which may insert, rehash and so
        // invalidate the iterator.
        std::vector<std::string*> moved = std::move(found->second);
        holders.erase(found);
        auto& target = holders[newId];
        for (std::string* field : moved) {
            *field = newId;
            target.push_back(field);
        }
    }
}

} // namespace

std::string unscrambleBuild2(std::string_view text20) {
    std::string out(text20);
    for (std::size_t i = 0; i < out.size() && i < kBuild2Key.size(); ++i) {
        // The cast keeps codes from 128 up positive. A byte of 68 under the digit 3 gives 65.
        const int c = static_cast<unsigned char>(out[i]) - (kBuild2Key[i] - '0');
        if (c < 0) {
            throw DbError(kErrDamagedFile,
                          "The old database file is damaged: a character decodes below 0.");
        }
        out[i] = static_cast<char>(c);
    }
    return out;
}

std::string extractBuild2Id(std::string_view unscrambled20) {
    std::string_view t = trimBlanks(unscrambled20);
    // Of a 16-character text the last 13 are kept, then the first 10 of those: characters 4 to 13.
    if (t.size() > 13) {
        t = t.substr(t.size() - 13);
    }
    return fitText(t.substr(0, kIdWidth), kIdWidth);
}

Database decodeBuild2(std::string_view bytes, FolderIdGenerator& ids) {
    Database db;
    db.columns = {{fitText("Name"), 33}, {fitText("User"), 35}, {fitText("Password"), 32}};
    Build2Reader r(bytes);
    r.skip(5, "the header");
    db.ownerName = fitText(r.text("the owner name"));
    db.ownerPassword = fitText(r.text("the password"));
    db.lockStartup = r.int16("the lock options");
    db.lockMinimized = r.int16("the lock options");
    const int folderCount = r.int16("the folder count");
    if (folderCount < 1) {
        throw DbError(kErrDamagedFile, "The old database file is damaged: its folder count is " +
                                           std::to_string(folderCount) + ".");
    }
    // A folder takes at least 62 bytes, three texts of 20 and a 2-byte count, so an impossible
    // count fails here before anything is allocated for it.
    r.need(62 * static_cast<std::size_t>(folderCount), "the folders");
    db.folders.resize(static_cast<std::size_t>(folderCount));
    for (auto& f : db.folders) {
        f.parentID = extractBuild2Id(r.text("a folder's parent"));
        f.folderID = extractBuild2Id(r.text("a folder's identifier"));
        f.name = fitText(r.text("a folder name"));
        const int entryCount = r.int16("an entry count");
        if (entryCount < 0) {
            throw DbError(kErrDamagedFile, "The old database file is damaged: an entry count is " +
                                               std::to_string(entryCount) + ".");
        }
        // Three cells of 20 bytes per entry, again checked before the table is sized.
        r.need(60 * static_cast<std::size_t>(entryCount), "the entries");
        f.entries = CellTable(db.columnCount(), entryCount);
        for (int e = 1; e <= entryCount; ++e) {
            for (int k = 1; k <= 3; ++k) {
                f.entries.setCell(e, k, r.text("a cell"));
            }
        }
    }
    // Waits for the last folder because a child may come before its parent in the file.
    renumberFolders(db.folders, ids);
    return db;
}

Database importBuild2(FileLayer& files, const std::filesystem::path& dir, FolderIdGenerator& ids) {
    return decodeBuild2(files.readPrefix(locateDataFiles(files, dir).data, kMaxBuild2Bytes), ids);
}

} // namespace korvo
