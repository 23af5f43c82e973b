#pragma once

#include "ui/failure.h"
#include "ui/support.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <utility>

class QWidget;

namespace korvo {

class MessageSeam;
class ModalForm;

// What the subsystems need of the main window, and all they see of it.
class Shell {
public:
    virtual ~Shell() = default;

    // The owner of the program's dialogs and message boxes.
    virtual QWidget* dialogOwner() = 0;
    virtual MessageSeam& messages() = 0;
    // Where a user of this build finds help.
    virtual const SupportAddresses& support() const = 0;

    virtual void updateCommandState() = 0;
    // False while the window is hidden or a modal dialog of the program is open over it.
    virtual bool windowEnabled() const = 0;
    // The folder of the selected tree node, 0 when none is selected.
    virtual int selectedFolder() const = 0;
    // Fills the entry list with a folder's entries and updates the command state.
    virtual void showFolder(int index) = 0;
    // Fills the entry list alone: the caller updates the command state when its steps say so.
    virtual void fillEntryList(int index) = 0;
    // Sets the entry list's columns up again from the database's columns, fills it for the folder
    // of the selected tree node and updates the command state: after the columns have changed.
    virtual void rebuildEntryList() = 0;
    // Runs a dialog modally over the main window, which counts as disabled meanwhile.
    virtual int runModal(ModalForm& form) = 0;

    // The error report; ends the program when asked to.
    virtual void reportError(const Failure& failure, bool endsProgram) = 0;
    // Writes the database; a failure is reported and leaves it unsaved.
    virtual void saveCommand() = 0;
    // Closes the main window, with the save question, which ends the program.
    virtual void requestClose() = 0;
    // Tells the user something without a dialog, until the next command: `whole`, or where the
    // window is too narrow for it the first of `shorter` (longest first) that fits.
    virtual void notify(const QString& whole, const QStringList& shorter) = 0;
};

// The one failure boundary: runs `work` and turns anything it throws into the error report, so
// that no exception reaches the event loop. True when `work` ran through.
template <class Work> bool guarded(Shell& shell, bool endsProgram, Work&& work) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        shell.reportError(describeFailure(std::current_exception()), endsProgram);
        return false;
    }
}

} // namespace korvo
