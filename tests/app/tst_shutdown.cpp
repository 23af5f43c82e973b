#include "apptest.h"

#include <QAction>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// The ways a user closes the main window.
void closeBy(frmMain& w, const QString& route) {
    if (route == QLatin1String("close box")) {
        w.close();
    } else {
        w.commands().byTag(route)->trigger();
    }
}

// A program started on a saved database that has an older korvo.bak beside it, both files dated
// in the past, and one change in memory that is not saved.
struct UnsavedProgram {
    Program h;
    QByteArray dat;
    QByteArray bak;
    QDateTime datTime;
    QDateTime bakTime;

    bool start(FullDiskFiles* files = nullptr) {
        if (files != nullptr) {
            h.session.files.reset(files);
        }
        h.writeDatabase(makeDatabase({{"Home"}}, columnsWithWidths({33, 35, 32}), "Earlier"));
        h.writeDatabase(makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}}));
        dat = h.bytes("korvo.dat");
        bak = h.bytes("korvo.bak");
        ageFile(h.file("korvo.dat"));
        ageFile(h.file("korvo.bak"));
        datTime = modified(h.file("korvo.dat"));
        bakTime = modified(h.file("korvo.bak"));
        if (!h.startShown()) {
            return false;
        }
        h.session.db.folder(1).entries.setCell(1, 3, "changed");
        h.markUnsaved();
        return true;
    }

    bool filesUntouched() const {
        return h.bytes("korvo.dat") == dat && h.bytes("korvo.bak") == bak &&
               modified(h.file("korvo.dat")) == datTime && modified(h.file("korvo.bak")) == bakTime;
    }
    bool savedNow() const {
        return h.bytes("korvo.dat") == asBytes(encodeBuild3(h.session.db)) &&
               h.bytes("korvo.bak") == dat;
    }
};

} // namespace

class ShutdownTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void closingWhenSavedAsksNothing_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("close box") << "close box";
        QTest::newRow("Exit button") << "toolExit";
        QTest::newRow("tray Close Korvo") << "menuIconClose";
    }
    void closingWhenSavedAsksNothing() {
        QFETCH(QString, route);
        Program h;
        h.writeDatabase(makeDatabase({{"Home"}}));
        const QByteArray dat = h.bytes("korvo.dat");
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        QVERIFY(h.startShown());

        closeBy(h.window(), route);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.exits.lastCode, 0);
        QVERIFY(!h.window().isVisible());
        QVERIFY(!h.window().trayIcon()->isVisible());
        QCOMPARE(h.bytes("korvo.dat"), dat);
        QCOMPARE(modified(h.file("korvo.dat")), mtime);
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
    }

    void closingWithUnsavedChanges_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("answer");
        const int cancel = int(BoxAnswer::Cancel);
        const int no = int(BoxAnswer::No);
        const int yes = int(BoxAnswer::Yes);
        QTest::newRow("Cancel, close box") << "close box" << cancel;
        QTest::newRow("Cancel, Exit button") << "toolExit" << cancel;
        QTest::newRow("Cancel, tray Close Korvo") << "menuIconClose" << cancel;
        QTest::newRow("No, close box") << "close box" << no;
        QTest::newRow("No, Exit button") << "toolExit" << no;
        QTest::newRow("Yes, close box") << "close box" << yes;
        QTest::newRow("Yes, tray Close Korvo") << "menuIconClose" << yes;
    }
    void closingWithUnsavedChanges() {
        QFETCH(QString, route);
        QFETCH(int, answer);
        UnsavedProgram p;
        QVERIFY(p.start());
        Program& h = p.h;
        h.boxes.expect(kSaveTitle, kSaveText, static_cast<BoxAnswer>(answer));

        closeBy(h.window(), route);
        KORVO_VERIFY_BOXES(h.boxes);
        const BoxRequest& asked = h.boxes.shown().front();
        QCOMPARE(asked.buttons, BoxButtons::YesNoCancel);
        QCOMPARE(asked.defaultAnswer, BoxAnswer::Yes);
        QCOMPARE(asked.icon, BoxIcon::None);

        switch (static_cast<BoxAnswer>(answer)) {
        case BoxAnswer::Cancel:
            QCOMPARE(h.exits.calls, 0);
            QVERIFY(h.window().isVisible());
            QVERIFY(h.window().windowEnabled());
            QVERIFY(h.window().trayIcon()->isVisible());
            QVERIFY(!h.session.rt.isSaved);
            QVERIFY(h.window().commands().byTag("toolSave")->isEnabled());
            QVERIFY(p.filesUntouched());
            break;
        case BoxAnswer::No:
            QCOMPARE(h.exits.calls, 1);
            QVERIFY(!h.window().isVisible());
            QVERIFY(!h.window().trayIcon()->isVisible());
            QVERIFY(p.filesUntouched());
            break;
        case BoxAnswer::Yes:
            QCOMPARE(h.exits.calls, 1);
            QVERIFY(!h.window().isVisible());
            QVERIFY(!h.window().trayIcon()->isVisible());
            QVERIFY(p.savedNow());
            break;
        case BoxAnswer::Ok:
            QFAIL("not an answer to the save question");
        }
    }

    // A full disk must not cost the user the changes: the report is shown, nothing else ends.
    void failingSaveKeepsProgramAndChanges_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("Save button") << "toolSave";
        QTest::newRow("tray Save") << "menuIconSave";
        QTest::newRow("Yes in the save question") << "close box";
    }
    void failingSaveKeepsProgramAndChanges() {
        QFETCH(QString, route);
        const bool closing = route == QLatin1String("close box");
        auto* disk = new FullDiskFiles();
        UnsavedProgram p;
        QVERIFY(p.start(disk));
        Program& h = p.h;
        frmMain& w = h.window();
        disk->full = true;

        if (closing) {
            h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Yes);
            h.boxes.expect(QStringLiteral("Korvo Error"),
                           errorReportText(28, QStringLiteral("No space left on device")));
            w.close();
        } else {
            h.boxes.expect(QStringLiteral("Korvo Error"),
                           errorReportText(28, QStringLiteral("No space left on device")));
            KORVO_TRIGGER(h, route);
        }
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(disk->failedWrites, 1);
        QCOMPARE(h.exits.calls, 0);
        QVERIFY(w.isVisible());
        QVERIFY(w.windowEnabled());
        QVERIFY(w.trayIcon()->isVisible());
        QVERIFY(!h.session.rt.isSaved);
        QVERIFY(w.commands().byTag("toolSave")->isEnabled());
        QVERIFY(w.commands().byTag("menuIconSave")->isEnabled());
        QVERIFY(p.filesUntouched());
        QVERIFY(!QFile::exists(h.file("korvo.dat.new")));

        // Space freed: the same way now saves what was kept in memory.
        disk->full = false;
        if (closing) {
            h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Yes);
            w.close();
            QCOMPARE(h.exits.calls, 1);
        } else {
            KORVO_TRIGGER(h, route);
            QCOMPARE(h.exits.calls, 0);
            QVERIFY(h.session.rt.isSaved);
            QVERIFY(!w.commands().byTag("toolSave")->isEnabled());
            QVERIFY(!w.commands().byTag("menuIconSave")->isEnabled());
        }
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(p.savedNow());
    }
};

QTEST_MAIN(ShutdownTest)
#include "tst_shutdown.moc"
