/*
 * Starts the program on a database with a start-up lock and plays the user at the login dialog
 * that then opens. The tests hand LoginRun a lambda, which runs while the dialog is up and copies
 * what it sees into locals; the checks follow once start() has returned. Message boxes are
 * scripted, so an expected refusal has to be announced before the run begins. After the dialog the
 * tests look at the program as a whole: whether it went on or ended, and what reached the screen.
 */
#include "security/frmLogin.h"
#include "tests/support/program.h"
#include "tests/support/userinput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>

using namespace korvo;
using namespace korvo::test;

namespace {

// One title and one text serve a wrong name and a wrong password alike, so the box does not tell
// which of the two failed.
const QString kRefusedTitle = QStringLiteral("Unsuccessful Login");
const QString kRefusedText = QStringLiteral("Incorrect username or password.");

// Builds a database with one entry, "work" under "Mail", which a finished start-up shows as one
// tree node and one list row. The owner's name and password go through fitText() because stored
// fields are padded, and lockStartup is what makes start() ask for a login.
Database lockedDatabase(const std::string& owner, const std::string& password) {
    Database db = makeDatabase({{"Mail", 0, {{"work", "me", "pw"}}}});
    db.ownerName = fitText(owner);
    db.ownerPassword = fitText(password);
    db.lockStartup = kTrue;
    return db;
}

// A start-up that stops at the login: `drive` plays the user at the dialog. Should it leave the
// dialog open, the dialog's Exit is clicked so the test cannot hang.
struct LoginRun {
    // The program is constructed here but not started, which leaves a test time to announce
    // expected boxes before it calls start().
    explicit LoginRun(const Database& db) : program(db), shows(&program.window()) {}

    // Runs program.start() inside logins.run(), which calls the second lambda with the dialog
    // while start() is still waiting for it. Returns what program.start() returned; what was
    // noticed on the way stays in the fields for the test to read.
    bool start(const std::function<void(frmLogin*)>& drive) {
        bool started = false;
        logins.run([&] { started = program.start(); },
                   [&](frmLogin& login) {
                       // Read before drive runs, because a correct login in drive lets the
                       // start-up go on.
                       visibleDuringLogin = program.window().isVisible();
                       drive(&login);
                       // hasEnded() is asked as well, so that a program which has already ended is
                       // neither counted as left open nor told to exit again.
                       if (login.isVisible() && !program.window().hasEnded()) {
                           leftOpen = true;
                           login.cmdExit->click();
                       }
                   });
        loginSeen = logins.opened > 0;
        return started;
    }

    // program has to stay declared before shows: members are initialised in this order, and shows
    // is given the program's window.
    Program program;
    ShowCounter shows;
    ModalRun<frmLogin> logins;
    bool loginSeen = false;
    // Starts as true, the value the test refuses, so a login that did not open cannot pass for a
    // hidden main window.
    bool visibleDuringLogin = true;
    bool leftOpen = false;
};

} // namespace

