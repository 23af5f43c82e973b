#include "security/LoginCommand.h"

#include "security/Unlock.h"
#include "security/frmLogin.h"
#include "ui/Shell.h"

#include <QPointer>

#include <utility>

namespace korvo {

LoginCommand::LoginCommand(Session& session, Shell& shell, LoginWindow window)
    : s_(session), shell_(shell), window_(std::move(window)) {}

int LoginCommand::atStart(bool newDatabase) {
    return run(true, newDatabase);
}

int LoginCommand::overHiddenWindow() {
    return run(false, false);
}

bool LoginCommand::unlockAtStart(std::string file, const EnvelopeHeader& header,
                                 OpenedFile opened) {
    std::exception_ptr failure;
    QPointer<frmLogin> shown;
    Unlock unlock(s_, std::move(file), header, opened, [&](std::exception_ptr e) {
        failure = std::move(e);
        if (!shown.isNull()) {
            shown->closeQuietly();
        }
    });
    const int result = run(true, false, [&](frmLogin& login) {
        shown = &login;
        unlock.attach(login);
    });
    if (failure) {
        std::rethrow_exception(failure); // start-up's own error report
    }
    return result == QDialog::Accepted && !window_.hasEnded();
}

bool LoginCommand::openApart(Session& opened, const std::string& file, const EnvelopeHeader& header,
                             const QString& why) {
    // Opened apart: a login left half-way leaves the session as it found it.
    bool failed = false;
    QPointer<frmLogin> shown;
    Unlock unlock(opened, file, header, OpenedFile::savedCopy, [&](std::exception_ptr) {
        failed = true; // the right key, yet no database inside: nothing to open
        if (!shown.isNull()) {
            shown->closeQuietly();
        }
    });
    running_ = true;
    frmLogin login(
        opened.db, shell_.messages(), [] { return true; }, shell_.dialogOwner(), false,
        frmLogin::Leaving::dismisses, why);
    shown = &login;
    unlock.attach(login);
    const int result = shell_.runModal(login);
    running_ = false;
    return result == QDialog::Accepted && !failed && !window_.hasEnded();
}

bool LoginCommand::unlockKeptCopy(const std::string& file, const EnvelopeHeader& header) {
    Session opened;
    if (!openApart(opened, file, header,
                   QStringLiteral("These unsaved changes were kept under an earlier password. "
                                  "Type the password they were kept under, or Cancel to leave "
                                  "them as they are."))) {
        return false;
    }
    s_.db = std::move(opened.db);
    s_.undo.clear();
    s_.key = std::move(opened.key);
    s_.storage = opened.storage;
    return true;
}

std::optional<Database> LoginCommand::unlockCopyToMerge(const std::string& file,
                                                        const EnvelopeHeader& header,
                                                        const QString& why) {
    // The copy's key goes with `opened`: the merged database keeps the session's password.
    Session opened;
    if (!openApart(opened, file, header, why)) {
        return std::nullopt;
    }
    return std::move(opened.db);
}

bool LoginCommand::unlockChangedFile(Session& opened, const std::string& file,
                                     const EnvelopeHeader& header) {
    return openApart(opened, file, header,
                     QStringLiteral("korvo.dat was saved elsewhere under another password. "
                                    "Type the password it was saved under, or Cancel to keep "
                                    "your database as it is; Korvo will not save over the file "
                                    "meanwhile."));
}

int LoginCommand::run(bool atStart, bool newDatabase,
                      const std::function<void(frmLogin&)>& prepare) {
    // At start nothing has changed yet: every way out of the login ends the program.
    std::function<bool()> onExit = [this] {
        s_.rt.isSaved = true; // nothing has changed that could be asked about
        window_.endAtStart();
        return window_.hasEnded();
    };
    frmLogin::Leaving leaving = frmLogin::Leaving::exits;
    if (!atStart) {
        // Work may be unsaved: Exit ends the program as the window's close does, with its
        // questions, and dismissing the login leaves the window hidden and locked. Without a tray
        // icon the window cannot stay hidden, so the login stays.
        onExit = [this] {
            guarded(shell_, true, [this] { shell_.requestClose(); });
            return window_.hasEnded();
        };
        leaving =
            window_.canStayHidden ? frmLogin::Leaving::dismisses : frmLogin::Leaving::staysOpen;
    }
    running_ = true;
    frmLogin login(s_.db, shell_.messages(), std::move(onExit), shell_.dialogOwner(),
                   atStart && newDatabase, leaving);
    if (prepare) {
        prepare(login);
    }
    const int result = shell_.runModal(login);
    running_ = false;
    return result;
}

} // namespace korvo
