#include "security/SettingsCommand.h"

#include "db/session.h"
#include "security/frmSettings.h"
#include "ui/Shell.h"

namespace korvo {

SettingsCommand::SettingsCommand(Session& session, Shell& shell) : s_(session), shell_(shell) {}

void SettingsCommand::run() {
    frmSettings dialog(s_, shell_, shell_.messages(), shell_.dialogOwner());
    shell_.runModal(dialog);
    followUp(dialog.outcome());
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
