/*
 * Runs the entry list inside a complete program object and checks its order, column widths, focus
 * handling, selection and accessibility. Every test builds its own Program from a small database,
 * starts it, acts through the tree, the list or the run-time state, and compares the outcome. With
 * start() the window stays hidden, while startShown() is used where visibility, clicks or header
 * sizes matter, and tests about focus also activate the window first. Folder entries are numbered
 * from 1 in stored order, list positions from 1 in sorted order, and much of the checking is about
 * keeping those two numberings apart.
 */
#include "entrytest.h"

#include "ui/ModalForm.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace korvo;
using namespace korvo::test;

namespace {

// Adds up the differences of the three colour channels and ignores alpha. Differences of 0, 10 and
// 10 give 20 and count as near, while 8 in every channel gives 24 and does not. The tolerance lets
// a painted pixel differ slightly from the palette colour it came from.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           24;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it supplies the rows, and the slot of the same name without the suffix
// runs once for each row.
class EntryListTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot of this name once, before the first test, so the resources are ready
    // for every Program built below.
    void initTestCase() { initResources(); }

    // Entries b, a and c have the numbers 1, 2 and 3. Sorting puts a first, so the rows carry the
    // keys e2, e1, e3: a key follows the entry's number in the folder, not its place in the list.
    void sortedOnceWithKeysOfTheEntryNumbers() {
        Program p(makeDatabase(
            {{"Mail", 0, {{"b", "bob", "pb"}, {"a", "ann", "pa"}, {"c", "cid", "pc"}}}}));
        QVERIFY(p.start());
        EntryList& l = p.list();

        QCOMPARE(p.listTexts(), QStringList({"a", "b", "c"}));
        QCOMPARE(p.listKeys(), QStringList({"e2", "e1", "e3"}));
        QCOMPARE(listText(l, 1, 1), QStringLiteral("ann"));
        // The third column is titled Password and shows dots, so its content has to be read as
        // real text. Rows count from 1 in these helpers, columns from 0.
        QCOMPARE(listRealText(l, 1, 2), QStringLiteral("pa"));
        QCOMPARE(listRealText(l, 3, 2), QStringLiteral("pc"));
        QCOMPARE(l.columnCount(), 3);
        QCOMPARE(listHeader(l, 0), QStringLiteral("Name"));
        QCOMPARE(listHeader(l, 2), QStringLiteral("Password"));

        // The two lookups are inverses of each other: position 1 holds entry 2, and entry 2 is
        // found at position 1. Code that mixes them up would still pass for entry 3, which sits at
        // position 3.
        QCOMPARE(l.entryNumberOfItem(1), 2);
        QCOMPARE(l.entryNumberOfItem(2), 1);
        QCOMPARE(l.entryNumberOfItem(3), 3);
        QCOMPARE(l.itemIndexOfEntry(3), 3);
        QCOMPARE(l.itemIndexOfEntry(2), 1);
        QCOMPARE(l.itemIndexOfEntry(1), 2);
        // Number 0 and the number after the last entry both give 0. Positions start at 1, so 0
        // cannot be mistaken for a row.
        QCOMPARE(l.itemIndexOfEntry(0), 0);
        QCOMPARE(l.itemIndexOfEntry(4), 0);

        // The sort happened once: a changed text keeps its place until the next refresh.
        p.db().folder(1).entries.setCell(2, 1, "zzz");
        // The new text shows at once, but the row stays first and keeps its key. Note that setCell
        // counts cells from 1, so cell 1 is column 0 of the list.
        QCOMPARE(p.listTexts(), QStringList({"zzz", "b", "c"}));
        QCOMPARE(l.itemIndexOfEntry(2), 1);
        // A refresh sorts again, so zzz now moves behind b and c.
        l.fillEntryList(1);
        QCOMPARE(p.listTexts(), QStringList({"b", "c", "zzz"}));
        p.db().folder(1).entries.setCell(2, 1, "a");
        l.fillEntryList(1);
        QCOMPARE(p.listTexts(), QStringList({"a", "b", "c"}));
    }

    // The key e1 is also the beginning of e10, e11 and e12. Because e12 is in the first row and e1
    // in the last, a search that compared only the beginning of a key would return position 1 for
    // entry 1 instead of 12.
    void entryOneIsNotEntryTwelve() {
        // Entry k is named n(13-k), so the list runs e12, e11, ..., e1.
        std::vector<std::vector<std::string>> entries;
        // Entry 1 is named n12 and entry 12 is named n01. The zero padding makes text order agree
        // with number order; without it n10 would sort before n2.
        for (int k = 1; k <= 12; ++k) {
            entries.push_back(
                {QStringLiteral("n%1").arg(13 - k, 2, 10, QLatin1Char('0')).toStdString()});
        }
        Program p(makeDatabase({{"Many", 0, entries}}));
        QVERIFY(p.start());
        EntryList& l = p.list();

        QCOMPARE(l.itemKey(1), QStringLiteral("e12"));
        QCOMPARE(l.itemIndexOfEntry(1), 12);
        QCOMPARE(l.itemIndexOfEntry(12), 1);
        // Goes from number to position and back for all twelve entries, so every key must match in
        // full.
        for (int n = 1; n <= 12; ++n) {
            const int at = l.itemIndexOfEntry(n);
            QCOMPARE(l.itemKey(at), QStringLiteral("e%1").arg(n));
            QCOMPARE(l.entryNumberOfItem(at), n);
        }
        QCOMPARE(l.itemIndexOfEntry(13), 0);
    }

