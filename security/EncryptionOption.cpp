/*
 * Carries the settings' choice to encrypt korvo.dat from the tick box to the finished save. The
 * page's state is first vetted in allowsClose, then prepareSave changes the session's key, and
 * confirmation and afterSave act on the flags it left behind. Whether the database counts as
 * encrypted is read from s_.key throughout, not from the tick, which only says what is wanted. A
 * new key is made on a worker thread, so prepareSave reports through a callback; where no key has
 * to be made, that callback runs before prepareSave returns.
 */
#include "security/EncryptionOption.h"

#include "db/envelope.h"
#include "db/model.h"
#include "db/pending.h"
#include "db/session.h"
#include "security/OffThread.h"
#include "security/PlainCopies.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace korvo {

namespace {

const QString kCannotTurnOff = QStringLiteral("Cannot turn off encryption");

QString inQuotes(std::string_view stored) {
    return QStringLiteral("\"%1\"").arg(toScreenTrimmed(stored));
}

// Where a text stands, by the names around it: never by the text itself.
QString describe(const TextPlace& at, const Database& db) {
    switch (at.kind) {
    case TextPlace::inOwnerName:
        return QStringLiteral("Your user name holds");
    case TextPlace::inOwnerPassword:
        return QStringLiteral("Your password holds");
    case TextPlace::inColumnTitle:
        return QStringLiteral("The title of column %1 holds").arg(at.column);
    case TextPlace::inFolderName: {
        const Folder& folder = db.folders.at(static_cast<std::size_t>(at.folder));
        for (const Folder& parent : db.folders) {
            if (!folder.isTopLevel() && parent.folderID == folder.parentID) {
                return QStringLiteral("The name of a folder in %1 holds")
                    .arg(inQuotes(parent.name));
            }
        }
        // The name at fault is not quoted, so a top-level folder, having no parent to name, is
        // told only by its level.
        return QStringLiteral("The name of a top-level folder holds");
    }
    // An entry is normally named by its first cell. When that cell is itself the text at fault,
    // the entry's number stands in for it.
    case TextPlace::inCell:
        if (at.column == 1) {
            return QStringLiteral("The column %1 of entry %2 in the folder %3 holds")
                .arg(inQuotes(at.columnTitle))
                .arg(at.entry)
                .arg(inQuotes(at.folderName));
        }
        // Passing the three texts in one call fills the places in a single pass, so a title that
        // itself contains "%2" is shown as it is.
        return QStringLiteral("The column %1 of the entry %2 in the folder %3 holds")
            .arg(inQuotes(at.columnTitle), inQuotes(at.firstCell), inQuotes(at.folderName));
    }
    return {};
}

} // namespace

EncryptionOption::EncryptionOption(Session& session, MessageSeam& boxes, QWidget* parent)
    : QWidget(parent), s_(session), boxes_(boxes), worker_(new OffThread(this)) {
    selEncrypt = new QCheckBox(QStringLiteral("Encrypt korvo.dat with this password"), this);
    selEncrypt->setObjectName(QStringLiteral("selEncrypt"));
    showEncryptNote = new QLabel(QStringLiteral("Korvo then asks for it at every start. A "
                                                "forgotten password cannot be recovered."),
                                 this);
    showEncryptNote->setObjectName(QStringLiteral("showEncryptNote"));
    showEncryptNote->setWordWrap(true);
    showEncryptNote->setIndent(20); // under the tick's text, not its box
    showEncryptWork = new QLabel(this);
    showEncryptWork->setObjectName(QStringLiteral("showEncryptWork"));
    showEncryptWork->setIndent(20);
    showEncryptWork->hide();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(selEncrypt);
    column->addWidget(showEncryptNote);
    column->addWidget(showEncryptWork);
    // The tick starts from the session's key, and the trimmed password is kept so that needsKey
    // can later tell whether it changed.
    selEncrypt->setChecked(s_.key.has_value());
    passwordBefore_ = std::string(trimBlanks(s_.db.ownerPassword));
}

EncryptionOption::~EncryptionOption() {
    wipe(passwordBefore_);
}

