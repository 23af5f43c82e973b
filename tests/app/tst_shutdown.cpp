/*
 * Closes a running Korvo main window by several routes and checks which questions appear, whether
 * the program ends, and what is left on disk. Two fixtures do the set-up: ClipboardProgram selects
 * entries and cuts or copies them, and UnsavedProgram starts with a change that exists only in
 * memory. Each closing test queues the questions it expects with their answers, closes through
 * closeBy(), and then checks the boxes, the exit count, the window and tray state, and the files.
 * The queueing has to come first, because the answers are needed while the close is still running.
 * File checks compare bytes with copies taken before the close, so an unwanted write shows up as
 * well as a missing one.
 */
#include "apptest.h"
#include "entries/EntryList.h"
#include "tests/support/userinput.h"

#include <QAction>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// The ways a user closes the main window.
void closeBy(frmMain& w, const QString& route) {
    // Two routes are handled by name; any other text is taken as a command tag, such as
    // "toolExit". The result of byTag() is used unchecked, so a new route must be an existing tag.
    if (route == QLatin1String("close box")) {
        w.close();
    } else if (route == QLatin1String("Ctrl+Q")) {
        QTest::keySequence(&w, QKeySequence(route));
    } else {
        w.commands().byTag(route)->trigger();
    }
}

const QString kCutTitle = QStringLiteral("Close Korvo");
// The expected text must match the wording for the count: 1 gives the singular sentence, 2 gives
// "2 entries you cut are still in the clipboard...".
QString cutLostText(int count) {
    return count == 1 ? QStringLiteral("1 entry you cut is still in the clipboard and will be "
                                       "lost. End Korvo anyway?")
                      : QStringLiteral("%1 entries you cut are still in the clipboard and will be "
                                       "lost. End Korvo anyway?")
                            .arg(count);
}

// A saved database of three entries, the program started on it with its window active.
struct ClipboardProgram {
    // "Home" is folder(1) in the tests and holds a, b and c, so cutting 2 entries leaves 1 there.
    Program h{makeDatabase({{"Home", 0, {{"a", "1"}, {"b", "2"}, {"c", "3"}}}, {"Work"}})};

    bool start() { return h.startShown() && activate(h.window()); }

    // The first `count` items selected with the mouse, then the keys pressed on the list.
    bool take(int count, const QString& keys) {
        // Returns false at the first step that fails, so callers wrap it in QVERIFY. Focus is
        // waited for, up to 2 seconds, because the keys are meant for the list.
        EntryList& l = h.list();
        l.setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return l.hasFocus(); }, 2000)) {
            return false;
        }
        // Rows count from 1. The plain click on row 1 starts a new selection, and Ctrl on the
        // later clicks adds to it instead of replacing it.
        for (int i = 1; i <= count; ++i) {
            QTest::mouseClick(l.viewport(), Qt::LeftButton,
                              i == 1 ? Qt::NoModifier : Qt::ControlModifier, listRowCentre(l, i));
        }
        if (listSelectedPositions(l).size() != count) {
            return false;
        }
        // The count is compared only if the clipboard was empty before the keys. If it was already
        // full, as when copying after a cut, the result says only that it is still full.
        const bool wasFull = h.rt().clipboardFull;
        QTest::keySequence(&l, QKeySequence(keys));
        return h.rt().clipboardFull && (wasFull || h.rt().clipboard.entryCount() == count);
    }

    bool filesUntouched() const {
        // A save moves the previous korvo.dat to korvo.bak, and this fixture starts without one,
        // so a korvo.bak here means that something was saved.
        return h.bytes("korvo.dat") == h.fileBefore && !QFile::exists(h.file("korvo.bak"));
    }
    bool running() {
        // Does not look at window visibility, so it also holds for a program hidden to the tray.
        frmMain& w = h.window();
        return h.exits.calls == 0 && w.trayIcon()->isVisible() && !w.hasEnded();
    }
};

// A program started on a saved database that has an older korvo.bak beside it, both files dated
// in the past, and one change in memory that is not saved.
struct UnsavedProgram {
    Program h;
    QByteArray dat;
    QByteArray bak;
    QDateTime datTime;
    QDateTime bakTime;

