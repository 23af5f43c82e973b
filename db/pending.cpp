/*
 * Works out the database to keep when the program ends with editors still open, and keeps a record
 * of what could not go into it. databaseToKeep copies the database and runs each pending edit
 * through its own helper; a helper either changes the copy and sets `changed`, or raises a flag
 * that becomes a LostEdit. recordLostEdits writes those kinds as lines of text under a purpose
 * derived from the kept file's name. lostEditsOf and forgetLostEdits derive the same purpose to
 * find that record again, so all three must be given the same file name.
 */
#include "db/pending.h"

#include "db/error.h"
#include "db/session.h"
#include "db/state.h"
#include "db/unsaved.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace korvo {

namespace {

// The record's line of each kind, in the order of LostEdit.
constexpr std::array<std::pair<LostEdit, std::string_view>, 4> kLostLines = {{
    {LostEdit::settings, "settings"},
    {LostEdit::entryValue, "entry-value"},
    {LostEdit::folderName, "folder-name"},
    {LostEdit::columnTitle, "column-title"},
}};

// Tests the whole text before fitText cuts it, so an unstorable character past the 30th refuses
// the field too.
bool storable(const std::optional<std::string>& field, TextStorage storage) {
    return field.has_value() && !firstUnstorableByte(*field, storage);
}

// Finds the entry by position alone. A folder or entry number out of range loses the whole edit
// and leaves the copy untouched.
void applyEntry(DatabaseToKeep& out, const PendingEntry& pending, TextStorage storage, bool& lost) {
    if (pending.folder < 1 || pending.folder > out.db.folderCount()) {
        lost = true;
        return;
    }
    CellTable& cells = out.db.folder(pending.folder).entries;
    if (pending.entry < 1 || pending.entry > cells.entryCount()) {
        lost = true;
        return;
    }
    // The smallest of the three counts keeps `k` inside both `pending.rows` and the table, whose
    // cell() throws outside its range. With 5 rows typed, 4 columns and a table 4 wide, rows 1 to
    // 4 are applied and the fifth is ignored without counting as lost.
    const int rows = std::min(
        {static_cast<int>(pending.rows.size()), out.db.columnCount(), cells.columnCount()});
    for (int k = 1; k <= rows; ++k) {
        const std::optional<std::string>& row = pending.rows[static_cast<std::size_t>(k - 1)];
        if (!storable(row, storage)) {
            lost = true; // the stored value stays, as it would while OK refuses the row
            continue;
        }
        // Cells hold 30 characters padded with blanks, so the typed text is fitted first;
        // unfitted, "abc" would differ from its own stored cell and set `changed` for nothing.
        const std::string field = fitText(*row);
        if (cells.cell(pending.entry, k) != field) {
            cells.setCell(pending.entry, k, field);
            out.changed = true;
        }
    }
}

void applyFolderName(DatabaseToKeep& out, const PendingFolderName& pending, TextStorage storage,
                     bool& lost) {
    Folder* folder = nullptr;
    // The number is only a shortcut: it counts when the folder there still has the expected
    // identifier. Otherwise the folder has moved in the table and is searched for by identifier.
    if (pending.folder >= 1 && pending.folder <= out.db.folderCount() &&
        out.db.folder(pending.folder).folderID == pending.folderID) {
        folder = &out.db.folder(pending.folder);
    } else {
        const auto it =
            std::find_if(out.db.folders.begin(), out.db.folders.end(),
                         [&](const Folder& f) { return f.folderID == pending.folderID; });
        if (it == out.db.folders.end()) {
            return; // the folder went, and its new name with it
        }
        folder = &*it;
    }
    if (!storable(pending.name, storage)) {
        lost = true;
        return;
    }
    const std::string name = fitText(*pending.name);
    if (folder->name != name) {
        folder->name = name;
        out.changed = true;
    }
}

void applyColumnTitle(DatabaseToKeep& out, const PendingColumnTitle& pending, TextStorage storage,
                      bool& lost) {
    if (pending.column < 1 || pending.column > out.db.columnCount()) {
        return; // the column went, and its new title with it
    }
    if (!storable(pending.title, storage)) {
        lost = true;
        return;
    }
    Column& column = out.db.columns[static_cast<std::size_t>(pending.column - 1)];
    if (column.title != fitText(*pending.title)) {
        // rename() fixes the hidden state before replacing the title: a "Password" column with no
        // choice made, renamed to "PIN", stays hidden. Assigning the title directly would show its
        // texts.
        column.rename(*pending.title);
        out.changed = true;
    }
}

// The record's purpose for a kept file: "lost-" and the file's stamp; nothing for a file that is
// not named as keepUnsaved names its files.
std::optional<std::string> purposeOf(const std::filesystem::path& keptFile) {
    const std::string name = keptFile.filename().string();
    // A name that is the bare prefix has no stamp, and its purpose would be just "lost-", the same
    // for every such file.
    if (!name.starts_with(kUnsavedPrefix) || name.size() == kUnsavedPrefix.size()) {
        return std::nullopt;
    }
    return "lost-" + name.substr(kUnsavedPrefix.size());
}

} // namespace