// True lets the dialog go on closing. Nothing in the session has changed on return, whatever the
// answer; a refusal to turn encryption off also puts the tick back.
bool EncryptionOption::allowsClose(const QString& password) {
    if (selEncrypt->isChecked()) {
        if (!password.isEmpty()) {
            return true;
        }
        boxes_.ask(window(), {QStringLiteral("Cannot change password"),
                              QStringLiteral("An encrypted database needs a password."),
                              BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
        return false;
    }
    // Without a key there is nothing to turn off, so neither the texts nor the user need be asked.
    if (!s_.key) {
        return true;
    }
    // Looked at with the password Close stores, which the page has not applied yet.
    std::optional<std::string> typed = fromScreen(password);
    std::string stored = fitText(typed ? *typed : std::string());
    // The typed password stands in the database only for the check. The second swap puts the
    // session's own back before any box opens, and leaves the typed one in `stored` to be wiped.
    std::swap(stored, s_.db.ownerPassword);
    const std::optional<TextPlace> at = firstTextNotInBuild3(s_.db);
    std::swap(stored, s_.db.ownerPassword);
    wipe(stored);
    if (typed) {
        wipe(*typed);
    }
    if (!at) {
        // Anyone who can read the file can then read every password in it: a slip of the tick must
        // not do that without a word.
        if (boxes_.ask(window(),
                       {QStringLiteral("Turn Off Encryption"),
                        QStringLiteral("korvo.dat will then be stored unencrypted: anyone "
                                       "who can read the file can read your passwords. "
                                       "Turn encryption off?"),
                        BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No}) != BoxAnswer::Yes) {
            selEncrypt->setChecked(true);
            return false;
        }
        return true;
    }
    selEncrypt->setChecked(true);
    boxes_.ask(window(),
               {kCannotTurnOff,
                describe(*at, s_.db) +
                    QStringLiteral(" a character that an unencrypted korvo.dat cannot store "
                                   "there.\rChange that text, then turn encryption off."),
                BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
    return false;
}

bool EncryptionOption::needsKey() const {
    if (!selEncrypt->isChecked()) {
        return false;
    }
    // Reads the session's password, so the typed one must be applied first. Both sides are
    // trimmed: blanks added around an unchanged password call for no new key.
    return !s_.key || trimBlanks(s_.db.ownerPassword) != passwordBefore_;
}

void EncryptionOption::prepareSave(std::function<void(std::exception_ptr)> done) {
    if (!selEncrypt->isChecked()) {
        if (s_.key) {
            // Checked before anything was applied; a place found now keeps the key as it is.
            turnedOff_ = !turnOffEncryption(s_).has_value();
        }
        done(nullptr);
        return;
    }
    if (!needsKey()) {
        done(nullptr);
        return;
    }
    std::optional<KdfParams> cost;
    if (s_.key) {
        cost = s_.key->params; // a new password keeps the cost, with a salt of its own
    }
    // Noted before the work starts, since the completion below sets a key and could no longer tell
    // a first key from a replaced one.
    const bool turningOn = !s_.key;
    showEncryptWork->setText(turningOn ? QStringLiteral("Encrypting korvo.dat\u2026")
                                       : QStringLiteral("Making the new key\u2026"));
    showEncryptWork->show();
    // The worker gets its own copies of the password and cost and does not touch the session.
    // Without an earlier key, the cost is chosen there too.
    worker_->start(
        [password = std::string(trimBlanks(s_.db.ownerPassword)), cost]() mutable {
            FileKey key = newFileKey(password, cost ? *cost : chooseKdfCost());
            wipe(password);
            return key;
        },
        [this, turningOn, done = std::move(done)](OffThreadOutcome<FileKey> outcome) {
            // Tested before any member is used or `done` is called: an abandoned page drops the
            // finished key.
            if (abandoned_) {
                return;
            }
            showEncryptWork->hide();
            try {
                // The flags are set only once the key is in the session. A failure thrown here
                // skips them and reaches `done` as an exception.
                turnOnEncryption(s_, outcome.take());
                turnedOn_ = turningOn;
                newKey_ = !turningOn;
                done(nullptr);
            } catch (...) {
                done(std::current_exception());
            }
        });
}

// A full sentence followed by a shorter form of it, or an empty list when the encryption did not
// change.
QStringList EncryptionOption::confirmation() const {
    if (turnedOn_) {
        return {QStringLiteral("korvo.dat is now encrypted."), QStringLiteral("Now encrypted")};
    }
    if (newKey_) {
        return {QStringLiteral("The new password is in use."),
                QStringLiteral("New password in use")};
    }
    if (turnedOff_) {
        return {QStringLiteral("korvo.dat is now stored unencrypted."),
                QStringLiteral("Now unencrypted")};
    }
    return {};
}

void EncryptionOption::afterSave(bool saved) {
    // A changed password or a failed save brings no offer; only a first key that was saved does.
    if (saved && turnedOn_) {
        offerToDeletePlainCopies(s_, boxes_, window());
    }
}

} // namespace korvo
