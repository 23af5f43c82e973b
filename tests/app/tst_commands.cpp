/*
 * Checks the commands of the main window from the outside: which are in the toolbar and the menus,
 * when they are enabled, which key runs which, what their tool tips say, and that none acts under
 * an open dialog. Helpers at the top build small databases and collect the tags of the enabled
 * commands. The tests start a real window on such a database, put it in a state through the
 * run-time record, the focus or a dialog, and then read the actions by tag. Where the outcome
 * depends on a modal dialog, a ModalWatch callback does the work, since the call that opened the
 * dialog returns only after it closes.
 */
#include "apptest.h"
#include "entries/EntryList.h"
#include "tests/support/userinput.h"
#include "tree/FolderTree.h"

#include "ui/ModalForm.h"
#include <QAction>

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// The tags whose enabled state commandState compares. A command that is not listed here is not
// looked at by that test, whatever its state, so a new command needs its tag here before a row can
// expect it. The list is built at the first call and then shared by reference.
const QStringList& commandNames() {
    static const QStringList names = {"toolNewFolder",
                                      "toolFolderNewSibling",
                                      "toolFolderNewChild",
                                      "toolNewEntry",
                                      "toolDelFolder",
                                      "toolDelEntry",
                                      "toolCut",
                                      "toolCopy",
                                      "toolPaste",
                                      "toolSave",
                                      "toolSearch",
                                      "toolFind",
                                      "toolHide",
                                      "toolSettings",
                                      "toolExit",
                                      "menuFolderRename",
                                      "menuFolderNew",
                                      "menuFolderNewSibling",
                                      "menuFolderNewChild",
                                      "menuFolderDelete",
                                      "menuEntryEdit",
                                      "menuEntryNew",
                                      "menuEntryCut",
                                      "menuEntryCopy",
                                      "menuEntryPaste",
                                      "menuEntryDelete",
                                      "menuIconShow",
                                      "menuIconHide",
                                      "menuIconSave",
                                      "menuIconClose",
                                      "menuShowLastMerge",
                                      "toolFolderImportCsv",
                                      "menuFolderImportCsv",
                                      "menuFolderExportCsv"};
    return names;
}

// Enabled whatever the state.
const QStringList& alwaysEnabled() {
    // commandState adds these to the expected list of each row. A tag here has to be in
    // commandNames() too, or it would be expected but never reported. It must not be repeated in a
    // row's own list either: the lists are compared item by item, so a duplicate makes them
    // differ.
    static const QStringList names = {
        "toolNewFolder", "toolFolderNewSibling", "toolFolderNewChild", "toolSearch", "toolHide",
        "toolSettings", "toolExit", "menuFolderRename", "menuFolderNew", "menuFolderNewSibling",
        "menuFolderNewChild",
        // What is exported is chosen in its dialog, and there is always the whole database.
        "menuFolderExportCsv",
        // An import can always go into a new folder of its own.
        "toolFolderImportCsv", "menuFolderImportCsv", "toolFind"};
    return names;
}

// Asks each tag of commandNames() for its action and returns the enabled ones in sorted order, so
// that the result does not depend on the order of the table. The caller has to sort its expected
// list as well.
QStringList enabledCommands(frmMain& w) {
    QStringList on;
    for (const QString& name : commandNames()) {
        const QAction* a = w.commands().byTag(name);
        if (a == nullptr) {
            // An unknown tag becomes an item of its own, such as "(missing toolCut)". The
            // comparison then fails and shows the name, where using the null action would crash
            // the test.
            on.append(QStringLiteral("(missing %1)").arg(name));
        } else if (a->isEnabled()) {
            on.append(name);
        }
    }
    on.sort();
    return on;
}

// The folder layouts the rules tell apart: whether there is more than one folder, whether a folder
// holds folders, and whether it holds entries. Data rows carry the value as an int, and
// databaseOf() turns it into a database.
enum Shape { OneFolder, TwoFolders, FolderWithSubfolder, OneEmptyFolder };

