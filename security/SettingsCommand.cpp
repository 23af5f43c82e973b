#include "security/SettingsCommand.h"

#include "db/session.h"
#include "security/frmSettings.h"
#include "ui/Shell.h"

namespace korvo {

SettingsCommand::SettingsCommand(Session& session, Shell& shell) : s_(session), shell_(shell) {}

void SettingsCommand::run() {
    Database before = s_.db;
    UndoClipboard clipboardBefore = clipboardOf(s_.rt);
    SettingsOutcome outcome = SettingsOutcome::none;
    {
        frmSettings dialog(s_, shell_, shell_.messages(), shell_.dialogOwner());
        shell_.runModal(dialog);
        outcome = dialog.outcome();
    }
    // The whole Close is one step, whatever its pages changed; the owner's name and password and
    // the encryption are no part of it, and a Close that changed only them adds none.
    if (UndoStack::digestOf(before) != UndoStack::digestOf(s_.db)) {
        const bool inFile = s_.rt.isSaved; // the Close's own save went through
        std::optional<UndoClipboard> clipboard;
        if (before.columns != s_.db.columns) {
            clipboard = std::move(clipboardBefore);
        }
        recordStep(s_, "Settings", std::move(before), {shell_.selectedFolder(), {}},
                   {shell_.selectedFolder(), {}}, std::move(clipboard));
        if (inFile) {
            markSaved(s_);
        }
    } else {
        wipeDatabase(before);
    }
    clipboardBefore.cells.wipe(); // what no step took
    followUp(outcome);
}

void SettingsCommand::followUp(SettingsOutcome outcome) {
    switch (outcome) {
    case SettingsOutcome::saved:
    case SettingsOutcome::saveFailed:
    case SettingsOutcome::declined:
        shell_.rebuildEntryList();
        break;
    case SettingsOutcome::none:
        // Closed by the main window's own shutdown: there is no list to rebuild any more.
        break;
    }
}

} // namespace korvo
