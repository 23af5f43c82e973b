// The locks that come without the user's word: the time without use, and the desktop locking its
// screen or going to sleep. Each hides the window with what is open over it, and the way back
// asks for the login whatever `lockMinimized` says.

#include "app/IdleLock.h"
#include "apptest.h"
#include "entries/EntryList.h"
#include "entries/frmEntryEdit.h"
#include "security/frmSettings.h"
#include "tests/support/userinput.h"
#include "ui/ClearingClipboard.h"
#include "ui/text.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>

#include <chrono>

using namespace korvo;
using namespace korvo::test;
using namespace std::chrono_literals;

namespace {

Database lockingDatabase(int minutes, bool lockMinimized = false) {
    Database db = makeDatabase({{"Home", 0, {{"mail", "me", "pw"}, {"shop", "you", "pw2"}}}});
    db.ownerPassword = fitText("Secret");
    db.lockMinimized = lockMinimized ? kTrue : kFalse;
    db.lockAfterMinutes = static_cast<std::uint16_t>(minutes);
    return db;
}

MainOptions withMinute(std::chrono::milliseconds minute, bool tray = true) {
    MainOptions o;
    o.trayAvailable = tray;
    o.locks.minute = minute;
    return o;
}

void login(frmLogin* dialog, const QString& password) {
    dialog->inPassword->clear();
    QTest::keyClicks(dialog->inPassword, password);
    QTest::mouseClick(dialog->cmdLogin, Qt::LeftButton);
}

bool contentConcealed(frmMain& w) {
    return !w.TreeView()->isVisible() && !w.ListView()->isVisible() &&
           !w.commands().toolbar()->isVisible();
}

// Locked as a hide is: out of sight (minimised with its content concealed, without a tray).
bool lockedAway(frmMain& w, bool tray) {
    return !w.windowShown() && !w.windowEnabled() && w.windowLock().isLocked() &&
           (tray ? !w.isVisible() : contentConcealed(w));
}

// The way back from the tray icon, or from the task bar without one.
void bringBack(frmMain& w, bool tray) {
    if (tray) {
        w.onTrayActivated(QSystemTrayIcon::Trigger);
    } else {
        w.showNormal();
    }
}

// Brings the locked window back from the tray icon, its login given the right password. Returns
// the dialogs that showed on the way, or what went wrong where the window stayed hidden.
QStringList backFromTheTray(frmMain& w) {
    ModalWatch watch([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<frmLogin*>(modal)) {
            login(dialog, QStringLiteral("Secret"));
        }
    });
    bringBack(w, true);
    if (!QTest::qWaitFor([&] { return w.windowShown(); })) {
        return {QStringLiteral("the window stayed hidden")};
    }
    return watch.seen;
}

QString cellOf(const Database& db, int folder, int entry, int column) {
    return toScreenTrimmed(std::string(db.folder(folder).entries.cell(entry, column)));
}

// A dbus-daemon of the test's own, with a stand-in for the login manager on it that names the
// program's session, and three connections: the watcher's session and system buses, and the
// desktop's, which sends the signals.
class TestBus {
public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_32";

    TestBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"),
                              QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) {
            return;
        }
        address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
        static int serial = 0;
        prefix_ = QStringLiteral("korvo-test-%1-").arg(++serial);
        session_ = QDBusConnection::connectToBus(address_, prefix_ + QStringLiteral("session"));
        system_ = QDBusConnection::connectToBus(address_, prefix_ + QStringLiteral("system"));
        desktop_ = QDBusConnection::connectToBus(address_, prefix_ + QStringLiteral("desktop"));
        desktop_->registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind_);
        desktop_->registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~TestBus() {
        session_.reset();
        system_.reset();
        desktop_.reset();
        for (const char* role : {"session", "system", "desktop"}) {
            QDBusConnection::disconnectFromBus(prefix_ + QString::fromLatin1(role));
        }
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    bool ready() const { return session_ && session_->isConnected() && desktop_->isConnected(); }
    LockBuses buses() const { return {*session_, *system_}; }
    int sessionQuestions() const { return logind_.asked; }

    void send(const QDBusMessage& signal) { desktop_->send(signal); }

    // A round trip on each of the watcher's buses: what it asked for before has been done there.
    void settle() {
        for (QDBusConnection* bus : {&*session_, &*system_}) {
            bus->call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        }
    }

private:
    class Logind : public QDBusVirtualObject {
    public:
        int asked = 0;
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
            if (message.member() != QLatin1String("GetSessionByPID")) {
                return false;
            }
            ++asked;
            bus.send(message.createReply(
                QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kSessionPath)))));
            return true;
        }
    };

    QProcess daemon_;
    QString address_;
    QString prefix_;
    std::optional<QDBusConnection> session_, system_, desktop_;
    Logind logind_;
};

