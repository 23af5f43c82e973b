#pragma once

#include "ui/Concealment.h"

#include <QDialog>

namespace korvo {

// The base of the program's modal dialogs. Shutdown and the tests close an open dialog through
// `closeQuietly`, so a new dialog joins both by overriding it where closing has consequences.
class ModalForm : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    // A lock hides the dialog without ending it (ui/Concealment.h).
    int exec() override { return execModal(*this); }

    // Closes the dialog without any of its consequences: nothing is saved, written back or ended.
    virtual void closeQuietly() { QDialog::done(QDialog::Rejected); }
};

} // namespace korvo
