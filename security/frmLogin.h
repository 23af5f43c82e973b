#pragma once

#include "ui/ModalForm.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvo {

class MessageSeam;
struct Database;

// Returns to its caller with Accepted only after a successful login. Exit runs `onExit`, which
// ends the program unless the owner's shutdown is cancelled; then the dialog stays open.
class frmLogin : public ModalForm {
    Q_OBJECT
public:
    // What Escape, the window manager's close and a rejection do.
    enum class Leaving {
        exits,     // as Exit: nothing was shown yet, so nothing can be lost
        dismisses, // the dialog closes with Rejected and the caller stays locked
        staysOpen, // nothing: there is no other way back to the login
    };

    // `onExit` returns whether the program has ended. `newDatabase`: the database was created by
    // this start, so it has no password yet. A `cancelNote` makes the dialog a login that does not
    // end the program: Exit becomes Cancel, which closes it with Rejected, and the note says why
    // it is asked.
    frmLogin(const Database& db, MessageSeam& boxes, std::function<bool()> onExit, QWidget* owner,
             bool newDatabase = false, Leaving leaving = Leaving::exits,
             const QString& cancelNote = {});

    // Closes the dialog without ending the program, for the main window's own shutdown.
    void closeQuietly() override;

    // The login of an encrypted file that is not open yet: `unlock` starts opening it with the
    // typed password, off the GUI thread, and calls its second argument back on the GUI thread
    // with whether the file opened. Meanwhile the buttons are off and the cursor busy; once it
    // has opened, the name and password are checked as always, and later tries compare alone.
    using Unlock = std::function<void(const QString& typed, std::function<void(bool)> opened)>;
    void unlockFirst(Unlock unlock, const QString& ownerName);
    bool unlocking() const { return unlocking_; }

    QLineEdit* inUserName = nullptr;
    QLineEdit* inPassword = nullptr;
    QPushButton* cmdLogin = nullptr;
    QPushButton* cmdExit = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* showNewDatabase = nullptr; // only on the start that created the database
    QLabel* showNote = nullptr;        // only on a login that does not end the program

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void check();
    void compare();
    void refuse();
    void setBusy(bool busy);
    void exitProgram();
    void leave();

    const Database& db_;
    MessageSeam& boxes_;
    std::function<bool()> onExit_;
    Leaving leaving_;
    bool quiet_ = false;
    bool exiting_ = false;
    Unlock unlock_;          // set while the file is still to be opened
    bool unlocking_ = false; // opening it now
};

} // namespace korvo
