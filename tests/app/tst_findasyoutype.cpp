// The toolbar's find box: every key filters the list to the entries of every folder holding all
// the typed words in their shown columns, under a first column naming the folder; the keys and
// clicks that lead from a row to its entry or back to the folder; the commands on the rows; and
// the box emptied whenever the window hides or locks.

#include "apptest.h"
#include "entries/EntryList.h"
#include "entries/FindAsYouType.h"
#include "security/frmLogin.h"
#include "tests/support/userinput.h"
#include "ui/Concealment.h"
#include "ui/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;
using namespace std::chrono_literals;

namespace {

// In table order Web, Home, Shops (under Web), Empty; the tree shows Empty, Home, Web, Shops.
// The third column, Password, hides its texts.
Database sample() {
    return makeDatabase({{"Web", 0, {{"Mail", "anna", "secret1"}, {"bank", "Anna", "pw"}}},
                         {"Home", 0, {{"Alarm", "anna mail", "x"}}},
                         {"Shops", 1, {{"Food", "ANNA", "mailpw"}}},
                         {"Empty", 0, {}}});
}

QLineEdit* findBox(Program& p) {
    return p.window().findAsYouType().box();
}

// Ctrl+F, then the text typed key by key.
bool typeFind(Program& p, const QString& text) {
    QTest::keyClick(&p.window(), Qt::Key_F, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return findBox(p)->hasFocus(); }, 2000)) {
        return false;
    }
    typeText(findBox(p), text);
    return true;
}

// The rows as "folder|first cell", top to bottom.
QStringList rows(Program& p) {
    QStringList out;
    for (int r = 1; r <= p.list().itemCount(); ++r) {
        out.append(listText(p.list(), r, 0) + QLatin1Char('|') + listText(p.list(), r, 1));
    }
    return out;
}

QString boardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data != nullptr && data->hasText() ? data->text() : QString();
}

bool started(Program& p, MainOptions options = {.trayAvailable = true}) {
    return p.startShown(options) && activate(p.window());
}

} // namespace

class FindAsYouTypeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Every word somewhere in an entry's shown cells, in any order and letter case; a word only
    // a hidden column holds finds nothing. The rows stand by folder in the tree's order, then by
    // their first texts.
    void wordsInAnyOrderAndCase_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        const QStringList anna = {"Home|Alarm", "Web|bank", "Web|Mail", "Web / Shops|Food"};
        QTest::newRow("one word, any case") << "anna" << anna;
        QTest::newRow("capitals typed") << "ANNA" << anna;
        QTest::newRow("two words") << "mail anna" << QStringList{"Home|Alarm", "Web|Mail"};
        QTest::newRow("the other way round")
            << "Anna  MAIL" << QStringList{"Home|Alarm", "Web|Mail"};
        QTest::newRow("part of a word") << "lar" << QStringList{"Home|Alarm"};
        QTest::newRow("only in a hidden column") << "secret1" << QStringList{};
        QTest::newRow("one word only in a hidden column") << "food mailpw" << QStringList{};
        QTest::newRow("in no cell") << "anna zzz" << QStringList{};
    }
    void wordsInAnyOrderAndCase() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        Program p(sample());
        QVERIFY(started(p));
        QVERIFY(typeFind(p, typed));
        QVERIFY(p.list().showsFound());
        QCOMPARE(rows(p), shown);
        QCOMPARE(listHeader(p.list(), 0), QStringLiteral("Folder"));
        QCOMPARE(listHeader(p.list(), 1), QStringLiteral("Name"));
        QCOMPARE(listHeader(p.list(), 3), QStringLiteral("Password"));
        // The entry commands that work through a folder's keys stay off on the rows.
        QVERIFY(!isEnabled(p, "toolNewEntry"));
        QVERIFY(!isEnabled(p, "toolDelFolder"));
    }

    // Each key filters: the rows follow the text as it grows and shrinks, and a hidden cell shows
    // its dots on a row too.
    void eachKeyFilters() {
        Program p(sample());
        QVERIFY(started(p));
        QVERIFY(typeFind(p, "a"));
        const QStringList all = {"Home|Alarm", "Web|bank", "Web|Mail", "Web / Shops|Food"};
        QCOMPARE(rows(p), all);
        QCOMPARE(listText(p.list(), 3, 3), kHiddenDots);
        QCOMPARE(listToolTip(p.list(), 4, 0), QStringLiteral("Web / Shops"));
        typeText(findBox(p), "la");
        QCOMPARE(rows(p), QStringList{"Home|Alarm"});
        QTest::keyClick(findBox(p), Qt::Key_Backspace);
        QTest::keyClick(findBox(p), Qt::Key_Backspace);
        QCOMPARE(rows(p), all);
        QTest::keyClick(findBox(p), Qt::Key_Backspace, Qt::ControlModifier);
        // Emptied by the keys: the folder shown before comes back.
        QVERIFY(!p.list().showsFound());
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(p.rt().shownFolder, 1);
    }

    // Down or Tab moves into the results, on their first row, which the find keeps.
    void downOrTabIntoTheResults_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Down") << int(Qt::Key_Down);
        QTest::newRow("Tab") << int(Qt::Key_Tab);
    }
    void downOrTabIntoTheResults() {
        QFETCH(int, key);
        Program p(sample());
        QVERIFY(started(p));
        QVERIFY(typeFind(p, "anna"));
        QTest::keyClick(findBox(p), static_cast<Qt::Key>(key));
        QTRY_VERIFY(p.list().hasFocus());
        QCOMPARE(p.list().currentPosition(), 1);
        QVERIFY(listRowSelected(p.list(), 1));
        QVERIFY(p.list().showsFound());
        QCOMPARE(p.list().itemCount(), 4);
        QCOMPARE(findBox(p)->text(), QStringLiteral("anna"));
        // Edit is on for the row, through the menu; the commands of a folder's keys are not.
        QVERIFY(isEnabled(p, "menuEntryEdit"));
        QVERIFY(!isEnabled(p, "menuEntryCut"));
        QVERIFY(!isEnabled(p, "menuEntryDelete"));
        QVERIFY(isEnabled(p, "menuEntryCopyColumn2"));
    }

    // Enter on a result or a double-click ends the find and shows the entry in its folder, the
    // folder selected in the tree and the entry's row current; the box is emptied.
    void aResultLeadsToItsEntry_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("entry");
        QTest::newRow("Enter on row 2") << "enter" << 2 << 1 << "bank";
        QTest::newRow("keypad Enter on row 1") << "keypad" << 1 << 2 << "Alarm";
        QTest::newRow("double-click on row 4") << "double-click" << 4 << 3 << "Food";
    }
    void aResultLeadsToItsEntry() {
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(int, folder);
        QFETCH(QString, entry);
        Program p(sample());
        QVERIFY(started(p));
        QVERIFY(typeFind(p, "anna"));
        QTest::keyClick(findBox(p), Qt::Key_Down);
        QTRY_VERIFY(p.list().hasFocus());
        for (int r = 1; r < row && how != QLatin1String("double-click"); ++r) {
            QTest::keyClick(&p.list(), Qt::Key_Down);
        }
        if (how == QLatin1String("enter")) {
            QTest::keyClick(&p.list(), Qt::Key_Return);
        } else if (how == QLatin1String("keypad")) {
            QTest::keyClick(&p.list(), Qt::Key_Enter, Qt::KeypadModifier);
        } else {
            doubleClickItem(p, row);
        }
        QVERIFY(!p.list().showsFound());
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(p.tree().selectedIndex(), folder);
        QCOMPARE(p.rt().shownFolder, folder);
        QCOMPARE(listText(p.list(), p.list().currentPosition(), 0), entry);
        QVERIFY(listRowSelected(p.list(), p.list().currentPosition()));
        QCOMPARE(findBox(p)->text(), QString());
        QVERIFY(p.list().hasFocus());
        QVERIFY(p.rt().entriesActive);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Escape empties the box and brings back the folder shown before, from the box or from the
    // rows.
    void escapeBringsBackTheFolder_data() {
        QTest::addColumn<bool>("fromTheRows");
        QTest::newRow("in the box") << false;
        QTest::newRow("in the rows") << true;
    }
    void escapeBringsBackTheFolder() {
        QFETCH(bool, fromTheRows);
        Program p(sample());
        QVERIFY(started(p));
        p.clickNode(2); // Home
        QTRY_COMPARE(p.rt().shownFolder, 2);
        QVERIFY(typeFind(p, "anna"));
        QWidget* target = findBox(p);
        if (fromTheRows) {
            QTest::keyClick(findBox(p), Qt::Key_Tab);
            QTRY_VERIFY(p.list().hasFocus());
            target = &p.list();
        }
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(findBox(p)->text(), QString());
        QVERIFY(!p.list().showsFound());
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(p.rt().shownFolder, 2);
        QCOMPARE(p.tree().selectedIndex(), 2);
        QCOMPARE(p.list().itemCount(), 1);
        QCOMPARE(listText(p.list(), 1, 0), QStringLiteral("Alarm"));
        QCOMPARE(listHeader(p.list(), 0), QStringLiteral("Name"));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Ctrl+K copies the database's column K of the row's entry, not the view's, whose first
    // column is the folder; a hidden cell's real text.
    void copyColumnOnAResult_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("copied");
        QTest::newRow("Ctrl+1: the name, not the folder") << 1 << "Alarm";
        QTest::newRow("Ctrl+2: the user, not the name") << 2 << "anna mail";
        QTest::newRow("Ctrl+3: the hidden password") << 3 << "x";
    }
    void copyColumnOnAResult() {
        QFETCH(int, column);
        QFETCH(QString, copied);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        Program p(sample());
        QVERIFY(started(p));
        QVERIFY(typeFind(p, "anna"));
        QTest::keyClick(findBox(p), Qt::Key_Down);
        QTRY_VERIFY(p.list().hasFocus());
        QTest::keyClick(&p.list(), static_cast<Qt::Key>(Qt::Key_0 + column), Qt::ControlModifier);
        QTRY_COMPARE(boardText(), copied);
        QVERIFY(p.list().showsFound()); // the copy leaves the find as it is
        QGuiApplication::clipboard()->clear();
    }

    // Edit from the row's pop-up menu opens the editor on the row's entry in its own folder; the
    // change is kept as one step and the find runs again over it, the row still current.
    void editOnAResult() {
        Program p(sample());
        QVERIFY(started(p));
        QVERIFY(typeFind(p, "anna"));
        QTest::keyClick(findBox(p), Qt::Key_Down);
        QTRY_VERIFY(p.list().hasFocus());
        // The pop-up menu on row 2 (Web's bank), as a right-click opens it.
        clickItem(p, 2, {}, Qt::RightButton);
        QMenu* menu = p.window().commands().menuListView();
        QTRY_VERIFY(menu->isVisible());
        QAction* edit = p.window().commands().byTag("menuEntryEdit");
        QVERIFY(edit->isEnabled());
        QVERIFY(!p.window().commands().byTag("menuEntryCut")->isEnabled());
        QStringList seen;
        ModalRun<frmEntryEdit> run;
        run.run(
            [&] {
                menu->setActiveAction(edit);
                QTest::keyClick(menu, Qt::Key_Return);
            },
            [&](frmEntryEdit& f) {
                seen = {f.EntryValues->topLevelItem(0)->text(0),
                        f.EntryValues->topLevelItem(1)->text(0)};
                f.EntryValues->setCurrentItem(f.EntryValues->topLevelItem(0));
                QTest::keyClick(f.EntryValues, Qt::Key_F2);
                auto* value = f.EntryValues->findChild<QLineEdit*>(QStringLiteral("valueEdit"));
                QVERIFY(value != nullptr);
                retype(value, QStringLiteral("zbank"));
                QTest::keyClick(value, Qt::Key_Return);
                QCoreApplication::processEvents();
                QTest::mouseClick(f.cmdOK, Qt::LeftButton);
            });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        QCOMPARE(seen, (QStringList{"bank", "Anna"}));
        QCOMPARE(toScreenTrimmed(std::string(p.db().folder(1).entries.cell(2, 1))),
                 QStringLiteral("zbank"));
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.session.undo.undoName().value_or(""), std::string("Edit Entry"));
        QVERIFY(p.list().showsFound());
        QCOMPARE(rows(p), (QStringList{"Home|Alarm", "Web|Mail", "Web|zbank", "Web / Shops|Food"}));
        QCOMPARE(p.list().currentPosition(), 3);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A hide or a lock empties the box, its undo too, and the folder shown before comes back: the
    // text may be part of a password. The login that lets the owner back in finds it empty.
    void emptiedOnHideAndLock_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("hide") << "hide";
        QTest::newRow("lock, then the login") << "lock";
    }
    void emptiedOnHideAndLock() {
        QFETCH(QString, how);
        Database db = sample();
        db.ownerPassword = fitText("Secret");
        Program p(db);
        QVERIFY(started(p));
        QVERIFY(typeFind(p, "secret anna"));
        QVERIFY(p.list().showsFound());
        QStringList dialogs;
        if (how == QLatin1String("hide")) {
            KORVO_TRIGGER(p, "toolHide");
        } else {
            p.window().lockWindow();
        }
        QVERIFY(!p.window().isVisible());
        QCOMPARE(findBox(p)->text(), QString());
        QVERIFY(!p.list().showsFound());
        QCOMPARE(p.rt().shownFolder, 1);
        {
            ModalWatch watch([&](QWidget* modal) {
                dialogs.append(modal->objectName());
                if (auto* login = qobject_cast<frmLogin*>(modal)) {
                    // The login's own boxes are empty: nothing of the find went there.
                    QCOMPARE(login->inPassword->text(), QString());
                    QTest::keyClicks(login->inPassword, QStringLiteral("Secret"));
                    QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
                }
            });
            p.window().onTrayActivated(QSystemTrayIcon::Trigger);
            QTRY_VERIFY(p.window().windowShown());
        }
        QCOMPARE(dialogs, how == QLatin1String("lock") ? QStringList{"frmLogin"} : QStringList{});
        QCOMPARE(findBox(p)->text(), QString());
        QVERIFY(!p.list().showsFound());
        QVERIFY(activate(p.window()));
        QTest::keyClick(&p.window(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(findBox(p)->hasFocus());
        QTest::keyClick(findBox(p), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(findBox(p)->text(), QString());
        QVERIFY(!p.list().showsFound());
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // The find box stands at the toolbar's right end, right of every button, inside the
    // toolbar; where the window is narrow the captions give it its least room.
    void theBoxInTheToolbar_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("least width") << 1;
        QTest::newRow("start width") << 0;
        QTest::newRow("wide") << 1400;
    }
    void theBoxInTheToolbar() {
        QFETCH(int, width);
        Program p(sample());
        QVERIFY(started(p));
        if (width > 0) {
            p.window().resize(width, p.window().height());
            QCoreApplication::processEvents();
        }
        QTest::keyClick(&p.window(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(findBox(p)->hasFocus());
        QCoreApplication::processEvents();
        const QToolBar* bar = p.window().commands().toolbar();
        const QLineEdit* box = findBox(p);
        QVERIFY(box->isVisible());
        QVERIFY(bar->rect().contains(box->geometry()));
        int lastRight = 0;
        for (QAction* a : bar->actions()) {
            const QWidget* button = bar->widgetForAction(a);
            QVERIFY2(button != nullptr && button->isVisible(), qPrintable(a->objectName()));
            QVERIFY2(bar->rect().contains(button->geometry()), qPrintable(a->objectName()));
            lastRight = std::max(lastRight, button->geometry().right() + 1);
        }
        QVERIFY(box->x() > lastRight);
        QVERIFY(bar->width() - (box->geometry().right() + 1) <= 6);
        QVERIFY2(box->width() >= 1000 * box->logicalDpiX() / 1440 - 1,
                 qPrintable(QString::number(box->width())));
        QCOMPARE(box->placeholderText(), QStringLiteral("Find"));
        QCOMPARE(box->accessibleName(), QStringLiteral("Find"));
        // Not a box of storable texts: no count of what is left of 30 characters.
        typeText(findBox(p), QString(40, QLatin1Char('a')));
        QCOMPARE(box->text().size(), 40);
    }
};

QTEST_MAIN(FindAsYouTypeTest)
#include "tst_findasyoutype.moc"
