#include "entries/EntryCommands.h"

#include "db/session.h"
#include "entries/EntryList.h"
#include "ui/Shell.h"

namespace korvo {

EntryCommands::EntryCommands(Session& session, EntryList& list, Shell& shell)
    : s_(session), list_(list), shell_(shell) {}

void EntryCommands::listGotFocus() {
    shell_.updateCommandState();
}

void EntryCommands::listLostFocus() {
    // Losing the focus to a dialog of the program opened over the window does not count.
    list_.loseFocus(shell_.windowEnabled());
    shell_.updateCommandState();
}

} // namespace korvo
