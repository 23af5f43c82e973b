#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(BinaryTest)
#include "tst_binary.moc"