// Qt Test calls initTestCase() first and then the test slots. A slot with the suffix _data
// supplies the rows for the slot without it, which then runs once per row with a LoginRun and a
// database of its own.
class LoginTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Reads the dialog as it opened, then overfills both boxes and ends with a correct login. The
    // order matters: the loaded name, the empty password and the mask have to be read before
    // retype() replaces the texts.
    void dialogAsShown() {
        LoginRun run(lockedDatabase("  Otis Smith", "secret"));
        QString name;
        // A text the box should not hold, so that the later comparison with an empty string fails
        // if the lambda did not run.
        QString password = QStringLiteral("not read");
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        int maxName = 0;
        int maxPassword = 0;
        QString masked;
        QString name35;
        QString password35;
        bool focusInPassword = false;
        QString caption;
        // 26 letters and 9 digits make 35 characters, 5 more than a box takes, so the expected
        // left(30) ends in "1234".
        const QString long35 = QStringLiteral("abcdefghijklmnopqrstuvwxyz123456789");
        const bool started = run.start([&](frmLogin* login) {
            caption = login->windowTitle();
            name = login->inUserName->text();
            password = login->inPassword->text();
            echo = login->inPassword->echoMode();
            maxName = login->inUserName->maxLength();
            maxPassword = login->inPassword->maxLength();
            // The focus can arrive after the dialog has appeared, so this waits up to 2000 ms
            // instead of looking once.
            focusInPassword = QTest::qWaitFor(
                [&] { return QApplication::focusWidget() == login->inPassword; }, 2000);
            QTest::keyClicks(login->inPassword, QStringLiteral("abc"));
            // displayText() gives what the box paints, while text() would give the letters
            // themselves.
            masked = login->inPassword->displayText();
            retype(login->inPassword, long35);
            password35 = login->inPassword->text();
            retype(login->inUserName, long35);
            name35 = login->inUserName->text();
            // Leave through a correct login so the start-up goes on.
            retype(login->inUserName, QStringLiteral("Otis Smith"));
            retype(login->inPassword, QStringLiteral("secret"));
            QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
        });

        QVERIFY(run.loginSeen);
        QCOMPARE(caption, QStringLiteral("Korvo Login"));
        QCOMPARE(name, QStringLiteral("Otis Smith"));
        QCOMPARE(password, QString());
        QCOMPARE(echo, QLineEdit::Password);
        QCOMPARE(masked, QStringLiteral("***"));
        QCOMPARE(maxName, 30);
        QCOMPARE(maxPassword, 30);
        QCOMPARE(name35, long35.left(30));
        QCOMPARE(password35, long35.left(30));
        QVERIFY(focusInPassword);
        QVERIFY(started);
        QVERIFY(!run.leftOpen);
        QVERIFY(!run.visibleDuringLogin);
        QCOMPARE(run.program.exits.calls, 0);
        KORVO_VERIFY_BOXES(run.program.boxes);
    }

    // The rows set what is stored against what is typed. Together they fix the rule: blanks at
    // either end are ignored on both sides, letter case counts in name and password, and a blank
    // inside the password counts too.
    void theCheck_data() {
        QTest::addColumn<QString>("owner");    // as stored, before padding
        QTest::addColumn<QString>("password"); // as stored, before padding
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty password, empty box") << "Owner"
                                                   << ""
                                                   << "Owner"
                                                   << "" << true;
        // Four blanks trim to nothing, which equals the empty stored password.
        QTest::newRow("empty password, blank box") << "Owner"
                                                   << ""
                                                   << "Owner"
                                                   << "    " << true;
        QTest::newRow("exact") << "Otis"
                               << "secret"
                               << "Otis"
                               << "secret" << true;
        QTest::newRow("blanks around both") << "Otis"
                                            << "secret"
                                            << "  Otis   "
                                            << " secret  " << true;
        // Here the blanks are on the stored side: "   Otis" and " secret" have to be trimmed as
        // well, or the owner could not get in by typing the plain words.
        QTest::newRow("stored name with leading blanks") << "   Otis"
                                                         << " secret"
                                                         << "Otis"
                                                         << "secret" << true;
        QTest::newRow("name in other case") << "Otis"
                                            << "secret"
                                            << "otis"
                                            << "secret" << false;
        QTest::newRow("password in other case") << "Otis"
                                                << "secret"
                                                << "Otis"
                                                << "Secret" << false;
        // "secrets" begins with the whole stored password, so a comparison that stopped at the
        // stored length would let it in.
        QTest::newRow("wrong password") << "Otis"
                                        << "secret"
                                        << "Otis"
                                        << "secrets" << false;
        // This would pass if blanks were removed throughout instead of just at the ends.
        QTest::newRow("inner blank counts") << "Otis"
                                            << "secret"
                                            << "Otis"
                                            << "sec ret" << false;
        QTest::newRow("empty box for a set password") << "Otis"
                                                      << "secret"
                                                      << "Otis"
                                                      << "" << false;
        // An empty stored password is still compared; it does not mean that whatever is typed will
        // do.
        QTest::newRow("password for an empty one") << "Owner"
                                                   << ""
                                                   << "Owner"
                                                   << "x" << false;
        QTest::newRow("wrong name") << "Otis"
                                    << "secret"
                                    << "Otto"
                                    << "secret" << false;
        QTest::newRow("empty name") << "Otis"
                                    << "secret"
                                    << ""
                                    << "secret" << false;
    }
    // An accepted row makes one attempt. A refused row makes a second one in the same dialog with
    // the stored name and password, so both kinds end in a finished start-up and share the checks
    // after it.
    void theCheck() {
        QFETCH(QString, owner);
        QFETCH(QString, password);
        QFETCH(QString, typedName);
        QFETCH(QString, typedPassword);
        QFETCH(bool, accepted);
        LoginRun run(lockedDatabase(owner.toStdString(), password.toStdString()));
        // This has to come before run.start(), since the refusal is shown while start() is still
        // running.
        if (!accepted) {
            run.program.boxes.expect(kRefusedTitle, kRefusedText);
        }
        bool openAfterRefusal = false;
        QString nameAfterRefusal;
        QString passwordAfterRefusal = QStringLiteral("not read");
        const bool started = run.start([&](frmLogin* login) {
            retype(login->inUserName, typedName);
            QTest::keyClicks(login->inPassword, typedPassword);
            QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
            if (accepted) {
                return;
            }
            // These are read between the two attempts: the dialog has to be open still, the name
            // kept as typed and the password box emptied.
            openAfterRefusal = login->isVisible();
            nameAfterRefusal = login->inUserName->text();
            passwordAfterRefusal = login->inPassword->text();
            // The next attempt follows at once.
            retype(login->inUserName, owner);
            // keyClicks() adds to what is in the box, so this depends on the refusal having
            // emptied it. Had "secrets" stayed there, the second attempt would send
            // "secretssecret" and be refused too.
            QTest::keyClicks(login->inPassword, password);
            QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
        });

        QVERIFY(run.loginSeen);
        QVERIFY(!run.leftOpen);
        QVERIFY(started);
        QCOMPARE(run.program.exits.calls, 0);
        KORVO_VERIFY_BOXES(run.program.boxes);
        if (!accepted) {
            QVERIFY(openAfterRefusal);
            QCOMPARE(nameAfterRefusal, typedName);
            QCOMPARE(passwordAfterRefusal, QString());
        }
        // The start-up went on after the login.
        QCOMPARE(run.program.tree().nodeCount(), 1);
        QCOMPARE(run.program.listTexts(), QStringList{"work"});
        // No show of the main window is counted even after a successful login, so start() itself
        // must not bring it up.
        QCOMPARE(run.shows.shows, 0);
        // Neither the refusal nor the login may write to the database file.
        QCOMPARE(readFile(run.program.wd.file("korvo.dat")), run.program.fileBefore);
    }

    void enterRunsTheCheck_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Return in the user name") << "inUserName" << Qt::Key_Return;
        QTest::newRow("Return in the password") << "inPassword" << Qt::Key_Return;
        QTest::newRow("keypad Enter in the user name") << "inUserName" << Qt::Key_Enter;
        QTest::newRow("keypad Enter in the password") << "inPassword" << Qt::Key_Enter;
    }
    // Presses the same key in the same box twice, first with a wrong password and then with the
    // correct one, so one run covers refusal and acceptance. The name is not typed, because the
    // dialog opens with "Otis" filled in.
    void enterRunsTheCheck() {
        QFETCH(QString, box);
        QFETCH(Qt::Key, key);
        LoginRun run(lockedDatabase("Otis", "secret"));
        run.program.boxes.expect(kRefusedTitle, kRefusedText);
        bool openAfterRefusal = false;
        QString nameAfterRefusal;
        const bool started = run.start([&](frmLogin* login) {
            // This chooses where the key goes, not where the password goes: the password is typed
            // into its own box in all four rows.
            QLineEdit* target =
                box == QLatin1String("inUserName") ? login->inUserName : login->inPassword;
            QTest::keyClicks(login->inPassword, QStringLiteral("wrong"));
            QTest::keyClick(target, key);
            openAfterRefusal = login->isVisible();
            nameAfterRefusal = login->inUserName->text();
            QTest::keyClicks(login->inPassword, QStringLiteral("secret"));
            QTest::keyClick(target, key);
        });

        QVERIFY(started);
        QVERIFY(!run.leftOpen);
        QVERIFY(openAfterRefusal);
        QCOMPARE(nameAfterRefusal, QStringLiteral("Otis"));
        QCOMPARE(run.program.exits.calls, 0);
        KORVO_VERIFY_BOXES(run.program.boxes);
    }

    void enterOnTheFocusedLoginButtonLogsIn_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    // With the focus on the button, Enter has to log in just as a click does. No box is announced,
    // so a refusal would make the box check fail.
    void enterOnTheFocusedLoginButtonLogsIn() {
        QFETCH(int, key);
        LoginRun run(lockedDatabase("Otis", "secret"));
        const bool started = run.start([&](frmLogin* login) {
            QTest::keyClicks(login->inPassword, QStringLiteral("secret"));
            login->cmdLogin->setFocus(Qt::TabFocusReason);
            QTest::keyClick(login->cmdLogin, Qt::Key(key));
        });
        QVERIFY(started);
        QVERIFY(run.loginSeen);
        QVERIFY(!run.leftOpen);
        KORVO_VERIFY_BOXES(run.program.boxes);
        QCOMPARE(run.program.exits.calls, 0);
    }

    // At start every way out but a correct login ends the program as Exit does, even with the
    // correct password already typed and a tray icon to hide in: nothing can be unsaved yet.
    void everyOtherWayOutEndsTheProgram_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Exit button") << "exit";
        QTest::newRow("Escape in the user name") << "escName";
        QTest::newRow("Escape in the password") << "escPassword";
        QTest::newRow("Escape on the Login button") << "escButton";
        QTest::newRow("window manager's close") << "close";
        // Calls reject() directly, without a key or a button, so the ending cannot hang on the
        // Exit button's own click handling.
        QTest::newRow("rejection") << "reject";
        QTest::newRow("Exit after a refusal") << "exitAfterRefusal";
        QTest::newRow("Enter on the focused Exit button") << "enterOnExit";
    }
    // Types the correct password, leaves by the way the row names, and then checks that the
    // program ended once with code 0 and that neither window nor tray icon came up.
    void everyOtherWayOutEndsTheProgram() {
        QFETCH(QString, way);
        LoginRun run(lockedDatabase("Otis", "secret"));
        if (way == QLatin1String("exitAfterRefusal")) {
            run.program.boxes.expect(kRefusedTitle, kRefusedText);
        }
        bool closedByIt = false;
        const bool started = run.start([&](frmLogin* login) {
            if (way == QLatin1String("exitAfterRefusal")) {
                QTest::keyClicks(login->inPassword, QStringLiteral("wrong"));
                QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
            }
            // With the correct password in the box, a way out that ran the check by mistake would
            // log in, and start() would return true.
            QTest::keyClicks(login->inPassword, QStringLiteral("secret"));
            if (way == QLatin1String("exit") || way == QLatin1String("exitAfterRefusal")) {
                QTest::mouseClick(login->cmdExit, Qt::LeftButton);
            } else if (way == QLatin1String("escName")) {
                QTest::keyClick(login->inUserName, Qt::Key_Escape);
            } else if (way == QLatin1String("escPassword")) {
                QTest::keyClick(login->inPassword, Qt::Key_Escape);
            } else if (way == QLatin1String("escButton")) {
                QTest::keyClick(login->cmdLogin, Qt::Key_Escape);
            } else if (way == QLatin1String("enterOnExit")) {
                // Enter has to act on the focused button here, although the same key in either
                // text box would log in with this password.
                login->cmdExit->setFocus(Qt::TabFocusReason);
                QTest::keyClick(login->cmdExit, Qt::Key_Return);
            } else if (way == QLatin1String("close")) {
                login->close();
            } else {
                // Serves the "reject" row and also a name that no branch above matches, so a new
                // row needs a branch of its own.
                login->reject();
            }
            // Read inside the lambda, before LoginRun clicks Exit on a dialog left open, so it
            // shows what the way out did by itself.
            closedByIt = !login->isVisible();
        });

        QVERIFY(run.loginSeen);
        QVERIFY(!run.leftOpen);
        QVERIFY(closedByIt);
        QVERIFY(!started);
        QVERIFY(run.program.window().hasEnded());
        QCOMPARE(run.program.exits.calls, 1);
        QCOMPARE(run.program.exits.lastCode, 0);
        QCOMPARE(run.shows.shows, 0);
        QVERIFY(!run.program.window().isVisible());
        QVERIFY(!run.program.window().trayIcon()->isVisible());
        // Ending at the login must count as having nothing to save: the data file keeps its
        // content and no korvo.bak appears.
        QVERIFY(run.program.rt().isSaved);
        QCOMPARE(readFile(run.program.wd.file("korvo.dat")), run.program.fileBefore);
        QVERIFY(!QFile::exists(run.program.wd.file("korvo.bak")));
        // No save question, nor anything else.
        KORVO_VERIFY_BOXES(run.program.boxes);
        // Nothing of the database was put on the screen.
        QCOMPARE(run.program.tree().nodeCount(), 0);
        QCOMPARE(run.program.list().itemCount(), 0);
    }
};

// Supplies main() with a QApplication and runs the slots. The .moc file has to be included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(LoginTest)
#include "tst_login.moc"
