// Hiding the window and coming back through the login, on Qt's Wayland platform under a
// compositor of the test's own. The test starts Weston, then runs its cases in a process of their
// own that finds it as a program of the user's session would; with no Weston installed the cases
// are skipped, and a Weston that is there but does not start fails them.
#include "apptest.h"
#include "security/frmLogin.h"
#include "tests/support/userinput.h"
#include "tests/support/weston.h"

#include <QProcess>
#include <QToolBar>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// Set in the process that runs the cases: empty on the compositor, else why there is none.
const char* const kNoCompositor = "KORVO_TEST_NO_COMPOSITOR";
// The X display that is the compositor's seat, for the keys the compositor itself takes.
const char* const kSeat = "KORVO_TEST_SEAT";

bool contentShown(frmMain& w) {
    return w.TreeView()->isVisible() && w.ListView()->isVisible() &&
           w.commands().toolbar()->isVisible();
}

} // namespace

class WaylandWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QString missing = qEnvironmentVariable(kNoCompositor);
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing));
        }
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        initResources();
    }

    // With a tray the window goes away and its icon brings it back; without one it goes iconic,
    // and the compositor's own way back (Weston has no task bar: its window switcher, Super+Tab)
    // brings it back. Either way through the login, a refusal first, and the compositor shows it
    // again.
    void hideAndReturnThroughTheLogin_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("task bar") << false;
    }
    void hideAndReturnThroughTheLogin() {
        QFETCH(bool, tray);
        Program h;
        Database db = makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}});
        db.ownerPassword = fitText("Secret");
        db.lockMinimized = kTrue;
        h.writeDatabase(db);
        QVERIFY(h.startShown({.trayAvailable = tray}));
        frmMain& w = h.window();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        h.boxes.expect(QStringLiteral("Unsuccessful Login"),
                       QStringLiteral("Incorrect username or password."));
        bool returning = false;
        bool askedBeforeTheReturn = false;
        bool hiddenAtTheLogin = false;
        ModalWatch watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            QVERIFY(dialog != nullptr);
            askedBeforeTheReturn = !returning;
            hiddenAtTheLogin = !w.windowEnabled() && (tray ? !w.isVisible() : !contentShown(w));
            for (const char* password : {"secret", "Secret"}) {
                dialog->inPassword->clear();
                QTest::keyClicks(dialog->inPassword, QString::fromLatin1(password));
                QTest::mouseClick(dialog->cmdLogin, Qt::LeftButton);
            }
        });

        w.hideMainWindow();
        QVERIFY(!w.windowShown());
        QVERIFY(!w.windowEnabled());
        if (tray) {
            QTRY_VERIFY(!w.isVisible());
        } else {
            QVERIFY(!contentShown(w));
        }
        // Nothing asks for the login while the window stays hidden, though on Wayland the state
        // of an iconic window goes back to normal at once.
        QTRY_VERIFY(!w.isActiveWindow());
        QTest::qWait(500);
        QCOMPARE(watch.seen, QStringList());
        QVERIFY(!w.windowShown());

        returning = true;
        if (tray) {
            w.onTrayActivated(QSystemTrayIcon::Trigger);
        } else {
            QVERIFY(Weston::pressKeys(qEnvironmentVariable(kSeat), {QStringLiteral("super+Tab")}));
        }
        QTRY_COMPARE(watch.seen, QStringList{"frmLogin"});
        QTRY_VERIFY(w.windowShown());
        QVERIFY(!askedBeforeTheReturn);
        QVERIFY(hiddenAtTheLogin);
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(w.windowEnabled());
        QVERIFY(w.isVisible());
        QVERIFY(contentShown(w));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(h.exits.calls, 0);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kNoCompositor)) {
        QApplication app(argc, argv);
        WaylandWindowTest test;
        return QTest::qExec(&test, argc, argv);
    }
    // The compositor first, then the cases in a process that starts on it.
    QCoreApplication app(argc, argv);
    std::optional<Weston> weston;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!Weston::installed()) {
        env.insert(QString::fromLatin1(kNoCompositor),
                   QStringLiteral("needs weston, Xvfb, xdotool and wl-clipboard (scripts/setup "
                                  "installs them)"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        weston.emplace();
        if (!weston->problem().isEmpty()) {
            std::fprintf(stderr, "FAIL: no compositor: %s\n", qPrintable(weston->problem()));
            return 1;
        }
        env = weston->environment();
        env.insert(QString::fromLatin1(kNoCompositor), QString());
        env.insert(QString::fromLatin1(kSeat), weston->seat());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    }
    QProcess cases;
    cases.setProcessEnvironment(env);
    cases.setProcessChannelMode(QProcess::ForwardedChannels);
    cases.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    if (!cases.waitForFinished(280000)) {
        cases.kill();
        cases.waitForFinished(5000);
        return 1;
    }
    return cases.exitStatus() == QProcess::NormalExit ? cases.exitCode() : 1;
}

#include "tst_waylandwindow.moc"
