/*
 * Drives the main window through its tray icon, tray menu and lock login, and checks what is
 * visible, enabled, saved and ended. Each test builds a database with lockedDatabase, starts a
 * Program on it and, in the login tests, hides the window and brings it back. The login is modal,
 * so its handler is set up beforehand: the callback works the dialog while it is open and leaves
 * its findings in local flags, which the test reads afterwards. Expected message boxes must
 * likewise be queued in h.boxes before the step that raises them.
 */
#include "apptest.h"
#include "entries/EntryList.h"
#include "security/frmLogin.h"
#include "tests/support/userinput.h"
#include "tree/FolderTree.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QToolBar>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// The box that a wrong password raises; it has to be queued before the wrong password is typed.
const QString kRefusedTitle = QStringLiteral("Unsuccessful Login");
const QString kRefusedText = QStringLiteral("Incorrect username or password.");

// The owner password is set whatever lockMinimized says. The flag only decides whether coming back
// from a plain hide asks for the login; with it off, lockWindow still leads to one, as
// firstLockSaysWhereTheWindowWent shows.
Database lockedDatabase(bool lockMinimized) {
    Database db = makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}, {"Work"}});
    db.ownerPassword = fitText("Secret");
    db.lockMinimized = lockMinimized ? kTrue : kFalse;
    return db;
}

// What a menu draws for one of its items: its caption, and after a tab the key, if it shows one.
class MenuLook : public QMenu {
public:
    // initStyleOption is protected in QMenu. Naming it through this subclass gives a pointer to a
    // QMenu member, which can be called on a menu that is not a MenuLook, so the program's own
    // menus can be asked what they draw.
    static QString itemText(const QMenu& menu, const QAction* item) {
        QStyleOptionMenuItem drawn;
        (menu.*(&MenuLook::initStyleOption))(&drawn, item);
        return drawn.text;
    }
};

// Types and clicks as a user would. The field is cleared first because a second attempt in the
// same dialog would otherwise append to the refused password. The user name is left as the dialog
// has it.
void login(frmLogin* dialog, const QString& password) {
    dialog->inPassword->clear();
    QTest::keyClicks(dialog->inPassword, password);
    QTest::mouseClick(dialog->cmdLogin, Qt::LeftButton);
}

// The ways out of the login other than its Exit button.
void dismissBy(frmLogin* dialog, const QString& way) {
    // The texts are the row values of dismissingTheLockLogin_data. Escape goes to a particular
    // widget in each case, because a line edit or a button sees the key before the dialog does.
    if (way == QLatin1String("Escape in the password")) {
        QTest::keyClick(dialog->inPassword, Qt::Key_Escape);
    } else if (way == QLatin1String("Escape in the user name")) {
        QTest::keyClick(dialog->inUserName, Qt::Key_Escape);
    } else if (way == QLatin1String("Escape on a button")) {
        dialog->cmdLogin->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->cmdLogin, Qt::Key_Escape);
    } else {
        // Taken for "close box", but also for a text that matches none of the above, so a misspelt
        // row would test this way out instead.
        dialog->close();
    }
}

// For the case without a tray, where the window is minimised and not hidden: Qt still counts a
// minimised window as visible, so the tree, the list and the toolbar are asked instead. All three
// must be hidden; one that shows is enough to make this false.
bool contentConcealed(frmMain& w) {
    return !w.TreeView()->isVisible() && !w.ListView()->isVisible() &&
           !w.commands().toolbar()->isVisible();
}

} // namespace

