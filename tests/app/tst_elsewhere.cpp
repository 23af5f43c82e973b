// A korvo.dat another machine saved (a sync engine renamed it into place) is taken in place while
// nothing is unsaved here, once the user is not in the way. (With unsaved work it is merged:
// tst_merging.)

#include "apptest.h"

#include "ui/NoticeLine.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

Database ours() {
    return makeDatabase({{"Mail", 0, {{"work", "me", "pw"}}}});
}
Database theirs() {
    return makeDatabase({{"Mail", 0, {{"work", "me", "pw"}, {"added elsewhere", "x", "y"}}}});
}

} // namespace

class ElsewhereTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // With nothing unsaved here, another machine's save is taken in place once nothing the user
    // does is in the way: the folder shown stays shown, the notice line says so, and nothing is
    // written.
    void takenInPlaceWhenNothingIsUnsaved_data() {
        QTest::addColumn<QString>("busy"); // what is in the way when it arrives
        QTest::newRow("idle") << QString();
        QTest::newRow("a dialog open") << QStringLiteral("dialog");
        QTest::newRow("typing") << QStringLiteral("typing");
    }
    void takenInPlaceWhenNothingIsUnsaved() {
        QFETCH(QString, busy);
        Database start = ours();
        start.folders.push_back(start.folders.front());
        start.folders.back().folderID = fitText("0000000002", kIdWidth);
        start.folders.back().name = fitText("Bank");
        Program p(start);
        MainOptions options{.trayAvailable = true};
        options.fileCheck = std::chrono::milliseconds(100);
        QVERIFY(p.startShown(options));
        QVERIFY(activate(p.window()));
        p.clickNode(2); // "Bank", not the folder a start shows
        QTRY_COMPARE(p.tree().selectedIndex(), 2);
        Database arriving = theirs();
        arriving.folders.push_back(start.folders.back());
        const QDateTime at = QDateTime::currentDateTime();
        {
            QTemporaryDir engine;
            PosixFileLayer files;
            saveDatabase(arriving, files, engine.path().toStdString());
            QVERIFY(QFile::rename(engine.filePath(QStringLiteral("korvo.dat")),
                                  p.file("korvo.dat.part")));
        }
        const QByteArray arrived = p.bytes("korvo.dat.part");
        bool takenUnderIt = true;
        const auto arrive = [&] {
            QVERIFY(QFile::remove(p.file("korvo.dat")));
            QVERIFY(QFile::rename(p.file("korvo.dat.part"), p.file("korvo.dat")));
        };
        if (busy == QLatin1String("dialog")) {
            ModalWatch watch([&](QWidget* modal) {
                arrive();
                QTest::qWait(600);
                takenUnderIt = p.db() == arriving;
                letOut(modal);
            });
            KORVO_TRIGGER(p, "toolSettings");
        } else if (busy == QLatin1String("typing")) {
            arrive();
            for (int i = 0; i < 6; ++i) { // a key every 300 ms keeps it off
                QTest::keyClick(&p.list(), Qt::Key_Down);
                QTest::qWait(300);
                takenUnderIt = takenUnderIt && p.db() == arriving;
            }
        } else {
            arrive();
            takenUnderIt = false;
        }
        QVERIFY(!takenUnderIt);
        QTRY_VERIFY_WITH_TIMEOUT(p.db() == arriving, 10000);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(p.window().noticeLine().notice(),
                 QStringLiteral("Loaded the changes saved elsewhere (korvo.dat of %1).")
                     .arg(QFileInfo(p.file("korvo.dat"))
                              .fileTime(QFileDevice::FileModificationTime)
                              .toString(QStringLiteral("HH:mm"))));
        QCOMPARE(p.tree().node(p.tree().selectedIndex())->text(0), QStringLiteral("Bank"));
        QCOMPARE(p.list().itemCount(), 1);
        QCOMPARE(p.bytes("korvo.dat"), arrived); // nothing written
        QVERIFY(at.isValid());
        KORVO_VERIFY_BOXES(p.boxes);
    }
};

QTEST_MAIN(ElsewhereTest)
#include "tst_elsewhere.moc"
