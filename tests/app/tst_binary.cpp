#include "db/build3.h"
#include "db/files.h"
#include "tests/support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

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

} // namespace

// The program as a user starts it: a fresh folder, no database yet, no desktop.
class BinaryTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesDatabaseAndWaitsAtLogin() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString dat = dir.filePath(QStringLiteral("korvo.dat"));

        QProcess korvo;
        korvo.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        korvo.setProcessEnvironment(env);
        korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvo.start(QStringLiteral(KORVO_BINARY), {});
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dat).size() == 216, 10000);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("korvo.bak"))));
        // A new database asks for the login; the program must still be waiting there.
        QTest::qWait(500);
        QCOMPARE(korvo.state(), QProcess::Running);
        QCOMPARE(QFileInfo(dat).size(), 216);

        korvo.kill();
        QVERIFY(korvo.waitForFinished(10000));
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
        korvo.setProcessEnvironment(env);
        korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvo.start(QStringLiteral(KORVO_BINARY), {});
        QVERIFY2(korvo.waitForStarted(10000), qPrintable(korvo.errorString()));
        // Without a login the program is running once it catches the signal.
        QTRY_VERIFY_WITH_TIMEOUT(catches(korvo.processId(), SIGTERM), 10000);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral(".korvo.lock"))));

        korvo.terminate(); // SIGTERM
        QVERIFY(korvo.waitForFinished(10000));
        QCOMPARE(korvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.exitCode(), 0);
        QVERIFY(datFile.open(QIODevice::ReadOnly));
        QCOMPARE(datFile.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("korvo.dat")});
    }
};

QTEST_GUILESS_MAIN(BinaryTest)
#include "tst_binary.moc"
