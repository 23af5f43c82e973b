#include "security/frmLogin.h"

#include "db/envelope.h"
#include "db/model.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

namespace {

// Whether a typed name or password is the stored one: as typed, or, for a text an older
// database's conversion changed, as that conversion would have changed it; blanks around either
// do not count. These are the candidates the key of an encrypted file is derived from, so a
// password that opens the file also logs in. A character outside the file's set is in no stored
// text.
bool matchesStored(const QString& typed, std::string_view stored) {
    std::optional<std::string> bytes = fromScreen(typed);
    if (!bytes) {
        return false;
    }
    std::vector<std::string> candidates = passwordCandidates(*bytes);
    wipe(*bytes);
    const std::string_view want = trimBlanks(stored);
    bool matched = false;
    for (std::string& candidate : candidates) {
        matched = matched || candidate == want;
        wipe(candidate);
    }
    return matched;
}

} // namespace

frmLogin::frmLogin(const Database& db, MessageSeam& boxes, std::function<bool()> onExit,
                   QWidget* owner, bool newDatabase, Leaving leaving, const QString& cancelNote)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), db_(db),
      boxes_(boxes), onExit_(std::move(onExit)), leaving_(leaving) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Korvo Login"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("User Name:"), this);
    Label2 = new QLabel(QStringLiteral("Password:"), this);
    for (QLabel* l : {Label1, Label2}) {
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
    }
    inUserName = new QLineEdit(this);
    inUserName->setObjectName(QStringLiteral("inUserName"));
    inPassword = new QLineEdit(this);
    inPassword->setObjectName(QStringLiteral("inPassword"));
    inPassword->setEchoMode(QLineEdit::Password);
    inPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Label1->setBuddy(inUserName);
    Label2->setBuddy(inPassword);
    cmdLogin = new QPushButton(QStringLiteral("Login"), this);
    cmdLogin->setObjectName(QStringLiteral("cmdLogin"));
    cmdExit = new QPushButton(QStringLiteral("Exit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    // Enter is handled in the boxes themselves; a default button would take it first.
    cmdLogin->setAutoDefault(false);
    cmdExit->setAutoDefault(false);
    Image1 = new QLabel(this);
    Image1->setPixmap(QIcon(QStringLiteral(":/icons/padlock.svg")).pixmap(32, 32));
    Image1->setFixedSize(32, 32);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(inUserName, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(inPassword, 1, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(cmdLogin);
    buttons->addWidget(cmdExit);
    int row = 2;
    if (newDatabase) {
        // Told only now: on a later start the line would say whether a password is set.
        showNewDatabase = new QLabel(
            QStringLiteral("This database is new and has no password yet: leave the password box "
                           "empty."),
            this);
        showNewDatabase->setObjectName(QStringLiteral("showNewDatabase"));
        showNewDatabase->setWordWrap(true);
        grid->addWidget(showNewDatabase, row++, 0, 1, 2);
    }
    if (!cancelNote.isEmpty()) {
        cmdExit->setText(QStringLiteral("Cancel"));
        showNote = new QLabel(cancelNote, this);
        showNote->setObjectName(QStringLiteral("showNote"));
        showNote->setWordWrap(true);
        grid->addWidget(showNote, row++, 0, 1, 2);
    }
    grid->addWidget(Image1, row, 0, Qt::AlignLeft | Qt::AlignBottom);
    grid->addLayout(buttons, row, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    inUserName->installEventFilter(this);
    inPassword->installEventFilter(this);
    cmdLogin->installEventFilter(this);
    cmdExit->installEventFilter(this);
    connect(cmdLogin, &QPushButton::clicked, this, &frmLogin::check);
    connect(cmdExit, &QPushButton::clicked, this, &frmLogin::exitProgram);

    inUserName->setMaxLength(30);
    inUserName->setText(toScreenTrimmed(db_.ownerName));
    inPassword->clear();
    inPassword->setMaxLength(30);
}

void frmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - rect().center());
    }
    raise();
    activateWindow();
    inPassword->setFocus(Qt::OtherFocusReason);
}

void frmLogin::unlockFirst(Unlock unlock, const QString& ownerName) {
    unlock_ = std::move(unlock);
    inUserName->setText(ownerName);
}

void frmLogin::setBusy(bool busy) {
    unlocking_ = busy;
    for (QWidget* w : {static_cast<QWidget*>(inUserName), static_cast<QWidget*>(inPassword),
                       static_cast<QWidget*>(cmdLogin), static_cast<QWidget*>(cmdExit)}) {
        w->setEnabled(!busy);
    }
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
        inPassword->setFocus(Qt::OtherFocusReason);
    }
}

void frmLogin::check() {
    if (unlocking_) {
        return;
    }
    if (!unlock_) {
        compare();
        return;
    }
    setBusy(true);
    QPointer<frmLogin> self(this);
    unlock_(inPassword->text(), [self](bool opened) {
        if (self.isNull() || !self->unlocking_) {
            return;
        }
        self->setBusy(false);
        if (!opened) {
            self->refuse();
            return;
        }
        // Open: the database is in memory now, and what it holds decides as at every login.
        self->unlock_ = nullptr;
        self->compare();
    });
}

void frmLogin::compare() {
    const bool nameOk = matchesStored(inUserName->text(), db_.ownerName);
    const bool passwordOk = matchesStored(inPassword->text(), db_.ownerPassword);
    if (nameOk && passwordOk) {
        accept();
        return;
    }
    refuse();
}

void frmLogin::refuse() {
    boxes_.ask(this, {QStringLiteral("Unsuccessful Login"),
                      QStringLiteral("Incorrect username or password."), BoxIcon::Information,
                      BoxButtons::Ok, BoxAnswer::Ok});
    inPassword->clear();
}

void frmLogin::exitProgram() {
    if (exiting_ || unlocking_) {
        return;
    }
    exiting_ = true;
    const bool ended = onExit_();
    exiting_ = false;
    // The owner's shutdown normally closes the dialog; make sure the modal call returns. When the
    // shutdown was cancelled the dialog stays for another try.
    if (ended && isVisible()) {
        closeQuietly();
        return;
    }
    // Back for another try: what is typed next is the password, and its Enter logs in rather
    // than asks about the end again.
    if (!ended && isVisible()) {
        inPassword->setFocus(Qt::OtherFocusReason);
    }
}

void frmLogin::leave() {
    if (unlocking_) {
        return; // the work in hand answers first
    }
    switch (leaving_) {
    case Leaving::exits:
        exitProgram();
        return;
    case Leaving::dismisses:
        closeQuietly();
        return;
    case Leaving::staysOpen:
        return;
    }
}

void frmLogin::closeQuietly() {
    if (unlocking_) {
        setBusy(false);
    }
    quiet_ = true;
    QDialog::done(QDialog::Rejected);
}

void frmLogin::reject() {
    if (quiet_) {
        QDialog::reject();
        return;
    }
    leave();
}

void frmLogin::closeEvent(QCloseEvent* event) {
    if (quiet_ || result() == QDialog::Accepted) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    leave();
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == cmdLogin || watched == cmdExit)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter presses the focused button, as Space does; with no default button (the boxes
        // take Enter themselves) it would otherwise do nothing.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == inUserName || watched == inPassword)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            check();
            return true;
        }
        if (key == Qt::Key_Escape) {
            leave();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace korvo
