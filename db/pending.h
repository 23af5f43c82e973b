#pragma once

#include "db/charset.h"
#include "db/model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvo {

struct Session;

// What the user is typing into an editor that is still open, mirrored as it is typed: an end
// that can ask nobody and may use no window (a signal, the desktop's end, the display gone)
// still finds it here and keeps it as though OK or Enter had been pressed.

// The entry open in the entry editor.
struct PendingEntry {
    int folder = 0; // from 1
    int entry = 0;  // from 1, in the folder's table
    // One per row, in column order, the open edit's text in its row: the field the row's text is
    // stored as, or nothing where a character of it lies outside the file's character set.
    std::vector<std::optional<std::string>> rows;
};

// A folder's name, edited in place in the tree.
struct PendingFolderName {
    int folder = 0; // from 1
    // The folder's identifier, as stored: the name goes to that folder or to none.
    std::string folderID;
    // The name as it would be stored, without the blanks around it; nothing where a character
    // lies outside the file's character set.
    std::optional<std::string> name;
};

// A column's title, edited in place on the settings' column page.
struct PendingColumnTitle {
    int column = 0; // from 1
    // The field the title is stored as; nothing where a character lies outside the set.
    std::optional<std::string> title;
};

struct PendingEdits {
    std::optional<PendingEntry> entry;
    std::optional<PendingFolderName> folderName;
    std::optional<PendingColumnTitle> columnTitle;
    // A Settings dialog is open with changes of its own page (the password, the lock and
    // clipboard options, encryption). Its Close applies them only together, after checks and a
    // key nobody can answer for at such an end, so they are never kept.
    bool settingsChanged = false;
};

// What of the pending edits a kept copy goes without.
enum class LostEdit {
    settings,    // the changes of an open Settings dialog
    entryValue,  // a value typed in the entry editor that the file cannot store
    folderName,  // a folder name typed that the file cannot store
    columnTitle, // a column title typed that the file cannot store
};

struct DatabaseToKeep {
    Database db;
    // Whether a pending edit changed anything of the database it was given.
    bool changed = false;
    // Each kind once, in the order of LostEdit.
    std::vector<LostEdit> lost;
};

// `db` with the pending edits applied as their OK or Enter would apply them, where `storage`
// can store them: every row of the entry on its own, so the rows that can be stored are kept
// beside one that cannot; the name and the title whole. The column changes a Settings dialog
// has made already are in `db` and stay, as its Close keeps them; the rest of its changes are
// left out. What is left out is listed.
DatabaseToKeep databaseToKeep(const Database& db, const PendingEdits& pending, TextStorage storage);

// The record, in the state folder, of what the end that wrote the kept file `keptFile` (named
// as keepUnsaved names it) could not keep: the kinds only, never a text. Throws DbError when it
// cannot be written; an empty list writes nothing.
void recordLostEdits(Session& s, const std::filesystem::path& keptFile,
                     const std::vector<LostEdit>& lost);
// What the record of `keptFile` names, in the order of LostEdit; nothing when there is none.
std::vector<LostEdit> lostEditsOf(Session& s, const std::filesystem::path& keptFile);
// Forgets the record of `keptFile`; one that cannot be removed is left, and names the same
// losses again should that file be offered again.
void forgetLostEdits(Session& s, const std::filesystem::path& keptFile);

} // namespace korvo
