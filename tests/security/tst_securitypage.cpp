// The security page: the password typed twice and checked when the retype box is left or the
// dialog closed, and the lock options, as the login sees them afterwards.

#include "security/frmLogin.h"
#include "security/frmSettings.h"
#include "tests/support/program.h"
#include "tests/support/settingsrun.h"
#include "tests/support/userinput.h"
#include "ui/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdint>
#include <optional>
#include <string>

using namespace korvo;
using namespace korvo::test;

namespace {

using MaybeText = std::optional<QString>;

// Message boxes that are real: each takes the focus from the dialog until it is answered, by its
// default button. What they said and what the test answers come from the scripted boxes.
class FocusTakingBoxes : public MessageSeam {
public:
    // Keeps a reference to the script, so the scripted boxes have to outlive this object; the
    // tests declare the Program that owns them first.
    explicit FocusTakingBoxes(ScriptedBoxes& script) : script_(script) {}
    // Counts the boxes asked for, whereas tookFocus counts those answered while they were the
    // active window. The tests want 1 in both: one box, and one that really held the focus.
    int shown = 0;
    int tookFocus = 0;

    // Asks the script first, which records the request and supplies the answer. Then a real box
    // with the same request is opened and clicked away by a timer. The caller gets the scripted
    // answer; the real box is there for its effect on the focus.
    BoxAnswer ask(QWidget* parent, const BoxRequest& box) override {
        const BoxAnswer answer = script_.ask(parent, box);
        ++shown;
        // A local timer, so it stops when ask() returns and cannot click a box that opens later.
        QTimer answerer;
        answerer.setInterval(20);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            // Until the message box is up, the active modal widget can be the settings dialog. The
            // cast then gives null, and the next tick, 20 ms later, looks again.
            auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Waiting for the box to be active ensures that the dialog has lost the focus before
            // the answer comes.
            if (mb != nullptr && mb->isActiveWindow()) {
                ++tookFocus;
                mb->defaultButton()->click();
            }
        });
        // Must be started before the real box is opened, because that call does not return until
        // the box has been answered.
        answerer.start();
        // The desktop makes the box the active window as it opens, and the dialog again once it
        // has gone.
        QTimer::singleShot(0, [] {
            // With a delay of zero this runs from the box's own event loop, by which time the box
            // is the modal widget on top.
            if (QWidget* mb = QApplication::activeModalWidget()) {
                QApplication::setActiveWindow(mb);
            }
        });
        // Blocks until the timer has clicked the default button. The result is dropped, since the
        // script has already decided the answer.
        QtMessageSeam().ask(parent, box);
        // A box without a parent has no dialog to hand the activation back to.
        if (parent != nullptr) {
            QApplication::setActiveWindow(parent->window());
        }
        return answer;
    }

private:
    ScriptedBoxes& script_;
};

// Notes why a widget lost the focus, each time.
class FocusOutReasons : public QObject {
public:
    // The filter sees the watched widget's events before the widget does, so a test can tell a
    // lost window activation from a Tab key.
    explicit FocusOutReasons(QObject* watched) { watched->installEventFilter(this); }
    QList<Qt::FocusReason> reasons;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            reasons.append(static_cast<QFocusEvent*>(event)->reason());
        }
        // Returning false passes the event on; otherwise the widget would not learn that it lost
        // the focus, and the behaviour under test would change.
        return false;
    }
};

} // namespace

