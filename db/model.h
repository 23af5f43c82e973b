#pragma once

#include "db/generator.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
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

// The settings kept beside the database's fields, with their ranges and defaults.
inline constexpr int kMaxSettingValue = 999;
inline constexpr std::uint16_t kDefaultClearClipboardSeconds = 20;
inline constexpr std::uint16_t kDefaultLockAfterMinutes = 0;

// Pads with blanks on the right to `width` and cuts anything beyond it.
std::string fitText(std::string_view text, std::size_t width = kTextWidth);

// Removes leading and trailing blanks (code 32) only.
std::string_view trimBlanks(std::string_view text);

// Whether a column titled `title` hides its texts when the owner has made no choice: its trimmed
// title is "Password", in any case.
bool hiddenByDefault(std::string_view title);

struct Column {
    Column() = default;
    Column(std::string title, std::uint8_t width, std::optional<bool> hideTexts = std::nullopt)
        : title(std::move(title)), width(width), hideTexts(hideTexts) {}

    std::string title = fitText("");
    std::uint8_t width = 0;
    // The owner's choice to hide the column's texts or show them; none follows the title. A choice
    // that agrees with the title's default is not kept in the file, so columns compare by what
    // they show, not by whether a choice was made.
    std::optional<bool> hideTexts;

    bool textsHidden() const { return hideTexts.value_or(hiddenByDefault(title)); }
    // A new title keeps the texts hidden or shown as they were: the choice goes with the column,
    // not with its name.
    void rename(std::string_view newTitle) {
        hideTexts = textsHidden();
        title = fitText(newTitle);
    }
    friend bool operator==(const Column& a, const Column& b) {
        return a.title == b.title && a.width == b.width && a.textsHidden() == b.textsHidden();
    }
};

// Entries as a table of cells: entry e, column k is the 30-character cell k of entry e, both
// counted from 1 like folders. Every cell has the same width, so a whole table is one block of
// entryCount x columnCount cells in file order, which the codec fills and reads in one pass and
// which costs no allocation per cell or per entry. It serves a folder's entries, the entry
// clipboard and the entry open in the editor alike.
class CellTable {
public:
    CellTable() = default;
    // `entries` entries of blank cells.
    explicit CellTable(int columns, int entries = 0);
    CellTable(const CellTable& other);
    CellTable& operator=(const CellTable& other);
    CellTable(CellTable&& other) noexcept;
    CellTable& operator=(CellTable&& other) noexcept;
    ~CellTable() = default;

    int entryCount() const { return entries_; }
    int columnCount() const { return columns_; }

    // All 30 characters, blanks included. Throws std::out_of_range outside the table.
    std::string_view cell(int entry, int column) const;
    // Pads with blanks on the right and cuts anything beyond 30 characters, as fitText does.
    void setCell(int entry, int column, std::string_view text);
    // Every cell, entry by entry and column by column within an entry, 30 characters each.
    std::string_view allCells() const { return {bytes_.get(), usedBytes()}; }

    // Appending: a table without entries holds no cell, so it takes the width of the first
    // entries appended to it; appending entries of another width to any other table throws
    // std::invalid_argument.

    // `count` blank entries of the table's width; returns the number of the first.
    int appendEntries(int count);
    // One entry of these cells, each fitted to 30 characters.
    void appendEntry(std::initializer_list<std::string_view> cells);
    // Every entry of `from`, in order.
    void appendEntries(const CellTable& from);
    // Entry `entry` of `from`.
    void appendEntry(const CellTable& from, int entry);

    // Removes every entry e with marked[e - 1], keeping the order of the others. `marked` has one
    // mark per entry.
    void removeMarked(const std::vector<bool>& marked);

    // Reshapes every entry in step with the column structure. A new column is blank, at position
    // `at` (1 to columnCount + 1).
    void insertColumn(int at);
    void removeColumn(int at);
    void swapColumns(int a, int b);

    // Overwrites every byte the table holds with zeros and leaves it without entries.
    void wipe();

    // Tables without entries are equal whatever their width: neither holds a cell.
    friend bool operator==(const CellTable& a, const CellTable& b);

private:
    friend struct CellBlock;

    std::size_t rowBytes() const { return static_cast<std::size_t>(columns_) * kTextWidth; }
    std::size_t usedBytes() const { return static_cast<std::size_t>(entries_) * rowBytes(); }
    // Where a cell starts in the block; throws std::out_of_range outside the table.
    std::size_t offsetOf(int entry, int column) const;
    // Room for `entries` entries of the current width, growing geometrically so that entries
    // appended one by one cost amortised constant time.
    void reserveEntries(std::size_t entries);
    // Whether `text` lies in this table's block.
    bool holds(std::string_view text) const;
    // Takes the width of what is being appended, or refuses it.
    void matchWidth(int columns);

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0; // bytes
    int entries_ = 0;
    int columns_ = 0;
};

struct Folder {
    std::string parentID = fitText("", kIdWidth);
    std::string folderID = fitText("", kIdWidth);
    std::string name = fitText("");
    CellTable entries;

    int entryCount() const { return entries.entryCount(); }
    bool isTopLevel() const { return trimBlanks(parentID).empty(); }
    bool operator==(const Folder&) const = default;
};

struct Database {
    std::string ownerName = fitText("");
    std::string ownerPassword = fitText("");
    std::int16_t lockStartup = kFalse;
    std::int16_t lockMinimized = kFalse;
    // Seconds after which a copied cell leaves the system clipboard, 0 for never.
    std::uint16_t clearClipboardSeconds = kDefaultClearClipboardSeconds;
    // Minutes without use after which the window locks, 0 for never.
    std::uint16_t lockAfterMinutes = kDefaultLockAfterMinutes;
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

// The texts the file holds for the database: 2 + C + for every folder 3 + C x its entries. The
// file holds at most 32,767.
long fileTextCount(const Database& db);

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
    // The clipboard's entries came from a Cut and have not been pasted: they are in no folder,
    // so whatever would drop them asks first.
    bool clipboardFromCut = false;
    bool searchShown = false;
    CellTable clipboard;
    CellTable editCells; // one entry while the editor is open
    std::string searchText;
    std::uint8_t searchColumn = 0;
    std::int16_t dragSource = 0;
    std::int16_t dropTarget = 0;
    // The password generator's choices, kept from one entry editor to the next but never saved.
    PasswordOptions passwordOptions;
    // The size the user gave the entry editor, in pixels, kept for the next editor of the run but
    // never saved; 0 until the user resizes one.
    int entryEditWidth = 0;
    int entryEditHeight = 0;
    // The kept unsaved work this start opened, while korvo.dat does not hold it yet; else empty.
    std::filesystem::path openedUnsaved;
    // The program has ended (closed, exited, or its work kept by an end nobody could be asked
    // about): whatever comes after keeps nothing more.
    bool ended = false;
};

} // namespace korvo