    // Picture 2 marks the node of the shown folder and picture 1 the others, so a change of folder
    // has to update two nodes.
    void folderWithoutEntriesShowsNothingAndSwapsPictures() {
        Program p(makeDatabase({{"Full", 0, {{"x"}}}, {"Empty", 0, {}}}));
        // The window must be shown here, because a header inside a hidden window reports itself as
        // not visible whatever the list does.
        QVERIFY(p.startShown());
        QCOMPARE(p.tree().nodePicture(1), 2);
        QCOMPARE(p.tree().nodePicture(2), 1);

        p.clickNode(2);
        QCOMPARE(p.rt().shownFolder, 2);
        // A folder without entries takes away the columns as well as the rows, which is why the
        // header disappears too.
        QCOMPARE(p.list().itemCount(), 0);
        QCOMPARE(p.list().columnCount(), 0);
        QVERIFY(!p.list().header()->isVisible());
        QCOMPARE(p.tree().nodePicture(2), 2);
        QCOMPARE(p.tree().nodePicture(1), 1);

        p.clickNode(1);
        // Returning to a folder with entries must build the three columns again, since the empty
        // folder removed them.
        QCOMPARE(p.list().columnCount(), 3);
        QVERIFY(p.list().header()->isVisible());
        QCOMPARE(p.listTexts(), QStringList{"x"});
        QCOMPARE(p.tree().nodePicture(1), 2);
        QCOMPARE(p.tree().nodePicture(2), 1);
    }

    // The first fill has no earlier folder to leave and no entries to show, yet the node must
    // still get the picture of a shown folder.
    void emptyFirstFolderAtStartUp() {
        Program p(makeDatabase({{"Empty", 0, {}}}));
        QVERIFY(p.startShown());
        QCOMPARE(p.list().itemCount(), 0);
        QCOMPARE(p.list().columnCount(), 0);
        QCOMPARE(p.tree().nodePicture(1), 2);
    }