// Builds the database for a layout. The number after a folder's name is its depth, so {"Sub", 1,
// entries} lies inside the Home before it. The expectations of the tests are those for Home being
// selected after the start: with entries in OneFolder and TwoFolders, a parent without entries in
// FolderWithSubfolder, and empty in OneEmptyFolder.
Database databaseOf(Shape shape) {
    const std::vector<std::vector<std::string>> entries = {{"site", "me", "pw"}, {"a", "b", "c"}};
    switch (shape) {
    case OneFolder:
        return makeDatabase({{"Home", 0, entries}});
    case TwoFolders:
        return makeDatabase({{"Home", 0, entries}, {"Work"}});
    case FolderWithSubfolder:
        return makeDatabase({{"Home"}, {"Sub", 1, entries}});
    case OneEmptyFolder:
        // Leaves the switch for the return below it, which also gives the function a value on the
        // path the compiler sees after the switch.
        break;
    }
    return makeDatabase({{"Home"}});
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase once before them; a slot whose name
// ends in _data supplies the rows for the test of the same name. Each test, and each row of one,
// builds its own Program, so a state set in one run does not reach the next.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void toolbar_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tag");
        // Caption and tag of the toolbar items from left to right. The pair of empty strings
        // stands for a separator. The position counts, so inserting a button here shifts the index
        // of those after it, and both the array size and the loop bound of 14 must follow.
        const char* rows[14][2] = {{"Folder", "toolNewFolder"},
                                   {"Entry", "toolNewEntry"},
                                   {"Del F", "toolDelFolder"},
                                   {"Del E", "toolDelEntry"},
                                   {"", ""},
                                   {"Cut", "toolCut"},
                                   {"Copy", "toolCopy"},
                                   {"Paste", "toolPaste"},
                                   {"", ""},
                                   {"Save", "toolSave"},
                                   {"Search", "toolSearch"},
                                   {"Hide", "toolHide"},
                                   {"Settings", "toolSettings"},
                                   {"Exit", "toolExit"}};
        for (int i = 0; i < 14; ++i) {
            QTest::addRow("button %d", i + 1) << i + 1 << rows[i][0] << rows[i][1];
        }
    }
    void toolbar() {
        QFETCH(int, index);
        QFETCH(QString, caption);
        QFETCH(QString, tag);
        Program h;
        h.writeDatabase(databaseOf(OneFolder));
        QVERIFY(h.startShown());
        Commands& c = h.window().commands();
        QAction* b = c.toolbarItem(index);
        QVERIFY(b != nullptr);
        // toolbarItem() counts from 1 and the action list from 0, so item 1 is action 0 and item
        // 14 is action 13. value() gives a null pointer for an index beyond the end, which fails
        // the comparison without an out-of-range access.
        QCOMPARE(c.toolbar()->actions().value(index - 1), b);
        if (tag.isEmpty()) {
            QVERIFY(b->isSeparator());
            return;
        }
        QVERIFY(!b->isSeparator());
        // Compares pointers: the button must be the very action found under the tag, not another
        // with the same caption. Enabling or disabling the command then shows on the button
        // without further work.
        QCOMPARE(b, c.byTag(tag));
        QCOMPARE(b->iconText(), caption);
        QVERIFY(!b->icon().isNull());
        auto* face = qobject_cast<QToolButton*>(c.toolbar()->widgetForAction(b));
        QVERIFY(face != nullptr);
        QCOMPARE(face->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }

    void folderButtonDropDown() {
        Program h;
        h.writeDatabase(databaseOf(OneFolder));
        QVERIFY(h.startShown());
        Commands& c = h.window().commands();
        QToolButton* face = c.folderButton();
        QVERIFY(face != nullptr);
        // The drop-down hangs on the first toolbar button, whose own click still runs the new
        // folder command; the menu only adds to it.
        QCOMPARE(face->defaultAction(), c.toolbarItem(1));
        QVERIFY(face->menu() != nullptr);
        const QList<QAction*> items = face->menu()->actions();
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0]->text(), QStringLiteral("Sibling"));
        QCOMPARE(items[0], c.byTag("toolFolderNewSibling"));
        QCOMPARE(items[1]->text(), QStringLiteral("Child"));
        QCOMPARE(items[1], c.byTag("toolFolderNewChild"));
        QVERIFY(items[2]->isSeparator());
        QCOMPARE(items[3]->text(), QStringLiteral("Import CSV\u2026"));
        QCOMPARE(items[3], c.byTag("toolFolderImportCsv"));
        QCOMPARE(items[4]->text(), QStringLiteral("Export CSV\u2026"));
        QCOMPARE(items[4], c.byTag("toolFolderExportCsv"));
    }

    void popupMenus_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items");
        // An item is written as "tag:text", and "-" is a separator. The order is part of the
        // expectation, and so is the number of items.
        QTest::newRow("tree") << "menuTreeView"
                              << QStringList{"menuFolderRename:Rename",
                                             "menuFolderNew:New",
                                             "menuFolderDelete:Delete",
                                             "-",
                                             "menuShowLastMerge:Show Last Merge",
                                             "-",
                                             "menuFolderImportCsv:Import CSV\u2026",
                                             "menuFolderExportCsv:Export CSV\u2026",
                                             "-",
                                             "menuUndo:Undo",
                                             "menuRedo:Redo"};
        // This menu has no accessor of its own in the test: the name is the tag of the tree menu's
        // New action, and popupMenus() takes the submenu from that action.
        QTest::newRow("tree, New")
            << "menuFolderNew"
            << QStringList{"menuFolderNewSibling:Sibling", "menuFolderNewChild:Child"};
        QTest::newRow("list") << "menuListView"
                              << QStringList{"menuEntryEdit:Edit",
                                             "menuEntryOpenUrl:Open URL",
                                             "menuEntryNew:New",
                                             "menuEntryCut:Cut",
                                             "menuEntryCopy:Copy",
                                             "menuEntryPaste:Paste",
                                             "menuEntryDelete:Delete",
                                             "-",
                                             "menuUndo:Undo",
                                             "menuRedo:Redo",
                                             "-",
                                             "menuEntryCopyColumn1:Copy Name to Clipboard",
                                             "menuEntryCopyColumn2:Copy User to Clipboard",
                                             "menuEntryCopyColumn3:Copy Password to Clipboard"};
        QTest::newRow("tray") << "menuIcon"
                              << QStringList{"menuIconShow:Show Window", "menuIconHide:Hide Window",
                                             "menuIconSave:Save", "menuIconClose:Close Korvo"};
    }
    void popupMenus() {
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        Program h;
        h.writeDatabase(databaseOf(OneFolder));
        QVERIFY(h.startShown());
        Commands& c = h.window().commands();
        // The three popup menus are fetched by their accessors. Any other name is taken as the tag
        // of an action that carries a submenu, so a misspelt name in a row ends up in byTag() as
        // well.
        const QMenu* m = menu == QLatin1String("menuTreeView")   ? c.menuTreeView()
                         : menu == QLatin1String("menuListView") ? c.menuListView()
                         : menu == QLatin1String("menuIcon")     ? c.menuIcon()
                                                                 : c.byTag(menu)->menu();
        QVERIFY(m != nullptr);
        const QList<QAction*> actions = m->actions();
        QCOMPARE(actions.size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            if (items[i] == QLatin1String("-")) {
                QVERIFY(actions[i]->isSeparator());
                continue;
            }
            // Splits at the first colon: "menuFolderRename:Rename" gives the tag
            // "menuFolderRename" from field 0 and the text "Rename" from field 1 onwards. As the
            // second call runs to the end of the string, a text may itself contain colons.
            const QString name = items[i].section(QLatin1Char(':'), 0, 0);
            QCOMPARE(actions[i], c.byTag(name));
            QCOMPARE(actions[i]->text(), items[i].section(QLatin1Char(':'), 1));
        }
        if (menu == QLatin1String("menuIcon")) {
            // The tray icon must show this same menu object, since the texts and actions just
            // checked would say nothing about another one.
            QCOMPARE(h.window().trayIcon()->contextMenu(), m);
        }
    }

    // One row per rule of the command-state update. `window` says what happens to the window
    // and the focus before the state is read; `enabled` lists what is enabled besides the
    // commands that always are.
    void commandState_data() {
        // The shape travels as an int because the enum is not registered as a Qt meta type. The
        // value types in the rows have to match these columns in order; the string literals for
        // "window" are stored as QString by Qt Test.
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<bool>("entriesActive");

        // Building blocks for the "enabled" column. A toolbar command and its menu twin usually
        // switch together, so they are named as pairs; rows where they part, as under a search,
        // name the single tag. The + binds tighter than <<, so a sum such as shown + newEntry goes
        // into the row as one list.
        const QStringList shown = {"menuIconHide", "menuIconClose"};
        const QStringList newEntry = {"toolNewEntry", "menuEntryNew"};
        const QStringList delFolder = {"toolDelFolder", "menuFolderDelete"};
        const QStringList paste = {"toolPaste", "menuEntryPaste"};
        const QStringList save = {"toolSave", "menuIconSave"};

        QTest::newRow("single folder: no Del F, no tree Delete")
            << int(OneFolder) << true << false << false << "shown" << shown + newEntry << false;
        QTest::newRow("two folders: Del F and tree Delete")
            << int(TwoFolders) << true << false << false << "shown" << shown + newEntry + delFolder
            << false;
        // The clipboard is full here on purpose: Paste stays off because the folder holds folders,
        // not for want of something to paste.
        QTest::newRow("folder with subfolders: no Entry, Del F, Paste, tree Delete")
            << int(FolderWithSubfolder) << true << true << false << "shown" << shown << false;
        QTest::newRow("clipboard full: Paste")
            << int(TwoFolders) << true << true << false << "shown"
            << shown + newEntry + delFolder + paste << false;
        QTest::newRow("search display: no entry commands, no Del F; Paste, tree Delete stay")
            << int(TwoFolders) << true << true << true << "shown"
            << shown + paste + QStringList{"menuFolderDelete"} << false;
        // The test sets entriesActive to true before a search row and expects false afterwards. So
        // the update must clear the flag while results are shown, and the list getting the focus
        // must not set it again.
        QTest::newRow("search display: list focus does not enable the entry commands")
            << int(TwoFolders) << true << false << true << "list"
            << shown + QStringList{"menuFolderDelete"} << false;
        QTest::newRow("unsaved: Save and tray Save")
            << int(TwoFolders) << false << false << false << "shown"
            << shown + newEntry + delFolder + save << false;
        // Starts unsaved, so that the button is enabled when it is clicked. The expected list then
        // lacks both Save commands, which shows that saving refreshes the state by itself: the
        // test does not call the update again.
        QTest::newRow("after the Save button: no Save")
            << int(TwoFolders) << false << false << false << "save" << shown + newEntry + delFolder
            << false;
        QTest::newRow("list focus on a folder with entries: entry commands")
            << int(TwoFolders) << true << false << false << "list"
            << shown + newEntry + delFolder + kEntryCommands << true;
        QTest::newRow("list focus on an empty folder: no entry commands")
            << int(OneEmptyFolder) << true << false << false << "list" << shown + newEntry << false;
        QTest::newRow("list loses the focus to the tree: no entry commands")
            << int(TwoFolders) << true << false << false << "list then tree"
            << shown + newEntry + delFolder << false;
        QTest::newRow("modal dialog over the window: no tray window items")
            << int(TwoFolders) << true << false << false << "covered" << newEntry + delFolder
            << false;
        QTest::newRow("modal dialog over the window: tray Save follows isSaved")
            << int(TwoFolders) << false << false << false << "covered"
            << newEntry + delFolder + save << false;
        // A dialog takes the focus from the list just as the tree does, but here the entry
        // commands must survive it. Compare the row where the tree takes the focus, which switches
        // them off.
        QTest::newRow("modal dialog over the focused list: entry commands stay")
            << int(TwoFolders) << true << false << false << "list then covered"
            << newEntry + delFolder + kEntryCommands << true;
        QTest::newRow("hidden: Show and Close, no Hide")
            << int(TwoFolders) << true << false << false << "hidden"
            << newEntry + delFolder + QStringList{"menuIconShow", "menuIconClose"} << false;
        QTest::newRow("hidden, unsaved: tray Save")
            << int(TwoFolders) << false << false << false << "hidden"
            << newEntry + delFolder + save + QStringList{"menuIconShow", "menuIconClose"} << false;
    }
    void commandState() {
        QFETCH(int, shape);
        QFETCH(bool, saved);
        QFETCH(bool, clipboard);
        QFETCH(bool, search);
        QFETCH(QString, window);
        QFETCH(QStringList, enabled);
        QFETCH(bool, entriesActive);

        Program h;
        h.writeDatabase(databaseOf(static_cast<Shape>(shape)));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        RunTime& rt = h.session.rt;
        // A widget reports the focus only while its window is the active one, so the window has to
        // be active before any hasFocus() check below can succeed.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Start from the tree, so that the list's focus comes only where a row asks for it.
        w.TreeView()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(w.TreeView()->hasFocus());

        // The state is written straight into the run-time record that the window reads, and
        // updateCommandState() is called once it is complete. What follows, such as focus changes,
        // hiding or a dialog, goes without a further call, so the window must refresh its commands
        // on its own.
        rt.isSaved = saved;
        rt.clipboardFull = clipboard;
        if (search) {
            rt.searchShown = true;
            rt.entriesActive = true; // as the list left it before the search
        }
        w.updateCommandState();

        // Clicks the real toolbar button instead of triggering the action, so the way from the
        // button to the saved flag is covered too.
        if (window == QLatin1String("save")) {
            QWidget* face = w.commands().toolbar()->widgetForAction(w.commands().byTag("toolSave"));
            QTest::mouseClick(face, Qt::LeftButton);
            QVERIFY(rt.isSaved);
        }
        // The window column is read by its prefix and its suffix. "list then covered" passes this
        // test and also the one for "covered" below, so the list has the focus first and the
        // dialog opens after it; "list then tree" moves the focus on to the tree in the next step.
        if (window.startsWith(QLatin1String("list"))) {
            w.ListView()->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(w.ListView()->hasFocus());
        }
        if (window == QLatin1String("list then tree")) {
            w.TreeView()->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(w.TreeView()->hasFocus());
        }
        if (window == QLatin1String("hidden")) {
            w.hideMainWindow();
            QVERIFY(!w.isVisible());
        }

        QStringList actual;
        // The state has to be read while the dialog is open, so the callback stores it and then
        // rejects the dialog, which lets runModal() return. The results are compared out here
        // because a failing QCOMPARE returns only from the function it stands in, which would be
        // the callback.
        if (window.endsWith(QLatin1String("covered"))) {
            ModalForm dialog(&w);
            bool activeEntries = false;
            ModalWatch watch([&](QWidget* modal) {
                // The dialog has taken the focus from the list.
                QTRY_VERIFY(!w.ListView()->hasFocus());
                actual = enabledCommands(w);
                activeEntries = rt.entriesActive;
                static_cast<QDialog*>(modal)->reject();
            });
            w.runModal(dialog);
            // Guards against an empty result: if the callback had not run, nothing would have been
            // read under a dialog.
            QCOMPARE(watch.seen.size(), 1);
            QCOMPARE(activeEntries, entriesActive);
        } else {
            actual = enabledCommands(w);
        }
        QStringList expected = alwaysEnabled() + enabled;
        expected.sort();
        QCOMPARE(actual, expected);
        // For the covered rows this is a second look, after the dialog has closed: the flag must
        // be the same then as it was under the dialog.
        QCOMPARE(rt.entriesActive, entriesActive);
    }

    // Start-up computes the state while the window is still invisible; "Show Window" is off at
    // once, and "Hide Window" comes on when the window is first shown, with no other change.
    void trayItemsAroundTheFirstShowing() {
        Program h;
        h.writeDatabase(databaseOf(TwoFolders));
        // make() and startup() are called separately here, in place of startShown(), because the
        // test needs the moment between start-up and the first showing.
        frmMain& w = h.make();
        QVERIFY(w.startup());
        Commands& c = w.commands();
        QVERIFY(!c.byTag("menuIconShow")->isEnabled());
        QVERIFY(!c.byTag("menuIconHide")->isEnabled());
        QVERIFY(c.byTag("menuIconClose")->isEnabled());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!c.byTag("menuIconShow")->isEnabled());
        QVERIFY(c.byTag("menuIconHide")->isEnabled());
        QVERIFY(c.byTag("menuIconClose")->isEnabled());
    }

    // After the covering dialog has gone the window items come back.
    void windowItemsReturnAfterModalDialog() {
        Program h;
        h.writeDatabase(databaseOf(TwoFolders));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        ModalForm dialog(&w);
        // Without the reject() the modal loop in runModal() would not end. The checks after it
        // therefore see the window with the dialog closed but still in scope.
        ModalWatch watch([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        w.runModal(dialog);
        QVERIFY(w.windowEnabled());
        QVERIFY(!w.commands().byTag("menuIconShow")->isEnabled());
        QVERIFY(w.commands().byTag("menuIconHide")->isEnabled());
        QVERIFY(w.commands().byTag("menuIconClose")->isEnabled());
    }

    // Each key runs its one command, only where it is scoped and only while it is enabled.
    void shortcuts_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("focus"); // tree, list, or a text box in the list
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<QString>("runs"); // the tag, empty for none
        struct Row {
            const char* name;
            const char* keys;
            const char* focus;
            bool unsaved;
            const char* runs;
        };
        // The same key may stand in several rows with another focus: Del runs toolDelEntry in the
        // list, toolDelFolder in the tree and nothing in a text box. Return and Enter are separate
        // keys in Qt, so both need a row. Where a command has a toolbar and a menu action, "runs"
        // names the one that must fire; its twin firing too would fail the row.
        const Row rows[] = {
            {"save", "Ctrl+S", "tree", true, "toolSave"},
            {"save while saved", "Ctrl+S", "tree", false, ""},
            {"save from the list", "Ctrl+S", "list", true, "toolSave"},
            {"exit", "Ctrl+Q", "tree", false, "toolExit"},
            {"search", "Ctrl+Shift+F", "list", false, "toolSearch"},
            {"find", "Ctrl+F", "list", false, "toolFind"},
            {"find from the tree", "Ctrl+F", "tree", false, "toolFind"},
            {"new entry", "Ctrl+N", "tree", false, "toolNewEntry"},
            {"new sibling", "Ctrl+Shift+N", "tree", false, "toolFolderNewSibling"},
            {"new child", "Ctrl+Alt+N", "list", false, "toolFolderNewChild"},
            {"paste with an empty clipboard", "Ctrl+V", "tree", false, ""},
            {"settings", "Ctrl+,", "tree", false, "toolSettings"},
            {"hide", "Ctrl+H", "list", false, "toolHide"},
            {"import from the tree", "Ctrl+Shift+I", "tree", false, "toolFolderImportCsv"},
            {"import from the list", "Ctrl+Shift+I", "list", false, "toolFolderImportCsv"},
            {"export from the tree", "Ctrl+Shift+E", "tree", false, "toolFolderExportCsv"},
            {"export from the list", "Ctrl+Shift+E", "list", false, "toolFolderExportCsv"},
            {"edit in the list", "Return", "list", false, "menuEntryEdit"},
            {"edit from the keypad", "Enter", "list", false, "menuEntryEdit"},
            {"no edit from the tree", "Return", "tree", false, ""},
            {"delete in the list", "Del", "list", false, "toolDelEntry"},
            {"delete in the tree", "Del", "tree", false, "toolDelFolder"},
            {"cut in the list", "Ctrl+X", "list", false, "toolCut"},
            {"copy in the list", "Ctrl+C", "list", false, "toolCopy"},
            {"no copy from the tree", "Ctrl+C", "tree", false, ""},
            {"rename in the tree", "F2", "tree", false, "menuFolderRename"},
            {"no rename from the list", "F2", "list", false, ""},
            {"a text box keeps Delete", "Del", "text box", false, ""},
            {"a text box keeps Ctrl+C", "Ctrl+C", "text box", false, ""},
            {"a text box keeps Ctrl+V", "Ctrl+V", "text box", false, ""},
        };
        for (const Row& r : rows) {
            QTest::newRow(r.name) << QString::fromLatin1(r.keys) << QString::fromLatin1(r.focus)
                                  << r.unsaved << QString::fromLatin1(r.runs);
        }
    }
    void shortcuts() {
        QFETCH(QString, keys);
        QFETCH(QString, focus);
        QFETCH(bool, unsaved);
        QFETCH(QString, runs);
        Program h(databaseOf(TwoFolders));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        if (unsaved) {
            h.markUnsaved();
        }
        QWidget* target = &h.tree();
        QLineEdit* box = nullptr;
        if (focus == QLatin1String("list")) {
            target = &h.list();
        } else if (focus == QLatin1String("text box")) {
            // Where an in-place edit of the list would sit.
            box = new QLineEdit(QStringLiteral("some text"), h.list().viewport());
            // The viewport owns the box, so it goes away with the window. The cursor is put at the
            // start because a new line edit has it behind its text, where Del would find nothing
            // to remove and the check at the end could not tell that the key arrived.
            box->show();
            box->setCursorPosition(0);
            target = box;
        }
        target->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(target->hasFocus());
        if (focus == QLatin1String("list")) {
            // The focus alone need not leave an entry to work on, so a cell is made current before
            // the keys for edit, cut, copy and delete are sent.
            h.list().setCurrentIndex(listCell(h.list(), 1));
        }

        QStringList ran;
        // Listens to every command in the table, not just the expected one, so that an extra
        // command shows up as well. The table entry is captured by value, since the loop variable
        // is gone by the time the action fires.
        for (const CommandInfo& info : commandTable()) {
            QAction* a = w.commands().action(info.command);
            connect(a, &QAction::triggered, this, [&ran, info] { ran.append(info.tag); });
        }
        // The commands run for real: a dialog one of them opens is let out, and the boxes they ask
        // are answered with the least harmful button. Which command ran is what counts here.
        ModalWatch watch(letOut);
        const QKeySequence sequence(keys);
        QTest::keySequence(target, sequence);
        // Expects exactly one tag or none. Two commands reacting would give two tags, and a
        // shortcut that Qt finds ambiguous triggers no action, so both clashes fail here.
        QCOMPARE(ran, runs.isEmpty() ? QStringList() : QStringList{runs});
        if (box != nullptr && keys == QLatin1String("Del")) {
            QCOMPARE(box->text(), QStringLiteral("ome text")); // the box had the key
        }
    }

    void toolTipsNameTheShortcut() {
        Program h(databaseOf(TwoFolders));
        QVERIFY(h.startShown());
        Commands& c = h.window().commands();
        QCOMPARE(c.byTag("toolDelFolder")->toolTip(),
                 QStringLiteral("Delete the selected folder (Del)"));
        QCOMPARE(c.byTag("toolSave")->toolTip(), QStringLiteral("Save the database (Ctrl+S)"));
        // The shortcut belongs in the tool tip only; the caption under the toolbar icon must stay
        // the bare word.
        QCOMPARE(c.byTag("toolSave")->iconText(), QStringLiteral("Save"));
        for (const CommandInfo& info : commandTable()) {
            QAction* a = c.action(info.command);
            QVERIFY2(!a->toolTip().isEmpty(), info.tag);
            // For "Save the database (Ctrl+S)" the part before the first line break must end in
            // "(Ctrl+S)"; a tip without a break is taken whole. The expected key is written in the
            // platform's native form, so the tip must use that form too. Commands without a
            // shortcut only need a tip that is not empty.
            if (!a->shortcut().isEmpty()) {
                // The first line; a command that is off may say why on the next.
                QVERIFY2(a->toolTip()
                             .section(QLatin1Char('\n'), 0, 0)
                             .endsWith(QStringLiteral("(%1)").arg(
                                 a->shortcut().toString(QKeySequence::NativeText))),
                         info.tag);
            }
        }
    }

    // A command that is off says why in its tool tip where the window does not make it plain;
    // one that is on, or off for a plain reason (nothing to save), says only what it does.
    void offCommandsSayWhy_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("why"); // the tool tip's second line
        // These texts are compared word for word with the second line of the tip, so a change of
        // wording in the program has to be repeated here.
        const QString holdsFolders = "A folder that holds folders cannot hold entries.";
        const QString parentFolder =
            "A folder that holds folders cannot be deleted: move or delete its folders first.";
        const QString onlyFolder = "The only folder cannot be deleted: a database keeps one.";
        const QString searchResults = "The list shows search results: select a folder first.";
        QTest::newRow("Entry on a folder of folders")
            << int(FolderWithSubfolder) << false << "toolNewEntry" << false << holdsFolders;
        QTest::newRow("list menu New on a folder of folders")
            << int(FolderWithSubfolder) << false << "menuEntryNew" << false << holdsFolders;
        QTest::newRow("Paste on a folder of folders")
            << int(FolderWithSubfolder) << false << "toolPaste" << false << holdsFolders;
        QTest::newRow("Del F on a folder of folders")
            << int(FolderWithSubfolder) << false << "toolDelFolder" << false << parentFolder;
        QTest::newRow("tree Delete on a folder of folders")
            << int(FolderWithSubfolder) << false << "menuFolderDelete" << false << parentFolder;
        QTest::newRow("Del F on the only folder")
            << int(OneFolder) << false << "toolDelFolder" << false << onlyFolder;
        QTest::newRow("tree Delete on the only folder")
            << int(OneFolder) << false << "menuFolderDelete" << false << onlyFolder;
        QTest::newRow("Entry over search results")
            << int(TwoFolders) << true << "toolNewEntry" << false << searchResults;
        QTest::newRow("Del F over search results")
            << int(TwoFolders) << true << "toolDelFolder" << false << searchResults;
        QTest::newRow("Del E over search results")
            << int(TwoFolders) << true << "toolDelEntry" << false << searchResults;
        QTest::newRow("Del E with the tree focused")
            << int(TwoFolders) << false << "toolDelEntry" << false
            << "Click an entry in the list first.";
        QTest::newRow("Edit with the tree focused") << int(TwoFolders) << false << "menuEntryEdit"
                                                    << false << "Click an entry in the list first.";
        // An empty reason means that the tip must have a single line although the command is off.
        // The last two rows use it with enabled commands.
        QTest::newRow("Del E on an empty folder: plain to see")
            << int(OneEmptyFolder) << false << "toolDelEntry" << false << "";
        QTest::newRow("Show Last Merge before a merge")
            << int(TwoFolders) << false << "menuShowLastMerge" << false
            << "No merge of changes saved elsewhere since the last save.";
        QTest::newRow("Open URL without a web address")
            << int(TwoFolders) << false << "menuEntryOpenUrl" << false
            << "The selected entry has no web address: no URL, Web Site, Website or Link column "
               "with a text in it.";
        QTest::newRow("Save with nothing to save: plain to see")
            << int(TwoFolders) << false << "toolSave" << false << "";
        QTest::newRow("Entry on") << int(TwoFolders) << false << "toolNewEntry" << true << "";
        QTest::newRow("Del F on") << int(TwoFolders) << false << "toolDelFolder" << true << "";
    }
    void offCommandsSayWhy() {
        QFETCH(int, shape);
        QFETCH(bool, search);
        QFETCH(QString, tag);
        QFETCH(bool, enabled);
        QFETCH(QString, why);
        Program h(databaseOf(static_cast<Shape>(shape)));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        // Set for all rows, so that Paste on a folder of folders is off because of the folder and
        // has to give that reason, not an empty clipboard.
        h.rt().clipboardFull = true;
        if (search) {
            h.rt().searchShown = true;
        }
        w.updateCommandState();
        const QAction* a = w.commands().byTag(tag);
        QVERIFY(a != nullptr);
        QCOMPARE(a->isEnabled(), enabled);
        // A tip of the form "what\nwhy" splits into two lines, and value(1) is the reason. With
        // one line, value(1) is a null string, which compares equal to the empty "why" of the row.
        // Counting the lines first also catches a third line.
        const QStringList lines = a->toolTip().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), why.isEmpty() ? 1 : 2);
        QCOMPARE(lines.value(1), why);
        // The toolbar's button shows the action's tip, off as well as on.
        if (QWidget* button = w.commands().toolbar()->widgetForAction(const_cast<QAction*>(a))) {
            QCOMPARE(button->toolTip(), a->toolTip());
        }
    }

    // Keys that still reach the main window while a dialog or message box of Korvo opens over
    // it (Return, Del, Ctrl+F, Ctrl+1 before the window manager makes the box active) run none
    // of its commands: nothing is deleted, edited or searched under an opening dialog.
    void noCommandUnderAnOpenDialog_data() {
        QTest::addColumn<bool>("messageBox"); // else one of Korvo's dialogs
        QTest::newRow("dialog") << false;
        QTest::newRow("message box") << true;
    }
    void noCommandUnderAnOpenDialog() {
        QFETCH(bool, messageBox);
        Program p(makeDatabase({{"Mail", 0, {{"work", "me", "pw"}, {"home", "me", "pw2"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        EntryList& list = p.list();
        list.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list.hasFocus());
        // Clicks an entry so that Delete and Return would really have something to work on.
        // Without that, an unchanged database at the end would prove nothing.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, listRowCentre(list, 1));
        QTRY_VERIFY(p.rt().entriesActive);
        // A copy by value, taken before anything opens, to be compared with the live database at
        // the end.
        const Database before = p.db();
        QStringList opened;
        bool stillOn = false;
        // Runs inside the open dialog's event loop. It notes whether Del E is enabled before
        // triggering it, because a disabled command would leave the database alone for the wrong
        // reason.
        const auto reachTheWindow = [&] {
            // What a key that reached the window does: the command's action, or the list's own.
            stillOn = p.window().commands().byTag("toolDelEntry")->isEnabled();
            p.window().commands().byTag("toolDelEntry")->trigger();
            p.window().commands().byTag("toolSearch")->trigger();
            QTest::keyClick(&list, Qt::Key_Return);
        };
        ModalWatch watch([&](QWidget* modal) {
            opened.append(modal->objectName());
            // Only the first dialog is used to try the commands. If one of them opened a dialog
            // despite the first, the watch would be called again; it then only records the second
            // and closes it, without starting over. The count of 1 checked at the end fails in
            // that case.
            if (opened.size() == 1) {
                reachTheWindow();
            }
            letOut(modal);
        });
        // Both ways of opening a modal window are tried, because a QMessageBox run by its own
        // exec() does not pass through the window's commands as the settings dialog does. Either
        // call returns only after the watch has let the dialog out.
        if (messageBox) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Korvo"), QStringLiteral("?"),
                            QMessageBox::Ok, &p.window());
            box.setObjectName(QStringLiteral("box"));
            box.exec();
        } else {
            KORVO_TRIGGER(p, "toolSettings");
        }
        QVERIFY(stillOn); // the command itself was on: only the open dialog held it back
        QCOMPARE(opened.size(), 1);
        QCOMPARE(p.db(), before);
        KORVO_VERIFY_BOXES(p.boxes);
    }
};

// Supplies main() with a widget application and runs the test class. The moc file is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
