#pragma once

#include "db/model.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace korvo {

inline constexpr std::string_view kNewFolderName = "New Folder";

// Table indexes by folder identifier, without an allocation per folder: the tree is built from
// tables of up to 32,767 folders. The identifiers are held in the table itself.
class FolderIdIndex {
public:
    explicit FolderIdIndex(std::size_t expected);
    // Indexes count from 1. False, and the first index kept, when the identifier is there
    // already. Throws std::invalid_argument for a text that is not as wide as an identifier.
    bool insert(std::string_view id, int index);
    // 0 when the identifier is not there.
    int find(std::string_view id) const;

private:
    struct Slot {
        std::array<char, kIdWidth> id;
        int index = 0; // 0: empty
    };
    std::size_t slotOf(std::string_view id) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// Throws DbError (kErrBadTree) naming the first folder that repeats the identifier of another or
// names a parent that does not stand before it: the folder tree cannot be built from such a table.
// Otherwise returns the index of every folder by its identifier.
FolderIdIndex checkFolderOrder(const Database& db);

enum class FolderRoom { available, tooManyFolders, tooManyTexts };
// Whether one more folder fits the counts the file can hold.
FolderRoom roomForNewFolder(const Database& db);

// Appends a folder named "New Folder" without entries under the folder with identifier
// `parentID` (blanks for the top level) and returns its index, the new folder count. Throws
// std::length_error when there is no room for it.
int appendFolder(Database& db, std::string_view parentID, std::string_view folderID);

// Whether any folder names folder `index` as its parent.
bool hasSubfolders(const Database& db, int index);

// Removes folder `index` with its entries; the folders after it move down by one and keep their
// order. Throws std::invalid_argument for the only folder or one with subfolders: either would
// leave a table that cannot be saved and read back as a tree.
void deleteFolderRecord(Database& db, int index);

// What moving folder `source` into folder `target` (0: to the top level) comes to. The rules are
// checked in this order, and the first that applies is the answer.
enum class FolderMove {
    moves,            // the folder takes `target` as its parent
    noSuchFolder,     // `source` names no folder, or `target` is neither 0 nor a folder
    ontoItself,       // `source` and `target` are the same folder
    parentFolder,     // it has subfolders, which would stand before it once its record goes last
    alreadyThere,     // `target` is its parent already, or a top-level folder goes to the top
    targetHasEntries, // only an empty folder takes subfolders
};
FolderMove checkFolderMove(const Database& db, int source, int target);

// Makes folder `source` a subfolder of folder `target` and moves its record to the end of the
// table, or, with `target` 0, makes it a top-level folder where it stands. Changes nothing for
// `alreadyThere`; refuses, changing nothing, every other answer of checkFolderMove but `moves`:
// std::out_of_range for `noSuchFolder`, std::invalid_argument for the others.
void moveFolder(Database& db, int source, int target);

} // namespace korvo
