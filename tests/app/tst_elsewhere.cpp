// A korvo.dat another machine saved (a sync engine renamed it into place) is never replaced
// without the owner's word: the save asks, No keeps the work unsaved and the program running.

#include "apptest.h"

#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kTitle = QStringLiteral("Changed Elsewhere");
const QString kText = QStringLiteral(
    "korvo.dat was changed elsewhere since Korvo last read it, by another machine or program. "
    "Saving now replaces those changes, and korvo.bak keeps them until the save after.\r"
    "Save over them?");

Database ours() {
    return makeDatabase({{"Mail", 0, {{"work", "me", "pw"}}}});
}
Database theirs() {
    return makeDatabase({{"Mail", 0, {{"work", "me", "pw"}, {"added elsewhere", "x", "y"}}}});
}

// The other machine's save, written beside and renamed over korvo.dat as the engines do.
void saveElsewhere(Program& p) {
    QTemporaryDir engine;
    PosixFileLayer files;
    saveDatabase(theirs(), files, engine.path().toStdString());
    QVERIFY(QFile::remove(p.file("korvo.dat")));
    QVERIFY(QFile::rename(engine.filePath(QStringLiteral("korvo.dat")), p.file("korvo.dat")));
}

} // namespace

class ElsewhereTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void theSaveAsksFirst_data() {
        QTest::addColumn<bool>("byExit"); // else the Save command
        QTest::addColumn<bool>("yes");
        QTest::newRow("Save, No") << false << false;
        QTest::newRow("Save, Yes") << false << true;
        QTest::newRow("Exit, No: Korvo stays") << true << false;
        QTest::newRow("Exit, Yes") << true << true;
    }
    void theSaveAsksFirst() {
        QFETCH(bool, byExit);
        QFETCH(bool, yes);
        Program p(ours());
        QVERIFY(p.startShown());
        p.db().folder(1).name = fitText("Renamed here");
        p.markUnsaved();
        saveElsewhere(p);
        const QByteArray theirsOnDisk = p.bytes("korvo.dat");
        if (byExit) {
            p.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Yes);
        }
        p.boxes.expect(kTitle, kText, yes ? BoxAnswer::Yes : BoxAnswer::No);
        KORVO_TRIGGER(p, byExit ? "toolExit" : "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.boxes.shown().last().defaultAnswer, BoxAnswer::No);
        QCOMPARE(p.exits.calls, byExit && yes ? 1 : 0);
        if (!byExit) {
            QCOMPARE(p.rt().isSaved, yes);
        }
        PosixFileLayer files;
        if (!yes) {
            QCOMPARE(p.bytes("korvo.dat"), theirsOnDisk);
            QVERIFY(p.window().isVisible());
            return;
        }
        QCOMPARE(loadDatabase(files, p.session.dir).folder(1).name, fitText("Renamed here"));
        QCOMPARE(p.bytes("korvo.bak"), theirsOnDisk);
    }
};

QTEST_MAIN(ElsewhereTest)
#include "tst_elsewhere.moc"
