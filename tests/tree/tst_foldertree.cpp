/*
 * Checks the folder tree against small databases made by makeDatabase: its build, order,
 * selection, mouse and keyboard handling, and what it tells screen readers. Most tests start a
 * whole Program and compare the tree, the entry list and the run-time state after simulated input;
 * the tests of damaged data build a bare FolderTree instead. Folder numbers count from 1 in table
 * order, and 0 as a parent means the top level. Much turns on two values that may differ:
 * selectedIndex(), the selected node, and shownFolder, the folder whose entries the list shows.
 */
#include "db/entries.h"
#include "db/error.h"
#include "tests/support/program.h"
#include "tests/support/userinput.h"
#include "ui/images.h"

#include <QAccessible>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// Turns each stored byte into one character, so padding blanks and the length survive for
// comparison with a node's key.
QString screenOf(const std::string& stored) {
    return QString::fromLatin1(stored.data(), static_cast<qsizetype>(stored.size()));
}

// Table indexes of the children of `item`, in screen order.
QList<int> childIndexes(const FolderTree& tree, const QTreeWidgetItem* item) {
    QList<int> out;
    for (int c = 0; c < item->childCount(); ++c) {
        out.append(tree.indexOfNode(item->child(c)));
    }
    return out;
}

QStringList childTexts(const QTreeWidgetItem* item) {
    QStringList out;
    for (int c = 0; c < item->childCount(); ++c) {
        out.append(item->child(c)->text(0));
    }
    return out;
}

// A failed QTRY_VERIFY returns from this helper alone: the failure is recorded, but the calling
// test goes on to its next line.
void closeMenu(QMenu* menu) {
    menu->close();
    QTRY_VERIFY(!menu->isVisible());
}

QStringList topLevelTexts(const FolderTree& tree) {
    QStringList out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        out.append(tree.topLevelItem(i)->text(0));
    }
    return out;
}

// Sets the default locale for as long as it lives.
class LocaleScope {
public:
    // previous_ is initialized before this body runs, and a default-constructed QLocale is the
    // current default, so it holds the old locale by the time the new one is set.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

} // namespace

// Every test, and every data row of a test, builds its own database and tree, so no folder or
// selection carries over from one to the next.
class FolderTreeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void oneFolderIsOneSelectedTopLevelNodeShowingItsEntries() {
        Program p(makeDatabase({{"Mail", 0, {{"work"}, {"home"}}}}));
        QVERIFY(p.start());

