#include "entries/EntryCommands.h"

#include "db/build3.h"
#include "db/entries.h"
#include "db/pending.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "entries/frmEntryEdit.h"
#include "entries/frmMergeReport.h"
#include "entries/frmSearch.h"
#include "entries/sites.h"
#include "ui/ClearingClipboard.h"
#include "ui/Shell.h"
#include "ui/seams.h"

#include <QItemSelectionModel>

#include <algorithm>

#include <optional>

namespace korvo {

namespace {
const char* const kNewEntryText = "New Entry";
} // namespace

EntryCommands::EntryCommands(Session& session, EntryList& list, Shell& shell,
                             ClearingClipboard& clipboard, DesktopSeam& desktop)
    : s_(session), list_(list), shell_(shell), clipboard_(clipboard), desktop_(desktop) {}

// EntryList sets entriesActive before it emits focusGained, so only the commands are left to
// refresh here.
void EntryCommands::listGotFocus() {
    shell_.updateCommandState();
}

void EntryCommands::listLostFocus() {
    // Losing the focus to a dialog of the program opened over the window does not count.
    list_.loseFocus(shell_.windowEnabled());
    shell_.updateCommandState();
}

// Asked before anything is changed, so a refusal leaves folder and clipboard as they were. The
// message gives the limit that was hit, then the caller's sentence on what follows from it.
bool EntryCommands::roomFor(int folder, int count, const QString& title, const QString& outcome) {
    QString why;
    switch (roomForEntries(s_.db, folder, count)) {
    case EntryRoom::fits:
        return true;
    case EntryRoom::folderFull:
        why = QStringLiteral("A folder holds at most %1 entries, and this folder holds %2.")
                  .arg(kMaxEntries)
                  .arg(s_.db.folder(folder).entryCount());
        break;
    case EntryRoom::fileFull:
        why = QStringLiteral("The database file holds at most %1 texts, and every entry takes one "
                             "for each of its %2 cells.")
                  .arg(kMaxTexts)
                  .arg(s_.db.columnCount());
        break;
    }
    const QString text = why + QLatin1Char('\r') + outcome;
    shell_.messages().ask(shell_.dialogOwner(),
                          {title, text, BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
    return false;
}

void EntryCommands::rowChosen() {
    if (s_.rt.searchShown) {
        goToSearchRow();
        return;
    }
    editEntry();
}

void EntryCommands::editEntry() {
    openEditor(std::nullopt);
}

void EntryCommands::openEditor(std::optional<std::uint64_t> newEntryStep) {
    if (list_.showsFound()) {
        editFoundRow();
        return;
    }
    if (s_.rt.searchShown) {
        goToSearchRow(); // a search row is not edited where it stands: it leads to its entry
        return;
    }
    // The editor keeps what is typed only while the entry list is active: opened otherwise, its
    // OK would drop every value without a word.
    if (!s_.rt.entriesActive) {
        return;
    }
    const int folder = shell_.selectedFolder();
    const int position = list_.currentPosition();
    if (folder < 1 || position < 1) {
        return;
    }
    const int n = list_.entryNumberOfItem(position);
    if (n < 1 || n > s_.db.folder(folder).entryCount()) {
        return;
    }
    if (!runEditor(folder, n, newEntryStep)) {
        return;
    }
    list_.showEntry(position);
    list_.sortEntries();
    shell_.updateCommandState();
}

void EntryCommands::editFoundRow() {
    if (!s_.rt.entriesActive) {
        return; // as on a folder's row: an editor opened now would keep nothing
    }
    const std::optional<SearchHit> hit = list_.searchHitAt(list_.currentPosition());
    if (!hit || hit->folder < 1 || hit->folder > s_.db.folderCount() || hit->entry < 1 ||
        hit->entry > s_.db.folder(hit->folder).entryCount()) {
        return;
    }
    runEditor(hit->folder, hit->entry, std::nullopt);
    // A lock during the edit may have ended the find: the folder shown then shows the change.
    if (list_.showsFound()) {
        list_.refreshFound();
    } else if (!s_.rt.searchShown && s_.rt.shownFolder == hit->folder) {
        list_.fillEntryList(hit->folder);
    }
    shell_.updateCommandState();
}

bool EntryCommands::runEditor(int folder, int n, std::optional<std::uint64_t> newEntryStep) {
    s_.rt.editCells = CellTable();
    s_.rt.editCells.appendEntry(s_.db.folder(folder).entries, n);

    {
        // What is typed is mirrored while the editor is open, for an end that can use no window;
        // the mirror goes once the editor has gone.
        const struct Forget {
            Session& s;
            ~Forget() { s.pending.entry.reset(); }
        } forget{s_};
        frmEntryEdit form(s_.db, s_.rt, s_.storage, shell_.messages(), shell_.dialogOwner());
        form.setClipboard(&clipboard_);
        const auto mirror = [this, &form, folder, n] {
            s_.pending.entry = PendingEntry{folder, n, form.typedRows()};
        };
        connect(&form, &frmEntryEdit::rowsTyped, &form,
                [this, mirror] { guarded(shell_, true, mirror); });
        mirror();
        shell_.runModal(form);
    }

    if (folder > s_.db.folderCount()) {
        return false;
    }
    Folder& f = s_.db.folder(folder);
    if (n > f.entryCount() || s_.rt.editCells.entryCount() != 1) {
        return false;
    }
    Database before = s_.db;
    // A new entry and what is typed into it are one step, the command's.
    if (replaceEntryCells(f, n, s_.rt.editCells) &&
        !(newEntryStep && extendStep(s_, *newEntryStep, {folder, {n}}))) {
        recordStep(s_, "Edit Entry", std::move(before), {folder, {n}}, {folder, {n}});
    } else {
        wipeDatabase(before);
    }
    return true;
}

void EntryCommands::goToSearchRow() {
    const std::optional<SearchHit> hit = list_.searchHitAt(list_.currentPosition());
    // Everything that changes the folders or their entries ends the search display first, so a
    // hit still names its entry; a row that names none is left alone all the same.
    if (!hit || hit->folder < 1 || hit->folder > s_.db.folderCount() || hit->entry < 1 ||
        hit->entry > s_.db.folder(hit->folder).entryCount()) {
        return;
    }
    goToEntry(hit->folder, hit->entry);
}

void EntryCommands::goToEntry(int folder, int entry) {
    // With the focus in the list and the folder selected, the refill makes the entries active.
    list_.setFocus(Qt::OtherFocusReason);
    list_.selectFolder(folder);
    shell_.showFolder(folder);
    if (entry >= 1) {
        list_.makeEntryCurrent(entry);
    }
}

void EntryCommands::showMergeReport(const MergeReport& report) {
    frmMergeReport form(report, s_.db, shell_.dialogOwner());
    shell_.runModal(form);
    if (s_.rt.ended || !form.chosenRow()) {
        return;
    }
    const ReportPlace place =
        placeOf(report.items[static_cast<std::size_t>(*form.chosenRow())], s_.db);
    if (place.folder >= 1) {
        goToEntry(place.folder, place.entry);
    }
}

void EntryCommands::newEntry() {
    const int folder = shell_.selectedFolder();
    if (folder < 1 || !roomFor(folder, 1, QStringLiteral("New Entry"),
                               QStringLiteral("There is no room for another entry."))) {
        return;
    }
    Database before = s_.db;
    const int e = appendNewEntry(s_.db, folder, kNewEntryText);
    recordStep(s_, "New Entry", std::move(before), {folder, {}}, {folder, {e}});
    const std::uint64_t made = s_.undo.state();
    list_.fillEntryList(folder);
    if (const QModelIndex current = list_.currentIndex(); current.isValid()) {
        list_.selectionModel()->select(current,
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    if (const QModelIndex row = list_.rowIndex(list_.itemIndexOfEntry(e)); row.isValid()) {
        list_.setCurrentIndex(row);
    }
    s_.rt.entriesActive = true;
    shell_.updateCommandState();
    list_.setFocus(Qt::OtherFocusReason);
    openEditor(made);
}

namespace {

std::string stepName(const char* verb, int count) {
    return count == 1 ? std::string(verb) + " Entry"
                      : std::string(verb) + ' ' + std::to_string(count) + " Entries";
}

} // namespace

void EntryCommands::deleteEntries() {
    // Del asks nothing: the notice says how to take it back.
    if (const int n = removeSelected("Delete", std::nullopt); n > 0) {
        const QString what = n == 1 ? QStringLiteral("Deleted 1 entry")
                                    : QStringLiteral("Deleted %1 entries").arg(n);
        shell_.notify(what + QStringLiteral(" \u2014 Ctrl+Z to undo"), {what});
    }
}

int EntryCommands::removeSelected(const char* verb, std::optional<UndoClipboard> clipboardBefore) {
    const int folder = shell_.selectedFolder();
    if (folder < 1) {
        return 0;
    }
    Folder& f = s_.db.folder(folder);
    const std::vector<int> selected = list_.selectedEntryNumbers(f.entryCount());
    const auto count = static_cast<int>(selected.size());
    if (count > 0 || clipboardBefore) {
        Database before = s_.db;
        removeMarkedEntries(f, markEntries(f.entryCount(), selected));
        recordStep(s_, stepName(verb, count), std::move(before), {folder, selected}, {folder, {}},
                   std::move(clipboardBefore));
    } else {
        // Nothing taken out, as the command has always counted it: unsaved all the same, though
        // there is no step to take back.
        s_.rt.isSaved = false;
    }
    list_.fillEntryList(folder);
    shell_.updateCommandState();
    return count;
}

bool EntryCommands::mayReplaceCutEntries(const QString& title) {
    if (!s_.rt.clipboardFromCut || !s_.rt.clipboardFull) {
        return true;
    }
    const int count = s_.rt.clipboard.entryCount();
    const QString text =
        count == 1
            ? QStringLiteral("The clipboard holds 1 entry you cut; it is in no folder. Replace it?")
            : QStringLiteral("The clipboard holds %1 entries you cut; they are in no folder. "
                             "Replace them?")
                  .arg(count);
    // No is the preset answer, and only Yes lets the cut entries go.
    return shell_.messages().ask(shell_.dialogOwner(),
                                 {title, text, BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No}) ==
           BoxAnswer::Yes;
}

bool EntryCommands::mayEndWithCutEntries() {
    // Cut entries are in no folder: saving cannot keep them, so they are asked about first.
    if (!s_.rt.clipboardFromCut || !s_.rt.clipboardFull) {
        return true;
    }
    const int count = s_.rt.clipboard.entryCount();
    const QString text =
        count == 1 ? QStringLiteral("1 entry you cut is still in the clipboard and will be lost. "
                                    "End Korvo anyway?")
                   : QStringLiteral("%1 entries you cut are still in the clipboard and will be "
                                    "lost. End Korvo anyway?")
                         .arg(count);
    return shell_.messages().ask(shell_.dialogOwner(),
                                 {QStringLiteral("Close Korvo"), text, BoxIcon::None,
                                  BoxButtons::YesNo, BoxAnswer::No}) == BoxAnswer::Yes;
}

// Fills the clipboard but leaves clipboardFromCut to the callers, since only they know whether the
// entries stay in their folder.
EntryCommands::CopyStep EntryCommands::copySelected(const QString& title) {
    const int folder = shell_.selectedFolder();
    if (folder < 1) {
        return CopyStep::nothingSelected;
    }
    const Folder& f = s_.db.folder(folder);
    // Rows of a search result carry no entry number, so selecting them gives an empty copy and the
    // clipboard keeps what it holds.
    CellTable copy = copyMarkedEntries(
        f.entries, markEntries(f.entryCount(), list_.selectedEntryNumbers(f.entryCount())));
    if (copy.entryCount() == 0) {
        return CopyStep::nothingSelected;
    }
    // Asked only once there is something to copy, and before the clipboard is overwritten, so a
    // refusal loses nothing.
    if (!mayReplaceCutEntries(title)) {
        return CopyStep::refused;
    }
    s_.rt.clipboard = std::move(copy);
    s_.rt.clipboardFull = true;
    return CopyStep::copied;
}

void EntryCommands::copyEntries() {
    // After any other outcome the clipboard still holds its old entries, and if those were cut the
    // mark must stay, or they could be lost without a question.
    if (copySelected(QStringLiteral("Copy Entries")) == CopyStep::copied) {
        s_.rt.clipboardFromCut = false;
    }
    shell_.updateCommandState();
}

void EntryCommands::cutEntries() {
    UndoClipboard clipboardBefore = clipboardOf(s_.rt);
    const CopyStep step = copySelected(QStringLiteral("Cut Entries"));
    if (step == CopyStep::refused) {
        shell_.updateCommandState();
        return; // the entries stay in their folder, the clipboard keeps the cut ones
    }
    if (step == CopyStep::copied) {
        s_.rt.clipboardFromCut = true;
        removeSelected("Cut", std::move(clipboardBefore));
        return;
    }
    removeSelected("Cut", std::nullopt);
}

void EntryCommands::pasteEntries() {
    const int folder = shell_.selectedFolder();
    const int count = s_.rt.clipboard.entryCount();
    const QString outcome =
        count == 1
            ? QStringLiteral("There is no room for the entry in the clipboard; it keeps it.")
            : QStringLiteral("There is no room for the %1 entries in the clipboard; it keeps them.")
                  .arg(count);
    if (folder < 1 || !roomFor(folder, count, QStringLiteral("Paste Entries"), outcome)) {
        return;
    }
    Database before = s_.db;
    UndoClipboard clipboardBefore = clipboardOf(s_.rt);
    const int first = s_.db.folder(folder).entryCount() + 1;
    korvo::pasteEntries(s_.db, folder, s_.rt.clipboard);
    list_.fillEntryList(folder);
    s_.rt.clipboard = CellTable();
    s_.rt.clipboardFull = false;
    s_.rt.clipboardFromCut = false;
    std::vector<int> pasted;
    for (int e = first; e <= s_.db.folder(folder).entryCount(); ++e) {
        pasted.push_back(e);
    }
    recordStep(s_, stepName("Paste", count), std::move(before), {folder, {}}, {folder, pasted},
               std::move(clipboardBefore));
    shell_.updateCommandState();
}

void EntryCommands::searchEntries() {
    list_.setFocus(Qt::OtherFocusReason);
    // Clears the old rows and sets up the columns; showSearchResults only appends rows and relies
    // on this having been done.
    list_.setupListColumns();
    {
        frmSearch form(s_.db, s_.rt, s_.storage, shell_.dialogOwner());
        shell_.runModal(form);
    }
    // The list had the focus when the dialog opened; it takes it back rather than leaving it to
    // whatever control the window would hand it to, which for the tree would end the results at
    // once.
    list_.setFocus(Qt::OtherFocusReason);
    if (s_.rt.searchText.empty()) {
        return;
    }
    list_.showSearchResults(searchCells(s_.db, s_.rt.searchText, s_.rt.searchColumn));
    s_.rt.searchShown = true;
    // Gaining the focus can have made the entries of the selected folder active, so this is
    // switched off after it: the rows now shown are hits that may come from several folders.
    s_.rt.entriesActive = false;
    shell_.updateCommandState();
}

void EntryCommands::copyColumn(int column) {
    const int row = list_.selectedRow();
    if (row == 0 || column < 1 || column > s_.db.columnCount() || column > list_.columnCount()) {
        return;
    }
    clipboard_.copy(list_.cellText(row, column));
}

namespace {

// The first cell that is not empty in a column whose title names a web address; empty for none.
QString siteCell(const EntryList& list, int row, int columns) {
    if (row == 0) {
        return {};
    }
    const QStringList titles = list.columnTitles();
    for (int k = 1; k <= columns && k <= titles.size(); ++k) {
        if (isSiteTitle(titles[k - 1])) {
            if (QString cell = list.cellText(row, k); !cell.isEmpty()) {
                return cell;
            }
        }
    }
    return {};
}

} // namespace

bool EntryCommands::siteSelected() const {
    return !siteCell(list_, list_.selectedRow(), std::min(s_.db.columnCount(), list_.columnCount()))
                .isEmpty();
}

void EntryCommands::openSite() {
    const QString cell =
        siteCell(list_, list_.selectedRow(), std::min(s_.db.columnCount(), list_.columnCount()));
    if (cell.isEmpty()) {
        return;
    }
    const SiteAddress site = siteAddress(cell);
    if (!site.url.isValid()) {
        shell_.messages().ask(shell_.dialogOwner(),
                              {QStringLiteral("Open URL"), site.refusal, BoxIcon::Information,
                               BoxButtons::Ok, BoxAnswer::Ok});
        return;
    }
    desktop_.openUrl(site.url);
}

} // namespace korvo
