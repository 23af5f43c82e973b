#include "app/SingleInstance.h"
#include "apptest.h"
#include "db/build3.h"
#include "db/files.h"
#include "db/unsaved.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/testdatabase.h"
#include "tests/support/userinput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace korvo;
using namespace korvo::test;

namespace {

// What the program remembers between runs goes to a folder of this test process, never the
// user's own.
QString stateHome() {
    static QTemporaryDir home;
    return home.path();
}

// The program as a user starts it on `folder`, with no desktop.
void startKorvo(QProcess& korvo, const QString& folder) {
    korvo.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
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

// Whether the process has a handler of its own for the signal, as the system shows it.
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

// An X display of its own, for a program whose boxes a test must answer with keys.
class XDisplay {
public:
    XDisplay() {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty()) {
            return;
        }
        for (int n = 90 + int(QCoreApplication::applicationPid() % 50); n < 200; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                continue;
            }
            name = QStringLiteral(":%1").arg(n);
            xvfb_.start(server, {name, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("1024x768x24")});
            if (xvfb_.waitForStarted(5000) &&
                QTest::qWaitFor(
                    [&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); },
                    5000)) {
                return;
            }
            xvfb_.kill();
            xvfb_.waitForFinished(5000);
            name.clear();
            return;
        }
    }
    ~XDisplay() {
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(5000);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Runs xdotool on the display; its output, empty when it failed.
    QString xdotool(const QStringList& args) const {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        tool.setProcessEnvironment(env);
        tool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), args);
        if (!tool.waitForFinished(15000) || tool.exitCode() != 0) {
            return {};
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The server goes, as at a logout without a session manager; its clients lose their display.
    bool end() {
        xvfb_.kill();
        return xvfb_.waitForFinished(5000);
    }

    QString name; // empty when there is none

private:
    QProcess xvfb_;
};

// The program as a user starts it on `folder`, on the X display `display`.
void startOnDisplay(QProcess& korvo, const QString& folder, const XDisplay& display) {
    korvo.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name);
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
    // On a real X server Qt asks for the desktop's message bus, and where none answers the bus
    // library keeps a buffer it never frees; the leak check of the sanitizer build would take it
    // for the program's and end it with a failure. The file lives as long as this test process.
    static QTemporaryDir checks;
    const QString suppressions = checks.filePath(QStringLiteral("leaks.supp"));
    if (!QFileInfo::exists(suppressions)) {
        QFile f(suppressions);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("leak:libdbus-1.so\n");
        }
    }
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) +
                   QStringLiteral("suppressions=") + suppressions);
    korvo.setProcessEnvironment(env);
    korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvo.start(QStringLiteral(KORVO_BINARY), {});
}

// The first window on `display` whose title is `title` exactly, waited for; empty when none
// came.
QString windowTitled(const XDisplay& display, const QString& title) {
    const QString found = display.xdotool(
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
         QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    return found.split(QLatin1Char('\n')).first();
}

// Whether a window titled `title` is shown on `display` now.
bool showsWindow(const XDisplay& display, const QString& title) {
    return !display
                .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                .isEmpty();
}

// Types `text` into the window `window`, then Return.
void typeInto(const XDisplay& display, const QString& window, const QString& text) {
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                     QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     text});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

// A folder holding a saved database and the unsaved work an earlier end kept beside it.
struct KeptWorkFolder {
    explicit KeptWorkFolder(const QString& dir)
        : dat(QDir(dir).filePath(QStringLiteral("korvo.dat"))),
          work(korvo::test::makeDatabase({{"Work", 0, {{"site", "me", "pw"}}}, {"More"}})),
          earlier(QDir(dir).filePath(QStringLiteral("korvo.dat.unsaved-20261224-101500"))) {
        korvo::PosixFileLayer files;
        korvo::saveDatabase(korvo::test::makeDatabase({{"Saved"}}), files, dir.toStdString());
        saved = readFile(dat);
        QFile f(earlier);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(asBytes(korvo::encodeBuild3(work, TextStorage::scrambled)));
        }
    }
    QString dat;
    QByteArray saved;
    korvo::Database work;
    QString earlier;
};