        QCOMPARE(p.tree().topLevelItemCount(), 1);
        QCOMPARE(p.tree().nodeCount(), 1);
        QCOMPARE(p.tree().node(1)->text(0), QStringLiteral("Mail"));
        QCOMPARE(p.tree().currentItem(), p.tree().node(1));
        QVERIFY(p.tree().node(1)->isSelected());
        QCOMPARE(p.tree().selectedIndex(), 1);
        QCOMPARE(p.rt().shownFolder, 1);
        // Picture 2 marks the folder being shown and picture 1 the others. Here the shown and the
        // selected folder are the same; later tests separate them.
        QCOMPARE(p.tree().nodePicture(1), 2);
        // The list sorts by text: "work" is stored first but "home" is shown first.
        QCOMPARE(p.listTexts(), QStringList({"home", "work"}));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    void nodeIStandsForFolderI_data() {
        QTest::addColumn<FolderTable>("folders");
        // Leaves carry one entry named after the folder, so the list tells which one is shown.
        auto leaf = [](const std::string& name, int parent) {
            return FolderRow{name, parent, {{"in " + name}}};
        };
        // On screen this becomes Alpha, Mike, Zulu, which are folders 2, 3 and 1, so a mix-up of
        // screen position and table index shows at once.
        QTest::newRow("flat, unsorted")
            << FolderTable{leaf("Zulu", 0), leaf("Alpha", 0), leaf("Mike", 0)};
        // Forums is folder 6 but belongs to folder 1, after a child of folder 4, so the children
        // of one parent are not next to each other in the table.
        QTest::newRow("two levels")
            << FolderTable{{"Web", 0, {}},  leaf("Shops", 1),    leaf("Banks", 1),
                           {"Work", 0, {}}, leaf("Intranet", 4), leaf("Forums", 1)};
        QTest::newRow("deep chain") << FolderTable{{"Root", 0, {}},
                                                   {"Level 2", 1, {}},
                                                   {"Level 3", 2, {}},
                                                   leaf("Level 4", 3),
                                                   leaf("Beside", 0)};
        // Folder 4 belongs to folder 1 while its neighbours 3 and 6 belong to folder 2. The second
        // parent also sorts before the first.
        QTest::newRow("children far from parents")
            << FolderTable{{"B parent", 0, {}}, {"A parent", 0, {}}, leaf("under A", 2),
                           leaf("under B", 1),  leaf("top", 0),      leaf("under A too", 2)};
    }
    // Works in two passes: the first checks the structure just as the build left it, the second
    // clicks each node in turn and checks what gets selected and shown.
    void nodeIStandsForFolderI() {
        QFETCH(FolderTable, folders);
        Program p(makeDatabase(folders));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();

        QCOMPARE(t.nodeCount(), static_cast<int>(folders.size()));
        for (int i = 1; i <= t.nodeCount(); ++i) {
            // The table is a vector counted from 0, so node 1 stands for folders[0].
            const FolderRow& row = folders[static_cast<std::size_t>(i - 1)];
            const Folder& f = p.db().folder(i);
            QTreeWidgetItem* n = t.node(i);
            QVERIFY(n != nullptr);
            QCOMPARE(t.indexOfNode(n), i);
            QCOMPARE(n->text(0), QString::fromStdString(row.name));
            // The key is the stored identifier with its padding, hence the fixed length of ten
            // characters checked next.
            QCOMPARE(t.nodeKey(i), screenOf(f.folderID));
            QCOMPARE(t.nodeKey(i).size(), 10);
            // Qt gives a top-level item a null parent, which matches parent number 0 in the table.
            QTreeWidgetItem* expectedParent = row.parent == 0 ? nullptr : t.node(row.parent);
            QCOMPARE(n->parent(), expectedParent);
            QCOMPARE(t.nodeHasChildren(i), n->childCount() > 0);
            // After the build, folder 1 is the shown one, so it alone has picture 2.
            QCOMPARE(t.nodePicture(i), i == 1 ? 2 : 1);
            // The build expands nothing.
            QVERIFY(!n->isExpanded());
        }
        QCOMPARE(t.selectedIndex(), 1);

        // A node inside a collapsed parent has no place on screen, so without this the subfolders
        // could not be clicked.
        t.expandAll();
        for (int i = 1; i <= t.nodeCount(); ++i) {
            const FolderRow& row = folders[static_cast<std::size_t>(i - 1)];
            p.clickNode(i);
            QCOMPARE(t.selectedIndex(), i);
            QCOMPARE(p.rt().shownFolder, i);
            QCOMPARE(t.nodePicture(i), 2);
            // A folder without entries must empty the list, or the previous folder's entries would
            // still stand there. For folder 2 of "two levels" the list must read "in Shops".
            if (row.entries.empty()) {
                QCOMPARE(p.list().itemCount(), 0);
            } else {
                QCOMPARE(p.listTexts(), QStringList{QString::fromStdString("in " + row.name)});
            }
        }
    }

    void childrenSortedByTextWhileIndexesKeepTableOrder() {
        Program p(makeDatabase({{"Parent", 0, {}},
                                {"delta", 1, {}},
                                {"alpha", 1, {}},
                                {"charlie", 1, {}},
                                {"bravo", 1, {}},
                                {"Other", 0, {}},
                                {"zed", 6, {}},
                                {"yak", 6, {}}}));
        QVERIFY(p.start());
        FolderTree& t = p.tree();

        QCOMPARE(childTexts(t.node(1)), QStringList({"alpha", "bravo", "charlie", "delta"}));
        // In text order alpha, bravo, charlie, delta are table rows 3, 5, 4 and 2: sorting moves
        // the nodes but not their numbers.
        QCOMPARE(childIndexes(t, t.node(1)), QList<int>({3, 5, 4, 2}));
        QCOMPARE(childTexts(t.node(6)), QStringList({"yak", "zed"}));
        QCOMPARE(childIndexes(t, t.node(6)), QList<int>({8, 7}));
        for (int i = 1; i <= p.db().folderCount(); ++i) {
            // Holds for every folder after sorting: node(i) still carries the name of table row i,
            // with the blanks around the stored name removed.
            QCOMPARE(t.node(i)->text(0),
                     QString::fromStdString(std::string(trimBlanks(p.db().folder(i).name))));
        }
    }

