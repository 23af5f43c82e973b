#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// Stored texts are fixed-width fields of 8-bit codes in the file's character set.
inline constexpr std::size_t kTextWidth = 30;
inline constexpr std::size_t kIdWidth = 10;

inline constexpr int kBuild = 3;
inline constexpr int kRevision = 1;

inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

inline constexpr int kMaxColumns = 255;
inline constexpr int kMaxFolders = 32767;
inline constexpr int kMaxEntries = 32767;

// Pads with blanks on the right to `width` and cuts anything beyond it.
std::string fitText(std::string_view text, std::size_t width = kTextWidth);

// Removes leading and trailing blanks (code 32) only.
std::string_view trimBlanks(std::string_view text);

struct Column {
    std::string title = fitText("");
    std::uint8_t width = 0;
    bool operator==(const Column&) const = default;
};

using Entry = std::vector<std::string>; // one 30-character cell per column

struct Folder {
    std::string parentID = fitText("", kIdWidth);
    std::string folderID = fitText("", kIdWidth);
    std::string name = fitText("");
    std::vector<Entry> entries;

    int entryCount() const { return static_cast<int>(entries.size()); }
    bool isTopLevel() const { return trimBlanks(parentID).empty(); }
    bool operator==(const Folder&) const = default;
};

struct Database {
    std::string ownerName = fitText("");
    std::string ownerPassword = fitText("");
    std::int16_t lockStartup = kFalse;
    std::int16_t lockMinimized = kFalse;
    std::vector<Column> columns;
    std::vector<Folder> folders; // table order: every parent before its children

    int columnCount() const { return static_cast<int>(columns.size()); }
    int folderCount() const { return static_cast<int>(folders.size()); }
    // Folder indexes are 1-based throughout the program: node i of the tree is folder(i).
    Folder& folder(int i) { return folders.at(static_cast<std::size_t>(i - 1)); }
    const Folder& folder(int i) const { return folders.at(static_cast<std::size_t>(i - 1)); }
    bool operator==(const Database&) const = default;
};

// Draws folder identifiers. Seeded once per run: re-seeding per call from the clock would hand
// equal identifiers to folders made within one clock tick.
class FolderIdGenerator {
public:
    FolderIdGenerator(); // time of day and std::random_device
    explicit FolderIdGenerator(std::uint64_t seed) : engine_(seed) {} // reproducible, for tests
    std::string next();

private:
    std::mt19937_64 engine_;
};

std::string newFolderID(FolderIdGenerator& ids);

std::int16_t totalEntryCount(const Database& db);

// The default owner of a new database: the login name cut to 30, or "Owner" when it is empty or
// holds a character the file cannot store. `loginName` is UTF-8.
std::string defaultOwnerName(std::string_view loginName);

// The login name of the user running the program (UTF-8), empty when unknown.
std::string currentLoginName();

Database createNewDatabase(FolderIdGenerator& ids, std::string_view ownerName);

// Values of the running main window; never stored.
struct RunTime {
    bool isSaved = true;
    std::int16_t shownFolder = 1;
    bool entriesActive = false;
    bool clipboardFull = false;
    bool searchShown = false;
    std::vector<Entry> clipboard;
    std::vector<std::string> editCells;
    std::string searchText;
    std::uint8_t searchColumn = 0;
    std::int16_t dragSource = 0;
    std::int16_t dropTarget = 0;
};

} // namespace korvo