DatabaseToKeep databaseToKeep(const Database& db, const PendingEdits& pending,
                              TextStorage storage) {
    DatabaseToKeep out{db, false, {}};
    bool entryLost = false;
    bool nameLost = false;
    bool titleLost = false;
    if (pending.entry) {
        applyEntry(out, *pending.entry, storage, entryLost);
    }
    if (pending.folderName) {
        applyFolderName(out, *pending.folderName, storage, nameLost);
    }
    if (pending.columnTitle) {
        applyColumnTitle(out, *pending.columnTitle, storage, titleLost);
    }
    // The order of this array is the order of `lost`, so it must follow LostEdit.
    const std::pair<LostEdit, bool> kinds[] = {{LostEdit::settings, pending.settingsChanged},
                                               {LostEdit::entryValue, entryLost},
                                               {LostEdit::folderName, nameLost},
                                               {LostEdit::columnTitle, titleLost}};
    for (const auto& [kind, isLost] : kinds) {
        if (isLost) {
            out.lost.push_back(kind);
        }
    }
    return out;
}

void recordLostEdits(Session& s, const std::filesystem::path& keptFile,
                     const std::vector<LostEdit>& lost) {
    const std::optional<std::string> purpose = purposeOf(keptFile);
    if (lost.empty() || !purpose) {
        return;
    }
    std::string record;
    // Going through the table rather than `lost` writes each kind once, even if the list repeats
    // it.
    for (const auto& [kind, line] : kLostLines) {
        if (std::find(lost.begin(), lost.end(), kind) != lost.end()) {
            record.append(line).push_back('\n');
        }
    }
    stateOf(s).write(*purpose, record);
}

std::vector<LostEdit> lostEditsOf(Session& s, const std::filesystem::path& keptFile) {
    const std::optional<std::string> purpose = purposeOf(keptFile);
    if (!purpose) {
        return {};
    }
    std::optional<std::string> record;
    try {
        record = stateOf(s).read(*purpose);
    } catch (const DbError&) {
        return {}; // a korvo.dat link that leads nowhere: no state folder to read
    }
    std::vector<LostEdit> lost;
    if (!record) {
        return lost;
    }
    std::string_view rest = *record;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // For "settings\nfolder-name\n" the first pass finds `end` at 8, takes "settings" and
        // leaves "folder-name\n". Without a final line break `end` is npos, so the line is all
        // that remains and the loop ends.
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A line that matches no known kind is skipped, and a repeated one is added once.
        for (const auto& [kind, text] : kLostLines) {
            if (line == text && std::find(lost.begin(), lost.end(), kind) == lost.end()) {
                lost.push_back(kind);
            }
        }
    }
    std::sort(lost.begin(), lost.end());
    return lost;
}

void forgetLostEdits(Session& s, const std::filesystem::path& keptFile) {
    const std::optional<std::string> purpose = purposeOf(keptFile);
    if (!purpose) {
        return;
    }
    // A DbError stops here, so a caller can forget a record without handling a failure.
    try {
        stateOf(s).remove(*purpose);
    } catch (const DbError&) {
    }
}

} // namespace korvo
