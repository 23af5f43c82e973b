#pragma once

#include "db/charset.h"
#include "db/model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// Merging two versions of the database saved on different machines.
//
// Folders are the same folder by identifier. Columns are matched to the base's first where the
// same place holds the same title, then by trimmed title in any case anywhere, and what is left
// by place (a rename). Entries are the same entry when the cells of the columns every version
// shares agree; each folder's entries are a multiset of such entries.
//
// The report speaks of the merged database against ours: what came in, what went, what was taken
// from theirs although ours changed it too. It holds cells as the database does, so it is shown
// and dropped, never written anywhere.

enum class MergeKind {
    entryCameIn,       // in the merged folder, not in ours
    entryWent,         // in ours, not in the merged folder
    entryConflict,     // one of two versions of one entry, both kept, one under the other
    entryCheck,        // two-way: same first cell as an entry of the other side, others differ
    folderCameIn,      // a folder ours does not have
    folderWent,        // a folder of ours the other side deleted
    folderRenamed,     // the other side's new name
    folderMoved,       // the other side's new place
    folderKept,        // deleted on `side`, kept since the other side changed it
    folderBothChanged, // renamed or moved differently on both sides: theirs (`subject` says which)
    entriesIntoSubfolder, // the folder would hold entries and subfolders: its entries went here
    settingChanged,       // changed on theirs only: theirs
    settingBothChanged,   // changed differently on both sides: theirs
    columnCameIn,         // added on theirs, after the other columns
    columnWent,           // removed on theirs, and empty in ours
    columnRenamed,        // renamed on theirs
    columnKept,           // removed on `side`, kept since it holds texts on the other side
    columnBothChanged,    // renamed, or hidden and shown, differently on both sides: theirs
    deletionsComeBack,    // two-way: what only one side deleted is back
};

enum class MergeSide { ours, theirs, both };

struct MergeItem {
    MergeKind kind = MergeKind::entryCameIn;
    MergeSide side = MergeSide::theirs;  // which side made the change reported
    std::string folderID;                // blank for settings and columns
    int folder = 0;                      // index in the merged database; 0 when not there
    std::vector<std::string> folderPath; // trimmed names from the top down to the folder
    int entry = 0;                       // number in that folder of the merged database; 0: gone
    std::string cells;                   // the entry's cells, 30 characters for each merged column
    std::string subject;                 // the setting's name, the column's title (trimmed)

    // Cell `column` (from 1) of the entry; empty past its last.
    std::string_view cell(int column) const;
};

struct MergeReport {
    std::vector<MergeItem> items;
    int count(MergeKind kind) const;
};

struct MergeResult {
    // Nothing when the merged database does not fit the file: `whyNotMerged` says why, without a
    // text of the database in it.
    std::optional<Database> merged;
    std::string whyNotMerged;
    MergeReport report;
};

// Both functions throw DbError (kErrBadTree) when a version's folders do not form a tree in
// table order, as checkFolderOrder does.

// The changes ours and theirs each made since `base`, put together. `ids` draws the identifiers
// of folders the merge has to make. `storage` is the rule of the file the result is to be saved
// in.
MergeResult mergeThreeWay(const Database& base, const Database& ours, const Database& theirs,
                          TextStorage storage, FolderIdGenerator& ids);

// With no base known: every entry and folder of either side, nothing deleted; ours' settings,
// folder names and places.
MergeResult mergeTwoWay(const Database& ours, const Database& theirs, TextStorage storage,
                        FolderIdGenerator& ids);

// The name of the subfolder that takes a folder's entries when the folder got subfolders too.
std::string entriesFolderName(std::string_view folderName);

} // namespace korvo