// QtTest runs each private slot as a test, and fills the rows of a test from the slot of the same
// name ending in _data. The class has no fields: each row builds its own Program, so no window or
// database carries over from one row to the next.
class TrayTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the tests, so the resources are in place when the first window
    // is built.
    void initTestCase() { initResources(); }

    void iconAndTip() {
        Program h;
        h.writeDatabase(lockedDatabase(false));
        QVERIFY(h.startShown());
        QSystemTrayIcon* tray = h.window().trayIcon();
        QVERIFY(tray->isVisible());
        QVERIFY(!tray->icon().isNull());
        QCOMPARE(tray->toolTip(), QStringLiteral(" Korvo 3.1 "));
        // The spaces at both ends belong to the tip: 1 + 5 for the name + 1 + 3 for the number + 1
        // = 11.
        QCOMPARE(tray->toolTip().size(), 11);
    }

    // The tray menu is used while the window is hidden, where no key of the window works: its
    // Save names no key, though the key still saves in the window and the list menu names its
    // keys.
    void menuItemKeys_data() {
        // The drawn column is the whole text of the item, so a row without a tab also states that
        // no key is shown.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("drawn");
        QTest::newRow("tray Save") << "menuIcon"
                                   << "menuIconSave"
                                   << "Save";
        QTest::newRow("tray Hide Window") << "menuIcon"
                                          << "menuIconHide"
                                          << "Hide Window";
        // The key is taken from the platform's standard Copy key in its native spelling, so the
        // row holds where that key is written differently.
        QTest::newRow("list Copy")
            << "menuListView"
            << "menuEntryCopy"
            << QStringLiteral("Copy\t") +
                   QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText);
    }
    void menuItemKeys() {
        QFETCH(QString, menu);
        QFETCH(QString, tag);
        QFETCH(QString, drawn);
        Program h;
        h.writeDatabase(lockedDatabase(false));
        QVERIFY(h.startShown());
        Commands& c = h.window().commands();
        const QMenu* m = menu == QLatin1String("menuIcon") ? c.menuIcon() : c.menuListView();
        QAction* item = c.byTag(tag);
        // A tag can name an action of another menu, so the item must first be shown to be in the
        // menu under test.
        QVERIFY(m->actions().contains(item));
        QCOMPARE(MenuLook::itemText(*m, item), drawn);
        // The toolbar's Save is a separate action from the tray's, which is how one can keep
        // Ctrl+S while the other draws no key.
        QCOMPARE(c.byTag(QStringLiteral("toolSave"))->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+S")));
    }

    // Clicks that must not ask for the login.
    void clicks_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("lockMinimized");
        // The activation reason travels as an int and is cast back just before the signal is
        // emitted.
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("left click while shown")
            << false << false << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("left click while shown, lock on")
            << false << true << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("left click while hidden, lock off")
            << true << false << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("right click while hidden")
            << true << true << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("double click while hidden")
            << true << true << int(QSystemTrayIcon::DoubleClick) << false;
        // The lock is off here, so a window that stays hidden cannot be put down to a login
        // standing in the way: the click itself must do nothing.
        QTest::newRow("middle click while hidden")
            << true << false << int(QSystemTrayIcon::MiddleClick) << false;
    }
    void clicks() {
        QFETCH(bool, hidden);
        QFETCH(bool, lockMinimized);
        QFETCH(int, reason);
        QFETCH(bool, shownAfter);
        Program h;
        h.writeDatabase(lockedDatabase(lockMinimized));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        // Marked before the click, so that isSaved still being false at the end shows that the
        // click did not save.
        h.markUnsaved();
        if (hidden) {
            KORVO_TRIGGER(h, "toolHide");
            QVERIFY(!w.isVisible());
            QVERIFY(!w.windowEnabled());
        }
        // No dialog is expected. Should one open, letOut receives it and its name in watch.seen
        // fails the comparison below.
        ModalWatch watch(letOut);
        emit w.trayIcon()->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
        // Several rows check that nothing happened, which a retrying check would accept at once.
        // The fixed wait gives a late reaction time to show itself.
        QTest::qWait(50);
        QCOMPARE(watch.seen, QStringList());
        QCOMPARE(w.isVisible(), shownAfter);
        QCOMPARE(w.windowShown(), shownAfter);
        QCOMPARE(w.windowEnabled(), shownAfter);
        // Show and Hide in the tray menu are opposites: exactly one of them is enabled, according
        // to whether the window is shown.
        QCOMPARE(w.commands().byTag("menuIconShow")->isEnabled(), !shownAfter);
        QCOMPARE(w.commands().byTag("menuIconHide")->isEnabled(), shownAfter);
        QVERIFY(w.commands().byTag("menuIconClose")->isEnabled());
        QVERIFY(w.trayIcon()->isVisible());
        QVERIFY(!h.session.rt.isSaved);
        QCOMPARE(h.exits.calls, 0);
        KORVO_VERIFY_BOXES(h.boxes);
    }

    void comingBackThroughTheLock_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("left click") << "click";
        QTest::newRow("Show Window") << "menuIconShow";
    }
    void comingBackThroughTheLock() {
        QFETCH(QString, way);
        Program h;
        h.writeDatabase(lockedDatabase(true));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        w.hideMainWindow();
        h.boxes.expect(kRefusedTitle, kRefusedText);
        // Both flags start false, so the test also fails if the callback never runs.
        bool hiddenAtFirst = false;
        bool hiddenAfterRefusal = false;
        ModalWatch watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            // Inside a callback QVERIFY records the failure but returns only from the callback;
            // the test function itself goes on.
            QVERIFY(dialog != nullptr);
            hiddenAtFirst = !w.isVisible() && !w.windowEnabled();
            // Differs from the owner password only in the case of its first letter, so this also
            // checks that case counts. The refusal must leave the login open and the window
            // hidden, and the same dialog then takes the right password.
            login(dialog, QStringLiteral("secret"));
            hiddenAfterRefusal = !w.isVisible() && !w.windowEnabled() && dialog->isVisible();
            login(dialog, QStringLiteral("Secret"));
        });
        if (way == QLatin1String("click")) {
            w.onTrayActivated(QSystemTrayIcon::Trigger);
        } else {
            KORVO_TRIGGER(h, way);
        }
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        QVERIFY(hiddenAtFirst);
        QVERIFY(hiddenAfterRefusal);
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(w.isVisible());
        QVERIFY(w.windowShown());
        QVERIFY(w.windowEnabled());
        QVERIFY(!w.commands().byTag("menuIconShow")->isEnabled());
        QVERIFY(w.commands().byTag("menuIconHide")->isEnabled());
        QCOMPARE(h.exits.calls, 0);
    }

    // The first lock of a run that hides the window into the tray says where it went; later
    // locks, a Hide of the user's, a lock of a window hidden already and a lock without a tray
    // (the task bar shows the window then) say nothing.
    void firstLockSaysWhereTheWindowWent_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("toldAfter"); // the step after which the message came, 0 for none
        QTest::newRow("lock, back, lock") << QStringList{"lock", "back", "lock"} << 1;
        QTest::newRow("hide, back, lock")
            << QStringList{"hide", "back", "lock", "back", "lock"} << 3;
        QTest::newRow("locked while hidden") << QStringList{"hide", "lock", "back", "lock"} << 4;
        QTest::newRow("no tray") << QStringList{"no tray", "lock", "back", "lock"} << 0;
    }
    void firstLockSaysWhereTheWindowWent() {
        QFETCH(QStringList, steps);
        QFETCH(int, toldAfter);
        Program h;
        h.writeDatabase(lockedDatabase(false));
        // "no tray" is a setting for the start and not a step. It is removed before the loop so
        // that i + 1 counts real steps only.
        const bool tray = steps.front() != QLatin1String("no tray");
        if (!tray) {
            steps.removeFirst();
            toldAfter = 0;
        }
        QVERIFY(h.startShown({.trayAvailable = tray}));
        frmMain& w = h.window();
        const QString told =
            QStringLiteral("Korvo: Korvo is locked. Click its icon to log in again.");
        for (int i = 0; i < steps.size(); ++i) {
            const QString& step = steps[i];
            if (step == QLatin1String("lock")) {
                w.lockWindow();
                QTRY_VERIFY(!w.windowShown());
            } else if (step == QLatin1String("hide")) {
                w.hideMainWindow();
                QTRY_VERIFY(!w.windowShown());
            } else {
                // Must be read before the window comes back, since the login releases the lock.
                // With lockMinimized off, "hide, back" opens no login, while "lock, back" and
                // "hide, lock, back" open one each.
                const bool locked = w.windowLock().isLocked();
                ModalRun<frmLogin> run;
                run.run([&] { w.showMainWindow(); },
                        [&](frmLogin& l) { login(&l, QStringLiteral("Secret")); });
                QCOMPARE(run.opened, locked ? 1 : 0);
                QTRY_VERIFY(w.windowShown());
            }
            // The whole list is compared after every step, so a second message fails as surely as
            // a missing one. For "hide, back, lock, back, lock" with toldAfter 3, steps 1 and 2
            // expect nothing and steps 3 to 5 expect the one message. The first condition is
            // needed for 0, which i + 1 would otherwise reach at once.
            const QStringList expected =
                toldAfter >= 1 && i + 1 >= toldAfter ? QStringList{told} : QStringList{};
            QVERIFY2(h.desktop.trayMessages == expected,
                     qPrintable(QStringLiteral("after step %1: %2")
                                    .arg(i + 1)
                                    .arg(h.desktop.trayMessages.join(QLatin1Char('|')))));
        }
        KORVO_VERIFY_BOXES(h.boxes);
    }

    // Escape and the close box at the login of a hidden window leave it hidden and locked:
    // nothing ends, nothing is saved, and the next way back asks again. Without a tray icon the
    // window cannot stay hidden, so the login stays.
    void dismissingTheLockLogin_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("way");
        for (const bool tray : {true, false}) {
            for (const char* way : {"Escape in the password", "Escape in the user name",
                                    "Escape on a button", "close box"}) {
                QTest::addRow("%s, %s", tray ? "tray" : "no tray", way)
                    << tray << QString::fromLatin1(way);
            }
        }
    }
    void dismissingTheLockLogin() {
        QFETCH(bool, tray);
        QFETCH(QString, way);
        Program h;
        h.writeDatabase(lockedDatabase(true));
        // Content and time are both kept, because a rewrite with the same bytes would show only in
        // the time. The time is read after ageFile, which may change it.
        const QByteArray dat = h.bytes("korvo.dat");
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        QVERIFY(h.startShown({.trayAvailable = tray}));
        frmMain& w = h.window();
        // Changes the data in memory, so that a save by mistake would also alter the bytes of the
        // file.
        h.session.db.folder(1).name = fitText("Changed");
        h.markUnsaved();
        w.hideMainWindow();

        // The starting values are those of a failure in the tray case: a login still open and a
        // window not locked. A callback that never runs therefore cannot pass.
        int logins = 0;
        bool openAfter = true;
        bool lockedAfter = false;
        ModalWatch watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<frmLogin*>(modal);
            QVERIFY(dialog != nullptr);
            // A second login comes only when the first was really dismissed, which is the tray
            // case. It is answered with the right password so that the test ends with the window
            // back.
            if (++logins > 1) {
                login(dialog, QStringLiteral("Secret"));
                return;
            }
            dismissBy(dialog, way);
            openAfter = dialog->isVisible();
            // Has to be read before the login below, which brings the window back. With a tray the
            // window itself must be hidden; without one it stays on the task bar, so its content
            // must be concealed instead.
            lockedAfter = !w.windowShown() && !w.windowEnabled() &&
                          (tray ? !w.isVisible() : contentConcealed(w)) && h.exits.calls == 0;
            if (openAfter) {
                login(dialog, QStringLiteral("Secret"));
            }
        });
        if (tray) {
            w.onTrayActivated(QSystemTrayIcon::Trigger);
            QVERIFY(!openAfter);
            QVERIFY(lockedAfter);
            QVERIFY(!w.isVisible());
            QVERIFY(w.trayIcon()->isVisible());
            QVERIFY(w.commands().byTag("menuIconShow")->isEnabled());
            QVERIFY(!w.commands().byTag("menuIconHide")->isEnabled());
            QVERIFY(w.commands().byTag("menuIconClose")->isEnabled());
            QCOMPARE(h.exits.calls, 0);
            // Still locked: coming back asks again.
            w.onTrayActivated(QSystemTrayIcon::Trigger);
            QCOMPARE(watch.seen, (QStringList{"frmLogin", "frmLogin"}));
        } else {
            // There is no icon to click here, so the window is restored as the task bar would do
            // it. The dismissal leaves the login open and the callback then logs in to that same
            // dialog, hence one login in watch.seen and not two.
            w.showNormal();
            QTRY_VERIFY(w.windowShown());
            QVERIFY(openAfter);
            QVERIFY(lockedAfter);
            QCOMPARE(watch.seen, QStringList{"frmLogin"});
        }
        QVERIFY(w.windowShown());
        QVERIFY(w.windowEnabled());
        QVERIFY(!contentConcealed(w));
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
        QVERIFY(!h.session.rt.isSaved);
        QCOMPARE(h.bytes("korvo.dat"), dat);
        QCOMPARE(modified(h.file("korvo.dat")), mtime);
        // A save puts the previous file in korvo.bak, as exitAtTheLockLogin checks, so its absence
        // is a further sign that nothing was saved.
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
    }

    // Exit at the login of a hidden window ends the program as the window's close does: with the
    // save question when work is unsaved, whose Cancel, like a failed save, returns to the login.
    // Saving shows nothing of the database to whoever stands at the login.
    void exitAtTheLockLogin_data() {
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<int>("answer"); // to the save question
        QTest::addColumn<bool>("diskFull");
        const int yes = int(BoxAnswer::Yes);
        // The answer is only a filler in this row: with nothing unsaved no question is queued, and
        // the program ends whatever the answer says.
        QTest::newRow("nothing unsaved") << false << int(BoxAnswer::Ok) << false;
        QTest::newRow("Yes") << true << yes << false;
        QTest::newRow("No") << true << int(BoxAnswer::No) << false;
        QTest::newRow("Cancel") << true << int(BoxAnswer::Cancel) << false;
        QTest::newRow("Yes, the save fails") << true << yes << true;
    }
    void exitAtTheLockLogin() {
        QFETCH(bool, unsaved);
        QFETCH(int, answer);
        QFETCH(bool, diskFull);
        const auto said = static_cast<BoxAnswer>(answer);
        // Works out the outcome of each row. No gives saves false and ends true; Cancel gives
        // false for both; Yes gives true for both, but on a full disk false for both, which means
        // back to the login.
        const bool saves = unsaved && said == BoxAnswer::Yes && !diskFull;
        const bool ends = !unsaved || said == BoxAnswer::No || saves;
        auto* disk = new FullDiskFiles();
        Program h;
        // The session takes over the object here; the plain pointer is kept only to switch the
        // full disk on and off and to read the failed writes, and is good as long as h holds the
        // object.
        h.session.files.reset(disk);
        h.writeDatabase(lockedDatabase(true));
        const QByteArray dat = h.bytes("korvo.dat");
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        if (unsaved) {
            h.session.db.folder(1).name = fitText("Changed");
            h.markUnsaved();
        }
        w.hideMainWindow();
        // Created after the hide so that it counts only later shows. It catches a window that
        // appears for a moment during the exit, which the isVisible check at the end would miss.
        ShowCounter shows(&w);
        // Switched on only now, after the database is written and the program has started, so that
        // the save at Exit is the one that fails.
        disk->full = diskFull;
        if (unsaved) {
            h.boxes.expect(kSaveTitle, kSaveText, said);
        }
        // Queued after the save question, since the error can come only once that is answered with
        // Yes.
        if (diskFull) {
            h.boxes.expect(QStringLiteral("Korvo Error"),
                           errorReportText(28, QStringLiteral("No space left on device")));
        }

        bool openAfterExit = false;
        bool hiddenAfterExit = false;
        ModalWatch watch([&](QWidget* modal) {
            // Exit may delete the dialog. A QPointer turns null when that happens, so it is tested
            // before isVisible is called.
            QPointer<frmLogin> dialog = qobject_cast<frmLogin*>(modal);
            QVERIFY(dialog != nullptr);
            QTest::mouseClick(dialog->cmdExit, Qt::LeftButton);
            openAfterExit = !dialog.isNull() && dialog->isVisible();
            hiddenAfterExit = !w.isVisible() && !w.windowEnabled();
            if (openAfterExit) {
                // Space is given back before the login, so that the count of failed writes stays
                // at the one made by Exit.
                disk->full = false;
                login(dialog, QStringLiteral("Secret"));
            }
        });
        w.onTrayActivated(QSystemTrayIcon::Trigger);
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(openAfterExit, !ends);
        QVERIFY(hiddenAfterExit);
        QCOMPARE(disk->failedWrites, diskFull ? 1 : 0);
        if (ends) {
            QCOMPARE(h.exits.calls, 1);
            QCOMPARE(h.exits.lastCode, 0);
            QCOMPARE(shows.shows, 0);
            QVERIFY(!w.isVisible());
            QVERIFY(!w.trayIcon()->isVisible());
        } else {
            // Back at the login, which still lets the owner in.
            QCOMPARE(h.exits.calls, 0);
            QVERIFY(w.windowShown());
            QVERIFY(w.trayIcon()->isVisible());
            // Only rows with unsaved work come here, so this expects isSaved to be false still,
            // after Cancel and after the failed save alike.
            QCOMPARE(h.session.rt.isSaved, !unsaved);
        }
        if (saves) {
            // The new file must be exactly the encoding of the database as it stands in memory,
            // and the backup exactly the file as it was before the save.
            QCOMPARE(h.bytes("korvo.dat"),
                     asBytes(encodeBuild3(h.session.db, TextStorage::scrambled)));
            QCOMPARE(h.bytes("korvo.bak"), dat);
        } else {
            QCOMPARE(h.bytes("korvo.dat"), dat);
            QCOMPARE(modified(h.file("korvo.dat")), mtime);
            QVERIFY(!QFile::exists(h.file("korvo.bak")));
        }
    }

    // Entries that wait in the clipboard after a Cut are asked about at the lock login's Exit as
    // at every other end; a No there goes back to the login.
    void cutEntriesAtTheLockLoginExit_data() {
        QTest::addColumn<int>("answer"); // to the cut entries' question
        QTest::newRow("No: back at the login") << int(BoxAnswer::No);
        QTest::newRow("Yes: on to the save question") << int(BoxAnswer::Yes);
    }
    void cutEntriesAtTheLockLoginExit() {
        QFETCH(int, answer);
        const auto said = static_cast<BoxAnswer>(answer);
        Program h;
        h.writeDatabase(lockedDatabase(true));
        const QByteArray dat = h.bytes("korvo.dat");
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        // A widget has the focus only in the active window, so the window is activated before the
        // list is given the focus. The cut is then made with the mouse and keys.
        QVERIFY(activate(w));
        EntryList& l = h.list();
        l.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(l.hasFocus());
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, 1));
        QTest::keySequence(&l, QKeySequence(QStringLiteral("Ctrl+X")));
        QTRY_VERIFY(h.rt().clipboardFull);
        // The entry is now in the clipboard and no longer in its folder, so ending the program
        // would lose it.
        QCOMPARE(h.db().folder(1).entryCount(), 0);
        w.hideMainWindow();

        h.boxes.expect(QStringLiteral("Close Korvo"),
                       QStringLiteral("1 entry you cut is still in the clipboard and will be lost. "
                                      "End Korvo anyway?"),
                       said);
        // The cut itself leaves work unsaved, without markUnsaved, so a Yes leads on to the save
        // question. That one is answered with No, which is why the file keeps its bytes in both
        // rows. A No to the first question stops before the second.
        if (said == BoxAnswer::Yes) {
            h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::No);
        }
        bool openAfterExit = false;
        ModalWatch watch([&](QWidget* modal) {
            QPointer<frmLogin> dialog = qobject_cast<frmLogin*>(modal);
            QVERIFY(dialog != nullptr);
            QTest::mouseClick(dialog->cmdExit, Qt::LeftButton);
            openAfterExit = !dialog.isNull() && dialog->isVisible();
            if (openAfterExit) {
                login(dialog, QStringLiteral("Secret"));
            }
        });
        w.onTrayActivated(QSystemTrayIcon::Trigger);
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(openAfterExit, said == BoxAnswer::No);
        QCOMPARE(h.exits.calls, said == BoxAnswer::No ? 0 : 1);
        // Holds for both answers: neither going back to the login nor ending the program empties
        // the clipboard.
        QCOMPARE(h.rt().clipboardFull, true);
        QCOMPARE(h.bytes("korvo.dat"), dat);
    }

    void closeKorvoWithUnsavedChangesCancelled_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("window shown") << false;
        QTest::newRow("window hidden") << true;
    }
    void closeKorvoWithUnsavedChangesCancelled() {
        QFETCH(bool, hidden);
        Program h;
        h.writeDatabase(lockedDatabase(false));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        h.markUnsaved();
        if (hidden) {
            w.hideMainWindow();
        }
        // Cancel must call off the whole close: the window stays as it was, shown or hidden, the
        // icon stays, and the work is still unsaved and can be saved from the tray menu.
        h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Cancel);
        KORVO_TRIGGER(h, "menuIconClose");
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
        QVERIFY(w.trayIcon()->isVisible());
        QCOMPARE(w.isVisible(), !hidden);
        QCOMPARE(w.windowShown(), !hidden);
        QVERIFY(!h.session.rt.isSaved);
        QVERIFY(w.commands().byTag("menuIconSave")->isEnabled());
    }

    // The tray menu still works while the login guards the hidden window; closing from there
    // closes the login too.
    void closeKorvoDuringTheLogin() {
        Program h;
        h.writeDatabase(lockedDatabase(true));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        w.hideMainWindow();
        bool closeEnabled = false;
        bool loginClosed = false;
        // The callback does not log in, so Close from the tray menu has to bring the login down by
        // itself. Nothing is unsaved, so no box is expected on the way out.
        ModalWatch watch([&](QWidget* modal) {
            closeEnabled = w.commands().byTag("menuIconClose")->isEnabled();
            w.commands().byTag("menuIconClose")->trigger();
            loginClosed = !modal->isVisible();
        });
        w.onTrayActivated(QSystemTrayIcon::Trigger);
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        QVERIFY(closeEnabled);
        QVERIFY(loginClosed);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 1);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.trayIcon()->isVisible());
    }

    // Without a notification area, hiding minimises the window with its content concealed, and
    // the task bar brings it back.
    void withoutTrayHidingMinimisesAndConceals() {
        Program h;
        h.writeDatabase(lockedDatabase(true));
        QVERIFY(h.startShown({.trayAvailable = false}));
        frmMain& w = h.window();
        QVERIFY(!w.trayIcon()->isVisible());
        KORVO_TRIGGER(h, "toolHide");
        QVERIFY(w.windowState() & Qt::WindowMinimized);
        QVERIFY(contentConcealed(w));
        // windowShown is the program's own state and not Qt's: it is false here although the
        // window still stands minimised on the task bar.
        QVERIFY(!w.windowShown());
        QVERIFY(!w.windowEnabled());
        QVERIFY(w.commands().byTag("menuIconShow")->isEnabled());
        QVERIFY(!w.commands().byTag("menuIconHide")->isEnabled());
        QCOMPARE(h.exits.calls, 0);
    }

    void withoutTrayRestoring_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("lockMinimized");
        QTest::newRow("showNormal, lock off") << "showNormal" << false;
        QTest::newRow("showNormal, lock on") << "showNormal" << true;
        QTest::newRow("setWindowState, lock off") << "setWindowState" << false;
        QTest::newRow("setWindowState, lock on") << "setWindowState" << true;
    }
    void withoutTrayRestoring() {
        QFETCH(QString, way);
        QFETCH(bool, lockMinimized);
        Program h;
        h.writeDatabase(lockedDatabase(lockMinimized));
        QVERIFY(h.startShown({.trayAvailable = false}));
        frmMain& w = h.window();
        w.hideMainWindow();
        QVERIFY(contentConcealed(w));

        bool concealedDuringLogin = false;
        ModalWatch watch([&](QWidget* modal) {
            // Taken before the password is typed: the restored window must show none of its
            // content while the login is still open.
            concealedDuringLogin = contentConcealed(w) && !w.windowEnabled();
            if (auto* dialog = qobject_cast<frmLogin*>(modal)) {
                login(dialog, QStringLiteral("Secret"));
            } else {
                letOut(modal);
            }
        });
        if (way == QLatin1String("showNormal")) {
            w.showNormal();
        } else {
            // Clears only the minimised bit and leaves other state, such as maximised, alone.
            // Unlike showNormal it does not ask for the window to be shown, so the change of state
            // alone must lead to the login.
            w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        }
        // Coming back may finish only after events have been handled, so this waits before the
        // plain checks that follow.
        QTRY_VERIFY(w.windowShown());
        QVERIFY(w.windowEnabled());
        QVERIFY(!(w.windowState() & Qt::WindowMinimized));
        QVERIFY(w.TreeView()->isVisible());
        QVERIFY(w.ListView()->isVisible());
        QVERIFY(w.commands().toolbar()->isVisible());
        if (lockMinimized) {
            QCOMPARE(watch.seen, QStringList{"frmLogin"});
            QVERIFY(concealedDuringLogin);
        } else {
            QCOMPARE(watch.seen, QStringList());
        }
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
    }

    // A minimise from the window manager hides the window, so coming back runs the login rule.
    void minimiseFromOutsideHides_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("lockMinimized");
        // Two trays, two ways to minimise and two lock settings give eight rows.
        for (const bool tray : {true, false}) {
            for (const char* how : {"showMinimized", "state change event"}) {
                for (const bool lock : {true, false}) {
                    QTest::addRow("%s, %s, lock %s", tray ? "tray" : "no tray", how,
                                  lock ? "on" : "off")
                        << tray << QString::fromLatin1(how) << lock;
                }
            }
        }
    }
    void minimiseFromOutsideHides() {
        QFETCH(bool, tray);
        QFETCH(QString, how);
        QFETCH(bool, lockMinimized);
        Program h;
        h.writeDatabase(lockedDatabase(lockMinimized));
        QVERIFY(h.startShown({.trayAvailable = tray}));
        frmMain& w = h.window();
        if (how == QLatin1String("showMinimized")) {
            w.showMinimized();
        } else {
            // What a window manager's own minimise delivers: the state changes under the window.
            const Qt::WindowStates before = w.windowState();
            // The old state is read first because the event carries it. Qt already sends such an
            // event from setWindowState, so the one sent below can reach a window that is hidden
            // by then, and hiding has to bear being asked twice.
            w.setWindowState(before | Qt::WindowMinimized);
            QWindowStateChangeEvent change(before);
            QApplication::sendEvent(&w, &change);
        }
        QTRY_VERIFY(!w.windowShown());
        QVERIFY(!w.windowEnabled());
        QVERIFY(w.commands().byTag("menuIconShow")->isEnabled());
        QVERIFY(!w.commands().byTag("menuIconHide")->isEnabled());
        if (!tray) {
            QVERIFY(contentConcealed(w));
        }

        // A login gets the password and another dialog goes to letOut, so that neither is left
        // waiting; the list in watch.seen then tells whether the right one came.
        ModalWatch watch([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<frmLogin*>(modal)) {
                login(dialog, QStringLiteral("Secret"));
            } else {
                letOut(modal);
            }
        });
        if (tray) {
            w.onTrayActivated(QSystemTrayIcon::Trigger);
        } else {
            w.showNormal();
        }
        QTRY_VERIFY(w.windowShown());
        QVERIFY(w.windowEnabled());
        QVERIFY(w.isVisible());
        // The minimised state that started all this must be gone too, or the window would count as
        // shown while it still sat on the task bar.
        QVERIFY(!(w.windowState() & Qt::WindowMinimized));
        QVERIFY(!contentConcealed(w));
        QCOMPARE(watch.seen, lockMinimized ? QStringList{"frmLogin"} : QStringList());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
    }
};

// Supplies main with an application object that runs the slots of TrayTest. The moc include after
// it is needed because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TrayTest)
#include "tst_tray.moc"