    // Blanks are removed at both ends and kept inside. A cell of blanks alone becomes empty, and a
    // text of 30 characters must come through uncut.
    void cellsShownWithoutOuterBlanks_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two blanks before") << "  x"
                                           << "x";
        QTest::newRow("blanks on both sides") << "   x y   "
                                              << "x y";
        QTest::newRow("inner blanks kept") << "a   b"
                                           << "a   b";
        QTest::newRow("only blanks") << "     "
                                     << "";
        QTest::newRow("full width") << "123456789012345678901234567890"
                                    << "123456789012345678901234567890";
    }
    void cellsShownWithoutOuterBlanks() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        const std::string cell = stored.toStdString();
        Program p(makeDatabase({{"F", 0, {{cell, cell, cell}}}}));
        QVERIFY(p.start());
        // All three cells hold the same text, so the trimming is checked in every column. The real
        // text is read because a hidden column would show dots.
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(listRealText(p.list(), 1, k), shown);
        }
        // The stored cell is compared with the result of fitText and not with the shown text:
        // trimming belongs to the display and must not reach the database.
        QCOMPARE(std::string(p.db().folder(1).entries.cell(1, 1)), fitText(cell));
    }

    // A width is stored as a whole percentage of the list's width and stops at 255, the largest
    // value of a std::uint8_t. Without that limit 300 would wrap round to 44 and 1000 to 232.
    void headerWidthWrittenBackOnNextRefresh_data() {
        QTest::addColumn<double>("percent"); // first header dragged to this share of the list
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("savedBefore");
        QTest::newRow("40 percent, saved") << 40.0 << 40 << true;
        QTest::newRow("40 percent, unsaved") << 40.0 << 40 << false;
        QTest::newRow("10 percent") << 10.0 << 10 << true;
        QTest::newRow("past 255 percent") << 300.0 << 255 << true;
        QTest::newRow("far past 255 percent") << 1000.0 << 255 << false;
    }
    // Showing another folder is what stores the dragged width. The refresh has to read the headers
    // before it sizes them again from the stored shares, or the drag would be lost.
    void headerWidthWrittenBackOnNextRefresh() {
        QFETCH(double, percent);
        QFETCH(int, stored);
        QFETCH(bool, savedBefore);
        Program p(makeDatabase({{"One", 0, {{"a", "b", "c"}}}, {"Two", 0, {{"d", "e", "f"}}}},
                               columnsTitled({"Name", "User", "Password"})));
        QVERIFY(p.startShown());
        EntryList& l = p.list();
        QCOMPARE(l.columnCount(), 3);
        p.rt().isSaved = savedBefore;
        QHeaderView* h = l.header();

        // Turns the share into pixels: in a list 400 pixels wide, 40 percent is 160 pixels, which
        // reads back as 160 * 100 / 400 = 40.
        h->resizeSection(0, static_cast<int>(std::lround(l.width() * percent / 100.0)));
        h->resizeSection(2, l.width() / 2); // the last column's share is never stored
        p.clickNode(2);

        QCOMPARE(p.rt().shownFolder, 2);
        QCOMPARE(static_cast<int>(p.db().columns[0].width), stored);
        // Pixels are whole numbers, so a share can shrink on its way back. In a list 401 pixels
        // wide, 33 percent is 132 pixels, which reads back as 32.9; cutting off the fraction would
        // store 32 and lose more at later refreshes.
        QCOMPARE(static_cast<int>(p.db().columns[1].width), 33); // untouched header: no drift
        // The last column was set to half the list above, yet its stored share is still 34.
        QCOMPARE(static_cast<int>(p.db().columns[2].width), 34);
        // Storing a width must neither mark the database as changed nor as saved. That is why the
        // rows start with both values of the flag.
        QCOMPARE(p.rt().isSaved, savedBefore);
        QCOMPARE(p.listTexts(), QStringList{"d"});
        // The refreshed headers follow the stored share.
        QVERIFY2(std::abs(h->sectionSize(0) - l.width() * stored / 100.0) <= 2.0,
                 qPrintable(QString::number(h->sectionSize(0))));
    }

    // With a single column the first is also the last, and the last column's share is not stored.
    // The drag to two fifths of the list must therefore leave the width alone.
    void singleColumnWritesNoWidth() {
        Program p(makeDatabase({{"One", 0, {{"b"}, {"a"}}}, {"Two", 0, {{"c"}}}},
                               columnsTitled({"Name"})));
        QVERIFY(p.startShown());
        EntryList& l = p.list();
        QCOMPARE(l.columnCount(), 1);
        QCOMPARE(p.listTexts(), QStringList({"a", "b"}));
        // Every row must have exactly one text, with no empty cells left over for columns the
        // database does not have.
        for (int i = 1; i <= l.itemCount(); ++i) {
            QCOMPARE(listRowTexts(l, i).size(), 1);
        }
        const std::uint8_t before = p.db().columns[0].width;
        l.header()->resizeSection(0, l.width() * 2 / 5);
        p.clickNode(2);
        QCOMPARE(p.db().columns[0].width, before);
        QCOMPARE(p.listTexts(), QStringList{"c"});
        QCOMPARE(listRowTexts(l, 1).size(), 1);
    }

    void shownFolderBeyondTheTableOnlyOpensTheNewNode() {
        Program p(makeDatabase({{"A", 0, {{"a"}}}, {"B", 0, {{"b"}}}, {"C", 0, {{"c"}}}}));
        QVERIFY(p.startShown());
        QCOMPARE(p.tree().nodePicture(1), 2);
        // As after folders were deleted behind the shown one.
        p.rt().shownFolder = 4;

        // The refresh would normally give the old node picture 1 again, but number 4 names none of
        // the three nodes. Node 1 therefore keeps picture 2 and node 2 gets it as well; the point
        // is that the number out of range does no harm.
        p.clickNode(2);
        QCOMPARE(p.rt().shownFolder, 2);
        QCOMPARE(p.tree().nodePicture(1), 2);
        QCOMPARE(p.tree().nodePicture(2), 2);
        QCOMPARE(p.tree().nodePicture(3), 1);
        QCOMPARE(p.listTexts(), QStringList{"b"});
    }

    // Folder 2 is in the rows because a folder without entries takes a different course, with no
    // columns and no rows, and must clear the flag all the same.
    void everyRefreshClearsTheSearchDisplay_data() {
        QTest::addColumn<int>("folder");
        QTest::newRow("folder with entries") << 1;
        QTest::newRow("folder without entries") << 2;
        QTest::newRow("another folder with entries") << 3;
    }
    void everyRefreshClearsTheSearchDisplay() {
        QFETCH(int, folder);
        Program p(makeDatabase({{"A", 0, {{"a"}}}, {"B", 0, {}}, {"C", 0, {{"c"}}}}));
        QVERIFY(p.start());
        p.rt().searchShown = true;
        // Calls the refresh directly, without a click in the tree, so the clearing has to happen
        // in fillEntryList itself and not in whatever handles the click.
        p.list().fillEntryList(folder);
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(p.rt().shownFolder, folder);
    }

    // The right button opens the menu on a row and also on the empty area below the rows. The
    // other two buttons must not open it even on a row.
    void mouseReleaseOverTheList_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("onItem");
        QTest::addColumn<bool>("menu");
        QTest::newRow("right on an item") << Qt::RightButton << true << true;
        QTest::newRow("right below the items") << Qt::RightButton << false << true;
        QTest::newRow("left on an item") << Qt::LeftButton << true << false;
        QTest::newRow("middle on an item") << Qt::MiddleButton << true << false;
    }
    void mouseReleaseOverTheList() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, onItem);
        QFETCH(bool, menu);
        Program p(makeDatabase({{"A", 0, {{"a"}, {"b"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        EntryList& l = p.list();
        QMenu* listMenu = p.window().commands().menuListView();
        // The second point lies 5 pixels from the left and bottom edges of the viewport, well
        // below the two rows.
        const QPoint at = onItem ? listRowCentre(l, 1) : QPoint(5, l.viewport()->height() - 5);

        // The click goes to the viewport because that is the widget of an item view that receives
        // mouse events, not the view around it.
        QTest::mouseClick(l.viewport(), button, {}, at);
        if (menu) {
            QTRY_VERIFY(listMenu->isVisible());
            // The menu opens over a list that has the focus: its entry commands apply.
            QVERIFY(p.rt().entriesActive);
            QCOMPARE(enabledEntryCommands(p.window()), allEntryCommands());
            // An open popup takes the mouse and keyboard input, so it is closed before the test
            // goes on.
            listMenu->close();
            QTRY_VERIFY(!listMenu->isVisible());
        } else {
            // Something that must not happen cannot be polled for. The short wait gives a menu
            // that opens late the time to appear before the check.
            QTest::qWait(50);
            QVERIFY(!listMenu->isVisible());
        }
        // The click belongs to the list alone: the tree's own menu stays closed and its selected
        // node does not change.
        QVERIFY(!p.window().commands().menuTreeView()->isVisible());
        QCOMPARE(p.tree().selectedIndex(), 1);
    }

    // The focus makes the entries active when the folder has entries and no search display is on.
    // Each of the two conditions is broken once.
    void focusSetsEntriesActive_data() {
        QTest::addColumn<int>("folder");
        QTest::addColumn<bool>("searchShown");
        QTest::addColumn<bool>("active");
        QTest::newRow("entries, no search display") << 1 << false << true;
        QTest::newRow("entries, search display on") << 1 << true << false;
        QTest::newRow("no entries") << 2 << false << false;
    }
    void focusSetsEntriesActive() {
        QFETCH(int, folder);
        QFETCH(bool, searchShown);
        QFETCH(bool, active);
        Program p(makeDatabase({{"A", 0, {{"a"}, {"b"}}}, {"B", 0, {}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        p.clickNode(folder);
        QTRY_VERIFY(p.tree().hasFocus());
        QCOMPARE(enabledEntryCommands(p.window()), QString());
        // Set after the click on the node, because a refresh of the list clears the flag.
        p.rt().searchShown = searchShown;

        p.list().setFocus();
        QTRY_VERIFY(p.list().hasFocus());
        QCOMPARE(p.rt().entriesActive, active);
        // The enabled commands must agree with the flag, so a list that gains the focus without
        // active entries lights none of them.
        QCOMPARE(enabledEntryCommands(p.window()), active ? allEntryCommands() : "");

        // Back to the tree, with the main window enabled.
        p.tree().setFocus();
        QTRY_VERIFY(p.tree().hasFocus());
        // Holds for all three rows: leaving for the tree ends the active state whether or not it
        // was ever reached.
        QVERIFY(!p.rt().entriesActive);
        QCOMPARE(enabledEntryCommands(p.window()), QString());
    }

    // Tab into the list makes the first row current and selected when no row is selected, so
    // the entry commands it lights act on a row the user sees; a selection already there stays.
    void tabIntoTheListSelectsTheFirstRow_data() {
        // Entries b, a and c sort to a, b and c, so the first row is entry 2 and position 3 is
        // entry 3. Expecting 2 and not 1 shows that the first row was selected, not the first
        // entry.
        QTest::addColumn<int>("folder");
        QTest::addColumn<bool>("backwards");           // Shift+Tab from the toolbar's last button
        QTest::addColumn<int>("selectedBefore");       // position, 0 for none
        QTest::addColumn<QList<int>>("selectedAfter"); // entry numbers
        QTest::newRow("Tab from the tree") << 1 << false << 0 << QList<int>{2};
        QTest::newRow("Shift+Tab into the list") << 1 << true << 0 << QList<int>{2};
        QTest::newRow("a selection kept") << 1 << false << 3 << QList<int>{3};
        QTest::newRow("a folder without entries") << 2 << false << 0 << QList<int>{};
    }
    void tabIntoTheListSelectsTheFirstRow() {
        QFETCH(int, folder);
        QFETCH(bool, backwards);
        QFETCH(int, selectedBefore);
        QFETCH(QList<int>, selectedAfter);
        Program p(makeDatabase({{"A", 0, {{"b"}, {"a"}, {"c"}}}, {"B", 0, {}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        p.clickNode(folder);
        // The earlier selection is made with a real click, which moves the focus to the list. It
        // goes back to the tree so that the Tab below really enters the list.
        if (selectedBefore != 0) {
            clickItem(p, selectedBefore);
            p.tree().setFocus(Qt::MouseFocusReason);
        }
        QTRY_VERIFY(p.tree().hasFocus());
        QCOMPARE(listSelectedPositions(p.list()).size(), selectedBefore != 0 ? 1 : 0);
        if (backwards) {
            // Shift+Tab from the control after the list in the window's chain.
            QWidget* after = p.list().nextInFocusChain();
            // The focus chain also holds widgets that are hidden or do not accept Tab. They are
            // skipped so that Shift+Tab starts from a control the user could have reached.
            while ((after->focusPolicy() & Qt::TabFocus) == 0 || !after->isVisible()) {
                after = after->nextInFocusChain();
            }
            after->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), after);
            // Qt reports Shift+Tab as a key of its own, Key_Backtab, so sending Key_Tab with Shift
            // would not be the same event.
            QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        } else {
            QTest::keyClick(&p.tree(), Qt::Key_Tab);
        }
        QTRY_VERIFY(p.list().hasFocus());
        const int count = p.db().folder(folder).entryCount();
        QCOMPARE(p.list().selectedEntryNumbers(count),
                 std::vector<int>(selectedAfter.begin(), selectedAfter.end()));
        // In the empty folder there is no row to make current, so the position is 0 and the entry
        // commands stay off although the list has the focus.
        QCOMPARE(p.list().currentPosition(),
                 selectedAfter.isEmpty() ? 0 : p.list().itemIndexOfEntry(selectedAfter.front()));
        QCOMPARE(enabledEntryCommands(p.window()), count > 0 ? allEntryCommands() : QString());
    }

    // Home and End go to the first and the last row, which alone are then selected.
    void homeAndEnd() {
        // Sorted, the entries d, b, e, a and c have the numbers 4, 2, 5, 1, 3 from top to bottom.
        // End therefore selects entry 3 and Home entry 4.
        Program p(makeDatabase({{"A", 0, {{"d"}, {"b"}, {"e"}, {"a"}, {"c"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        clickItem(p, 3);
        QTRY_VERIFY(p.list().hasFocus());
        QTest::keyClick(&p.list(), Qt::Key_End);
        QCOMPARE(p.list().currentPosition(), 5);
        QCOMPARE(p.list().selectedEntryNumbers(5), std::vector<int>{3});
        QTest::keyClick(&p.list(), Qt::Key_Home);
        QCOMPARE(p.list().currentPosition(), 1);
        QCOMPARE(p.list().selectedEntryNumbers(5), std::vector<int>{4});
        // Shift extends the selection from the current first row down to the last. The numbers
        // come back in the order of the rows, not in rising order.
        QTest::keyClick(&p.list(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(p.list().selectedEntryNumbers(5), (std::vector<int>{4, 2, 5, 1, 3}));
    }

    // The pane with the focus draws its selection in the selection colour, the other pane in the
    // inactive one, every selected row of it.
    void thePaneWithoutTheFocusShowsAnInactiveSelection() {
        Program p(makeDatabase({{"A", 0, {{"a", "x"}, {"b", "y"}, {"c", "z"}}}, {"B", 0, {}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        FolderTree& tree = p.tree();
        EntryList& list = p.list();
        // Row 2 stays unselected and serves as the counterexample further down.
        selectItems(p, {1, 3});
        QTRY_VERIFY(list.hasFocus());
        const QColor active = list.palette().color(QPalette::Active, QPalette::Highlight);
        const QColor inactive = list.palette().color(QPalette::Inactive, QPalette::Highlight);
        // If the two colours were nearly the same, the pixel checks below would pass whatever was
        // drawn, so the test stops here in that case.
        QVERIFY2(!near(active, inactive), qPrintable(inactive.name()));
        QCOMPARE(tree.palette().color(QPalette::Inactive, QPalette::Highlight), inactive);
        // Right of the short texts, inside their cells.
        const auto listRow = [&](int position) {
            // Reads the pixel 4 pixels left of the second column's right edge, at half the row's
            // height, where the background shows and no letter is in the way.
            const QRect r = listRowRect(list, position);
            return list.viewport()->grab().toImage().pixelColor(
                list.columnViewportPosition(1) + list.columnWidth(1) - 4, r.center().y());
        };
        const auto treeRow = [&] {
            const QRect r = tree.visualItemRect(tree.currentItem());
            return tree.viewport()->grab().toImage().pixelColor(r.right() - 4, r.center().y());
        };
        QVERIFY2(near(listRow(1), active), qPrintable(listRow(1).name()));
        QVERIFY2(near(listRow(3), active), qPrintable(listRow(3).name()));
        QVERIFY2(near(treeRow(), inactive), qPrintable(treeRow().name()));

        tree.setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(tree.hasFocus());
        // The repaint may come after the change of focus, so this check is repeated with a fresh
        // picture each time. Once it holds, the others are checked directly.
        QTRY_VERIFY2(near(listRow(1), inactive), qPrintable(listRow(1).name()));
        QVERIFY2(near(listRow(3), inactive), qPrintable(listRow(3).name()));
        // The unselected row must not have the colour, which rules out a list that is simply
        // painted in it from top to bottom.
        QVERIFY2(!near(listRow(2), inactive), qPrintable(listRow(2).name()));
        QVERIFY2(near(treeRow(), active), qPrintable(treeRow().name()));
    }

    // The editor opens only where its OK keeps what is typed: over a list whose entries are
    // active. Opened anywhere else it would drop every value without a word.
    void theEditorOpensOnlyOverActiveEntries_data() {
        // Both rows make the same attempt to edit the same entry; the flag alone decides whether
        // the text changes.
        QTest::addColumn<bool>("active");
        QTest::newRow("entries active") << true;
        QTest::newRow("entries not active") << false;
    }
    void theEditorOpensOnlyOverActiveEntries() {
        QFETCH(bool, active);
        Program p(makeDatabase({{"F", 0, {{"a", "u"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        clickItem(p, 1);
        QTRY_VERIFY(p.list().hasFocus());
        QVERIFY(p.rt().entriesActive);
        if (!active) {
            // As a change of the list's content that no focus event followed used to leave it.
            p.rt().entriesActive = false;
            // The flag was changed directly, so the commands have to be brought into line with it
            // by hand.
            p.window().updateCommandState();
        }
        QCOMPARE(editFirstValue(p, 1, QStringLiteral("changed")), active ? 1 : 0);
        // The rows are compared as stored, with the cells joined by bars; the third cell is empty.
        // The edit must either arrive in full or leave no trace.
        QCOMPARE(entryRows(p, 1), QStringList{active ? "changed|u|" : "a|u|"});
        // The database counts as unsaved exactly when the edit went through.
        QCOMPARE(p.rt().isSaved, !active);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Focus the list only lends to a dialog of the program or to another window is not lost:
    // the entry commands stay as they were while it is away and when it comes back.
    void focusLentAwayKeepsEntriesActive_data() {
        QTest::addColumn<QString>("away");
        QTest::newRow("a modal dialog of the program") << "dialog";
        QTest::newRow("another window") << "window";
    }
    void focusLentAwayKeepsEntriesActive() {
        QFETCH(QString, away);
        Program p(makeDatabase({{"A", 0, {{"a"}, {"b"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        p.list().setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(p.list().hasFocus());
        QVERIFY(p.rt().entriesActive);
        // The spies are set up after the list has received the focus, so that first gain is not
        // counted.
        QSignalSpy lost(&p.list(), &EntryList::focusLost);
        QSignalSpy gained(&p.list(), &EntryList::focusGained);

        // The starting values are the failing ones. If look never runs, the checks after the
        // excursion fail instead of passing unnoticed.
        bool listHadFocus = true;
        bool activeMeanwhile = false;
        QString commandsMeanwhile;
        const auto look = [&] {
            listHadFocus = QApplication::focusWidget() == &p.list();
            activeMeanwhile = p.rt().entriesActive;
            commandsMeanwhile = enabledEntryCommands(p.window());
        };
        OtherWindow other;
        if (away == QLatin1String("dialog")) {
            ModalForm dialog(&p.window());
            auto* box = new QLineEdit(&dialog);
            box->setFocus();
            // The watch must exist before runModal, which does not return until the dialog is
            // closed. Its callback closes the dialog in every case, even when the line edit never
            // gets the focus, or the test would hang.
            ModalWatch watch([&](QWidget* modal) {
                if (QTest::qWaitFor([&] { return box->hasFocus(); }, 2000)) {
                    look();
                }
                static_cast<QDialog*>(modal)->reject();
            });
            p.window().runModal(dialog);
            QCOMPARE(watch.seen.size(), 1);
        } else {
            QVERIFY(other.activate());
            QTRY_VERIFY(!p.list().hasFocus());
            look();
        }
        // Makes sure the list really was without the focus; otherwise the two checks that follow
        // would prove nothing.
        QVERIFY(!listHadFocus);
        QVERIFY(activeMeanwhile);
        QCOMPARE(commandsMeanwhile, allEntryCommands());

        QVERIFY(activate(p.window()));
        QTRY_VERIFY(p.list().hasFocus());
        QVERIFY(p.rt().entriesActive);
        QCOMPARE(enabledEntryCommands(p.window()), allEntryCommands());
        // Neither signal may be sent on the way out or back: to the rest of the program the list
        // never gave up the focus.
        QCOMPARE(lost.size(), 0);
        QCOMPARE(gained.size(), 0);
    }

    // Coming back from another window is no return to the tree: a search display stays on.
    void searchDisplaySurvivesTheTreeComingBackFromAnotherWindow() {
        Program p(makeDatabase({{"A", 0, {{"a"}}}, {"B", 0, {{"b"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        p.tree().setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(p.tree().hasFocus());
        // Sets up by hand what a search without results leaves behind: the flag is on, and the
        // list has columns but no rows.
        p.rt().searchShown = true;
        p.list().setupListColumns(); // as the results left it, without rows
        p.window().updateCommandState();

        OtherWindow other;
        QVERIFY(other.activate());
        QTRY_VERIFY(!p.tree().hasFocus());
        QVERIFY(activate(p.window()));
        QTRY_VERIFY(p.tree().hasFocus());
        QVERIFY(p.rt().searchShown);
        // A refresh on the way back would have filled in the folder's entry a, so a count of 0
        // shows that none took place.
        QCOMPARE(p.list().itemCount(), 0);

        // A move of the user's own to the tree still ends it.
        p.list().setFocus(Qt::MouseFocusReason);
        // The same tree gets the focus again, but this time from the list in the same window. That
        // ends the search display and fills the list with the shown folder.
        QTRY_VERIFY(p.list().hasFocus());
        p.tree().setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(p.tree().hasFocus());
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(p.listTexts(), QStringList{"a"});
    }

    // The one sort of a refresh: letter case counts, equal texts keep their entry order, and the
    // list does not go on sorting.
    void fillOrder_data() {
        QTest::addColumn<QStringList>("cells"); // cell 1 of each entry, in entry order
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("keys");
        // Without regard to case, b equals B and a equals A, so entry order decides within each
        // pair: e3 before e4, then e1 before e2. An order by character codes would give A, B, a,
        // b.
        QTest::newRow("letter case ignored, equal texts in entry order")
            << QStringList{"b", "B", "a", "A"} << QStringList{"a", "A", "b", "B"}
            << QStringList{"e3", "e4", "e1", "e2"};
        QTest::newRow("equal texts in entry order")
            << QStringList{"x", "w", "x", "x"} << QStringList{"w", "x", "x", "x"}
            << QStringList{"e2", "e1", "e3", "e4"};
        // Sorted as stored, the leading blanks would put c first. Sorted by the trimmed texts it
        // comes last.
        QTest::newRow("the shown texts, without blanks")
            << QStringList{"  c", "b", " a "} << QStringList{"a", "b", "c"}
            << QStringList{"e3", "e2", "e1"};
        // The empty cell and the cell of blanks both show as empty and count as equal, so e2 stays
        // before e3.
        QTest::newRow("empty first cells first")
            << QStringList{"m", "", "   "} << QStringList{"", "", "m"}
            << QStringList{"e2", "e3", "e1"};
    }
    void fillOrder() {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, keys);
        std::vector<std::vector<std::string>> entries;
        for (const QString& c : cells) {
            entries.push_back({c.toStdString(), "u"});
        }
        Program p(makeDatabase({{"F", 0, entries}}));
        QVERIFY(p.start());
        QCOMPARE(p.listTexts(), texts);
        QCOMPARE(p.listKeys(), keys);
        // Sorting that stayed switched on would move a row as soon as its text changed, instead of
        // at the next refresh.
        QVERIFY(!p.list().isSortingEnabled());
        QCOMPARE(listText(p.list(), 1, 1), QStringLiteral("u"));
    }

    // A hidden column shows dots to the eye, to a screen reader and in its tooltip; an empty
    // cell stays empty, and the other columns show their texts.
    void hiddenColumnsShowDots_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<bool>>("hidden");
        // A title hides its column when it reads password as a whole, whatever its case and the
        // blanks around it. Passwords is a different title and hides nothing.
        QTest::newRow("Password by its title")
            << QStringList{"Name", "User", "Password"} << QList<bool>{false, false, true};
        QTest::newRow("any case, blanks around")
            << QStringList{"Name", " pASSword ", "Notes"} << QList<bool>{false, true, false};
        QTest::newRow("other titles shown")
            << QStringList{"Name", "User", "Passwords"} << QList<bool>{false, false, false};
    }
    void hiddenColumnsShowDots() {
        QFETCH(QStringList, titles);
        QFETCH(QList<bool>, hidden);
        std::vector<std::string> t;
        for (const QString& s : titles) {
            t.push_back(s.toStdString());
        }
        Program p(makeDatabase({{"F", 0, {{"a", "b", "c"}, {"d", "", ""}}}}, columnsTitled(t)));
        QVERIFY(p.startShown());
        EntryList& l = p.list();
        QTRY_COMPARE(l.itemCount(), 2);
        // The dots are always eight although the cells hold one character, so the length of the
        // real text does not show.
        const QString dots(8, QChar(0x2022));
        const QStringList real{"a", "b", "c"};
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&l);
        QVERIFY(list != nullptr && list->tableInterface() != nullptr);
        for (int k = 0; k < 3; ++k) {
            const QString shown = hidden[k] ? dots : real[k];
            QCOMPARE(listText(l, 1, k), shown);
            // The accessible table counts rows from 0, so its row 0 is row 1 of the list helpers.
            QAccessibleInterface* cell = list->tableInterface()->cellAt(0, k);
            QVERIFY(cell != nullptr);
            QCOMPARE(cell->text(QAccessible::Name), shown);
            // A hidden cell repeats the dots in its tooltip; the other cells have no tooltip at
            // all.
            QCOMPARE(listToolTip(l, 1, k), hidden[k] ? dots : QString());
            QCOMPARE(listRealText(l, 1, k), real[k]);
            // An empty cell gives away nothing by staying empty.
            QCOMPARE(listText(l, 2, k), k == 0 ? QStringLiteral("d") : QString());
        }
    }

    // Rows sort by the real text of the first column even where that column is hidden: the same
    // cells give the same order under either title, at a refresh and after an edit.
    void aHiddenFirstColumnSortsAsBefore_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("shown") << "Name";
        QTest::newRow("hidden") << "Password";
    }
    void aHiddenFirstColumnSortsAsBefore() {
        QFETCH(QString, title);
        // In a hidden first column all four cells show the same dots. Sorting by what is shown
        // would find them equal and leave e1, e2, e3, e4, so the expected order can come only from
        // the real texts.
        Program p(makeDatabase({{"F", 0, {{"b", "1"}, {"C", "2"}, {"a", "3"}, {"B", "4"}}}},
                               columnsTitled({title.toStdString(), "User"})));
        QVERIFY(p.startShown());
        EntryList& l = p.list();
        // Compares two truth values: the first cell shows dots exactly when the title is Password,
        // so both rows of the data test what they claim.
        QCOMPARE(listText(l, 1, 0) == QString(8, QChar(0x2022)), title == "Password");
        QCOMPARE(shownRows(p), QStringList({"a|3", "b|1", "B|4", "C|2"}));
        QCOMPARE(p.listKeys(), QStringList({"e3", "e1", "e4", "e2"}));
        // Edits the first row, which is entry 3. Unlike a direct setCell, an edit refreshes the
        // list, so zed moves to the end and its key e3 goes with it.
        QCOMPARE(editFirstValue(p, 1, QStringLiteral("zed")), 1);
        QTRY_COMPARE(shownRows(p), QStringList({"b|1", "B|4", "C|2", "zed|3"}));
        QCOMPARE(p.listKeys(), QStringList({"e1", "e4", "e2", "e3"}));
    }

    void theListIsNamedForScreenReaders() {
        Program p(makeDatabase({{"F", 0, {{"a"}}}}));
        QVERIFY(p.startShown());
        QCOMPARE(p.list().accessibleName(), QStringLiteral("Entries"));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&p.list());
        QVERIFY(list != nullptr);
        // The property is checked above; this asks the accessibility interface, which is where a
        // screen reader gets the name.
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Entries"));
    }

    void noWidthsWrittenBeforeTheWindowIsShown() {
        Program p(makeDatabase({{"A", 0, {{"a", "b", "c"}}}, {"B", 0, {{"d", "e", "f"}}}},
                               columnsTitled({"Name", "User", "Password"})));
        QVERIFY(p.start());
        EntryList& l = p.list();
        QVERIFY(!p.window().isVisible());
        QCOMPARE(l.columnCount(), 3);
        // A list that has no width yet, with headers that disagree with the stored shares.
        l.resize(0, l.height());
        // A share of a width of 0 cannot be worked out, as it would mean dividing by zero. The
        // sizes 80 and 5 are far from equal, so any attempt to store them would show up against
        // the 33 expected below.
        l.header()->resizeSection(0, 80);
        l.header()->resizeSection(1, 5);

        // The window is still hidden, so the folder is changed by calls instead of a click in the
        // tree.
        p.tree().selectNode(2);
        p.window().showFolder(2);
        QCOMPARE(p.rt().shownFolder, 2);
        QCOMPARE(static_cast<int>(p.db().columns[0].width), 33);
        QCOMPARE(static_cast<int>(p.db().columns[1].width), 33);
        QCOMPARE(p.listTexts(), QStringList{"d"});

        p.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window()));
        QVERIFY(l.width() > 0);
        QCOMPARE(static_cast<int>(p.db().columns[0].width), 33);
        // Now the list has a real width and this change of folder may store shares. They must
        // still come out as 33, which means the odd sizes set earlier have not survived.
        p.clickNode(1);
        QCOMPARE(static_cast<int>(p.db().columns[0].width), 33);
        QCOMPARE(static_cast<int>(p.db().columns[1].width), 33);
    }
};

// Supplies the main function, which creates the QApplication and runs the test object. The class
// with Q_OBJECT is defined in this source file, so the generated moc code has to be included after
// it.
QTEST_MAIN(EntryListTest)
#include "tst_entrylist.moc"
