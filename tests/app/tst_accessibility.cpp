/*
 * Starts the program on small made databases and asks Qt's accessibility layer what a screen
 * reader would be told about its windows, toolbar and dialogs. Each test builds its own Program,
 * so no state passes from one to the next, and the widgets are looked up only once startShown has
 * succeeded or, for modal dialogs, inside the handler that ModalRun calls with the open dialog.
 * Names read there are collected into locals and compared after the dialog has gone.
 */
#include "apptest.h"
#include "entries/EntryList.h"
#include "entries/frmSearch.h"
#include "security/frmLogin.h"
#include "security/frmSettings.h"
#include "tree/FolderTree.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// Qt keeps the returned interface in its own cache and owns it, so callers must not delete it. An
// object without an interface gives null.
QAccessibleInterface* accessible(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}

// An interface that offers no actions has a null actionInterface; it counts as an empty list here,
// so callers can use contains or compare without a check of their own.
QStringList actionsOf(QAccessibleInterface* i) {
    return i->actionInterface() != nullptr ? i->actionInterface()->actionNames() : QStringList();
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void viewsAndWindowAreNamed() {
        Program h(makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}, {"Work"}}));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        QCOMPARE(accessible(&w)->role(), QAccessible::Window);
        // Compared with the window's current title, not a fixed text, so a change of the title's
        // wording does not break this test.
        QCOMPARE(accessible(&w)->text(QAccessible::Name), w.windowTitle());
        QCOMPARE(accessible(w.commands().toolbar())->text(QAccessible::Name),
                 QStringLiteral("Commands"));
        QCOMPARE(accessible(&h.tree())->text(QAccessible::Name), QStringLiteral("Folders"));
        QCOMPARE(accessible(&h.list())->text(QAccessible::Name), QStringLiteral("Entries"));
    }

    // Every button can be found by its caption, tells what it does, and can be pressed while its
    // command is enabled, and only then.
    void toolbarButtons() {
        Program h(makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}, {"Work"}}));
        QVERIFY(h.startShown());
        Commands& c = h.window().commands();
        int buttons = 0;
        for (QAction* a : c.toolbar()->actions()) {
            if (a->isSeparator()) {
                continue;
            }
            ++buttons;
            QAccessibleInterface* b = accessible(c.toolbar()->widgetForAction(a));
            QVERIFY(b != nullptr);
            const QString tag = a->objectName();
            QCOMPARE(b->text(QAccessible::Name), a->iconText());
            QCOMPARE(b->text(QAccessible::Description), a->toolTip());
            QCOMPARE(b->state().disabled, !a->isEnabled());
            // Equality checks both directions: an enabled command without a press action fails,
            // and so does a disabled one that still offers it. The tag and the actions found go
            // into the message, since a failure inside the loop would not otherwise tell which
            // button it was.
            QVERIFY2(actionsOf(b).contains(QAccessibleActionInterface::pressAction()) ==
                         a->isEnabled(),
                     qPrintable(tag + ": " + actionsOf(b).join(QLatin1Char(','))));
        }
        // Without the count, an empty toolbar would pass, as the loop would check nothing.
        // Separators are left out of it, so a command added to or taken from the toolbar changes
        // this number.
        QCOMPARE(buttons, 12);
    }

    // The Folder button's face makes a folder; its arrow opens the list of both kinds.
    void folderButtonCanBePressed() {
        Program h(makeDatabase({{"Home"}}));
        QVERIFY(h.startShown());
        Commands& c = h.window().commands();
        QAccessibleInterface* b = accessible(c.folderButton());
        // The list comparison is ordered and exact: press must come first, show menu second, and
        // no further action may appear.
        QCOMPARE(actionsOf(b), (QStringList{QAccessibleActionInterface::pressAction(),
                                            QAccessibleActionInterface::showMenuAction()}));
        QVERIFY(b->state().hasPopup);
        // The spy watches the command, not the button, and must exist before the press. A count of
        // 1 shows that the press reached the command and did not run it twice.
        QSignalSpy pressed(c.byTag("toolNewFolder"), &QAction::triggered);
        b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(pressed.count(), 1);
    }

    void loginControlsCarryTheirLabels() {
        Database db = makeDatabase({{"Home"}});
        db.lockStartup = kTrue;
        Program h(db);
        QString name;
        QString password;
        QStringList buttons;
        ModalRun<frmLogin> logins;
        logins.run(
            [&] { QVERIFY(h.startShown()); },
            [&](frmLogin& login) {
                // Only read here, not compared: a failing QCOMPARE returns from the lambda it
                // stands in, which would skip the click below and leave the login unanswered.
                name = accessible(login.inUserName)->text(QAccessible::Name);
                password = accessible(login.inPassword)->text(QAccessible::Name);
                for (QPushButton* b : {login.cmdLogin, login.cmdExit}) {
                    QAccessibleInterface* i = accessible(b);
                    // Name and pressability are joined into one string, so a button named Login
                    // that offers the press action gives "Login/can be pressed", and one
                    // comparison covers both.
                    buttons << i->text(QAccessible::Name) +
                                   (actionsOf(i).contains(QAccessibleActionInterface::pressAction())
                                        ? "/can be pressed"
                                        : "/cannot be pressed");
                }
                QTest::mouseClick(login.cmdLogin, Qt::LeftButton);
            });
        QCOMPARE(logins.opened, 1);
        QCOMPARE(name, QStringLiteral("User Name:"));
        QCOMPARE(password, QStringLiteral("Password:"));
        QCOMPARE(buttons, (QStringList{"Login/can be pressed", "Exit/can be pressed"}));
    }

    // The boxes of the search and the settings dialogs read as what their labels say.
    void dialogBoxesCarryTheirLabels() {
        Program h(makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}}));
        QVERIFY(h.startShown());
        QStringList search;
        ModalRun<frmSearch> searches;
        searches.run([&] { KORVO_TRIGGER(h, "toolSearch"); },
                     [&](frmSearch& f) {
                         // A braced list in a range-for needs one element type, hence the casts to
                         // QWidget. The five settings boxes further down already share a type and
                         // need none.
                         for (QWidget* box : {static_cast<QWidget*>(f.inSearchText),
                                              static_cast<QWidget*>(f.inSearchColValue)}) {
                             search << accessible(box)->text(QAccessible::Name);
                         }
                         // Closing comes last, because the boxes have to be read while the dialog
                         // is still open.
                         f.closeQuietly();
                     });
        QCOMPARE(searches.opened, 1);
        QCOMPARE(search, (QStringList{"Search Text:", "Column number"}));

        QStringList settings;
        ModalRun<frmSettings> dialogs;
        dialogs.run([&] { KORVO_TRIGGER(h, "toolSettings"); },
                    [&](frmSettings& f) {
                        for (QWidget* box :
                             {f.inUserName, f.inPassword1, f.inPassword2, f.selSwap1, f.selSwap2}) {
                            settings << accessible(box)->text(QAccessible::Name);
                        }
                        f.closeQuietly();
                    });
        QCOMPARE(dialogs.opened, 1);
        QCOMPARE(settings,
                 (QStringList{"User", "Password", "Retype Pwd", "Swap column", "with column"}));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
