#pragma once

class QDialog;

namespace korvo {

// A lock hides the window with whatever dialog or message box is open over it, and brings them
// back after the login as they were: with what was typed into them, still waiting for their
// answer. Hiding a dialog would end its modal run, so the program's dialogs run through here
// instead of QDialog::exec.

// Runs `dialog` modally, as QDialog::exec does, except that `concealDialogs` does not end the run:
// the dialog waits hidden until `revealDialogs` shows it again. When the program ends meanwhile,
// the run ends as Rejected.
int execModal(QDialog& dialog);

// Hides every dialog inside execModal, the uppermost first, and closes any pop-up menu. True when
// there was a dialog to hide.
bool concealDialogs();
// Shows the hidden dialogs again, the lowest first, so that each stays over the one it was over,
// and gives the uppermost the focus.
void revealDialogs();
// Whether dialogs are hidden and waiting for revealDialogs.
bool dialogsConcealed();

} // namespace korvo
