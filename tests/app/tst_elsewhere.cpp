// A korvo.dat another machine saved (a sync engine renamed it into place) is never replaced
// without the owner's word: the save asks, No keeps the work unsaved and the program running.

#include "apptest.h"

#include "ui/NoticeLine.h"

#include <QFileInfo>
#include <QTemporaryDir>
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

// A sync engine that renames the other machine's save over korvo.dat just as a save's last step
// begins, after the save's first look found korvo.dat as this run last wrote it.
class ArrivesAtLastStep : public PosixFileLayer {
public:
    ArrivesAtLastStep(std::filesystem::path waiting, std::filesystem::path data)
        : waiting_(std::move(waiting)), data_(std::move(data)) {}
    bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) override {
        if (!waiting_.empty()) {
            std::filesystem::rename(waiting_, data_);
            waiting_.clear();
        }
        return PosixFileLayer::exchange(a, b);
    }

private:
    std::filesystem::path waiting_;
    std::filesystem::path data_;
};

} // namespace

class ElsewhereTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void theSaveAsksFirst_data() {
        QTest::addColumn<bool>("byExit"); // else the Save command
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("atLastStep"); // it arrives as the save's last step begins
        QTest::newRow("Save, No") << false << false << false;
        QTest::newRow("Save, Yes") << false << true << false;
        QTest::newRow("Exit, No: Korvo stays") << true << false << false;
        QTest::newRow("Exit, Yes") << true << true << false;
        QTest::newRow("Save, arriving at its last step, No") << false << false << true;
        QTest::newRow("Exit, arriving at its last step, Yes") << true << true << true;
    }
    void theSaveAsksFirst() {
        QFETCH(bool, byExit);
        QFETCH(bool, yes);
        QFETCH(bool, atLastStep);
        Program p(ours());
        QVERIFY(p.startShown());
        p.db().folder(1).name = fitText("Renamed here");
        p.markUnsaved();
        const QByteArray ourFile = p.bytes("korvo.dat");
        QTemporaryDir engine;
        QByteArray theirsOnDisk;
        if (atLastStep) {
            PosixFileLayer files;
            saveDatabase(theirs(), files, engine.path().toStdString());
            const QString waiting = engine.filePath(QStringLiteral("korvo.dat"));
            QFile f(waiting);
            QVERIFY(f.open(QIODevice::ReadOnly));
            theirsOnDisk = f.readAll();
            p.session.files = std::make_unique<ArrivesAtLastStep>(
                waiting.toStdString(), p.file("korvo.dat").toStdString());
        } else {
            saveElsewhere(p);
            theirsOnDisk = p.bytes("korvo.dat");
        }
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
            QVERIFY(!QFile::exists(p.file("korvo.dat.new")));
            if (atLastStep) {
                // The save's backup had been made: the file theirs replaced.
                QCOMPARE(p.bytes("korvo.bak"), ourFile);
            }
            QVERIFY(p.window().isVisible());
            return;
        }
        QCOMPARE(loadDatabase(files, p.session.dir).folder(1).name, fitText("Renamed here"));
        QCOMPARE(p.bytes("korvo.bak"), theirsOnDisk);
    }

    // With nothing unsaved here, another machine's save is taken in place once nothing the user
    // does is in the way: the folder shown stays shown, the notice line says so, and nothing is
    // written. With unsaved work here it is not taken: the save asks instead.
    void takenInPlaceWhenNothingIsUnsaved_data() {
        QTest::addColumn<QString>("busy"); // what is in the way when it arrives
        QTest::addColumn<bool>("unsaved");
        QTest::newRow("idle") << QString() << false;
        QTest::newRow("a dialog open") << QStringLiteral("dialog") << false;
        QTest::newRow("typing") << QStringLiteral("typing") << false;
        QTest::newRow("unsaved here") << QString() << true;
    }
    void takenInPlaceWhenNothingIsUnsaved() {
        QFETCH(QString, busy);
        QFETCH(bool, unsaved);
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
        if (unsaved) {
            p.markUnsaved();
        }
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
        if (unsaved) {
            QTest::qWait(1000);
            QCOMPARE(p.db().folderCount(), start.folderCount());
            QVERIFY(p.db() != arriving);
            return;
        }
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