    bool start(FullDiskFiles* files = nullptr) {
        // The replacement file layer goes in before startShown(). reset() hands it to the session,
        // so the caller must not delete it.
        if (files != nullptr) {
            h.session.files.reset(files);
        }
        // Two writes are needed: the second leaves the "Earlier" database as korvo.bak, while a
        // single write leaves no backup.
        h.writeDatabase(makeDatabase({{"Home"}}, columnsWithWidths({33, 35, 32}), "Earlier"));
        h.writeDatabase(makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}}));
        dat = h.bytes("korvo.dat");
        bak = h.bytes("korvo.bak");
        // The files are aged before their times are read. With times in the past, a later write
        // changes them even if it stores identical bytes.
        ageFile(h.file("korvo.dat"));
        ageFile(h.file("korvo.bak"));
        datTime = modified(h.file("korvo.dat"));
        bakTime = modified(h.file("korvo.bak"));
        if (!h.startShown()) {
            return false;
        }
        // Changes "pw" in the only entry to "changed", in memory alone. The cell is set directly
        // in the database, so markUnsaved() follows to record the change.
        h.session.db.folder(1).entries.setCell(1, 3, "changed");
        h.markUnsaved();
        return true;
    }

    bool filesUntouched() const {
        return h.bytes("korvo.dat") == dat && h.bytes("korvo.bak") == bak &&
               modified(h.file("korvo.dat")) == datTime && modified(h.file("korvo.bak")) == bakTime;
    }
    // The expected korvo.dat is encoded from the database in memory, so it must contain "changed".
    // korvo.bak must be the korvo.dat from before the save, which means the "Earlier" backup has
    // been replaced.
    bool savedNow() const {
        return h.bytes("korvo.dat") ==
                   asBytes(encodeBuild3(h.session.db, TextStorage::scrambled)) &&
               h.bytes("korvo.bak") == dat;
    }
};

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus
// "_data". Every test builds its own program, so rows share no state.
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
        // Ageing the file lets the time check below catch a rewrite with the same content, which
        // the byte check would miss.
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
        // Answers travel through the table as int, the type named in addColumn() and QFETCH, and
        // are cast back to BoxAnswer when used.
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
        // front() needs at least one box, so the check of the boxes comes before it.
        const BoxRequest& asked = h.boxes.shown().front();
        QCOMPARE(asked.buttons, BoxButtons::YesNoCancel);
        QCOMPARE(asked.defaultAnswer, BoxAnswer::Yes);
        QCOMPARE(asked.icon, BoxIcon::None);

        switch (static_cast<BoxAnswer>(answer)) {
        // Cancel must leave everything as it was: the window usable, the change still marked
        // unsaved, Save still enabled, and both files with their old bytes and times.
        case BoxAnswer::Cancel:
            QCOMPARE(h.exits.calls, 0);
            QVERIFY(h.window().isVisible());
            QVERIFY(h.window().windowEnabled());
            QVERIFY(h.window().trayIcon()->isVisible());
            QVERIFY(!h.session.rt.isSaved);
            QVERIFY(h.window().commands().byTag("toolSave")->isEnabled());
            QVERIFY(p.filesUntouched());
            break;
        // No ends the program and drops the change, so neither file may be written.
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
        // No row uses Ok; the case makes such a row fail instead of passing unchecked.
        case BoxAnswer::Ok:
            QFAIL("not an answer to the save question");
        }
    }

    // Cut entries are in no folder and no save keeps them: every way out asks first, before the
    // save question, and No keeps the program as it was.
    void closingWithCutEntries_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("hidden"); // hidden to the tray before closing
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("save"); // the save question's answer, after Yes
        const int yes = int(BoxAnswer::Yes);
        const int no = int(BoxAnswer::No);
        const int cancel = int(BoxAnswer::Cancel);
        // The 0 in the No rows is only a filler: the save question is not reached, and the test
        // does not read the value.
        QTest::newRow("No, close box") << "close box" << false << 1 << no << 0;
        QTest::newRow("No, Exit button") << "toolExit" << false << 2 << no << 0;
        QTest::newRow("No, Ctrl+Q") << "Ctrl+Q" << false << 1 << no << 0;
        QTest::newRow("No, tray Close Korvo") << "menuIconClose" << false << 2 << no << 0;
        QTest::newRow("No, tray Close Korvo, hidden") << "menuIconClose" << true << 1 << no << 0;
        QTest::newRow("Yes, then No to saving, close box")
            << "close box" << false << 1 << yes << no;
        QTest::newRow("Yes, then Yes to saving, Ctrl+Q") << "Ctrl+Q" << false << 2 << yes << yes;
        QTest::newRow("Yes, then No to saving, Exit button")
            << "toolExit" << false << 1 << yes << no;
        QTest::newRow("Yes, then Cancel at saving, tray Close Korvo, hidden")
            << "menuIconClose" << true << 2 << yes << cancel;
    }
    void closingWithCutEntries() {
        QFETCH(QString, route);
        QFETCH(bool, hidden);
        QFETCH(int, cut);
        QFETCH(int, answer);
        QFETCH(int, save);
        ClipboardProgram p;
        QVERIFY(p.start());
        Program& h = p.h;
        frmMain& w = h.window();
        QVERIFY(p.take(cut, QStringLiteral("Ctrl+X")));
        QCOMPARE(h.db().folder(1).entryCount(), 3 - cut);
        // Taken before closing, so that a refused close can be shown to keep the same entries, not
        // just the same number.
        const QStringList clipboard = rowsOf(h.rt().clipboard);
        if (hidden) {
            KORVO_TRIGGER(h, "toolHide");
            QVERIFY(!w.windowShown());
        }

        // The queue follows the order of the questions: cut entries first, then saving, which
        // comes up only after Yes because the cut itself left the database unsaved.
        h.boxes.expect(kCutTitle, cutLostText(cut), static_cast<BoxAnswer>(answer));
        if (answer == int(BoxAnswer::Yes)) {
            h.boxes.expect(kSaveTitle, kSaveText, static_cast<BoxAnswer>(save));
        }
        closeBy(w, route);
        KORVO_VERIFY_BOXES(h.boxes);
        const BoxRequest& asked = h.boxes.shown().front();
        QCOMPARE(asked.buttons, BoxButtons::YesNo);
        QCOMPARE(asked.defaultAnswer, BoxAnswer::No);
        QCOMPARE(asked.icon, BoxIcon::None);

        // The program survives in two ways: No to the first question, or Yes to it and then Cancel
        // at saving. In the last row, 2 entries are cut and the close is cancelled at saving; the
        // program stays hidden and the clipboard still holds both.
        if (answer == int(BoxAnswer::No) || save == int(BoxAnswer::Cancel)) {
            QVERIFY(p.running());
            // A window hidden to the tray is disabled as well as not shown, and a refused close
            // must not bring it back.
            QCOMPARE(w.windowShown(), !hidden);
            QCOMPARE(w.windowEnabled(), !hidden);
            QCOMPARE(rowsOf(h.rt().clipboard), clipboard);
            QVERIFY(isEnabled(h, "toolPaste"));
            QVERIFY(!h.rt().isSaved);
            QVERIFY(p.filesUntouched());
            // Still in no folder: the next try asks again.
            h.boxes.expect(kCutTitle, cutLostText(cut), BoxAnswer::No);
            closeBy(w, route);
            KORVO_VERIFY_BOXES(h.boxes);
            QVERIFY(p.running());
            return;
        }
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.exits.lastCode, 0);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.trayIcon()->isVisible());
        // Without saving, the cut never reaches the disk, so korvo.dat still has all three
        // entries.
        if (save == int(BoxAnswer::No)) {
            QVERIFY(p.filesUntouched());
        } else {
            // The saved file lacks the cut entries. With 2 cut, korvo.dat keeps 1 entry in "Home",
            // and korvo.bak still has all 3.
            QCOMPARE(h.bytes("korvo.dat"),
                     asBytes(encodeBuild3(h.session.db, TextStorage::scrambled)));
            QCOMPARE(h.bytes("korvo.bak"), h.fileBefore);
        }
    }

    // Entries that are also in a folder (copied, or cut and pasted) ask nothing at the end.
    void closingWithEntriesInAFolderAsksNoCutQuestion_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("keys"); // on the first item, then on the second
        QTest::addColumn<bool>("unsaved");
        QTest::newRow("copied, close box") << "close box"
                                           << "Ctrl+C" << false;
        QTest::newRow("copied, Ctrl+Q") << "Ctrl+Q"
                                        << "Ctrl+C" << false;
        QTest::newRow("copied after a cut, Exit button") << "toolExit"
                                                         << "Ctrl+X,Ctrl+C" << true;
        QTest::newRow("cut and pasted, tray Close Korvo") << "menuIconClose"
                                                          << "Ctrl+X,Ctrl+V" << true;
    }
    void closingWithEntriesInAFolderAsksNoCutQuestion() {
        QFETCH(QString, route);
        QFETCH(QString, keys);
        QFETCH(bool, unsaved);
        ClipboardProgram p;
        QVERIFY(p.start());
        Program& h = p.h;
        // "Ctrl+X,Ctrl+C" becomes two steps; a lone "Ctrl+C" gives one, and both branches below
        // are skipped.
        const QStringList steps = keys.split(QLatin1Char(','));
        QVERIFY(p.take(1, steps.front()));
        if (steps.size() > 1 && steps[1] == QLatin1String("Ctrl+C")) {
            // After a is cut, row 1 is b. Copying b would push a out of the clipboard, so the
            // program asks first. Yes leaves b in the clipboard, which is also in the folder, so
            // closing has no cut entry to ask about.
            h.boxes.expect(QStringLiteral("Copy Entries"),
                           QStringLiteral("The clipboard holds 1 entry you cut; it is in no "
                                          "folder. Replace it?"),
                           BoxAnswer::Yes);
            QVERIFY(p.take(1, steps[1]));
        } else if (steps.size() > 1) {
            // Pasting empties the clipboard and brings the folder back to 3 entries. The database
            // still counts as unsaved, so the save question is expected.
            QTest::keySequence(&h.list(), QKeySequence(steps[1]));
            QVERIFY(!h.rt().clipboardFull);
            QCOMPARE(h.db().folder(1).entryCount(), 3);
        }
        QCOMPARE(h.rt().isSaved, !unsaved);
        if (unsaved) {
            // Answering No lets filesUntouched() hold at the end for the unsaved rows too.
            h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::No);
        }
        closeBy(h.window(), route);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 1);
        QVERIFY(p.filesUntouched());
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
        // start() passes this object to the session, which owns it from then on. The plain pointer
        // stays usable here because p outlives every use of it.
        auto* disk = new FullDiskFiles();
        UnsavedProgram p;
        QVERIFY(p.start(disk));
        Program& h = p.h;
        frmMain& w = h.window();
        // Switched on only after start(), so the set-up is not affected by the full disk.
        disk->full = true;

        // Closing brings two boxes, the save question and then the error report; the save commands
        // go straight to the report.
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
        // Exactly one failed write: the save is not tried again on its own.
        QCOMPARE(disk->failedWrites, 1);
        QCOMPARE(h.exits.calls, 0);
        QVERIFY(w.isVisible());
        QVERIFY(w.windowEnabled());
        QVERIFY(w.trayIcon()->isVisible());
        QVERIFY(!h.session.rt.isSaved);
        QVERIFY(w.commands().byTag("toolSave")->isEnabled());
        QVERIFY(w.commands().byTag("menuIconSave")->isEnabled());
        QVERIFY(p.filesUntouched());
        // No partly written korvo.dat.new may stay behind after the failure.
        QVERIFY(!QFile::exists(h.file("korvo.dat.new")));

        // Space freed: the same way now saves what was kept in memory.
        disk->full = false;
        // The retry differs by route: closing asks again and then ends the program, while the save
        // commands keep it running and become disabled once nothing is unsaved.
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
        // Holds for every route, since the failed attempt left korvo.dat alone and it can still
        // become the backup.
        QVERIFY(p.savedNow());
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ShutdownTest)
#include "tst_shutdown.moc"
