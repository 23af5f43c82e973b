#pragma once

// Bringing the rows of a comma-separated file (db/csv.h) into the database: which CSV column goes
// where (the mapping), what an import would do (the plan, which the dialog previews), and the
// import itself. An import never changes a text without saying so: every cell that is too long
// or holds a character the file cannot store where it stands is listed before anything changes.

#include "db/charset.h"
#include "db/csv.h"
#include "db/model.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// Whose export a header is, as far as it changes how the rows are read. Known by the header's
// titles (see csvimport.cpp for the table of the exporters' headers).
enum class CsvSource {
    unknown,
    korvo,     // "Folder" + the column titles; a name's `/` is written `\/`, its `\` as `\\`
    keePassXC, // its folder paths begin with its root group
    bitwarden,
    chrome,
    firefox, // names no entry: the first column takes the web address's host
    onePassword,
    keePass,
};
CsvSource recognizeCsvSource(const std::vector<std::u32string>& titles);

// What one CSV column becomes.
struct CsvChoice {
    enum class Kind {
        notImported,
        column,     // Korvo column `column`
        folderPath, // the folder, below the target, that the row goes into
        newColumn,  // a column appended to the database, titled as the CSV column
    };
    Kind kind = Kind::notImported;
    int column = 0; // Kind::column: from 1

    static CsvChoice skip() { return {}; }
    static CsvChoice into(int column) { return {Kind::column, column}; }
    static CsvChoice folder() { return {Kind::folderPath, 0}; }
    static CsvChoice added() { return {Kind::newColumn, 0}; }
    bool operator==(const CsvChoice&) const = default;
};

struct CsvMapping {
    std::vector<CsvChoice> choices; // one per CSV column
    CsvSource source = CsvSource::unknown;
    // A file that names no entry (a browser's, which holds only web addresses): Korvo column
    // `hostInto` (from 1; 0: none) takes the host of the web address in CSV column `hostFrom`
    // (from 0), unless a choice maps a CSV column onto it.
    int hostInto = 0;
    int hostFrom = -1;
};

// The mapping the dialog starts from. A CSV column takes a Korvo column of the same title (case
// and blanks ignored), else the Korvo column that its known exporter's title means (one table in
// csvimport.cpp); its group or folder column becomes the folder path; everything else, and a
// Korvo column already taken, is not imported.
CsvMapping guessCsvMapping(const CsvTable& table, const Database& db);

// Where the rows go.
struct CsvTarget {
    int folder = 0; // the selected folder, from 1; 0: a new top-level folder named `newFolderName`
    std::string newFolderName; // stored bytes; see importedFolderName
};
// "Imported YYYY-MM-DD".
std::string importedFolderName(int year, int month, int day);
// The subfolder of the target that rows without a folder path go into where others have one.
inline constexpr std::string_view kImportedSubfolder = "Imported";
// What " (entries)" is appended to: the folder that a path makes hold both entries and subfolders
// keeps its entries in a subfolder "NAME (entries)".
inline constexpr std::string_view kEntriesSuffix = " (entries)";

// What to do with the rows that hold a text that does not fit.
enum class CsvFit {
    cutAndReplace, // long texts cut to 30, unstorable characters replaced as an older file's
                   // conversion does (storable.h); a hidden column's text is never changed: its
                   // row is skipped
    skipRows,      // every such row is skipped
};

// One text of the file that does not fit where it would be stored.
struct CsvProblem {
    enum class Reason { tooLong, unstorable };
    int row = 0;       // the record's number in the file (CsvRecord::number); 0 for the header
    int csvColumn = 0; // from 0
    std::string title; // the CSV column's title, UTF-8
    Reason reason = Reason::tooLong;
    int length = 0;         // tooLong: its characters, trailing blanks not counted
    char32_t character = 0; // unstorable: the first that does not fit
    bool hidden = false;    // it goes into a column that hides its texts: never shown or changed

    // "length 45", "the character "€" (U+20AC)"; for a hidden column only "too long" or "a
    // character the file cannot store", which tell nothing of the text.
    std::string reasonText() const;
    // "Row 7, Notes: length 45".
    std::string describe() const;
    bool operator==(const CsvProblem&) const = default;
};

// Why nothing would be imported.
enum class CsvBlock {
    none,
    noColumnMapped,     // "No column is mapped"
    everyRowEmpty,      // "Every row is empty in the mapped columns"
    everyRowSkipped,    // every row that holds anything is skipped for a text that does not fit
    targetHoldsEntries, // rows with a folder path, and the selected folder holds entries: the
                        // dialog offers the new folder instead
    overLimits,         // the file could not hold the result; `CsvPlan::limits` gives the numbers
};
std::string_view csvBlockText(CsvBlock block);

inline constexpr int kCsvPreviewRows = 10;

// One row as it will be stored.
struct CsvPreviewRow {
    int row = 0;                      // the record's number in the file
    std::vector<std::string> folders; // the path below the target, stored names (untrimmed)
    std::vector<std::string> cells;   // one per column of the result, stored (30 characters)
};

// What an import of `table` with `mapping` into `target` would do, without doing it.
struct CsvPlan {
    CsvBlock block = CsvBlock::none;
    std::string limits; // overLimits: what the file would hold and the most it holds

    int rows = 0;       // rows to import
    int folders = 0;    // folders they go into
    int skipped = 0;    // rows skipped: empty in the mapped columns, or skipped for a problem
    int newFolders = 0; // folders to create
    // "N rows will be imported into M folders; K rows will be skipped."
    std::string summary() const;
    // The reason OK is off, or empty when something can be imported.
    std::string blockText() const;

    // The result's columns: the database's, then the new ones.
    std::vector<std::string> columnTitles; // stored
    std::vector<bool> columnHidden;

    // Every text that does not fit, by row, then CSV column; the header's titles of new columns
    // first (they are always cut or replaced: a title has no row to skip).
    std::vector<CsvProblem> problems;
    // Per CSV column: more than half of the rows imported would have its cell cut.
    std::vector<bool> mostlyCut;

    std::vector<CsvPreviewRow> preview; // the first kCsvPreviewRows rows imported
};

// `storage` is the rule of the file the database is saved to (Session::storage): a plain
// (encrypted) file stores every character of the set at every place. A CSV column mapped onto a
// column another CSV column already took is not imported. Throws std::out_of_range for a target
// that names no folder.
CsvPlan planCsvImport(const CsvTable& table, const CsvMapping& mapping, const Database& db,
                      const CsvTarget& target, TextStorage storage, CsvFit fit);

// What an import did.
struct CsvImported {
    int rows = 0;
    int folders = 0;
    int skipped = 0;
    int targetFolder = 0;               // the target, from 1 (a new one is the first folder added)
    std::vector<CsvProblem> changed;    // texts cut or replaced (new columns' titles too)
    std::vector<CsvProblem> skippedFor; // the problems whose rows were skipped
};

// Imports as planCsvImport plans it: the new columns first (checked as a column insert is), then
// the folders and the entries. Refuses, changing nothing, with std::invalid_argument what the plan
// blocks. The database is changed and unsaved; the caller records the step.
CsvImported applyCsvImport(Database& db, CellTable& clipboard, FolderIdGenerator& ids,
                           const CsvTable& table, const CsvMapping& mapping,
                           const CsvTarget& target, TextStorage storage, CsvFit fit);

} // namespace korvo