// Most tests here use SettingsRun with scripted boxes that are answered without a real window. The
// two named aReal... build the dialog by hand to give it FocusTakingBoxes instead. Tab index 2 is
// the security page and index 1 the one with the column titles.
class SecurityPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // P is the first box, R the retyped one and S the stored password, all without blanks around.
    void passwordCheckAtClose_data() {
        // The optional separates a box that was not touched, MaybeText(), from one that was
        // emptied by the user, MaybeText(""). The first keeps the password and the second removes
        // it.
        QTest::addColumn<MaybeText>("first"); // nothing: left as loaded
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("mismatch");
        QTest::addColumn<QString>("stored"); // after Close
        QTest::newRow("unchanged") << MaybeText() << "" << false << "secret";
        // The retype box is compared just when the first box was changed, so "other" raises no
        // message here and "secret" stays.
        QTest::newRow("another retype with P unchanged is no change")
            << MaybeText() << "other" << false << "secret";
        QTest::newRow("retyped") << MaybeText("new pass") << "new pass" << false << "new pass";
        QTest::newRow("blanks around are dropped")
            << MaybeText("  new pass ") << "new pass  " << false << "new pass";
        QTest::newRow("both emptied removes the password") << MaybeText("") << "" << false << "";
        // The empty result comes from the second Close, made with both boxes emptied; the mismatch
        // itself leaves "secret" stored.
        QTest::newRow("mismatch") << MaybeText("new pass") << "new pas" << true << "";
        // R equals the stored password here and is still refused, because it is compared with P,
        // which is now empty.
        QTest::newRow("first emptied only") << MaybeText("") << "secret" << true << "";
        QTest::newRow("letter case counts") << MaybeText("New") << "new" << true << "";
    }

    // Fills the boxes, ticks a lock option and presses Close. A matching row is done then; a
    // mismatch row looks at the dialog, which has to be open still, and closes it a second time.
    void passwordCheckAtClose() {
        QFETCH(MaybeText, first);
        QFETCH(QString, second);
        QFETCH(bool, mismatch);
        QFETCH(QString, stored);
        SettingsRun r(settingsSample());
        if (mismatch) {
            r.p.boxes.expect(kMismatchTitle, kMismatchText);
        }
        bool openAfterMismatch = false;
        QString firstAfter;
        QString secondAfter;
        bool focusInFirst = false;
        std::string storedWhileOpen;
        // Starts as kTrue, the opposite of what is expected, so the later check fails if the value
        // was not read.
        std::int16_t lockWhileOpen = kTrue;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            if (first) {
                retype(d.inPassword1, *first);
            }
            QTest::keyClicks(d.inPassword2, second);
            // A second, harmless change in the same dialog: it shows whether a refused Close holds
            // back the other settings along with the password.
            QTest::mouseClick(d.selLockMinimized, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            if (!mismatch) {
                return;
            }
            // Read before the second Close, which does apply the tick.
            lockWhileOpen = r.p.db().lockMinimized;
            openAfterMismatch = d.isVisible();
            firstAfter = d.inPassword1->text();
            secondAfter = d.inPassword2->text();
            focusInFirst =
                QTest::qWaitFor([&] { return QApplication::focusWidget() == d.inPassword1; });
            storedWhileOpen = r.p.db().ownerPassword;
            // Close again with both boxes empty: the password goes.
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        if (mismatch) {
            QVERIFY(openAfterMismatch);
            QCOMPARE(firstAfter, QString());
            QCOMPARE(secondAfter, QString());
            QVERIFY(focusInFirst);
            // Nothing was applied.
            QCOMPARE(storedWhileOpen, fitText("secret"));
            QCOMPARE(lockWhileOpen, kFalse);
        }
        QCOMPARE(r.p.db().ownerPassword, fitText(stored.toStdString()));
        // Checks what was saved besides what is in memory, so a password that was changed but not
        // saved would be noticed.
        QCOMPARE(savedDatabase(r.p).ownerPassword, fitText(stored.toStdString()));
    }

    // After a mismatch the boxes are empty, and the login takes an empty password box.
    void anEmptiedPasswordLogsInEmpty() {
        Database db = settingsSample();
        // Makes the return from the tray ask for a login, which the second half of the test needs.
        db.lockMinimized = kTrue;
        SettingsRun r(db);
        r.p.boxes.expect(kMismatchTitle, kMismatchText);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("one"));
            QTest::keyClicks(d.inPassword2, QStringLiteral("two"));
            // Return in the retype box runs the check: "one" against "two" is a mismatch, and the
            // dialog stays open with both boxes emptied.
            QTest::keyClick(d.inPassword2, Qt::Key_Return);
            QVERIFY(d.isVisible());
            // Now two empty boxes agree, so the same key closes the dialog and removes the
            // password.
            QTest::keyClick(d.inPassword1, Qt::Key_Return);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db().ownerPassword, fitText(""));
        r.p.window().hideMainWindow();
        ModalRun<frmLogin> login;
        // Showing the hidden window opens the login. The lambda types nothing and just clicks
        // Login, so the empty box has to match the removed password.
        login.run([&] { r.p.window().showMainWindow(); },
                  [&](frmLogin& l) { QTest::mouseClick(l.cmdLogin, Qt::LeftButton); });
        QCOMPARE(login.opened, 1);
        QVERIFY(!login.leftOpen);
        QVERIFY(r.p.window().windowShown());
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // Leaving the retype box checks once; its message box, the emptied boxes and the focus move
    // do not count as leaving it again.
    void leavingTheRetypeBox_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("Tab, mismatch") << "tab" << true;
        QTest::newRow("Tab, retyped") << "tab" << false;
        QTest::newRow("click on a check box, mismatch") << "check box" << true;
        QTest::newRow("another tab, mismatch") << "tab strip" << true;
    }

    // Puts the focus in the retype box, leaves it by the way the row names and counts the messages
    // before Close is pressed. Close then runs on whatever the check left in the boxes.
    void leavingTheRetypeBox() {
        QFETCH(QString, way);
        QFETCH(bool, mismatch);
        SettingsRun r(settingsSample());
        if (mismatch) {
            r.p.boxes.expect(kMismatchTitle, kMismatchText);
        }
        bool lockTicked = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("new pass"));
            // Key events sent by the test do not move the focus. Without this click the box would
            // not hold it, and there would be nothing to leave.
            QTest::mouseClick(d.inPassword2, Qt::LeftButton);
            QTRY_COMPARE(QApplication::focusWidget(), d.inPassword2);
            QTest::keyClicks(d.inPassword2, mismatch ? QStringLiteral("other") : "new pass");
            if (way == QLatin1String("tab")) {
                QTest::keyClick(d.inPassword2, Qt::Key_Tab);
            } else if (way == QLatin1String("check box")) {
                QTest::mouseClick(d.selLockMinimized, Qt::LeftButton);
            } else {
                // Sets the focus once more right before the tab is clicked, so that it is the
                // change of page that takes it away.
                d.inPassword2->setFocus();
                clickTab(d, 0);
            }
            // Gives a delayed check time to run, and a mistaken second one time to show up in the
            // count below.
            QTest::qWait(50);
            lockTicked = d.selLockMinimized->isChecked();
            if (mismatch) {
                QTRY_VERIFY(r.p.boxes.allShown());
                QCOMPARE(d.inPassword1->text(), QString());
                QCOMPARE(d.inPassword2->text(), QString());
                // After a change of tab the test does not ask where the focus is; for the other
                // ways it has to return to the first box.
                if (way != QLatin1String("tab strip")) {
                    QTRY_COMPARE(QApplication::focusWidget(), d.inPassword1);
                }
            } else {
                QCOMPARE(d.inPassword2->text(), QStringLiteral("new pass"));
            }
            QCOMPARE(r.p.boxes.shown().size(), mismatch ? 1 : 0);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        // The click that left the retype box must still tick the check box, although a message
        // came up in between.
        QCOMPARE(lockTicked, way == QLatin1String("check box"));
        // After a mismatch Close finds both boxes empty and removes the password; after a match it
        // stores "new pass".
        QCOMPARE(r.p.db().ownerPassword, fitText(mismatch ? "" : "new pass"));
    }

    // Pressing Close leaves the retype box too; the check runs once, at Close, and a mismatch
    // keeps the dialog open with the stored password, however long the button is held.
    void closeChecksOnceWhenItTakesTheFocus() {
        SettingsRun r(settingsSample());
        r.p.boxes.expect(kMismatchTitle, kMismatchText);
        bool openAfter = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("new pass"));
            QTest::mouseClick(d.inPassword2, Qt::LeftButton);
            QTRY_COMPARE(QApplication::focusWidget(), d.inPassword2);
            QTest::keyClicks(d.inPassword2, QStringLiteral("other"));
            // Press and release are sent apart so that the test can look in between, while Close
            // has taken the focus but has not been clicked yet.
            QTest::mousePress(d.cmdClose, Qt::LeftButton);
            QTest::qWait(50);
            // Leaving the box for Close must not start the check by itself; the count goes to 1
            // after the release.
            QCOMPARE(r.p.boxes.shown().size(), 0);
            QTest::mouseRelease(d.cmdClose, Qt::LeftButton);
            QTest::qWait(50);
            openAfter = d.isVisible();
            QCOMPARE(r.p.boxes.shown().size(), 1);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(openAfter);
        // The second Close went through with the emptied boxes.
        QCOMPARE(r.p.db().ownerPassword, fitText(""));
    }

    // With a message box that really takes the focus from the dialog, as on the desktop.
    void aRealMismatchBoxComesOnce_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Enter in the retype box") << "enter";
        QTest::newRow("Tab out of the retype box") << "tab";
    }

    // Builds the dialog by hand, since its message boxes have to be the focus-taking ones, and
    // checks that the focus changes caused by the box do not set off the check again.
    void aRealMismatchBoxComesOnce() {
        QFETCH(QString, way);
        Program p(settingsSample());
        QVERIFY(p.startShown());
        p.boxes.expect(kMismatchTitle, kMismatchText);
        FocusTakingBoxes boxes(p.boxes);
        // The dialog uses boxes, and boxes uses the script in p. Locals are destroyed in reverse
        // order, so this order of declaration lets each outlive its user.
        frmSettings dialog(p.session, p.window(), boxes, &p.window());
        FocusOutReasons reasons(dialog.inPassword2);
        bool openAfter = false;
        QWidget* focusAfter = nullptr;
        ModalRun<frmSettings> run;
        run.run([&] { p.window().runModal(dialog); },
                [&](frmSettings& d) {
                    // QApplication::focusWidget() is null while no window of the program is
                    // active, so the focus checks below need the dialog activated first.
                    QVERIFY(activate(d));
                    clickTab(d, 2);
                    retype(d.inPassword1, QStringLiteral("new pass"));
                    QTest::mouseClick(d.inPassword2, Qt::LeftButton);
                    QTRY_COMPARE(QApplication::focusWidget(), d.inPassword2);
                    QTest::keyClicks(d.inPassword2, QStringLiteral("other"));
                    QTest::keyClick(d.inPassword2,
                                    way == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Tab);
                    QTRY_COMPARE(boxes.shown, 1);
                    // 200 ms is ten ticks of the 20 ms answering timer: time for the first box to
                    // be answered and for an unwanted second one to open.
                    QTest::qWait(200);
                    openAfter = d.isVisible();
                    QTRY_VERIFY(d.isActiveWindow());
                    QTRY_COMPARE(QApplication::focusWidget(), d.inPassword1);
                    focusAfter = QApplication::focusWidget();
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        QCOMPARE(boxes.shown, 1);
        QCOMPARE(boxes.tookFocus, 1);
        // With Enter the retype box still has the focus when the message opens, so it loses it
        // through the change of window. With Tab the focus may have moved on already, so that row
        // is left out.
        if (way == QLatin1String("enter")) {
            // The box took the focus from the retype box itself.
            QVERIFY(reasons.reasons.contains(Qt::ActiveWindowFocusReason));
        }
        QVERIFY(openAfter);
        QCOMPARE(focusAfter, dialog.inPassword1);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A refusal told in a real box, which takes the focus from the box it is about and gives it
    // back: it comes once, whichever way the commit came, and the text waits in its box with the
    // keyboard, the edit of a title still open.
    void aRealRefusalBoxComesOnce_data() {
        QTest::addColumn<bool>("title");
        QTest::addColumn<QString>("way");
        QTest::newRow("password, Close") << false << "close";
        QTest::newRow("password, Enter") << false << "enter";
        QTest::newRow("title, Enter") << true << "enter";
        QTest::newRow("title, Close") << true << "close";
        QTest::newRow("title, a click on another row") << true << "row";
        QTest::newRow("title, a click into a number box") << true << "number";
    }
    // Enters a text that cannot be stored, as a column title or a password, commits it by the way
    // the row names and expects one message. Afterwards it withdraws the text, so that the final
    // Close goes through without another.
    void aRealRefusalBoxComesOnce() {
        QFETCH(bool, title);
        QFETCH(QString, way);
        Program p(settingsSample());
        QVERIFY(p.startShown());
        // Places count from 1: "x" is at place 1 and is accepted, U+00FB is at place 2 and is the
        // character refused.
        const QString typed = QStringLiteral("x\u00FB");
        if (title) {
            p.boxes.expect(QStringLiteral("Cannot rename column"),
                           QStringLiteral("The character \"\u00FB\" (U+00FB) cannot be stored at "
                                          "place 2 of a column title: the database file holds it "
                                          "only at the first place.\rPlease choose another "
                                          "title."));
        } else {
            // Unlike the title message, this one gives the place but not the character.
            p.boxes.expect(kMismatchTitle,
                           QStringLiteral("The character at place 2 of a password cannot be "
                                          "stored: the database file cannot hold it there.\r"
                                          "Please choose another password."));
        }
        FocusTakingBoxes boxes(p.boxes);
        frmSettings dialog(p.session, p.window(), boxes, &p.window());
        bool openAfter = false;
        QString textAfter;
        QLineEdit* box = nullptr;
        QWidget* focusAfter = nullptr;
        ModalRun<frmSettings> run;
        run.run([&] { p.window().runModal(dialog); },
                [&](frmSettings& d) {
                    QVERIFY(activate(d));
                    if (title) {
                        clickTab(d, 1);
                        clickRow(d, 1);
                        // The editor may open some time after the click, so its pointer is fetched
                        // once it exists.
                        QTRY_VERIFY(d.titleEditor() != nullptr);
                        box = d.titleEditor();
                        retype(box, typed);
                    } else {
                        clickTab(d, 2);
                        box = d.inPassword1;
                        retype(box, typed);
                        // Both boxes get the same text, so the retype check has nothing to object
                        // to and the refusal comes from the character alone.
                        typeText(d.inPassword2, typed);
                    }
                    if (way == QLatin1String("close")) {
                        QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                    } else if (way == QLatin1String("enter")) {
                        QTest::keyClick(box, Qt::Key_Return);
                    } else if (way == QLatin1String("row")) {
                        clickRow(d, 2);
                    } else {
                        QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
                    }
                    QTRY_COMPARE(boxes.shown, 1);
                    QTest::qWait(200);
                    // For a title the same editor must still be open; a new one over the same row
                    // would not do.
                    openAfter = d.isVisible() && (!title || d.titleEditor() == box);
                    QTRY_VERIFY(d.isActiveWindow());
                    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
                    focusAfter = QApplication::focusWidget();
                    // The text is copied now because Escape closes the title editor a moment
                    // later.
                    textAfter = box->text();
                    if (title) {
                        // Gives up the edit, as Close would otherwise try to commit the same title
                        // and be refused again.
                        QTest::keyClick(box, Qt::Key_Escape);
                        QTRY_VERIFY(d.titleEditor() == nullptr);
                    } else {
                        // Puts the stored password back in the first box. That counts as
                        // unchanged, so the empty retype box is no mismatch and Close leaves
                        // "secret" in place.
                        retype(d.inPassword1, QStringLiteral("secret"));
                        retype(d.inPassword2, QString());
                    }
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        QCOMPARE(boxes.shown, 1);
        QCOMPARE(boxes.tookFocus, 1);
        QVERIFY(openAfter);
        // Compares the two pointers by value. A title editor has closed by now, so box must not be
        // dereferenced here.
        QCOMPARE(focusAfter, static_cast<QWidget*>(box));
        QCOMPARE(textAfter, typed);
        KORVO_VERIFY_BOXES(p.boxes);
        // Row 1 was the one edited, so its old title has to be there still.
        QCOMPARE(p.db().columns[1].title, fitText("User"));
        QCOMPARE(p.db().ownerPassword, fitText("secret"));
    }

    // A lock option ticked takes effect at the next return from the tray and the next start.
    void lockOptionsTakeEffect() {
        Database db = settingsSample();
        // Both options start off, so that one click on each turns it on.
        db.lockStartup = kFalse;
        db.lockMinimized = kFalse;
        SettingsRun r(db);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            QTest::mouseClick(d.selLockStartup, Qt::LeftButton);
            QTest::mouseClick(d.selLockMinimized, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db().lockStartup, kTrue);
        QCOMPARE(r.p.db().lockMinimized, kTrue);

        // Hides the window in the running program, so that showing it again has to pass the login
        // that lockMinimized now asks for.
        KORVO_TRIGGER(r.p, "toolHide");
        ModalRun<frmLogin> back;
        back.run([&] { r.p.window().showMainWindow(); },
                 [&](frmLogin& l) {
                     QTest::keyClicks(l.inPassword, QStringLiteral("secret"));
                     QTest::mouseClick(l.cmdLogin, Qt::LeftButton);
                 });
        QCOMPARE(back.opened, 1);
        QVERIFY(r.p.window().windowShown());

        // A second program built from the saved database shows that lockStartup was saved and is
        // obeyed at the next start, not just set in memory.
        Program next(savedDatabase(r.p));
        ModalRun<frmLogin> start;
        bool started = false;
        start.run([&] { started = next.start(); },
                  [&](frmLogin& l) {
                      QTest::keyClicks(l.inPassword, QStringLiteral("secret"));
                      QTest::mouseClick(l.cmdLogin, Qt::LeftButton);
                  });
        QCOMPARE(start.opened, 1);
        QVERIFY(started);
        KORVO_VERIFY_BOXES(next.boxes);
    }
};

QTEST_MAIN(SecurityPageTest)
#include "tst_securitypage.moc"