QDBusMessage signalOf(const QString& path, const QString& interface, const QString& name,
                      const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
    m.setArguments(args);
    return m;
}

QVariant lockedHint(bool on) {
    QVariantMap changed;
    changed.insert(QStringLiteral("LockedHint"), on);
    changed.insert(QStringLiteral("IdleHint"), true);
    return changed;
}

} // namespace

class IdleLockTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // The time runs out: the window hides as a hide does, with or without a tray, and the way
    // back asks for the login even where lockMinimized does not; then it counts again. The
    // clipboard is cleared with it.
    void runningOutLocks_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("lockMinimized");
        for (const bool tray : {true, false}) {
            for (const bool lock : {false, true}) {
                QTest::addRow("%s, lockMinimized %s", tray ? "tray" : "no tray",
                              lock ? "on" : "off")
                    << tray << lock;
            }
        }
    }
    void runningOutLocks() {
        QFETCH(bool, tray);
        QFETCH(bool, lockMinimized);
        Program h(lockingDatabase(2, lockMinimized), withMinute(60ms, tray));
        QVERIFY(h.startShown(withMinute(60ms, tray)));
        frmMain& w = h.window();
        QSignalSpy locks(&w.windowLock(), &WindowLock::locked);
        w.clipboard().copy(QStringLiteral("pw"));
        QTRY_VERIFY_WITH_TIMEOUT(lockedAway(w, tray), 5000);
        QCOMPARE(locks.count(), 1);
        // The lock takes what Korvo put on the clipboard with it, long before its own delay.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(w.commands().byTag("menuIconShow")->isEnabled(), true);
        QVERIFY(!w.windowLock().idle().counting());

        ModalWatch watch([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<frmLogin*>(modal)) {
                QVERIFY(!w.windowShown());
                login(dialog, QStringLiteral("Secret"));
            }
        });
        bringBack(w, tray);
        QTRY_VERIFY(w.windowShown());
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        QVERIFY(w.windowEnabled());
        QVERIFY(!contentConcealed(w));
        QVERIFY(!w.windowLock().isLocked());
        QVERIFY(w.windowLock().idle().counting());
        // Counting again: it locks a second time.
        QTRY_VERIFY_WITH_TIMEOUT(lockedAway(w, tray), 5000);
        QCOMPARE(locks.count(), 2);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
    }

    // A plain hide (lockMinimized off) comes back without a login until the time runs out while
    // hidden: from then on it asks.
    void runningOutWhileHidden() {
        Program h(lockingDatabase(3), withMinute(50ms));
        QVERIFY(h.startShown(withMinute(50ms)));
        frmMain& w = h.window();
        KORVO_TRIGGER(h, "toolHide");
        QVERIFY(!w.windowLock().isLocked());
        QTRY_VERIFY_WITH_TIMEOUT(w.windowLock().isLocked(), 5000);
        QCOMPARE(backFromTheTray(w), QStringList{"frmLogin"});
    }

    // 0 never locks, and neither does anything before start-up is done.
    void zeroIsOff() {
        Program h(lockingDatabase(0), withMinute(1ms));
        QVERIFY(h.startShown(withMinute(1ms)));
        frmMain& w = h.window();
        QTest::qWait(300);
        QVERIFY(w.windowShown());
        QVERIFY(!w.windowLock().isLocked());
        QVERIFY(w.commands().byTag("toolHide")->isEnabled());
    }

    // Input restarts the count, in the window and in a dialog over it alike: a steady stream of
    // it keeps the window open for many times the limit, and once it stops the lock comes.
    void inputPostponesTheLock_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("keys in the list") << "key";
        QTest::newRow("pointer moves") << "move";
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("clicks in the tree") << "click";
        QTest::newRow("keys in the editor") << "editor";
        QTest::newRow("keys in Settings") << "settings";
    }
    void inputPostponesTheLock() {
        QFETCH(QString, input);
        constexpr auto kMinute = 600ms; // the limit is one of them; input comes every 30 ms
        Program h(lockingDatabase(1), withMinute(kMinute));
        QVERIFY(h.startShown(withMinute(kMinute)));
        frmMain& w = h.window();
        QVERIFY(activate(w));
        EntryList& l = h.list();
        QWidget* const viewport = l.viewport();

        bool openAll = true;
        const auto feed = [&](QWidget* target) {
            for (int i = 0; i < 60; ++i) { // 1.8 s, three times the limit
                if (input == QLatin1String("move")) {
                    QTest::mouseMove(target, QPoint(10 + i % 20, 10 + i % 7));
                } else if (input == QLatin1String("wheel")) {
                    QWheelEvent wheel(QPointF(10, 10), QPointF(target->mapToGlobal(QPoint(10, 10))),
                                      QPoint(), QPoint(0, i % 2 == 0 ? 120 : -120), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(target, &wheel);
                } else if (input == QLatin1String("click")) {
                    h.clickNode(1);
                } else {
                    QTest::keyClick(target, i % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
                }
                QTest::qWait(30);
                openAll = openAll && w.windowShown() && !w.windowLock().isLocked();
            }
        };
        if (input == QLatin1String("editor")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, listRowCentre(l, 1));
            ModalRun<frmEntryEdit> run;
            run.run([&] { KORVO_TRIGGER(h, "menuEntryEdit"); },
                    [&](frmEntryEdit& form) {
                        feed(form.EntryValues);
                        openAll = openAll && form.isVisible();
                        form.closeQuietly();
                    });
            QCOMPARE(run.opened, 1);
        } else if (input == QLatin1String("settings")) {
            ModalRun<frmSettings> run;
            run.run([&] { KORVO_TRIGGER(h, "toolSettings"); },
                    [&](frmSettings& form) {
                        feed(form.TabStrip);
                        openAll = openAll && form.isVisible();
                        form.closeQuietly();
                    });
            QCOMPARE(run.opened, 1);
        } else {
            feed(input == QLatin1String("key") ? static_cast<QWidget*>(&l) : viewport);
        }
        QVERIFY(openAll);
        QTRY_VERIFY_WITH_TIMEOUT(lockedAway(w, true), 5000);
    }

    // The editor open with a value being typed hides with the window and comes back after the
    // login with the typing in place; its OK then stores it. Its run went on through the lock:
    // the editor was met twice by the watch, with the login between.
    void anOpenEditorSurvivesTheLock_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void anOpenEditorSurvivesTheLock() {
        QFETCH(bool, tray);
        Program h(lockingDatabase(2), withMinute(100ms, tray));
        QVERIFY(h.startShown(withMinute(100ms, tray)));
        frmMain& w = h.window();
        QVERIFY(activate(w));
        EntryList& l = h.list();
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, 1));

        int editorMet = 0;
        bool hiddenTogether = false;
        bool typedAfter = false;
        bool coveredAfter = false;
        ModalWatch watch([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<frmLogin*>(modal)) {
                login(dialog, QStringLiteral("Secret"));
                return;
            }
            auto* form = qobject_cast<frmEntryEdit*>(modal);
            QVERIFY(form != nullptr);
            if (++editorMet == 1) {
                QTest::keyClick(form->EntryValues, Qt::Key_Tab);
                QTRY_VERIFY(form->editing());
                auto* edit = form->findChild<QLineEdit*>(QStringLiteral("valueEdit"));
                QVERIFY(edit != nullptr);
                retype(edit, QStringLiteral("typed before the lock"));
                QTRY_VERIFY_WITH_TIMEOUT(lockedAway(w, tray), 5000);
                hiddenTogether = !form->isVisible();
                // The way back, from the event loop the hidden editor waits in.
                QTimer::singleShot(0, &w, [&w, tray] { bringBack(w, tray); });
                return;
            }
            coveredAfter = w.windowShown() && !w.windowEnabled();
            const QLineEdit* edit = form->findChild<QLineEdit*>(QStringLiteral("valueEdit"));
            const QString shown = form->editing() && edit != nullptr
                                      ? edit->text()
                                      : form->EntryValues->topLevelItem(0)->text(0);
            typedAfter = shown == QLatin1String("typed before the lock");
            QTest::mouseClick(form->cmdOK, Qt::LeftButton);
        });
        KORVO_TRIGGER(h, "menuEntryEdit");
        QCOMPARE(watch.seen, (QStringList{"frmEntryEdit", "frmLogin", "frmEntryEdit"}));
        QVERIFY(hiddenTogether);
        QVERIFY(coveredAfter);
        QVERIFY(typedAfter);
        QCOMPARE(cellOf(h.db(), 1, 1, 1), QStringLiteral("typed before the lock"));
        QVERIFY(!h.rt().isSaved);
        QVERIFY(w.windowShown());
        QVERIFY(w.windowEnabled());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
    }

    // Exit at the lock's login while a dialog waits hidden: the save question, or without unsaved
    // work a question of its own, says that its typing will be lost. A No or Cancel goes back to
    // the login; an end closes the dialog unanswered.
    void exitWithADialogHidden_data() {
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<int>("answer");
        QTest::newRow("unsaved, No: ends") << true << int(BoxAnswer::No);
        QTest::newRow("unsaved, Cancel: back") << true << int(BoxAnswer::Cancel);
        QTest::newRow("saved, Yes: ends") << false << int(BoxAnswer::Yes);
        QTest::newRow("saved, No: back") << false << int(BoxAnswer::No);
    }
    void exitWithADialogHidden() {
        QFETCH(bool, unsaved);
        QFETCH(int, answer);
        const auto said = static_cast<BoxAnswer>(answer);
        const bool ends = said == (unsaved ? BoxAnswer::No : BoxAnswer::Yes);
        const QString lost = QStringLiteral(
            "A window was open when Korvo locked: what you typed in it will be lost.");
        Program h(lockingDatabase(2), withMinute(80ms));
        QVERIFY(h.startShown(withMinute(80ms)));
        frmMain& w = h.window();
        QVERIFY(activate(w));
        if (unsaved) {
            h.markUnsaved();
            h.boxes.expect(kSaveTitle, kSaveText + QLatin1Char('\r') + lost, said);
        } else {
            h.boxes.expect(QStringLiteral("Close Korvo"),
                           lost + QStringLiteral(" End Korvo anyway?"), said);
        }
        int logins = 0;
        bool backAtLogin = false;
        bool focusBack = false;
        ModalWatch watch([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<frmLogin*>(modal)) {
                if (++logins == 1) {
                    QPointer<frmLogin> open(dialog);
                    QTest::mouseClick(dialog->cmdExit, Qt::LeftButton);
                    backAtLogin = !open.isNull() && open->isVisible();
                    if (!backAtLogin) {
                        return;
                    }
                    // Back in the password box: what is typed next, and its Enter, log in
                    // rather than ask about the end again.
                    focusBack = QTest::qWaitFor([&] { return dialog->inPassword->hasFocus(); });
                    if (!focusBack) {
                        login(dialog, QStringLiteral("Secret"));
                        return;
                    }
                    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Secret"));
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    return;
                }
                login(dialog, QStringLiteral("Secret"));
                return;
            }
            auto* form = qobject_cast<frmSettings*>(modal);
            QVERIFY(form != nullptr);
            if (form->isVisible() && !w.windowLock().isLocked() && logins == 0) {
                QTRY_VERIFY_WITH_TIMEOUT(lockedAway(w, true), 5000);
                QTimer::singleShot(0, &w, [&w] { bringBack(w, true); });
                return;
            }
            form->closeQuietly(); // back after a No or Cancel
        });
        KORVO_TRIGGER(h, "toolSettings");
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(backAtLogin, !ends);
        QCOMPARE(focusBack, !ends);
        QCOMPARE(h.exits.calls, ends ? 1 : 0);
        QCOMPARE(watch.seen.count(QStringLiteral("frmSettings")), ends ? 1 : 2);
    }

    // The security page sets the minutes; they are saved with the database and lock from then on,
    // counted from the Close: a window nobody touches after a click on Close locks too.
    void theSecurityPageSetsTheMinutes_data() {
        QTest::addColumn<bool>("byClick");
        QTest::newRow("closed with Return") << false;
        QTest::newRow("closed with a click, then left") << true;
    }
    void theSecurityPageSetsTheMinutes() {
        QFETCH(bool, byClick);
        Program h(lockingDatabase(0), withMinute(80ms));
        QVERIFY(h.startShown(withMinute(80ms)));
        frmMain& w = h.window();
        QVERIFY(activate(w));
        ModalRun<frmSettings> run;
        int shownBefore = -1;
        run.run([&] { KORVO_TRIGGER(h, "toolSettings"); },
                [&](frmSettings& form) {
                    form.TabStrip->setCurrentIndex(2);
                    auto* box = form.findChild<QSpinBox*>(QStringLiteral("selLockAfter"));
                    QVERIFY(box != nullptr);
                    QVERIFY(box->isVisible());
                    QCOMPARE(box->minimum(), 0);
                    QCOMPARE(box->maximum(), 999);
                    shownBefore = box->value();
                    box->setFocus(Qt::TabFocusReason);
                    QTRY_VERIFY(box->hasFocus());
                    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(box, QStringLiteral("3"));
                    if (byClick) {
                        QTest::mouseClick(form.cmdClose, Qt::LeftButton);
                    } else {
                        QTest::keyClick(box, Qt::Key_Return);
                    }
                });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        QCOMPARE(shownBefore, 0);
        QCOMPARE(h.db().lockAfterMinutes, 3);
        PosixFileLayer files;
        QCOMPARE(loadDatabase(files, h.session.dir).lockAfterMinutes, 3);
        QTRY_VERIFY_WITH_TIMEOUT(lockedAway(w, true), 5000);
    }

    // Each signal of a locking desktop, sent on the test's own bus, locks; the ones that say the
    // screen is unlocked, or another session locked, do not. A lock that is not wanted is told
    // apart by a locking signal sent after it from the same sender: the watcher tells of that one
    // alone.
    void desktopSignals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<bool>("locks");
        const QString session = QString::fromLatin1(TestBus::kSessionPath);
        const QString login1 = QStringLiteral("/org/freedesktop/login1");
        const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
        const QString sessionIf = QStringLiteral("org.freedesktop.login1.Session");
        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        for (const bool on : {true, false}) {
            const char* state = on ? "true" : "false";
            QTest::addRow("ScreenSaver ActiveChanged(%s)", state)
                << "/org/freedesktop/ScreenSaver"
                << "org.freedesktop.ScreenSaver"
                << "ActiveChanged" << QVariantList{on} << on;
            QTest::addRow("ScreenSaver ActiveChanged(%s) at /ScreenSaver", state)
                << "/ScreenSaver"
                << "org.freedesktop.ScreenSaver"
                << "ActiveChanged" << QVariantList{on} << on;
            QTest::addRow("GNOME ScreenSaver ActiveChanged(%s)", state)
                << "/org/gnome/ScreenSaver"
                << "org.gnome.ScreenSaver"
                << "ActiveChanged" << QVariantList{on} << on;
            QTest::addRow("LockedHint %s", state)
                << session << properties << "PropertiesChanged"
                << QVariantList{sessionIf, lockedHint(on), QStringList()} << on;
            QTest::addRow("PrepareForSleep(%s)", state)
                << login1 << manager << "PrepareForSleep" << QVariantList{on} << on;
        }
        QTest::newRow("Lock of this session")
            << session << sessionIf << "Lock" << QVariantList{} << true;
        QTest::newRow("Lock of another session") << "/org/freedesktop/login1/session/_33"
                                                 << sessionIf << "Lock" << QVariantList{} << false;
        QTest::newRow("Unlock of this session")
            << session << sessionIf << "Unlock" << QVariantList{} << false;
        QTest::newRow("LockedHint of another interface")
            << session << properties << "PropertiesChanged"
            << QVariantList{QStringLiteral("org.example.Other"), lockedHint(true), QStringList()}
            << false;
    }
    void desktopSignals() {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QVariantList, args);
        QFETCH(bool, locks);
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            QSKIP("dbus-daemon is not installed");
        }
        TestBus bus;
        QVERIFY(bus.ready());
        MainOptions options = withMinute(1min);
        options.locks.buses = bus.buses();
        Program h(lockingDatabase(0), options);
        QVERIFY(h.startShown(options));
        frmMain& w = h.window();
        ScreenLockWatcher& watcher = w.windowLock().screen();
        QTRY_COMPARE(watcher.sessionPath(), QString::fromLatin1(TestBus::kSessionPath));
        QCOMPARE(bus.sessionQuestions(), 1);
        bus.settle();
        QSignalSpy told(&watcher, &ScreenLockWatcher::screenLocked);

        bus.send(signalOf(path, interface, name, args));
        if (locks) {
            QTRY_VERIFY_WITH_TIMEOUT(lockedAway(w, true), 5000);
            QCOMPARE(told.count(), 1);
        } else {
            // The same sender's next signal comes after it.
            bus.send(signalOf(QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"),
                              QStringLiteral("PrepareForSleep"), {true}));
            QTRY_COMPARE_WITH_TIMEOUT(told.count(), 1, 5000);
            QTest::qWait(50);
            QCOMPARE(told.count(), 1);
        }
        QCOMPARE(backFromTheTray(w), QStringList{"frmLogin"});
    }

    // Without any bus the program starts, runs and ends as before, and says nothing of it.
    void noBusIsNoMatter() {
        MainOptions options = withMinute(1min);
        options.locks.buses = LockBuses{};
        Program h(lockingDatabase(0), options);
        QVERIFY(h.startShown(options));
        QVERIFY(h.window().windowLock().screen().sessionPath().isEmpty());
        KORVO_VERIFY_BOXES(h.boxes);
    }
};

QTEST_MAIN(IdleLockTest)
#include "tst_idlelock.moc"
