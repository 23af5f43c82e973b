/*
 * Edits the owner's login password, the lock and clipboard settings and the encryption tick on one
 * settings page. Values go from the session's database into the widgets when the page is built,
 * and back only in apply(). In between, each edit refreshes the session's settingsChanged flag by
 * comparing widgets with the database. The checks, storable() and checkPasswords(), write nothing
 * to the database. checkPasswords() must run before apply(), because it compares with the stored
 * password, which apply() overwrites.
 */
#include "security/SecurityPage.h"

#include "db/model.h"
#include "db/session.h"
#include "security/CountSetting.h"
#include "security/EncryptionOption.h"
#include "security/StorableBox.h"
#include "ui/Shell.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSpinBox>

#include <utility>

namespace korvo {

// Slots connected in this page run their bodies through here, so they all share the same guarded()
// call on the page's shell.
template <class Work> void SecurityPage::safely(Work&& work) {
    guarded(shell_, true, std::forward<Work>(work));
}

// The order matters: layOut() and load() use the widgets build() creates, and watchChanges() comes
// last so that filling the boxes does not compare a half-filled page with the database.
SecurityPage::SecurityPage(Session& session, Shell& shell, MessageSeam& boxes, QWidget* parent)
    : QWidget(parent), s_(session), shell_(shell), boxes_(boxes) {
    build();
    layOut();
    load();
    watchChanges();
}

SecurityPage::~SecurityPage() {
    // ~QWidget deletes the children after this body has run, and they move the focus and send
    // their last signals on the way: none of it may reach this half-destroyed page.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
        child->removeEventFilter(this);
    }
    // The flag lives in the session and outlasts the page. It is cleared after the signals are
    // cut, so no late textChanged can set it again.
    s_.pending.settingsChanged = false;
}

void SecurityPage::watchChanges() {
    // The flag is worked out afresh on each signal, not just switched on: changing a count from 5
    // to 6 sets it, and going back to 5 clears it. The retype box is not watched, since its text
    // is never stored.
    const auto note = [this] { safely([this] { s_.pending.settingsChanged = changed(); }); };
    connect(inPassword1, &QLineEdit::textChanged, this, note);
    for (QCheckBox* tick : {selLockStartup, selLockMinimized, encryption->selEncrypt}) {
        connect(tick, &QCheckBox::toggled, this, note);
    }
    for (QSpinBox* count : {selLockAfter, inClearSeconds}) {
        connect(count, &QSpinBox::valueChanged, this, note);
    }
}

// Both passwords are compared in trimmed form, so blanks that trimming removes are no change. A
// stored lock flag counts as on for any nonzero value, and encryption counts as on while the
// session holds a key.
bool SecurityPage::changed() const {
    // As apply() would write them, beside what the database holds.
    return trimBlanks(inPassword1->text()) != toScreenTrimmed(s_.db.ownerPassword) ||
           (selLockStartup->checkState() != Qt::Unchecked) != (s_.db.lockStartup != 0) ||
           (selLockMinimized->checkState() != Qt::Unchecked) != (s_.db.lockMinimized != 0) ||
           inClearSeconds->value() != s_.db.clearClipboardSeconds ||
           selLockAfter->value() != s_.db.lockAfterMinutes ||
           encryption->selEncrypt->isChecked() != s_.key.has_value();
}

