/*
 * Builds the dialog that asks what a CSV export covers and whether formula-like cells get a
 * protecting mark. The constructor lays out the choices and ties the buttons to accept and reject;
 * nothing is written here. The caller runs the dialog and, once it was accepted, reads the two
 * answers, which come straight from the widgets, so the dialog must still exist then.
 */
#include "tree/frmCsvExport.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace korvo {

frmCsvExport::frmCsvExport(const QString& folderName, QWidget* owner) : ModalForm(owner) {
    setObjectName(QStringLiteral("frmCsvExport"));
    setWindowTitle(QStringLiteral("Export CSV"));
    auto* layout = new QVBoxLayout(this);

    optWhole = new QRadioButton(QStringLiteral("The &whole database"), this);
    optWhole->setObjectName(QStringLiteral("optWhole"));
    optFolder = new QRadioButton(
        folderName.isEmpty()
            ? QStringLiteral("The selected &folder and its subfolders")
            : QStringLiteral("The &folder \u201C%1\u201D and its subfolders").arg(folderName),
        this);
    optFolder->setObjectName(QStringLiteral("optFolder"));
    // Without a folder name this choice stays in sight but cannot be picked, and with the other
    // one checked below, wholeDatabase() returns true.
    optFolder->setEnabled(!folderName.isEmpty());
    // Radio buttons with the same parent exclude each other, so checking one unchecks the other.
    optWhole->setChecked(true);
    layout->addWidget(optWhole);
    layout->addWidget(optFolder);

    chkFormulas = new QCheckBox(QStringLiteral("&Protect against spreadsheet formulas"), this);
    chkFormulas->setObjectName(QStringLiteral("chkFormulas"));
    layout->addSpacing(8);
    layout->addWidget(chkFormulas);
    lblFormulas = new QLabel(
        QStringLiteral("Puts ' before every cell that starts with =, +, - or @, so that a "
                       "spreadsheet does not run it as a formula. Such cells, a password among "
                       "them, then come back changed from any import of the file, Korvo's own "
                       "included."),
        this);
    lblFormulas->setObjectName(QStringLiteral("lblFormulas"));
    lblFormulas->setWordWrap(true);
    lblFormulas->setBuddy(chkFormulas);
    layout->addWidget(lblFormulas);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A new caption leaves the button's accept role alone, so a click still arrives as accepted.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Export\u2026"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdExport"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool frmCsvExport::wholeDatabase() const {
    return !optFolder->isChecked();
}

bool frmCsvExport::protectFormulas() const {
    return chkFormulas->isChecked();
}

} // namespace korvo
