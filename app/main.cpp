#include "app/EndKeeping.h"
#include "app/SessionEnd.h"
#include "app/frmMain.h"
#include "db/session.h"
#include "ui/seams.h"

#include <QApplication>
#include <QByteArray>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// On a Wayland session Korvo runs as an X program through XWayland where there is one, unless the
// user named a platform: some compositors refuse a clipboard change from a program that does not
// have the focus, so that a password copied over the Wayland platform could stay on the clipboard
// past its delay, while an X program's change reaches the clipboard whichever window has the
// focus. X also gives the tray an older way in, and lets a program place its window.
// Without an X display Qt takes Wayland, as it does when XWayland does not answer.
// True where the platform was chosen here: the caller takes the choice back out of the
// environment once Qt has read it, so that a browser or other program started from Korvo picks
// its own.
bool preferXWayland() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // Memory holds the database decrypted while the program runs: it must never land in a core
    // file, nor be read by another process of the user through ptrace.
    ::prctl(PR_SET_DUMPABLE, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    Q_INIT_RESOURCE(korvo);
    const bool platformChosen = preferXWayland();
    QApplication app(argc, argv);
    if (platformChosen) {
        qunsetenv("QT_QPA_PLATFORM");
    }
    QApplication::setApplicationName(QStringLiteral("Korvo"));
    QApplication::setDesktopFileName(QStringLiteral("korvo"));
    // The tray icon and the login keep the program alive while no window is visible.
    QApplication::setQuitOnLastWindowClosed(false);

    korvo::Session session;
    session.stateRoot = korvo::defaultStateRoot();
    korvo::QtMessageSeam boxes;
    korvo::QtExitSeam exits;
    korvo::frmMain window(session, boxes, exits);
    if (!window.startup()) {
        return exits.code();
    }
    // Caught once start-up is done: until then everything the program holds is on disk, kept
    // work it opened included, and the system's own ending loses nothing.
    korvo::SessionEnd ending(session, window);
    ending.catchTermination();
    ending.watchDesktop(app);
    // The display going away ends the program with exit() from inside the event loop, past
    // every window: the work is kept from the exit. Gone before the session is, at the end of
    // main, so the exit that follows a normal end finds nothing to do.
    korvo::ExitKeeping keepingAtExit(session);
    window.show();
    return QApplication::exec();
}