void SecurityPage::build() {
    inUserName = new QLineEdit(this);
    inUserName->setObjectName(QStringLiteral("inUserName"));
    inUserName->setReadOnly(true);
    QPalette face = inUserName->palette();
    // The read-only box is filled with the button colour, so that it doesn't look like a field to
    // type in.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    inUserName->setPalette(face);
    inPassword1 = new QLineEdit(this);
    inPassword1->setObjectName(QStringLiteral("inPassword1"));
    inPassword2 = new QLineEdit(this);
    inPassword2->setObjectName(QStringLiteral("inPassword2"));
    for (QLineEdit* box : {inPassword1, inPassword2}) {
        box->setEchoMode(QLineEdit::Password);
        // 42 is the character code of the asterisk, shown in place of each typed character.
        box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        const StorableEdit* watch =
            watchStorable(*box, {TextStorage::scrambled, QStringLiteral("a password"), true, true},
                          QStringLiteral("Cannot change password"),
                          QStringLiteral("Please choose another password."), this, shell_, boxes_);
        connect(watch, &StorableEdit::noticeChanged, this,
                [this] { safely([this] { updateNotice(); }); });
    }
    // Leaving the retype box runs the password check.
    inPassword2->installEventFilter(this);
    selLockStartup = new QCheckBox(QStringLiteral("Lock program startup"), this);
    selLockStartup->setObjectName(QStringLiteral("selLockStartup"));
    selLockMinimized = new QCheckBox(QStringLiteral("Lock minimized window"), this);
    selLockMinimized->setObjectName(QStringLiteral("selLockMinimized"));
    lockAfter_ = new CountSetting(QStringLiteral("Lock after"),
                                  QStringLiteral("minutes without use"), kMaxSettingValue, this);
    selLockAfter = lockAfter_->box;
    selLockAfter->setObjectName(QStringLiteral("selLockAfter"));
    selLockAfter->setToolTip(QStringLiteral("0: never"));
    clearAfter_ = new CountSetting(QStringLiteral("Clear the clipboard after"),
                                   QStringLiteral("seconds"), kMaxSettingValue, this);
    inClearSeconds = clearAfter_->box;
    inClearSeconds->setObjectName(QStringLiteral("inClearSeconds"));
    inClearSeconds->setToolTip(
        QStringLiteral("0: the clipboard is cleared only when Korvo locks, hides or ends"));
    showPadlock = new QLabel(this);
    showPadlock->setPixmap(QIcon(QStringLiteral(":/icons/padlock.svg")).pixmap(32, 32));
    showPadlock->setFixedSize(32, 32);
    showPadlock->setObjectName(QStringLiteral("showPadlock"));
    storableNotice = makeNoticeLine(*this);
    encryption = new EncryptionOption(s_, boxes_, this);
    // The password is stored as the file written at Close holds it, which the tick decides.
    connect(encryption->selEncrypt, &QCheckBox::toggled, this,
            [this](bool on) { safely([this, on] { followTick(on); }); });
    // toggled fires only on a change, so the state the tick already has is applied once by hand.
    // The watches exist by now; they began with the scrambled rule.
    followTick(encryption->selEncrypt->isChecked());
}

void SecurityPage::followTick(bool encrypted) {
    for (QLineEdit* box : {inPassword1, inPassword2}) {
        if (StorableEdit* watch = StorableEdit::of(box); watch != nullptr) {
            watch->setStorage(encrypted ? TextStorage::plain : TextStorage::scrambled);
        }
    }
}

void SecurityPage::layOut() {
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Login Information:"), this), 0, 0, 1, 2);
    // Each box is named by the label beside it, for a screen reader.
    const std::pair<QLineEdit*, const char*> labelled[] = {
        {inUserName, "User"}, {inPassword1, "Password"}, {inPassword2, "Retype Pwd"}};
    int row = 1;
    for (const auto& [box, text] : labelled) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(box);
        grid->addWidget(box, row, 0);
        grid->addWidget(label, row, 1);
        ++row;
    }
    // The options below the boxes, one row each, and the padlock beside them all.
    QWidget* const options[] = {selLockStartup, selLockMinimized, clearAfter_, lockAfter_};
    const int firstOption = row;
    for (QWidget* option : options) {
        grid->addWidget(option, row, 0, 1, 2);
        ++row;
    }
    // The padlock spans the option rows: the options start at row 4 and leave row at 8, so it
    // covers 4 rows. Another option in the array extends the span by itself.
    grid->addWidget(showPadlock, firstOption, 2, row - firstOption, 1,
                    Qt::AlignRight | Qt::AlignBottom);
    grid->addWidget(encryption, row, 0, 1, 3);
    ++row;
    grid->addWidget(storableNotice, row, 0, 1, 3);
    ++row;
    grid->setColumnStretch(2, 1);
    // The empty row below the notice takes the spare height and keeps the rows above together.
    grid->setRowStretch(row, 1);
}