// Says Yes, the default, to the unsaved work the program on `display` offers at its start,
// waits until start-up is done, and removes the kept file, so the work is in memory only. Empty
// when all went so; else what did not.
QString takeUpKeptWork(const XDisplay& display, QProcess& korvo, const QString& keptFile) {
    const QString box = windowTitled(display, QStringLiteral("Open Unsaved Changes"));
    if (box.isEmpty()) {
        return QStringLiteral("the offer never came");
    }
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box,
                     QStringLiteral("key"), QStringLiteral("Return")});
    // The signals are caught once start-up is done.
    if (!QTest::qWaitFor([&] { return catches(korvo.processId(), SIGTERM); }, 10000)) {
        return QStringLiteral("start-up did not end");
    }
    // Gone meanwhile (the user moved it away): the work is now in memory only.
    return QFile::remove(keptFile) ? QString() : QStringLiteral("the kept file did not go");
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

    // A termination of a program holding unsaved work keeps that work beside korvo.dat, which
    // stays as it was. The unsaved work here is what an earlier end kept, taken up at the start.
    void terminationKeepsUnsavedWork() {
        if (!QFile::exists(QStringLiteral("/proc/self/status"))) {
            QSKIP("needs /proc to see when the program catches the signal");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("needs Xvfb and xdotool to answer the program's question");
        }
        XDisplay display;
        if (display.name.isEmpty()) {
            QSKIP("needs Xvfb and xdotool to answer the program's question");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const KeptWorkFolder folder(dir.path());
        const QString& dat = folder.dat;
        const QByteArray& saved = folder.saved;
        const korvo::Database& work = folder.work;
        const QString& earlier = folder.earlier;

        QProcess korvo;
        startOnDisplay(korvo, dir.path(), display);
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));

        // Yes, the default button, opens the kept work in memory, unsaved.
        const QString problem = takeUpKeptWork(display, korvo, earlier);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        korvo.terminate(); // SIGTERM
        QVERIFY(korvo.waitForFinished(10000));
        QCOMPARE(korvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.exitCode(), 0);
        QCOMPARE(readFile(dat), saved);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("korvo.bak"))));
        const QStringList kept =
            QDir(dir.path()).entryList({QStringLiteral("korvo.dat.unsaved-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QString keptFile = dir.filePath(kept.front());
        QCOMPARE(QFileInfo(keptFile).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        QCOMPARE(korvo::decodeBuild3(readFile(keptFile).toStdString(), TextStorage::scrambled),
                 work);
    }

    // The display going away under the program ends it from inside its event loop, where no
    // window can be used: its unsaved work is kept beside korvo.dat all the same, which stays as
    // it was. The unsaved work is what an earlier end kept, taken up at the start.
    void displayLostKeepsUnsavedWork() {
        if (!QFile::exists(QStringLiteral("/proc/self/status"))) {
            QSKIP("needs /proc to see when the program's start-up is done");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("needs Xvfb and xdotool to answer the program's question");
        }
        XDisplay display;
        if (display.name.isEmpty()) {
            QSKIP("needs Xvfb and xdotool to answer the program's question");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const KeptWorkFolder folder(dir.path());
        const QString& dat = folder.dat;
        const QByteArray& saved = folder.saved;
        const korvo::Database& work = folder.work;
        const QString& earlier = folder.earlier;

        QProcess korvo;
        startOnDisplay(korvo, dir.path(), display);
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));
        const QString problem = takeUpKeptWork(display, korvo, earlier);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(!windowTitled(display, QStringLiteral("Owner's Korvo")).isEmpty(),
                 "the main window never came");

        QVERIFY(display.end());
        QVERIFY(korvo.waitForFinished(10000));
        QCOMPARE(korvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.exitCode(), 1); // the platform's own exit
        QCOMPARE(readFile(dat), saved);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("korvo.bak"))));
        const QStringList kept =
            QDir(dir.path()).entryList({QStringLiteral("korvo.dat.unsaved-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QString keptFile = dir.filePath(kept.front());
        QCOMPARE(QFileInfo(keptFile).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        QCOMPARE(korvo::decodeBuild3(readFile(keptFile).toStdString(), TextStorage::scrambled),
                 work);
    }

    // An encrypted korvo.dat: the real program shows its login first, with the owner's name from
    // the header; a wrong password is refused and the login stays, the right one opens the main
    // window. Nothing is written on the way.
    void encryptedStartOpensWithThePasswordTyped() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("needs Xvfb and xdotool to type into the program's login");
        }
        XDisplay display;
        if (display.name.isEmpty()) {
            QSKIP("needs Xvfb and xdotool to type into the program's login");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Database db = makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}}}});
        db.ownerName = fitText("Otis Smith");
        db.ownerPassword = fitText("secret");
        // At libsodium's least cost, which the program's bounds take.
        writeEncrypted(dir.path(), db, "secret");
        const QString dat = dir.filePath(QStringLiteral("korvo.dat"));
        const QByteArray sealed = readFile(dat);
        QCOMPARE(static_cast<unsigned char>(sealed.front()), kEncryptedFirstByte);
        const QString mainTitle = QStringLiteral("Otis Smith's Korvo");

        QProcess korvo;
        startOnDisplay(korvo, dir.path(), display);
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));

        const QString login = windowTitled(display, QStringLiteral("Korvo Login"));
        QVERIFY2(!login.isEmpty(), "the login never came");
        QVERIFY(!showsWindow(display, mainTitle));
        typeInto(display, login, QStringLiteral("Secret"));
        const QString refusal = windowTitled(display, QStringLiteral("Unsuccessful Login"));
        QVERIFY2(!refusal.isEmpty(), "a wrong password was not refused");
        QVERIFY(!showsWindow(display, mainTitle));
        display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), refusal,
                         QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(!showsWindow(display, QStringLiteral("Unsuccessful Login")),
                                 10000);
        QVERIFY(showsWindow(display, QStringLiteral("Korvo Login")));
        QVERIFY(!showsWindow(display, mainTitle));
        QCOMPARE(korvo.state(), QProcess::Running);

        typeInto(display, login, QStringLiteral("secret"));
        QVERIFY2(!windowTitled(display, mainTitle).isEmpty(), "the main window never came");
        QTRY_VERIFY_WITH_TIMEOUT(!showsWindow(display, QStringLiteral("Korvo Login")), 10000);
        QCOMPARE(korvo.state(), QProcess::Running);
        QCOMPARE(readFile(dat), sealed);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("korvo.*")}, QDir::Files),
                 QStringList{QStringLiteral("korvo.dat")});

        korvo.terminate();
        QVERIFY(korvo.waitForFinished(10000));
        QCOMPARE(korvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.exitCode(), 0);
        QCOMPARE(readFile(dat), sealed);
    }

    // The same end on an encrypted database: the work is kept sealed with the run's key, every
    // character of it, and opens with the password that opens korvo.dat; nothing of it is left
    // readable in the folder.
    void terminationKeepsEncryptedWorkSealed() {
        if (!QFile::exists(QStringLiteral("/proc/self/status"))) {
            QSKIP("needs /proc to see when the program catches the signal");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("needs Xvfb and xdotool to type into the program's login");
        }
        XDisplay display;
        if (display.name.isEmpty()) {
            QSKIP("needs Xvfb and xdotool to type into the program's login");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string password = "secret";
        Database saved = makeDatabase({{"Saved"}});
        saved.ownerPassword = fitText(password);
        writeEncrypted(dir.path(), saved, password);
        const QString dat = dir.filePath(QStringLiteral("korvo.dat"));
        const QByteArray sealed = readFile(dat);
        // Only an encrypted file holds this cell where it stands: ÿ at place 30.
        const std::string onlyEncrypted = "findme" + std::string(23, 'z') + "\xFF";
        Database work = makeDatabase({{"Work", 0, {{"site", "me", onlyEncrypted}}}, {"More"}});
        work.ownerPassword = fitText(password);
        const QString earlier = dir.filePath(QStringLiteral("korvo.dat.unsaved-20261224-101500"));
        {
            PosixFileLayer files;
            FolderIdGenerator ids(5);
            const FileKey key = deriveFileKey(password, headerOf(dat));
            keepUnsaved(work, CellTable(), {TextStorage::plain, &key}, files,
                        dir.path().toStdString(), "20261224-101500", ids);
        }

        QProcess korvo;
        startOnDisplay(korvo, dir.path(), display);
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));
        const QString login = windowTitled(display, QStringLiteral("Korvo Login"));
        QVERIFY2(!login.isEmpty(), "the login never came");
        typeInto(display, login, QString::fromStdString(password));
        // The offer comes after the login.
        const QString problem = takeUpKeptWork(display, korvo, earlier);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        korvo.terminate(); // SIGTERM
        QVERIFY(korvo.waitForFinished(10000));
        QCOMPARE(korvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.exitCode(), 0);
        QCOMPARE(readFile(dat), sealed);
        const QStringList kept =
            QDir(dir.path()).entryList({QStringLiteral("korvo.dat.unsaved-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QByteArray keptBytes = readFile(dir.filePath(kept.front()));
        QCOMPARE(static_cast<unsigned char>(keptBytes.front()), kEncryptedFirstByte);
        QVERIFY(!keptBytes.contains("findme"));
        QVERIFY(!keptBytes.contains(QByteArray::fromStdString(password)));
        const std::optional<Database> opened = openWith(dir.filePath(kept.front()), password);
        QVERIFY(opened);
        QCOMPARE(*opened, work);
    }

    // A termination of the running program ends it as a close would, and with nothing unsaved it
    // writes nothing.
    void terminationEndsTheProgramCleanly() {
        if (!QFile::exists(QStringLiteral("/proc/self/status"))) {
            QSKIP("needs /proc to see when the program catches the signal");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        korvo::PosixFileLayer files;
        korvo::saveDatabase(korvo::test::makeDatabase({{"Mail", 0, {{"work", "me", "pw"}}}}), files,
                            dir.path().toStdString());
        const QString dat = dir.filePath(QStringLiteral("korvo.dat"));
        QFile datFile(dat);
        QVERIFY(datFile.open(QIODevice::ReadOnly));
        const QByteArray before = datFile.readAll();
        datFile.close();

        QProcess korvo;
        korvo.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
        korvo.setProcessEnvironment(env);
        korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvo.start(QStringLiteral(KORVO_BINARY), {});
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));
        // Without a login the program is running once it catches the signal.
        QTRY_VERIFY_WITH_TIMEOUT(catches(korvo.processId(), SIGTERM), 10000);
        // The guard of this machine, and the lock older builds look for in the folder.
        const QString guard = SingleInstance::lockName(dir.path().toStdString());
        QVERIFY(QFileInfo::exists(guard));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral(".korvo.lock"))));

        korvo.terminate(); // SIGTERM
        QVERIFY(korvo.waitForFinished(10000));
        QCOMPARE(korvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.exitCode(), 0);
        QVERIFY(datFile.open(QIODevice::ReadOnly));
        QCOMPARE(datFile.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("korvo.dat")});
        QVERIFY(!QFileInfo::exists(guard));
    }
};

QTEST_MAIN(BinaryTest)
#include "tst_binary.moc"
