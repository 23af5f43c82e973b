#include "app/SessionEnd.h"
#include "app/frmMain.h"
#include "db/session.h"
#include "ui/seams.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    Q_INIT_RESOURCE(korvo);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvo"));
    QApplication::setDesktopFileName(QStringLiteral("korvo"));
    // The tray icon and the login keep the program alive while no window is visible.
    QApplication::setQuitOnLastWindowClosed(false);

    korvo::Session session;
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
    window.show();
    return QApplication::exec();
}