    void blankNamesAndTwinNames_data() {
        QTest::addColumn<FolderTable>("folders");
        // Table indexes of the two folders to tell apart; `text` is what the node of `first` must
        // show.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank name") << FolderTable{{"Top", 0, {}},
                                                   {"", 1, {{"blank's entry"}}},
                                                   {"Named", 1, {{"named's entry"}}}}
                                    << 2 << 3 << QString();
        // A name made up of blanks is trimmed to nothing, so its node has an empty text and must
        // still be selectable.
        QTest::newRow("name of blanks only")
            << FolderTable{{"   ", 0, {{"blank's entry"}}}, {"Named", 0, {{"named's entry"}}}} << 1
            << 2 << QString();
        // The twins have the same text and the same parent, so a lookup by name could not tell
        // folder 2 from folder 3. Their entries differ to show which one was opened.
        QTest::newRow("twin siblings") << FolderTable{{"Top", 0, {}},
                                                      {"Same", 1, {{"first twin"}}},
                                                      {"Same", 1, {{"second twin"}}}}
                                       << 2 << 3 << QStringLiteral("Same");
        QTest::newRow("twins at the top")
            << FolderTable{{"Same", 0, {{"first twin"}}}, {"Same", 0, {{"second twin"}}}} << 1 << 2
            << QStringLiteral("Same");
    }
    void blankNamesAndTwinNames() {
        QFETCH(FolderTable, folders);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, text);
        Program p(makeDatabase(folders));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        t.expandAll();

        QCOMPARE(t.node(first)->text(0), text);
        QVERIFY(t.node(first) != t.node(second));
        QCOMPARE(t.indexOfNode(t.node(first)), first);
        QCOMPARE(t.indexOfNode(t.node(second)), second);
        // Going back to the first one tests the change in both directions.
        for (int i : {first, second, first}) {
            p.clickNode(i);
            QCOMPARE(t.selectedIndex(), i);
            QCOMPARE(p.rt().shownFolder, i);
            // The first cell of the folder's first entry is the text the list must show, for
            // example "first twin" for folder 2.
            const auto& cell = folders[static_cast<std::size_t>(i - 1)].entries.at(0).at(0);
            QCOMPARE(p.listTexts(), QStringList{QString::fromStdString(cell)});
        }
    }

    // Node 1 is selected and dragSource is 7 before each press; Bravo (2) holds Delta (4).
    void pressesOnTheTree_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QString>("where"); // "node N", "expander N" or "empty"
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<int>("dragSourceAfter");
        QTest::addColumn<bool>("menu");
        // A right press makes node 3 the drag source but leaves the selection on node 1.
        QTest::newRow("right on another node") << Qt::RightButton << "node 3" << 1 << 3 << true;
        QTest::newRow("right on the selected node")
            << Qt::RightButton << "node 1" << 1 << 1 << true;
        // No node is hit, so dragSource keeps its 7, yet the tree menu still opens.
        QTest::newRow("right beside the nodes") << Qt::RightButton << "empty" << 1 << 7 << true;
        // The space left of a node belongs to its row: the press counts for folder 2 but does not
        // expand it.
        QTest::newRow("right on an expander") << Qt::RightButton << "expander 2" << 1 << 2 << true;
        QTest::newRow("middle on another node") << Qt::MiddleButton << "node 3" << 1 << 3 << false;
        // Of these rows, this is the one that moves the selection, and the shown folder with it.
        QTest::newRow("left on another node") << Qt::LeftButton << "node 3" << 3 << 3 << false;
        QTest::newRow("left beside the nodes") << Qt::LeftButton << "empty" << 1 << 7 << false;
    }
    void pressesOnTheTree() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QString, where);
        QFETCH(int, selectedAfter);
        QFETCH(int, dragSourceAfter);
        QFETCH(bool, menu);
        Program p(makeDatabase({{"Alpha", 0, {{"a1"}}},
                                {"Bravo", 0, {}},
                                {"Charlie", 0, {{"c1"}}},
                                {"Delta", 2, {{"d1"}}}}));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        QMenu* treeMenu = p.window().commands().menuTreeView();
        QVERIFY(!treeMenu->isVisible());
        // With four folders, 7 is no valid index, so a value left alone can be told from one that
        // was set.
        p.rt().dragSource = 7;

        const QStringList parts = where.split(QLatin1Char(' '));
        // Near the bottom left corner, below the four folders; used as it is when the row says
        // "empty".
        QPoint at(5, t.viewport()->height() - 5);
        if (parts[0] != QLatin1String("empty")) {
            // "node 3" splits into "node" and "3"; the number is the table index, not the position
            // on screen.
            const QRect r = t.visualItemRect(t.node(parts[1].toInt()));
            // The item's rectangle begins after the indentation, so half an indentation to its
            // left is the middle of the expander.
            at = parts[0] == QLatin1String("node")
                     ? r.center()
                     : QPoint(r.left() - t.indentation() / 2, r.center().y());
        }
        // Guards the test itself: if the layout put the point somewhere else, the checks below
        // would be about the wrong place.
        QCOMPARE(t.itemAt(at) == nullptr, parts[0] == QLatin1String("empty"));

        QTest::mousePress(t.viewport(), button, {}, at);
        // Checked before the release, since the press alone must set both values.
        QCOMPARE(p.rt().dragSource, dragSourceAfter);
        QCOMPARE(t.selectedIndex(), selectedAfter);
        QTest::mouseRelease(t.viewport(), button, {}, at);
        if (menu) {
            QTRY_VERIFY(treeMenu->isVisible());
        } else {
            // Gives a menu that opens late the time to appear; checking at once would pass too
            // easily.
            QTest::qWait(50);
            QVERIFY(!treeMenu->isVisible());
        }
        QVERIFY(!p.window().commands().menuListView()->isVisible());
        QCOMPARE(p.rt().dragSource, dragSourceAfter);
        QCOMPARE(t.selectedIndex(), selectedAfter);
        QVERIFY(t.node(selectedAfter)->isSelected());
        QCOMPARE(t.selectedItems().size(), 1);
        QCOMPARE(p.rt().shownFolder, selectedAfter);
        // Just the left press on node 3 leads to "c1"; in the other rows the list stays with
        // Alpha.
        QCOMPARE(p.listTexts(), QStringList{selectedAfter == 1 ? "a1" : "c1"});
        QCOMPARE(t.nodePicture(selectedAfter), 2);
        // Bravo has a child and could expand, so this shows that none of the presses toggled it,
        // the one on its expander included.
        QVERIFY(!t.node(2)->isExpanded());
        if (menu) {
            closeMenu(treeMenu);
        }
        QCOMPARE(t.selectedIndex(), selectedAfter);
    }

    // The tree menu takes the keyboard while it is open; the tree does not regain the focus when
    // it closes, so a search display stays on.
    void treeMenuIsNoFocusChange() {
        Program p(makeDatabase({{"Alpha", 0, {{"a1"}}}, {"Bravo", 0, {{"b1"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        FolderTree& t = p.tree();
        t.setFocus();
        QTRY_VERIFY(t.hasFocus());
        // Created once the tree has the focus, so that first gain is not counted.
        QSignalSpy gotFocus(&t, &FolderTree::gotFocus);
        // Set by hand: the flag is what matters here, so no real search is needed.
        p.rt().searchShown = true;

        p.clickNode(2, Qt::RightButton);
        QMenu* menu = p.window().commands().menuTreeView();
        QTRY_VERIFY(menu->isVisible());
        closeMenu(menu);
        // Waits until the focus is really back. Counting the signals sooner could give 0 merely
        // because nothing had happened yet.
        QTRY_VERIFY(t.hasFocus());

        QCOMPARE(gotFocus.count(), 0);
        QVERIFY(p.rt().searchShown);
        QCOMPARE(t.selectedIndex(), 1);
    }

    void collapsingShowsCollapsedFolderWhileSelectionStays() {
        Program p(makeDatabase(
            {{"Alpha", 0, {}}, {"Beta", 1, {{"b1"}}}, {"Gamma", 0, {{"g1"}, {"g2"}}}}));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        QTreeWidgetItem* alpha = t.node(1);
        // Works out the point at each call, so it fits the layout at that moment, before and after
        // expanding.
        auto expander = [&] {
            const QRect r = t.visualItemRect(alpha);
            return QPoint(r.left() - t.indentation() / 2, r.center().y());
        };

        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, expander());
        QTRY_VERIFY(alpha->isExpanded());
        // Selects a folder outside Alpha's branch, so the collapse below does not hide the
        // selected node.
        p.clickNode(3);
        QCOMPARE(t.selectedIndex(), 3);
        QCOMPARE(p.listTexts(), QStringList({"g1", "g2"}));
        // Makes the later check for 0 columns meaningful: the list had some before the collapse.
        QVERIFY(p.list().columnCount() > 0);

        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, expander());
        QTRY_VERIFY(!alpha->isExpanded());
        // Now the two values differ: Alpha is shown, Gamma is still selected. Alpha has subfolders
        // and no entries, so the list loses its columns as well as its items.
        QCOMPARE(p.rt().shownFolder, 1);
        QCOMPARE(p.list().itemCount(), 0);
        QCOMPARE(p.list().columnCount(), 0);
        // The picture follows the shown folder and not the selection.
        QCOMPARE(t.nodePicture(1), 2);
        QCOMPARE(t.nodePicture(3), 1);
        QCOMPARE(t.selectedIndex(), 3);
        QVERIFY(t.node(3)->isSelected());
    }

    void clickShowsEntriesAndUpdatesCommands_data() {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("entryCommands"); // "Entry" and "Del F": no subfolders
        // Stored as y, x and listed as x, y.
        QTest::newRow("leaf with entries") << 3 << QStringList({"x", "y"}) << true;
        // The commands depend on subfolders, not on entries, so an empty folder without subfolders
        // keeps them enabled.
        QTest::newRow("empty leaf") << 4 << QStringList() << true;
        QTest::newRow("folder with subfolders") << 1 << QStringList() << false;
    }
    void clickShowsEntriesAndUpdatesCommands() {
        QFETCH(int, clicked);
        QFETCH(QStringList, texts);
        QFETCH(bool, entryCommands);
        Program p(makeDatabase({{"Parent", 0, {}},
                                {"Child", 1, {{"c"}}},
                                {"Leaf", 0, {{"y"}, {"x"}}},
                                {"Empty", 0, {}}}));
        QVERIFY(p.startShown());
        // Start from a state opposite to the expected one where possible.
        p.tree().selectNode(clicked == 1 ? 3 : 1);

        p.clickNode(clicked);
        QCOMPARE(p.tree().selectedIndex(), clicked);
        QCOMPARE(p.rt().shownFolder, clicked);
        QCOMPARE(p.listTexts(), texts);
        Commands& c = p.window().commands();
        QCOMPARE(c.byTag(QStringLiteral("toolNewEntry"))->isEnabled(), entryCommands);
        // The toolbar button and the menu item for deleting a folder must agree.
        QCOMPARE(c.byTag(QStringLiteral("toolDelFolder"))->isEnabled(), entryCommands);
        QCOMPARE(c.byTag(QStringLiteral("menuFolderDelete"))->isEnabled(), entryCommands);
        // A new folder can be made in each of the three cases, whatever was clicked.
        QVERIFY(c.byTag(QStringLiteral("toolNewFolder"))->isEnabled());
    }

    void downArrowMovesTheShownFolder() {
        Program p(makeDatabase(
            {{"Alpha", 0, {{"a1"}}}, {"Charlie", 0, {{"c1"}}}, {"Bravo", 0, {{"b1"}}}}));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        // The tree must have the focus before keys are sent, as a user's would go to the focused
        // widget.
        t.setFocus();
        QTRY_VERIFY(t.hasFocus());

        // Screen order is sorted: Alpha (1), Bravo (3), Charlie (2).
        QTest::keyClick(&t, Qt::Key_Down);
        // One step down from Alpha is Bravo, folder 3, not folder 2, the next in the table.
        QCOMPARE(t.selectedIndex(), 3);
        QCOMPARE(p.rt().shownFolder, 3);
        QCOMPARE(p.listTexts(), QStringList{"b1"});
        QTest::keyClick(&t, Qt::Key_Down);
        QCOMPARE(t.selectedIndex(), 2);
        QCOMPARE(p.listTexts(), QStringList{"c1"});
        // The folder just left goes back to picture 1, and the one now shown gets picture 2.
        QCOMPARE(t.nodePicture(3), 1);
        QCOMPARE(t.nodePicture(2), 2);
        QTest::keyClick(&t, Qt::Key_Up);
        QCOMPARE(p.rt().shownFolder, 3);
    }

    void changedTextMovesToItsSortedPlace_data() {
        QTest::addColumn<bool>("byPress"); // otherwise by the tree losing the focus
        QTest::newRow("mouse press") << true;
        QTest::newRow("focus loss") << false;
    }
    void changedTextMovesToItsSortedPlace() {
        QFETCH(bool, byPress);
        Program p(makeDatabase(
            {{"Alpha", 0, {{"a1"}}}, {"Bravo", 0, {{"b1"}}}, {"Charlie", 0, {{"c1"}}}}));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        t.setFocus();
        QTRY_VERIFY(t.hasFocus());
        // What the in-place edit leaves behind: the node keeps its place until a sorting moment.
        t.node(1)->setText(0, QStringLiteral("Delta"));
        // Still first although "Delta" now belongs after "Charlie": changing the text alone sorts
        // nothing.
        QCOMPARE(t.indexOfTopLevelItem(t.node(1)), 0);

        if (byPress) {
            // Presses the node that is selected already, so the sort cannot depend on a change of
            // selection.
            p.clickNode(1);
        } else {
            p.list().setFocus();
            QTRY_VERIFY(!t.hasFocus());
        }
        // The order is now Bravo, Charlie, Delta, so node 1 has moved from position 0 to position
        // 2.
        QCOMPARE(t.indexOfTopLevelItem(t.node(1)), 2);
        // The numbers travel with the nodes: the last item is still folder 1, and the first is
        // folder 2.
        QCOMPARE(t.indexOfNode(t.topLevelItem(2)), 1);
        QCOMPARE(t.indexOfNode(t.topLevelItem(0)), 2);
        // Moving the node must not cost it the selection or change what the list shows.
        QCOMPARE(t.selectedIndex(), 1);
        QCOMPARE(p.rt().shownFolder, 1);
        QCOMPARE(p.listTexts(), QStringList{"a1"});
    }

    void damagedTreeFailsTheBuild_data() {
        QTest::addColumn<FolderTable>("folders");
        QTest::addColumn<int>("damaged");
        QTest::addColumn<QString>("parentOf"); // identifier given to folder `damaged`'s parent
        // The identifier has the full ten characters but belongs to no folder.
        QTest::newRow("parent missing") << FolderTable{{"A", 0, {}}, {"B", 1, {}}, {"C", 0, {}}}
                                        << 3 << QStringLiteral("NOSUCHID  ");
        // Folder 4 exists but comes after folder 3 in the table; a parent has to stand before its
        // children.
        QTest::newRow("parent after its child")
            << FolderTable{{"A", 0, {}}, {"B", 1, {}}, {"C", 0, {}}, {"D", 0, {}}} << 3
            << QString::fromStdString(folderIdOf(4));
        // Folder 2 names itself, which would make a loop.
        QTest::newRow("own parent") << FolderTable{{"A", 0, {}}, {"B", 1, {}}} << 2
                                    << QString::fromStdString(folderIdOf(2));
        // The first folder has none before it, so whatever parent it names is wrong.
        QTest::newRow("first folder with a parent") << FolderTable{{"A", 0, {}}, {"B", 0, {}}} << 1
                                                    << QString::fromStdString(folderIdOf(2));
    }
    void damagedTreeFailsTheBuild() {
        QFETCH(FolderTable, folders);
        QFETCH(int, damaged);
        QFETCH(QString, parentOf);
        Database db = makeDatabase(folders);
        // Pads or cuts the identifier to the stored width, so the field keeps its form and just
        // its content is wrong.
        db.folder(damaged).parentID = fitText(parentOf.toStdString(), kIdWidth);
        // A bare tree without a Program lets the exception from the build reach this test
        // directly.
        RunTime rt;
        ImageList images;
        FolderTree tree(db, rt, images, nullptr);

        // If nothing is thrown, the description stays empty and the check of its beginning fails.
        int number = 0;
        QString description;
        try {
            tree.buildFolderTree();
        } catch (const DbError& e) {
            number = e.number();
            description = QString::fromStdString(e.description());
        }
        QCOMPARE(number, static_cast<int>(kErrBadTree));
        // The build stops at the damaged folder.
        QVERIFY2(description.startsWith(QStringLiteral("Folder %1 ").arg(damaged)),
                 qPrintable(description));
        // No partly built tree is left for anyone to use.
        QCOMPARE(tree.nodeCount(), 0);
        // The folders before the damaged one were sound, so nodes for them may already have
        // existed and must be gone again.
        QCOMPARE(tree.topLevelItemCount(), 0);
        QVERIFY(tree.node(1) == nullptr);
    }

    void repeatedIdentifierFailsTheBuild() {
        Database db = makeDatabase({{"A", 0, {}}, {"B", 1, {}}, {"C", 0, {}}});
        // Folders 2 and 3 now share an identifier, so a child naming it would have two possible
        // parents.
        db.folder(3).folderID = db.folder(2).folderID;
        RunTime rt;
        ImageList images;
        FolderTree tree(db, rt, images, nullptr);
        QVERIFY_THROWS_EXCEPTION(DbError, tree.buildFolderTree());
        QCOMPARE(tree.nodeCount(), 0);
    }

    void rebuildAfterDamageStartsClean() {
        Database db = makeDatabase({{"A", 0, {}}, {"B", 1, {}}, {"C", 0, {}}});
        RunTime rt;
        ImageList images;
        FolderTree tree(db, rt, images, nullptr);
        // Kept so that the same database can be repaired for the second build.
        const std::string good = db.folder(3).parentID;
        db.folder(3).parentID = fitText("MISSING", kIdWidth);
        QVERIFY_THROWS_EXCEPTION(DbError, tree.buildFolderTree());
        db.folder(3).parentID = good;
        // Builds again on the same tree object. Any node left from the failed attempt would raise
        // the counts above 3 folders and 2 at the top.
        tree.buildFolderTree();
        QCOMPARE(tree.nodeCount(), 3);
        QCOMPARE(tree.topLevelItemCount(), 2);
        QCOMPARE(tree.node(2)->parent(), tree.node(1));
        QCOMPARE(tree.selectedIndex(), 1);
    }

    // The list shows another folder than the selected one; a click on the selected node brings
    // the selected folder back.
    void clickOnTheSelectedNodeShowsItAgain_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("after a collapse") << "collapse";
        QTest::newRow("after a search display") << "search";
    }
    void clickOnTheSelectedNodeShowsItAgain() {
        QFETCH(QString, before);
        Program p(makeDatabase(
            {{"Alpha", 0, {}}, {"Beta", 1, {{"b1"}}}, {"Gamma", 0, {{"g2"}, {"g1"}}}}));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        t.node(1)->setExpanded(true);
        p.clickNode(3);
        if (before == QLatin1String("collapse")) {
            const QRect r = t.visualItemRect(t.node(1));
            QTest::mouseClick(t.viewport(), Qt::LeftButton, {},
                              QPoint(r.left() - t.indentation() / 2, r.center().y()));
            // The collapse shows Alpha, which has no entries, while Gamma stays selected.
            QTRY_VERIFY(!t.node(1)->isExpanded());
            QCOMPARE(p.rt().shownFolder, 1);
            QCOMPARE(p.list().itemCount(), 0);
        } else {
            // What a search leaves: other items, no keys, the display flag set.
            p.list().setupListColumns();
            p.list().showSearchResults(std::vector<SearchHit>{{2, 1}});
            p.rt().searchShown = true;
        }
        // In both cases node 3 is still selected, so the click below changes no selection; the
        // click itself has to bring the list back.
        QCOMPARE(t.selectedIndex(), 3);

        p.clickNode(3);

        QCOMPARE(t.selectedIndex(), 3);
        QCOMPARE(p.rt().shownFolder, 3);
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(p.listTexts(), QStringList({"g1", "g2"}));
        // Keys follow the stored order: g2 is the first entry and g1 the second, so the sorted
        // list g1, g2 has the keys e2, e1.
        QCOMPARE(p.listKeys(), QStringList({"e2", "e1"}));
        QCOMPARE(t.nodePicture(3), 2);
        QCOMPARE(t.nodePicture(1), 1);
    }

    // Only the user's choices show a folder; what the program selects waits for its refresh.
    void aSelectionByTheProgramShowsNothing() {
        Program p(makeDatabase({{"Alpha", 0, {{"a1"}}}, {"Bravo", 0, {{"b1"}}}}));
        QVERIFY(p.startShown());
        // Selects from code, without a mouse or key event; the list and the pictures must stay
        // with Alpha.
        p.tree().selectNode(2);
        QCOMPARE(p.tree().selectedIndex(), 2);
        QCOMPARE(p.rt().shownFolder, 1);
        QCOMPARE(p.listTexts(), QStringList{"a1"});
        QCOMPARE(p.tree().nodePicture(1), 2);
    }

    // One text order for the first tree, every later sort and the list: the user's language,
    // letter case ignored.
    void oneTextOrder_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("sorted");
        // Case does not count, so ALDI, alpha and Amazon stand together, and the accented É sorts
        // among the E names: eBay before Étsy, as b comes before t.
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QStringList{"ALDI", "alpha", "Amazon",
                                                "eBay", "Étsy",  "zalando"};
        // The collator's own order of the C locale; letter case still counts for nothing.
        QTest::newRow("C") << QLocale::c()
                           << QStringList{"ALDI", "alpha", "Amazon", "eBay", "zalando", "Étsy"};
    }
    void oneTextOrder() {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, sorted);
        // Must come before the Program, so that the tree is built under this locale. It also
        // outlives the Program, being destroyed after it.
        const LocaleScope scope(locale);
        // In the file's character set, where \xc9 is the capital E with an acute accent.
        const std::vector<std::string> names{"zalando", "\xc9tsy", "eBay",
                                             "alpha",   "Amazon",  "ALDI"};
        std::vector<std::vector<std::string>> cells;
        FolderTable rows;
        // Each name is used three times: as a top-level folder here (1 to 6), as a cell for the
        // entries, and below as a subfolder.
        for (const std::string& n : names) {
            rows.push_back({n});
            cells.push_back({n});
        }
        // This is folder 7, the parent number used in the next loop. Its children become 8 to 13,
        // and "Entries" becomes 14.
        rows.push_back({"Parent"});
        for (const std::string& n : names) {
            rows.push_back({n, 7});
        }
        rows.push_back({"Entries", 0, cells});
        Program p(makeDatabase(rows));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        // The top level also holds the two folders that carry the other copies, so they are taken
        // out before comparing.
        const auto leaves = [&] {
            QStringList top = topLevelTexts(t);
            top.removeAll(QStringLiteral("Parent"));
            top.removeAll(QStringLiteral("Entries"));
            return top;
        };

        QCOMPARE(leaves(), sorted);
        QCOMPARE(childTexts(t.node(7)), sorted);
        // Every sorting moment keeps the order the build made.
        const QStringList built = topLevelTexts(t);
        // A press is a sorting moment for the top level. The next one, on node 8, does the same
        // for the subfolders, which must be visible to be clicked.
        p.clickNode(1);
        QCOMPARE(topLevelTexts(t), built);
        t.node(7)->setExpanded(true);
        p.clickNode(8);
        QCOMPARE(childTexts(t.node(7)), sorted);
        // Folder 14 has the six names as entries, so the list's own sort is held to the same
        // order.
        p.clickNode(14);
        QCOMPARE(p.listTexts(), sorted);
    }

    void screenReadersSeeTheFoldersAndNoHeader() {
        Program p(
            makeDatabase({{"Web", 0, {}}, {"Shops", 1, {}}, {"Banks", 1, {}}, {"Mail", 0, {}}}));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&t);
        QVERIFY(tree != nullptr);
        QCOMPARE(tree->role(), QAccessible::Tree);
        QCOMPARE(tree->text(QAccessible::Name), QStringLiteral("Folders"));

        // Describes each child as "role:name". A child whose index or parent does not lead back to
        // it adds "misplaced", and a header would add a child of another role; either makes the
        // comparison fail.
        const auto children = [&] {
            QStringList out;
            for (int i = 0; i < tree->childCount(); ++i) {
                QAccessibleInterface* c = tree->child(i);
                out.append(
                    QStringLiteral("%1:%2").arg(int(c->role())).arg(c->text(QAccessible::Name)));
                if (tree->indexOfChild(c) != i || c->parent() != tree) {
                    out.append(QStringLiteral("misplaced"));
                }
            }
            return out;
        };
        const QString item = QString::number(int(QAccessible::TreeItem));
        // Sorted, so Mail is child 0 and Web is child 1; the two subfolders are absent while Web
        // is collapsed.
        QCOMPARE(children(), (QStringList{item + ":Mail", item + ":Web"}));
        QVERIFY(tree->child(1)->state().expandable);
        QVERIFY(tree->child(1)->state().collapsed);
        t.node(1)->setExpanded(true);
        // Visible nodes are direct children of the tree in screen order, whatever their depth, so
        // Banks and Shops follow Web as children 2 and 3.
        QCOMPARE(children(),
                 (QStringList{item + ":Mail", item + ":Web", item + ":Banks", item + ":Shops"}));
        QVERIFY(tree->child(1)->state().expanded);
        // The rectangle is in screen coordinates, as childAt() expects; looking up its centre must
        // lead back to the same child.
        const QRect shops = tree->child(3)->rect();
        QCOMPARE(tree->childAt(shops.center().x(), shops.center().y()), tree->child(3));

        // The node the user chose has the focus.
        t.setFocus();
        QTRY_VERIFY(t.hasFocus());
        // Starts from Mail, so that Down moves to Web, the next node on screen and folder 1 in the
        // table.
        p.clickNode(4);
        QTest::keyClick(&t, Qt::Key_Down);
        QCOMPARE(t.selectedIndex(), 1);
        QVERIFY(tree->focusChild() != nullptr);
        QCOMPARE(tree->focusChild()->text(QAccessible::Name), QStringLiteral("Web"));
        QVERIFY(tree->focusChild()->state().focused);
        QVERIFY(tree->focusChild()->state().selected);
        // Mail was selected by the click, so its state must have been updated when the selection
        // moved on.
        QVERIFY(!tree->child(0)->state().selected);
    }
};

// Provides main() with a full QApplication, which these widget tests need.
QTEST_MAIN(FolderTreeTest)
#include "tst_foldertree.moc"
