#pragma once

#include "db/envelope.h"
#include "db/session.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace korvo {

class Shell;
class frmLogin;

// What only the main window can do for a login.
struct LoginWindow {
    // Ends the program from the login of start-up, before the window was ever shown.
    std::function<void()> endAtStart;
    // Whether the program has ended, by a way out of the login or meanwhile.
    std::function<bool()> hasEnded;
    // Whether the window can stay hidden and locked: a tray icon is there to bring it back.
    bool canStayHidden = true;
};

// The login's set-up and its ways out: at start-up, where every way out ends the program, and
// over the hidden window, where work may be unsaved.
class LoginCommand {
public:
    LoginCommand(Session& session, Shell& shell, LoginWindow window);

    // The login of start-up; `newDatabase`: this start created the database. The dialog's
    // result, Accepted after a successful login.
    int atStart(bool newDatabase);
    // The login that lets the owner back into the hidden window; its result as atStart's.
    int overHiddenWindow();
    // The login that opens an encrypted korvo.dat (or saved copy) at start-up. True once it is
    // open and the program goes on; what opening it throws leaves here.
    bool unlockAtStart(std::string file, const EnvelopeHeader& header, OpenedFile opened);
    // The login of a kept copy of unsaved work that the run's key does not open: it asks for the
    // password the copy was kept under. True once the session holds the copy's database with the
    // key of its password; false, with the session as it was, when the owner cancelled it or the
    // copy held no database.
    bool unlockKeptCopy(const std::string& file, const EnvelopeHeader& header);
    // The login of an encrypted copy that is to be merged into the session's database, which it
    // leaves as it is, key and all: the copy's database, or nothing when the owner cancelled it
    // or the copy held no database. `why` tells which copy it is and that Cancel leaves it.
    std::optional<Database> unlockCopyToMerge(const std::string& file, const EnvelopeHeader& header,
                                              const QString& why);
    // A login is open now.
    bool running() const { return running_; }

private:
    // Opens the copy apart from the session into `opened`; false when it stays closed.
    bool openApart(Session& opened, const std::string& file, const EnvelopeHeader& header,
                   const QString& why);
    int run(bool atStart, bool newDatabase, const std::function<void(frmLogin&)>& prepare = {});

    Session& s_;
    Shell& shell_;
    LoginWindow window_;
    bool running_ = false;
};

} // namespace korvo
