#pragma once

#include "db/undo.h"

#include <cstdint>
#include <optional>

#include <QObject>

namespace korvo {

class ClearingClipboard;
class DesktopSeam;
struct MergeReport;
class EntryList;
class Shell;
struct Session;

// Everything done to entries, and the list's events that change which entry commands apply. Each
// command acts on the folder of the selected tree node.
class EntryCommands : public QObject {
    Q_OBJECT
public:
    EntryCommands(Session& session, EntryList& list, Shell& shell, ClearingClipboard& clipboard,
                  DesktopSeam& desktop);

    void listGotFocus();
    void listLostFocus();

    // The entry editor on the list's current item; nothing without one, or while the list is not
    // active, where the editor would keep none of the values typed. On a search row: the row's
    // entry in its folder instead.
    void editEntry();
    // A double-click on the list or Enter on a search row: a search row's or a find's row leads
    // to its entry in its folder, any other row is edited.
    void rowChosen();
    void newEntry();

    void deleteEntries();
    // With no item selected the clipboard keeps what it holds: a Cut may have put entries there
    // that exist nowhere else. Entries that would replace cut ones ask first.
    void copyEntries();
    void cutEntries();
    void pasteEntries();

    void searchEntries();

    // The report of a merge; Go to on a row shows its entry in its folder, or the folder where
    // the entry is gone.
    void showMergeReport(const MergeReport& report);

    // The selected row's cell of a column (from 1) onto the system clipboard, which clears
    // itself; a search row's too.
    void copyColumn(int column);

    // Open URL: the selected row's web address in the desktop's browser, or the message that
    // refuses it. The address is the first cell that is not empty in a column titled as one.
    void openSite();
    // Whether the selected row has such a cell, for the command state.
    bool siteSelected() const;

    // Before the program ends: true when no cut entries wait in the clipboard, or the user
    // agrees to lose them.
    bool mayEndWithCutEntries();

private:
    // The editor on the list's current item. `newEntryStep`: the state the New Entry step that
    // made the entry left the database in; what is typed then joins that step.
    void openEditor(std::optional<std::uint64_t> newEntryStep);

    // Takes the selected entries out of their folder as one step; `clipboardBefore` where a cut
    // put them in the clipboard. The number taken out.
    int removeSelected(const char* verb, std::optional<UndoClipboard> clipboardBefore);

    // The entry editor on entry `n` of folder `folder`; what it changed is one step. False when
    // the entry is gone or the editor kept nothing.
    bool runEditor(int folder, int n, std::optional<std::uint64_t> newEntryStep);
    // The editor on the entry of a find's current row; the find then runs again on the changed
    // entries.
    void editFoundRow();
    // Ends the search display on the current row's entry: its folder selected in the tree and
    // shown in the list, the entry's item current and selected.
    void goToSearchRow();
    // The folder selected in the tree and shown in the list, with the entry's item current and
    // selected where `entry` is one of its entries.
    void goToEntry(int folder, int entry);

    enum class CopyStep { copied, nothingSelected, refused };
    // The selected entries into the clipboard, unless the user keeps the cut entries there.
    CopyStep copySelected(const QString& title);
    // True when the clipboard holds no cut entries or the user lets them go.
    bool mayReplaceCutEntries(const QString& title);

    // False, after telling the user why and what follows, when `count` more entries do not fit
    // into the folder.
    bool roomFor(int folder, int count, const QString& title, const QString& outcome);

    Session& s_;
    EntryList& list_;
    Shell& shell_;
    ClearingClipboard& clipboard_;
    DesktopSeam& desktop_;
};

} // namespace korvo
