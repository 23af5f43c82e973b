/*
 * Plays folder drags on the tree of a running program and checks that tree, database, entry list
 * and saved flag still agree afterwards. The tests start their own Program on a small table, press
 * a node and send enter, move and drop events through a TreeDrag. The press has to come first,
 * because it sets the drag source. Folders are named by 1-based table index, with 0 for the top
 * level or empty space. A moved folder goes to the end of the table, so an index taken before a
 * drop may mean another folder after it.
 */
#include "tests/support/program.h"
#include "tests/tree/treetest.h"

#include <QtTest>

#include <algorithm>
#include <string>

using namespace korvo;
using namespace korvo::test;

namespace {

// 1 One, 2 Two, 4 Four and 5 Five are empty, 3 Three holds an entry; 6 Six is a subfolder of 4
// and 7 Seven one of 6. On screen: Five, Four (Six (Seven)), One, Three, Two.
FolderTable sevenFolders() {
    // The number is the parent's 1-based place in this same table: Six gets F000000004 as its
    // parent id and Seven gets F000000006. Inserting a row in the middle would shift these links
    // and the indexes in the tests.
    return {{"One", 0, {}},  {"Two", 0, {}}, {"Three", 0, {{"t1"}}}, {"Four", 0, {}},
            {"Five", 0, {}}, {"Six", 4, {}}, {"Seven", 6, {}}};
}

// Table indexes of the starting table, in their order after the drop.
QList<int> order(const Database& db) {
    QList<int> out;
    for (const Folder& f : db.folders) {
        // Ids are "F" and nine digits, so F000000002 without its first character reads as 2. The
        // id stays with the folder when it moves, which makes it a lasting name for the starting
        // place.
        out.append(std::stoi(f.folderID.substr(1)));
    }
    return out;
}

} // namespace

class FolderMoveTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void drops_data() {
        // FolderTable can be a column type because program.h declares it as a metatype.
        QTest::addColumn<FolderTable>("folders");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target"); // 0: empty space
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("orderAfter"); // empty: nothing changes
        QTest::addColumn<int>("parentAfter");       // of the moved folder, 0 at the top
        const FolderTable seven = sevenFolders();
        // Just the top-level rows: with Six and Seven left out, no folder has a subfolder.
        const FolderTable five(seven.begin(), seven.begin() + 5);
        QTest::newRow("2 of 5 into 4")
            << five << 2 << 4 << QString() << QList<int>{1, 3, 4, 5, 2} << 4;
        // Two goes to the very end of the table, behind Six and Seven, and not next to its new
        // parent.
        QTest::newRow("2 into 4, which has subfolders")
            << sevenFolders() << 2 << 4 << QString() << QList<int>{1, 3, 4, 5, 6, 7, 2} << 4;
        QTest::newRow("2 into 5") << sevenFolders() << 2 << 5 << QString()
                                  << QList<int>{1, 3, 4, 5, 6, 7, 2} << 5;
        QTest::newRow("the one with entries into an empty one")
            << sevenFolders() << 3 << 1 << QString() << QList<int>{1, 2, 4, 5, 6, 7, 3} << 1;
        // Seven is last already, so the order stays as it was. The list is still filled in,
        // because an empty one would send the row to the checks for an unchanged database.
        QTest::newRow("a subfolder into another folder")
            << sevenFolders() << 7 << 2 << QString() << QList<int>{1, 2, 3, 4, 5, 6, 7} << 2;
        QTest::newRow("a subfolder onto empty space keeps its place")
            << sevenFolders() << 7 << 0 << QString() << QList<int>{1, 2, 3, 4, 5, 6, 7} << 0;
        QTest::newRow("a parent folder")
            << sevenFolders() << 4 << 1 << "You cannot move parent folders." << QList<int>() << 0;
        // Six is refused for its child Seven even though the target is free: the source is judged
        // whatever the target is.
        QTest::newRow("a parent folder onto empty space")
            << sevenFolders() << 6 << 0 << "You cannot move parent folders." << QList<int>() << 0;
        QTest::newRow("into a folder with entries")
            << sevenFolders() << 2 << 3 << "You can only move a folder into another empty folder."
            << QList<int>() << 0;
        // This row and the next two would leave the folder where it is. They expect no message and
        // no change, so parentAfter is not looked at.
        QTest::newRow("onto itself") << sevenFolders() << 2 << 2 << QString() << QList<int>() << 0;
        QTest::newRow("onto its own parent")
            << sevenFolders() << 7 << 6 << QString() << QList<int>() << 0;
        QTest::newRow("a top-level folder onto empty space")
            << sevenFolders() << 5 << 0 << QString() << QList<int>() << 0;
    }
    void drops() {
        QFETCH(FolderTable, folders);
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QString, message);
        QFETCH(QList<int>, orderAfter);
        QFETCH(int, parentAfter);
        Program p(makeDatabase(folders));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        // A node inside a closed folder has no row on screen, so Six and Seven could be neither
        // clicked nor dropped on without this.
        t.expandAll();
        p.clickNode(3); // the folder with an entry is shown
        p.clickNode(source);
        QCOMPARE(p.rt().dragSource, source);
        // A full copy, needed both to prove that a refused drop changed nothing and to build the
        // expected record of a moved folder.
        const Database before = p.db();
        if (!message.isEmpty()) {
            p.boxes.expect(QStringLiteral("Cannot move folder"), message);
        }

        TreeDrag drag(t);
        // True in the refused rows as well: the tree takes the drop event, and the refusal shows
        // only in the message and the unchanged data.
        QVERIFY(drag.dropOnto(source, target));

        KORVO_VERIFY_BOXES(p.boxes);
        if (!message.isEmpty()) {
            QCOMPARE(p.boxes.shown().at(0).icon, BoxIcon::Information);
        }
        QCOMPARE(p.rt().dropTarget, target);
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
        // Nothing may have moved: same data, still saved, same selection. A source inside another
        // folder must also still be visible, hence the check on its parent; a top-level node has
        // none.
        if (orderAfter.isEmpty()) {
            QCOMPARE(p.db(), before);
            QVERIFY(p.rt().isSaved);
            QCOMPARE(t.selectedIndex(), source);
            QVERIFY(t.node(source)->parent() == nullptr || t.node(source)->parent()->isExpanded());
            return;
        }
        QCOMPARE(order(p.db()), orderAfter);
        // Turns the place in the list into a 1-based index. For 2 in {1, 3, 4, 5, 2} the place is
        // 4, so the folder is now number 5.
        const int at = orderAfter.indexOf(source) + 1;
        const Folder& moved = p.db().folder(at);
        // The record travels whole, with its new parent.
        Folder expected = before.folder(source);
        // parentAfter counts in the old table, so the id is looked up in the copy. Three dropped
        // into One gets F000000001.
        expected.parentID =
            parentAfter == 0 ? fitText("", kIdWidth) : before.folder(parentAfter).folderID;
        QCOMPARE(moved, expected);
        // Rebuilt around the moved folder: selected, shown with its entries, its parents open.
        QCOMPARE(t.selectedIndex(), at);
        QCOMPARE(p.rt().shownFolder, at);
        // Picture 2 is expected on the folder whose entries are shown, and picture 1 on one that
        // is not, as theDropKeepsWhatWasOpen checks.
        QCOMPARE(t.nodePicture(at), 2);
        // One entry when Three was moved, none for the others. Three was shown before the drag, so
        // a list that was not refreshed would still hold its entry when another folder moved.
        QCOMPARE(p.list().itemCount(), moved.entryCount());
        for (const QTreeWidgetItem* up = t.node(at)->parent(); up != nullptr; up = up->parent()) {
            QVERIFY(up->isExpanded());
        }
        QVERIFY(!p.rt().isSaved);
        QVERIFY(p.window().commands().byTag(QStringLiteral("toolSave"))->isEnabled());
        // Folders with subfolders are refused, so a moved one cannot have any.
        QCOMPARE(t.nodeHasChildren(at), false);
        // The parent may have shifted too. After 2 went into 4 in the five-folder table, Four
        // stands third in {1, 3, 4, 5, 2}, so 3 is expected.
        QCOMPARE(t.indexOfNode(t.node(at)->parent()),
                 parentAfter == 0 ? 0 : orderAfter.indexOf(parentAfter) + 1);
    }

    // The tree keeps the user's place: open folders stay open, the new parent opens, and only
    // a folder left without subfolders closes.
    void theDropKeepsWhatWasOpen_data() {
        QTest::addColumn<QStringList>("openBefore");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("openAfter");
        // Four is not involved and must survive the rebuild open, while Five opens to show its new
        // child.
        QTest::newRow("into a closed empty folder")
            << QStringList{"Four"} << 2 << 5 << QStringList{"Four", "Five"};
        QTest::newRow("into a closed folder that has subfolders")
            << QStringList() << 1 << 4 << QStringList{"Four"};
        QTest::newRow("into a subfolder, its parents open")
            << QStringList{"Four", "Six"} << 2 << 7 << QStringList{"Four", "Six", "Seven"};
        // Six loses its only child and closes, Four still holds Six and stays open, and One opens
        // as the new parent.
        QTest::newRow("the last subfolder out of its parent")
            << QStringList{"Four", "Six"} << 7 << 1 << QStringList{"Four", "One"};
        QTest::newRow("a subfolder onto empty space")
            << QStringList{"Four", "Six"} << 7 << 0 << QStringList{"Four"};
    }
    void theDropKeepsWhatWasOpen() {
        QFETCH(QStringList, openBefore);
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QStringList, openAfter);
        Program p(makeDatabase(sevenFolders()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        // Finds a node by its text, which works because the names in the table are all different.
        // It returns null for an unknown name, so the rows may list only folders that exist.
        const auto nodeNamed = [&](const QString& name) {
            for (int i = 1; i <= t.nodeCount(); ++i) {
                if (t.node(i)->text(0) == name) {
                    return t.node(i);
                }
            }
            // The cast gives both returns the same type, without which the lambda's return type
            // could not be deduced.
            return static_cast<QTreeWidgetItem*>(nullptr);
        };
        // Rows that drag Seven or drop on it must list Four and Six here, or it has no row on
        // screen to aim at.
        for (const QString& name : openBefore) {
            nodeNamed(name)->setExpanded(true);
        }
        // Read before the drop, since afterwards this index can belong to another folder.
        const QString movedName = t.node(source)->text(0);
        // The folder with an entry is shown, so the list has to change to the moved folder.
        p.clickNode(3);
        p.clickNode(source);

        TreeDrag drag(t);
        QVERIFY(drag.dropOnto(source, target));

        KORVO_VERIFY_BOXES(p.boxes);
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
        QStringList open;
        for (int i = 1; i <= t.nodeCount(); ++i) {
            if (t.node(i)->isExpanded()) {
                open.append(t.node(i)->text(0));
            }
        }
        // Both lists are sorted because the nodes are walked in table order, which the move
        // changes. The rows can then name the folders in any order.
        std::sort(open.begin(), open.end());
        std::sort(openAfter.begin(), openAfter.end());
        QCOMPARE(open, openAfter);
        QCOMPARE(t.currentItem()->text(0), movedName);
        QVERIFY(t.currentItem()->isSelected());
        QCOMPARE(p.rt().shownFolder, t.selectedIndex());
        QCOMPARE(t.nodePicture(t.selectedIndex()), 2);
        // Index 3 is read after the move. It is still Three when Seven was dragged, but Four when
        // One or Two went to the end; neither is the shown folder.
        QCOMPARE(t.nodePicture(3), 1);
        QCOMPARE(p.list().itemCount(), 0);
    }

    // Dropped far from where the tree was scrolled to, the moved folder is brought into view.
    void theMovedFolderIsInView() {
        FolderTable folders;
        // Adding 100 gives every name three digits, 101 to 160, so text order and number order
        // agree.
        for (int i = 1; i <= 60; ++i) {
            folders.push_back({"Filler " + std::to_string(100 + i), 0, {}});
        }
        folders.push_back({"Zed", 0, {}});
        // Aardvark starts as a child of Zed, at the bottom of the tree, and sorts above all the
        // fillers once it is at the top level. The drop therefore carries it from one end to the
        // other.
        folders.push_back({"Aardvark", 61, {{"a1"}, {"a2"}}});
        Program p(makeDatabase(folders));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        t.node(61)->setExpanded(true);
        t.scrollToBottom();
        p.clickNode(62);
        QCOMPARE(t.selectedIndex(), 62);
        // The test would prove nothing if the first row were already in view, so this makes sure
        // it is scrolled away.
        QVERIFY(!t.viewport()->rect().intersects(t.visualItemRect(t.node(1))));

        TreeDrag drag(t);
        QVERIFY(drag.dropOnto(62, 0));

        // Aardvark was last in the table and goes to its end, so its index stays 62 while its
        // place on screen changes.
        QCOMPARE(t.selectedIndex(), 62);
        QVERIFY(t.node(62)->parent() == nullptr);
        QCOMPARE(t.topLevelItem(0), t.node(62));
        // Waited for, as scrolling may take effect only when the event loop runs.
        QTRY_VERIFY(t.viewport()->rect().contains(t.visualItemRect(t.node(62))));
        QCOMPARE(p.listTexts(), (QStringList{"a1", "a2"}));
    }

    // The drop names the pressed node and the one under the pointer at the drop, not the one
    // the last move passed over.
    void theDropNamesItsSourceAndTarget_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("passedOver");
        QTest::addColumn<int>("target");
        // Passing over 4 and dropping on 5 must report 5. A tree that reused the target of its
        // last move would report 4.
        QTest::newRow("onto another node") << 2 << 4 << 5;
        QTest::newRow("onto empty space") << 7 << 1 << 0;
        // The signal is expected here too, although such a drop moves nothing: the tree reports
        // the drop and whoever handles it decides.
        QTest::newRow("onto itself") << 2 << 5 << 2;
    }
    void theDropNamesItsSourceAndTarget() {
        QFETCH(int, source);
        QFETCH(int, passedOver);
        QFETCH(int, target);
        Program p(makeDatabase(sevenFolders()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        t.expandAll();
        p.clickNode(source);
        // Has to be connected before the drop, because a spy does not see earlier signals.
        QSignalSpy dropped(&t, &FolderTree::folderDropped);

        TreeDrag drag(t);
        QVERIFY(drag.enter(pointOn(t, source)));
        QVERIFY(drag.moveTo(pointOn(t, passedOver)));
        QVERIFY(drag.drop(pointOn(t, target)));

        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toInt(), source);
        QCOMPARE(dropped.at(0).at(1).toInt(), target);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Whatever order the screen showed, the rebuild sorts every level.
    void theRebuildSortsEveryLevel_data() {
        QTest::addColumn<QString>("renameTo"); // the name Five gets first, unsorted until then
        QTest::addColumn<QStringList>("topLevel");
        QTest::newRow("shown in order")
            << QString() << QStringList{"Five", "Four", "One", "Seven", "Three", "Two"};
        QTest::newRow("a renamed node out of its place")
            << "Zed" << QStringList{"Four", "One", "Seven", "Three", "Two", "Zed"};
    }
    void theRebuildSortsEveryLevel() {
        QFETCH(QString, renameTo);
        QFETCH(QStringList, topLevel);
        Program p(makeDatabase(sevenFolders()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        if (!renameTo.isEmpty()) {
            p.clickNode(5);
            KORVO_TRIGGER(p, "menuFolderRename");
            QLineEdit* editor = labelEditor(t);
            QVERIFY(editor != nullptr);
            // Selects the old name so that the typing replaces it.
            editor->selectAll();
            typeText(editor, renameTo);
            QTest::keyClick(editor, Qt::Key_Return);
            // The editor closes through the event loop. Going on too early could send the next
            // keys to it instead of the tree.
            QTRY_VERIFY(labelEditor(t) == nullptr);
        }
        // To a node of another level with the keys, which sort nothing; the press then sorts
        // that node's level only.
        t.expandAll();
        t.setFocus();
        QTRY_VERIFY(t.hasFocus());
        QTest::keyClick(&t, Qt::Key_Home);
        // From the top row the way is Five, Four, Six, so two presses are enough. The limit ends
        // the loop if the selection never gets there, and the comparison below then fails.
        for (int i = 0; i < 10 && t.selectedIndex() != 6; ++i) {
            QTest::keyClick(&t, Qt::Key_Down);
        }
        QCOMPARE(t.selectedIndex(), 6);
        if (!renameTo.isEmpty()) {
            // The renamed node still stands first although Zed belongs last. Without this check
            // the row could pass with a tree that was in order before the drop.
            QCOMPARE(t.topLevelItem(0), t.node(5));
        }
        p.clickNode(7);

        TreeDrag drag(t);
        QVERIFY(drag.dropOnto(7, 0));

        QStringList shown;
        for (int i = 0; i < t.topLevelItemCount(); ++i) {
            shown.append(t.topLevelItem(i)->text(0));
        }
        QCOMPARE(shown, topLevel);
        // The inner level is rebuilt as well: Four keeps Six, and Seven, which was under Six, is
        // now at the top.
        QCOMPARE(t.node(4)->childCount(), 1);
        QCOMPARE(t.node(4)->child(0)->text(0), QStringLiteral("Six"));
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
    }

    void hoverFollowsThePointer() {
        Program p(makeDatabase(sevenFolders()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(2);
        TreeDrag drag(t);
        QCOMPARE(t.dropHighlight(), 0);
        // The dragged node itself counts as a target while hovering, even though a drop there
        // would change nothing.
        QVERIFY(drag.enter(pointOn(t, 2)));
        QCOMPARE(t.dropHighlight(), 2);
        QCOMPARE(p.rt().dropTarget, 2);

        // A collapsed folder with subfolders opens under the pointer.
        QVERIFY(!t.node(4)->isExpanded());
        QVERIFY(drag.moveTo(pointOn(t, 4)));
        // Checked without waiting, so the folder has to open within the move event itself. Six
        // gets its row only now, which is why its point is worked out after this step.
        QVERIFY(t.node(4)->isExpanded());
        // One move opens one level; Six waits until the pointer is on it.
        QVERIFY(!t.node(6)->isExpanded());
        QCOMPARE(t.dropHighlight(), 4);
        QCOMPARE(p.rt().dropTarget, 4);
        QVERIFY(drag.moveTo(pointOn(t, 6)));
        QVERIFY(t.node(6)->isExpanded());
        QCOMPARE(t.dropHighlight(), 6);

        // Empty space: no target, the highlight stays where it was.
        QVERIFY(drag.moveTo(pointOn(t, 0)));
        // Target and highlight part here: a drop would go to the top level, while Six is still
        // marked.
        QCOMPARE(p.rt().dropTarget, 0);
        QCOMPARE(t.dropHighlight(), 6);

        // A folder without subfolders stays as it is.
        QVERIFY(drag.moveTo(pointOn(t, 1)));
        QCOMPARE(t.dropHighlight(), 1);
        QVERIFY(!t.node(1)->isExpanded());
        // Hovering over 4, 6 and 1 has not touched the selection, which is still the pressed node.
        QCOMPARE(t.selectedIndex(), 2);

        // Coming back to the tree clears the highlight.
        p.list().setFocus();
        QTRY_VERIFY(p.list().hasFocus());
        t.setFocus();
        QTRY_VERIFY(t.hasFocus());
        QCOMPARE(t.dropHighlight(), 0);
        QCOMPARE(p.db().folderCount(), 7);
    }

    // The drop target is marked, but not as a second selected folder.
    void theHighlightIsNotTheSelection() {
        Program p(makeDatabase(sevenFolders()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(2);
        const QRect row = t.visualItemRect(t.node(1));
        const QPoint inside(row.center().x() + 40, row.center().y());
        // Taken before the drag starts. The same pixel is read again later, so a difference comes
        // from the highlight.
        const QColor plain = t.viewport()->grab().toImage().pixelColor(inside);
        TreeDrag drag(t);
        QVERIFY(drag.enter(pointOn(t, 1)));
        QVERIFY(drag.moveTo(pointOn(t, 1)));
        QCOMPARE(t.dropHighlight(), 1);
        // One picture serves for the target row and the selected row, so both colours come from
        // the same moment.
        const QImage shot = t.viewport()->grab().toImage();
        const QColor highlighted = shot.pixelColor(inside);
        const QRect selected = t.visualItemRect(t.node(2));
        const QColor selection = shot.pixelColor(selected.center().x() + 40, selected.center().y());
        const auto near = [](const QColor& a, const QColor& b) {
            // Adds up the differences of the three channels. Grey 10 against grey 17 gives 21 and
            // counts as near; grey 10 against grey 18 gives 24 and does not.
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue()) <
                   24;
        };
        QVERIFY2(!near(highlighted, selection),
                 qPrintable(highlighted.name() + QLatin1Char(' ') + selection.name()));
        QVERIFY2(!near(highlighted, plain), qPrintable(plain.name()));
        // Its frame is drawn in the selection colour, so the two still read as related.
        const QColor edge = shot.pixelColor(inside.x(), row.top() + 1);
        // The edge pixel is one below the row's top, straight above the fill pixel. The two
        // together show a frame in one colour around a fill in another.
        QVERIFY2(near(edge, t.palette().color(QPalette::Active, QPalette::Highlight)),
                 qPrintable(edge.name()));
    }

    // What a drop did not bring from this tree's own nodes is not taken.
    void foreignDropsAreIgnored_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("pressed"); // a node was pressed before
        QTest::addColumn<bool>("taken");
        QTest::newRow("the tree's own") << "own" << true << true;
        QTest::newRow("same type, other data") << "plain" << true << false;
        QTest::newRow("another tree's") << "other tree" << true << false;
        QTest::newRow("text from elsewhere") << "text" << true << false;
        QTest::newRow("before any press") << "own" << false << false;
    }
    void foreignDropsAreIgnored() {
        QFETCH(QString, kind);
        QFETCH(bool, pressed);
        QFETCH(bool, taken);
        Program p(makeDatabase(sevenFolders()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        if (pressed) {
            p.clickNode(2);
        }
        // The second tree has a RunTime of its own, so it cannot disturb the drag source of the
        // tree under test. It does share the database, so both trees know the same folders.
        RunTime otherRt;
        ImageList images;
        FolderTree other(p.db(), otherRt, images, nullptr);
        // Whatever is assigned here passes to the TreeDrag, which deletes it. It must not stay
        // null, because TreeDrag would then make the tree's own data instead.
        QMimeData* data = nullptr;
        if (kind == QLatin1String("own")) {
            data = t.makeDragData();
        } else if (kind == QLatin1String("plain")) {
            data = new QMimeData;
            // The right type and the id of an existing folder are not enough: the data has to come
            // from the tree's own makeDragData.
            data->setData(QString::fromLatin1(kFolderMimeType), "F000000002");
        } else if (kind == QLatin1String("other tree")) {
            data = other.makeDragData();
        } else {
            data = new QMimeData;
            data->setText(QStringLiteral("Two"));
        }
        const Database before = p.db();

        TreeDrag drag(t, data);
        // All three events must give the same answer, since a drag turned down on entering could
        // still be delivered as a move or a drop.
        QCOMPARE(drag.enter(pointOn(t, 2)), taken);
        QCOMPARE(drag.moveTo(pointOn(t, 5)), taken);
        QCOMPARE(drag.drop(pointOn(t, 5)), taken);

        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.rt().isSaved, !taken);
        QCOMPARE(p.db() == before, !taken);
        // Zero either way: a taken drop clears the mark, and a refused drag leaves none.
        QCOMPARE(t.dropHighlight(), 0);
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
    }

    // A real drag from the tree: pressing a node and moving past the drag distance starts it;
    // its end takes the highlight away.
    void theEndOfTheDragClearsTheHighlight() {
        Program p(makeDatabase(sevenFolders()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        const QPoint from = pointOn(t, 2);
        // Pressed and not released, as the button has to be down for the moves below to count as a
        // drag.
        QTest::mousePress(t.viewport(), Qt::LeftButton, {}, from);
        QCOMPARE(p.rt().dragSource, 2);
        // Lights the highlight with events sent by hand, so that there is something for the end of
        // the real drag to clear.
        TreeDrag over(t);
        over.enter(from);
        over.moveTo(pointOn(t, 1));
        QCOMPARE(t.dropHighlight(), 1);

        // The control takes the first move as the start of a drag and starts it on the next.
        QTest::mouseMove(t.viewport(), from + QPoint(0, 1));
        // Still lit after a move of one pixel, so a small movement alone does not clear it.
        QCOMPARE(t.dropHighlight(), 1);
        // Three times the drag distance is well past the point where a press turns into a drag.
        QTest::mouseMove(t.viewport(), from + QPoint(0, 3 * QApplication::startDragDistance()));
        QTRY_COMPARE(t.dropHighlight(), 0);
        QTest::mouseRelease(t.viewport(), Qt::LeftButton, {}, from);
        QCOMPARE(p.db().folderCount(), 7);
        QVERIFY(p.rt().isSaved);
    }
};

// Widgets need a QApplication, which this macro creates. The moc include below is needed because a
// class with Q_OBJECT is defined in a source file.
QTEST_MAIN(FolderMoveTest)
#include "tst_foldermove.moc"
