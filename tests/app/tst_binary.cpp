#include "apptest.h"
#include "tests/support/userinput.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// The program as a user starts it on `folder`, with no desktop.
void startKorvo(QProcess& korvo, const QString& folder) {
    korvo.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    korvo.setProcessEnvironment(env);
    korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvo.start(QStringLiteral(KORVO_BINARY), {});
}

// A message box would keep a start waiting for a click that never comes, so a start that ends
// at once has shown none. The wait turns the event loop, so that a program running in this
// process answers the knock.
bool endsAtOnce(QProcess& korvo) {
    return QTest::qWaitFor([&] { return korvo.state() == QProcess::NotRunning; }, 10000);
}

} // namespace

class BinaryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void firstStartWritesDatabaseAndWaitsAtLogin() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString dat = dir.filePath(QStringLiteral("korvo.dat"));

        QProcess korvo;
        startKorvo(korvo, dir.path());
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dat).size() == 216, 10000);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("korvo.bak"))));
        // A new database asks for the login; the program must still be waiting there.
        QTest::qWait(500);
        QCOMPARE(korvo.state(), QProcess::Running);
        QCOMPARE(QFileInfo(dat).size(), 216);

        // A second start finds it at its login, leaves it there and ends at once, quietly.
        QProcess second;
        startKorvo(second, dir.path());
        QVERIFY2(second.waitForStarted(10000), qPrintable(second.errorString()));
        QVERIFY2(second.waitForFinished(10000), "the second start did not end (a box?)");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(korvo.state(), QProcess::Running);
        QCOMPARE(QFileInfo(dat).size(), 216);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("korvo.bak"))));

        korvo.kill();
        QVERIFY(korvo.waitForFinished(10000));
    }

    // The program of this process runs on a folder; the real program is started on it again.
    // Whether its window was in front, behind another or hidden, the second start brings it
    // forward (through its login where the lock asks for one) and ends with 0 and no box.
    void secondStartBringsTheRunningWindowForward_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("locked");
        QTest::newRow("shown, behind another window") << false << true;
        QTest::newRow("hidden, no lock") << true << false;
        QTest::newRow("hidden, locked") << true << true;
    }
    void secondStartBringsTheRunningWindowForward() {
        QFETCH(bool, hidden);
        QFETCH(bool, locked);
        Database db = makeDatabase({{"Home"}});
        db.ownerPassword = fitText("pw");
        db.lockMinimized = locked ? kTrue : kFalse;
        Program first(db);
        QVERIFY(first.startShown());
        frmMain& w = first.window();
        QWidget other; // another program's window, which has the focus
        other.resize(200, 100);
        other.show();
        QVERIFY(activate(other));
        if (hidden) {
            w.hideMainWindow();
            QTRY_VERIFY(!w.isVisible());
        }
        QVERIFY(!w.isActiveWindow());

        QProcess second;
        bool endedBeforeLogin = false;
        ModalWatch watch([&](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            // The answer went out before the login: the second start does not wait for it.
            endedBeforeLogin = endsAtOnce(second);
            QVERIFY(login->isActiveWindow());
            QVERIFY(!w.windowShown());
            login->inPassword->setText(QStringLiteral("pw"));
            QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
        });
        startKorvo(second, first.wd.path());
        QVERIFY2(endsAtOnce(second), "the second start did not end (a box?)");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTRY_VERIFY(w.windowShown());
        QTRY_VERIFY(w.isActiveWindow());
        QCOMPARE(watch.seen, hidden && locked ? QStringList{"frmLogin"} : QStringList());
        QCOMPARE(endedBeforeLogin, hidden && locked);
        QCOMPARE(first.exits.calls, 0);
        QCOMPARE(first.bytes("korvo.dat"), first.fileBefore);
        QVERIFY(!QFile::exists(first.file("korvo.bak")));
        KORVO_VERIFY_BOXES(first.boxes);
    }

    // A login already open but behind another window is what comes forward: the one of
    // start-up, which has no window under it yet, and the one over the hidden window.
    void secondStartBringsAnOpenLoginForward_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("login of start-up") << true;
        QTest::newRow("login of the hidden window") << false;
    }
    void secondStartBringsAnOpenLoginForward() {
        QFETCH(bool, atStart);
        Database db = makeDatabase({{"Home"}});
        db.ownerPassword = fitText("pw");
        db.lockStartup = atStart ? kTrue : kFalse;
        db.lockMinimized = kTrue;
        Program first(db);
        frmMain& w = first.window();
        QWidget other;
        other.resize(200, 100);
        QProcess second;
        int secondCode = -1;
        ModalWatch watch([&](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            other.show();
            QVERIFY(activate(other));
            QVERIFY(!login->isActiveWindow());
            startKorvo(second, first.wd.path());
            QVERIFY2(endsAtOnce(second), "the second start did not end (a box?)");
            secondCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
            QTRY_VERIFY(login->isActiveWindow());
            QVERIFY(!w.isVisible());
            login->inPassword->setText(QStringLiteral("pw"));
            QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
        });
        QVERIFY(first.startShown());
        if (!atStart) {
            w.hideMainWindow();
            w.onTrayActivated(QSystemTrayIcon::Trigger);
        }
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        QCOMPARE(secondCode, 0);
        QVERIFY(w.windowShown());
        QCOMPARE(first.exits.calls, 0);
        QCOMPARE(first.bytes("korvo.dat"), first.fileBefore);
        KORVO_VERIFY_BOXES(first.boxes);
    }
};

QTEST_MAIN(BinaryTest)
#include "tst_binary.moc"
