#pragma once

#include "ui/ModalForm.h"

#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QRadioButton;

namespace korvo {

// What an export covers and how it writes formula-like cells. `folderName` is the selected
// folder's name as the tree shows it, empty when none is selected: then only the whole database
// can be chosen.
class frmCsvExport : public ModalForm {
    Q_OBJECT
public:
    frmCsvExport(const QString& folderName, QWidget* owner);

    QRadioButton* optWhole = nullptr;
    QRadioButton* optFolder = nullptr;
    QCheckBox* chkFormulas = nullptr;
    QLabel* lblFormulas = nullptr;
    QDialogButtonBox* buttons = nullptr;

    bool wholeDatabase() const;
    bool protectFormulas() const;
};

} // namespace korvo