void SecurityPage::load() {
    inUserName->setText(toScreenTrimmed(s_.db.ownerName));
    inPassword1->setText(toScreenTrimmed(s_.db.ownerPassword));
    inPassword1->setMaxLength(static_cast<int>(kTextWidth));
    // The retype box may stay empty as long as the password is unchanged; checkPasswords() accepts
    // that.
    inPassword2->clear();
    inPassword2->setMaxLength(static_cast<int>(kTextWidth));
    selLockStartup->setChecked(s_.db.lockStartup != 0);
    selLockMinimized->setChecked(s_.db.lockMinimized != 0);
    inClearSeconds->setValue(s_.db.clearClipboardSeconds);
    selLockAfter->setValue(s_.db.lockAfterMinutes);
}

// Checks nothing itself and leaves the encryption tick to EncryptionOption.
void SecurityPage::apply() {
    s_.db.ownerPassword = storedBytes(trimBlanks(inPassword1->text()));
    s_.db.lockStartup = selLockStartup->checkState() != Qt::Unchecked ? kTrue : kFalse;
    s_.db.lockMinimized = selLockMinimized->checkState() != Qt::Unchecked ? kTrue : kFalse;
    s_.db.clearClipboardSeconds = static_cast<std::uint16_t>(inClearSeconds->value());
    // The field has 16 bits, so the box must stay within 65535: 65536 would become 0, which means
    // never lock.
    s_.db.lockAfterMinutes = static_cast<std::uint16_t>(selLockAfter->value());
}

bool SecurityPage::storable() {
    // Unticked on an encrypted database, a password that only the unencrypted file cannot store
    // is the refusal to turn encryption off, which names the place and puts the tick back on.
    const bool closeEncrypted = encryption->selEncrypt->isChecked() || s_.key.has_value();
    for (QLineEdit* box : {inPassword1, inPassword2}) {
        StorableEdit* watch = StorableEdit::of(box);
        if (watch == nullptr) {
            continue;
        }
        // Works on a copy of the box's rule, so the rule followTick() set for typing stays as it
        // is. The two differ when the tick is off but a key is held: typing follows scrambled,
        // this check follows plain.
        StoredText atClose = watch->how();
        atClose.storage = closeEncrypted ? TextStorage::plain : TextStorage::scrambled;
        if (firstRefused(box->text(), atClose)) {
            watch->refuseEnd();
            return false;
        }
    }
    return true;
}

void SecurityPage::updateNotice() {
    QString notice;
    for (const QLineEdit* box : {inPassword1, inPassword2}) {
        if (const StorableEdit* watch = StorableEdit::of(box); watch != nullptr) {
            // Assigns and tests in one step: the first box with a notice wins, and if neither has
            // one, the empty text goes to the notice line.
            if (notice = watch->notice(); !notice.isEmpty()) {
                break;
            }
        }
    }
    showNotice(*storableNotice, notice);
}

// An unchanged password passes whatever the retype box holds. With "abc" stored, "abc" and an
// empty retype pass, "abd" twice passes, and "abd" with an empty retype fails.
bool SecurityPage::checkPasswords() {
    const QString typed = trimBlanks(inPassword1->text());
    const QString retyped = trimBlanks(inPassword2->text());
    if (typed == toScreenTrimmed(s_.db.ownerPassword) || retyped == typed) {
        return true;
    }
    // Held until the function returns, so it covers both the message box and the setFocus below.
    // Either can take the focus from the retype box, and eventFilter() would otherwise emit
    // retypeLeft during the check.
    const QScopedValueRollback busy(checking_, true);
    boxes_.ask(window(), {QStringLiteral("Cannot change password"),
                          QStringLiteral("The passwords do not match. Try again."),
                          BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
    inPassword1->clear();
    inPassword2->clear();
    inPassword1->setFocus(Qt::OtherFocusReason);
    return false;
}

// Only observes: the event goes on to the base class whether or not retypeLeft was emitted.
bool SecurityPage::eventFilter(QObject* watched, QEvent* event) {
    guarded(shell_, true, [&] {
        if (watched != inPassword2 || event->type() != QEvent::FocusOut || checking_) {
            return;
        }
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a popup such as the context menu takes the focus
        // only for a while, so neither counts as leaving the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            emit retypeLeft(reason);
        }
    });
    return QWidget::eventFilter(watched, event);
}

} // namespace korvo
