// The column structure page: the list of titles, renamed in place, and the insert, remove and
// swap of columns with their confirmations, as the database, the clipboard and the main window's
// list see them after Close.

#include "db/build3.h"
#include "security/frmSettings.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/settingsrun.h"
#include "tests/support/userinput.h"
#include "ui/text.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>

#include <string>
#include <vector>

using namespace korvo;
using namespace korvo::test;

namespace {

// Title shared by the two refusals of Insert. The text under it differs: one names the limit of
// 255 columns, the other the limit on the texts a file can hold.
const QString kNoInsertTitle = QStringLiteral("Cannot insert column");

// Stands for a hidden cell as the main window's list shows it: eight bullets, whatever the length
// of the text behind them. "you" and "pw2" have three letters and are both expected as the same
// eight.
QString dots() {
    return QString(8, QChar(0x2022));
}

// Collects the widths in column order, so that a test can compare them in one step and see whether
// a width moved with its column or was shared out anew.
QList<int> widthsOf(const Database& db) {
    QList<int> out;
    for (const Column& c : db.columns) {
        out.append(c.width);
    }
    return out;
}

// Selects row `row` (from 0) by a click, which also starts its title's edit; Escape ends it
// unchanged.
void selectRow(frmSettings& d, int row) {
    // The editor may open and close a little after the event, hence the waiting checks on both
    // sides of the Escape. The next action then starts with no edit open. A failed check returns
    // from this helper and not from its caller, which goes on.
    clickRow(d, row);
    QTRY_VERIFY(d.titleEditor() != nullptr);
    QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
    QTRY_VERIFY(d.titleEditor() == nullptr);
}

// Swaps rows `a` and `b` (counted from 1) with Swap in the open settings, and says Yes to its box.
void swapRows(SettingsRun& r, frmSettings& d, const QString& a, const QString& b) {
    // The titles are read before the swap, since the confirmation names the columns as they stand
    // when it is asked. The numbers count from 1 and the list from 0: "1" and "3" on the sample
    // give rows[0] and rows[2], Name and Password.
    const QStringList rows = listedTitles(d.showCols);
    QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
    retype(d.selSwap1, a);
    retype(d.selSwap2, b);
    // The box has to be expected before the click on Yes, because that click is what brings it up.
    r.p.boxes.expect(kSwapTitle, swapText(rows[a.toInt() - 1], rows[b.toInt() - 1]),
                     BoxAnswer::Yes);
    QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
}

} // namespace

// Each test is a slot, and a slot of the same name with _data supplies its rows. The common shape
// is a SettingsRun on a database, the boxes expected with their answers, and a function given to
// open() that works the dialog and ends with Close; the database, file, list and clipboard are
// compared afterwards. The sample has Name, User and Password, 33, 35 and 32 wide, with web and
// bank in folder 1, vpn in folder 2 and nothing in folder 3. Checks inside the function return
// from that function only, so results needed later are carried out in local variables.
class ColumnStructureTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase() { initResources(); }

    // The tick hides or shows the selected column's texts, follows the column through a swap,
    // and is kept in the file: the list after Close and a program started on the saved file
    // show the same. Steps: "tick N" clicks the tick on row N, "swap A B" swaps and keeps it.
    void theHideTickFollowsItsColumn_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("ticks"); // the tick on each row after the steps
        QTest::addColumn<QString>("row");   // the list's first row after Close
        // With no step taken the ticks already read "001": Password starts out hidden and the
        // other two shown. The other rows change that starting point.
        QTest::newRow("as the titles give it") << QStringList{} << "001"
                                               << "bank|you|" + dots();
        QTest::newRow("Password shown") << QStringList{"tick 3"} << "000"
                                        << "bank|you|pw2";
        QTest::newRow("User hidden") << QStringList{"tick 2"} << "011"
                                     << "bank|" + dots() + "|" + dots();
        // After the tick on row 2 the ticks are 011 for Name, User, Password. The swap makes the
        // order Name, Password, User, and as both moved columns are hidden the ticks still read
        // 011.
        QTest::newRow("User hidden, then swapped with Password")
            << QStringList{"tick 2", "swap 2 3"} << "011"
            << "bank|" + dots() + "|" + dots();
        // With Password in front the first row of the list is the web entry, pw1 coming before
        // pw2. With Name in front it was the bank entry, so this row also shows that the order
        // follows the column now first.
        QTest::newRow("Password shown, then swapped to the front")
            << QStringList{"tick 3", "swap 1 3"} << "000"
            << "pw1|me|web";
        // The ticks go from 001 to 101 by hiding Name. Swapping Name with Password exchanges two
        // hidden columns and leaves User shown between them, so the ticks stay 101.
        QTest::newRow("Name hidden, then swapped to the end")
            << QStringList{"tick 1", "swap 1 3"} << "101" << dots() + "|me|" + dots();
    }
    void theHideTickFollowsItsColumn() {
        QFETCH(QStringList, steps);
        QFETCH(QString, ticks);
        QFETCH(QString, row);
        SettingsRun r(settingsSample());
        QString seen;
        // Everything up to Close happens in here. The ticks are gathered in `seen` and compared
        // after open() has returned, where a failed comparison ends the test itself and not just
        // this function.
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            auto* tick = d.findChild<QCheckBox*>(QStringLiteral("chkHideTexts"));
            QVERIFY(tick != nullptr);
            QCOMPARE(tick->text(), QStringLiteral("Hide its texts"));
            for (const QString& step : steps) {
                const QStringList words = step.split(QLatin1Char(' '));
                if (words[0] == QLatin1String("tick")) {
                    // The box belongs to the selected column, so the row is selected first. The
                    // click also opens the title's edit, which Escape ends before the tick is
                    // clicked, leaving the title alone.
                    clickRow(d, words[1].toInt() - 1);
                    QTRY_VERIFY(d.titleEditor() != nullptr);
                    QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
                    QTest::mouseClick(tick, Qt::LeftButton);
                } else {
                    swapRows(r, d, words[1], words[2]);
                }
            }
            // One tick box serves the whole page, so the state of each column can be read only by
            // selecting the rows in turn. The digits gathered are in row order, giving a string
            // such as "011".
            for (int k = 0; k < d.showCols->topLevelItemCount(); ++k) {
                clickRow(d, k);
                QTRY_VERIFY(d.titleEditor() != nullptr);
                QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
                QTRY_VERIFY(d.titleEditor() == nullptr);
                seen += tick->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
            }
            // Some cases only click the tick and others swap too. The question at Close is
            // expected just where the dialog itself reports major changes, so both kinds can share
            // this ending.
            if (d.hasMajorChanges()) {
                r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(seen, ticks);
        // Takes the program as an argument, so that the running one and the one started on the
        // saved file are read in the same way. The row is counted from 1 and the columns from 0.
        const auto firstRow = [](Program& p) {
            QStringList cells;
            for (int k = 0; k < p.list().columnCount(); ++k) {
                cells.append(listText(p.list(), 1, k));
            }
            return cells.join(QLatin1Char('|'));
        };
        // The list is brought up to date after the dialog has closed, so the comparison is
        // repeated until it holds or the time runs out.
        QTRY_COMPARE(firstRow(r.p), row);
        // The choice went into the file: a new start on it shows the same.
        const Database saved = savedDatabase(r.p);
        QCOMPARE(saved, r.p.db());
        Program again(saved);
        QVERIFY(again.startShown());
        QCOMPARE(firstRow(again), row);
    }

    // The list marks each hidden column, beside its title and in what a screen reader reads of
    // the title, and the marks follow the tick, inserts, removes, swaps and renames. Steps:
    // "tick N", "swap A B", "insert", "remove N", "rename N TITLE". Each row of `marks` is the
    // title, the mark column and the title as read, joined by '|'.
    void theListMarksHiddenColumns_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("marks");
        // Read as title, mark, title as spoken. The empty middle of "Name||Name" is a column
        // without a mark; a hidden column has "Hidden" there and ", texts hidden" added to what is
        // read out.
        const QString name = "Name||Name";
        const QString user = "User||User";
        const QString password = "Password|Hidden|Password, texts hidden";
        QTest::newRow("as the titles give it")
            << QStringList{} << QStringList{name, user, password};
        QTest::newRow("User ticked")
            << QStringList{"tick 2"}
            << QStringList{name, "User|Hidden|User, texts hidden", password};
        QTest::newRow("Password unticked")
            << QStringList{"tick 3"} << QStringList{name, user, "Password||Password"};
        QTest::newRow("ticked, then swapped")
            << QStringList{"tick 1", "swap 1 2"}
            << QStringList{user, "Name|Hidden|Name, texts hidden", password};
        // The numbers are given the larger first here. Name and Password change places as they
        // would for "swap 1 3", and the mark goes to the front with Password.
        QTest::newRow("swapped to the front")
            << QStringList{"swap 3 1"} << QStringList{password, user, name};
        // The inserted column arrives as the fourth and unmarked, so one click on its tick marks
        // it. Were it hidden from the start, the same click would take the mark away and this row
        // would fail.
        QTest::newRow("inserted, then ticked")
            << QStringList{"insert", "tick 4"}
            << QStringList{name, user, password, "New Column|Hidden|New Column, texts hidden"};
        QTest::newRow("a column before it removed")
            << QStringList{"remove 1"} << QStringList{user, password};
        // Renaming keeps the choice: the column stays hidden under a title that says nothing of a
        // password. The next row is the reverse, a shown column that stays shown when its title
        // becomes "password".
        QTest::newRow("Password renamed")
            << QStringList{"rename 3 Secret"}
            << QStringList{name, user, "Secret|Hidden|Secret, texts hidden"};
        QTest::newRow("User renamed password, its choice kept")
            << QStringList{"rename 2 password"}
            << QStringList{name, "password||password", password};
    }
    void theListMarksHiddenColumns() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, marks);
        SettingsRun r(settingsSample());
        QStringList seen;
        QString header;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            auto* tick = d.findChild<QCheckBox*>(QStringLiteral("chkHideTexts"));
            QVERIFY(tick != nullptr);
            // Takes the row counted from 1, as the steps write it, and leaves the title's edit
            // open. Rename types into that editor, while tick and remove close it with Escape
            // first.
            const auto select = [&](int row) {
                clickRow(d, row - 1);
                QTRY_VERIFY(d.titleEditor() != nullptr);
            };
            for (const QString& step : steps) {
                const QStringList words = step.split(QLatin1Char(' '));
                // Read afresh before every step, since an earlier step may have moved or renamed
                // rows and the delete box names the title as it is at that moment.
                const QStringList rows = listedTitles(d.showCols);
                if (words[0] == QLatin1String("tick")) {
                    select(words[1].toInt());
                    QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
                    QTest::mouseClick(tick, Qt::LeftButton);
                } else if (words[0] == QLatin1String("rename")) {
                    select(words[1].toInt());
                    retype(d.titleEditor(), words[2]);
                    QTest::keyClick(d.titleEditor(), Qt::Key_Return);
                } else if (words[0] == QLatin1String("insert")) {
                    // The box is expected just before the step that raises it, so that the
                    // expectations come in the order of the steps.
                    expectInsert(r.p);
                    QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
                } else if (words[0] == QLatin1String("remove")) {
                    select(words[1].toInt());
                    QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
                    r.p.boxes.expect(kDeleteTitle, deleteText(rows[words[1].toInt() - 1]),
                                     BoxAnswer::Yes);
                    QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
                } else {
                    swapRows(r, d, words[1], words[2]);
                }
                // Each step ends with no edit open and no expected box outstanding. Otherwise a
                // box that failed to come would be noticed only several steps later; the message
                // names the step at which it was missed.
                QTRY_VERIFY(d.titleEditor() == nullptr);
                QVERIFY2(r.p.boxes.allShown(), qPrintable(step));
            }
            header = d.showCols->headerItem()->text(1);
            // The titles are read through the accessible table of the list, which is where a
            // screen reader gets them. The item's own text would not show whether ", texts hidden"
            // is spoken.
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d.showCols);
            QVERIFY(list != nullptr && list->tableInterface() != nullptr);
            for (int k = 0; k < d.showCols->topLevelItemCount(); ++k) {
                const QTreeWidgetItem* row = d.showCols->topLevelItem(k);
                // The mark never disagrees with the tick on the selected column.
                clickRow(d, k);
                QTRY_VERIFY(d.titleEditor() != nullptr);
                QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
                QTRY_VERIFY(d.titleEditor() == nullptr);
                QAccessibleInterface* title = list->tableInterface()->cellAt(k, 0);
                QVERIFY(title != nullptr);
                // Column 0 of the item is the title as drawn and column 1 the mark, with the
                // accessible name added last. For a hidden Password this gives
                // "Password|Hidden|Password, texts hidden".
                seen.append(
                    QStringList{row->text(0), row->text(1), title->text(QAccessible::Name)}.join(
                        QLatin1Char('|')));
                QCOMPARE(tick->isChecked(), !row->text(1).isEmpty());
            }
            if (d.hasMajorChanges()) {
                r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(header, QStringLiteral("Texts"));
        QCOMPARE(seen, marks);
    }

    // Inserts a column into the sample with a cut entry on the program's clipboard, then checks
    // every place that has to gain a cell: titles, widths, folders, clipboard, saved file and the
    // main window's list.
    void insertColumn() {
        SettingsRun r(settingsSample());
        // The clipboard has three cells to an entry, like the database. It must widen together
        // with it, or the entry would no longer fit the columns when pasted.
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.rt().clipboardFull = true;
        // Two boxes in the order they come up: the confirmation of the insert itself, then the
        // question at Close about major changes.
        expectInsert(r.p);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            // Makes the first row current without a click, which would open its title's edit. The
            // new column is still expected at the end, so the current row does not decide where it
            // goes.
            d.showCols->setCurrentItem(d.showCols->topLevelItem(0));
            QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            QCOMPARE(listedTitles(d.showCols),
                     (QStringList{"Name", "User", "Password", "New Column"}));
            QCOMPARE(d.showNumCols->text(),
                     QStringLiteral("* There are currently 4 columns in the database"));
            // The change counts as major as soon as the insert is confirmed, before Close is
            // clicked.
            QVERIFY(d.hasMajorChanges());
            QVERIFY(d.cmdRemove->isEnabled());
            // The main window's list is left as it was until the dialog has closed.
            QCOMPARE(r.p.list().columnCount(), 3);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        const Database& db = r.p.db();
        QCOMPARE(titlesOf(db), (QStringList{"Name", "User", "Password", "New Column"}));
        // The widths are shared out evenly again and the sample's 33, 35 and 32 are not kept: 100
        // over four columns gives 25 each.
        QCOMPARE(widthsOf(db), (QList<int>{25, 25, 25, 25}));
        // rowsOf joins the cells with '|', so the bar at the end stands for the new cell, which is
        // empty. The entries keep their stored order, web before bank.
        QCOMPARE(rowsOf(db.folder(1).entries), (QStringList{"web|me|pw1|", "bank|you|pw2|"}));
        QCOMPARE(rowsOf(db.folder(2).entries), (QStringList{"vpn|admin|pw3|"}));
        // A folder without entries gains none; only the entries that exist get another cell.
        QCOMPARE(db.folder(3).entryCount(), 0);
        QCOMPARE(rowsOf(r.p.rt().clipboard), (QStringList{"cut|x|y|"}));
        QCOMPARE(savedDatabase(r.p), db);
        // The follow-up: the list has the new columns and shows the selected folder again.
        QCOMPARE(headersOf(r.p.list()), (QStringList{"Name", "User", "Password", "New Column"}));
        // The list shows bank before web although the folder stores them the other way round, so
        // this checks the order shown and not the stored one.
        QCOMPARE(r.p.listTexts(), (QStringList{"bank", "web"}));
        QCOMPARE(listText(r.p.list(), 1, 3), QString());
        QVERIFY(r.p.rt().isSaved);
    }

    // A refusal, or a No at any confirmation, changes nothing: not the database, the list or
    // the question at Close.
    void refusedAndDeclinedChangesChangeNothing_data() {
        // Only the kind of change is given here. The test itself derives from it the database to
        // start with, the box to expect and the buttons to click.
        QTest::addColumn<QString>("change");
        QTest::newRow("insert answered No") << "insert";
        QTest::newRow("remove answered No") << "remove";
        QTest::newRow("swap answered No") << "swap";
        QTest::newRow("insert at 255 columns") << "255";
        QTest::newRow("insert past 32,767 texts") << "texts";
    }

    void refusedAndDeclinedChangesChangeNothing() {
        QFETCH(QString, change);
        Database db = settingsSample();
        if (change == QLatin1String("255")) {
            // One entry under 255 columns is far from the limit on texts, so the refusal can come
            // only from the number of columns.
            db = makeDatabase({{"Wide", 0, {{"a"}}}},
                              std::vector<ColumnRow>(255, ColumnRow{"C", 0}));
        } else if (change == QLatin1String("texts")) {
            // 8,190 entries of three cells are 24,570 texts. A fourth cell in each would make
            // 32,760, only seven short of 32,767, so the other texts of the file, such as titles
            // and folder names, take it past the limit. The start is therefore still within bounds
            // and the insert is not.
            FolderTable rows{{"Full"}};
            rows[0].entries.assign(8190, {"x", "y", "z"});
            db = makeDatabase(rows);
        }
        SettingsRun r(db);
        // Exactly one box is expected for each case, a question answered No or a refusal. None is
        // expected at Close, because nothing has changed by then.
        if (change == QLatin1String("insert")) {
            expectInsert(r.p, BoxAnswer::No);
        } else if (change == QLatin1String("remove")) {
            r.p.boxes.expect(kDeleteTitle, deleteText("User"), BoxAnswer::No);
        } else if (change == QLatin1String("swap")) {
            // The selector opens on the last column, selected by the tab, and the one before.
            r.p.boxes.expect(kSwapTitle, swapText("User", "Password"), BoxAnswer::No);
        } else if (change == QLatin1String("255")) {
            r.p.boxes.expect(kNoInsertTitle,
                             "The database already has 255 columns, the most it can hold.\r"
                             "Nothing has been changed.");
        } else {
            r.p.boxes.expect(kNoInsertTitle,
                             "Another column would give every entry one more cell, and the "
                             "database file cannot hold more than 32,767 texts.\r"
                             "Nothing has been changed.");
        }
        QStringList rowsBefore;
        QStringList rowsAfter;
        // Starts as the opposite of what is expected, so that the check after Close cannot pass on
        // a value the function never got to set.
        bool major = true;
        bool selectorStays = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            rowsBefore = listedTitles(d.showCols);
            if (change == QLatin1String("remove")) {
                // The click that selects the row starts its title's edit; Escape ends it.
                clickRow(d, 1);
                QTRY_VERIFY(d.titleEditor() != nullptr);
                QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
                QTRY_VERIFY(d.titleEditor() == nullptr);
                QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            } else if (change == QLatin1String("swap")) {
                // Nothing is typed between the two clicks, so Yes acts on the numbers the selector
                // opened with, 2 and 3, which are User and Password.
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
                QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
                // A No to the swap returns to the selector with its numbers still there; it does
                // not close it. The final comparison expects it open in this case and in no other.
                selectorStays = selectorOpen(d);
            } else {
                QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            }
            // Read after the refusal but before Close, so a change made on the page and undone at
            // Close would still be seen.
            rowsAfter = listedTitles(d.showCols);
            major = d.hasMajorChanges();
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(rowsAfter, rowsBefore);
        QVERIFY(!major);
        QCOMPARE(selectorStays, change == QLatin1String("swap"));
        // `db` is the database as it was handed to the program. Both the one in memory and the one
        // in the file must still equal it in every part.
        QCOMPARE(r.p.db(), db);
        QCOMPARE(savedDatabase(r.p), db);
    }

    // `mail` and `work` are the entries expected in folders 1 and 2 after the removal. The first
    // and the last column are tried, the two ends at which a cell taken from the wrong place would
    // show.
    void removeColumn_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("mail");
        QTest::addColumn<QStringList>("work");
        QTest::newRow("the first") << 0 << "Name" << QStringList{"User", "Password"}
                                   << QStringList{"me|pw1", "you|pw2"} << QStringList{"admin|pw3"};
        QTest::newRow("the last") << 2 << "Password" << QStringList{"Name", "User"}
                                  << QStringList{"web|me", "bank|you"} << QStringList{"vpn|admin"};
    }

    void removeColumn() {
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, mail);
        QFETCH(QStringList, work);
        SettingsRun r(settingsSample());
        // The clipboard's entry has to lose the same cell as the entries of the folders, or its
        // texts would stand under the wrong titles.
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.boxes.expect(kDeleteTitle, deleteText(title), BoxAnswer::Yes);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            selectRow(d, row);
            // The Escape that ended the title's edit must not have reached the dialog and closed
            // it.
            QVERIFY(d.isVisible());
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            // The row is gone from the page as soon as the box is answered, while the question at
            // Close is still to come.
            QCOMPARE(listedTitles(d.showCols), titles);
            QCOMPARE(d.showNumCols->text(),
                     QStringLiteral("* There are currently 2 columns in the database"));
            QVERIFY(d.hasMajorChanges());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        const Database& db = r.p.db();
        QCOMPARE(titlesOf(db), titles);
        // The two columns left share the width evenly, 50 each, whichever column went and whatever
        // widths they had before.
        QCOMPARE(widthsOf(db), (QList<int>{50, 50}));
        QCOMPARE(rowsOf(db.folder(1).entries), mail);
        QCOMPARE(rowsOf(db.folder(2).entries), work);
        // The expected clipboard is worked out from the row removed: row 0 leaves "x|y" and row 2
        // leaves "cut|x".
        QStringList clip = {"cut", "x", "y"};
        clip.removeAt(row);
        QCOMPARE(rowsOf(r.p.rt().clipboard), QStringList{clip.join(QLatin1Char('|'))});
        QCOMPARE(savedDatabase(r.p), db);
        QCOMPARE(headersOf(r.p.list()), titles);
    }

    // Remove is there exactly while more than one column is.
    void theRemoveButton() {
        // Two columns are the smallest number that still allows a removal, so one click reaches
        // the limit and one insert leaves it again.
        Database db = makeDatabase({{"F", 0, {{"a", "b"}}}}, {{"One", 50}, {"Two", 50}});
        SettingsRun r(db);
        // The three boxes in the order they come up: the removal of Two, the insert, and the
        // single question at Close that covers both changes.
        r.p.boxes.expect(kDeleteTitle, deleteText("Two"), BoxAnswer::Yes);
        expectInsert(r.p);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            // The button is checked at two columns, at one and at two again. It must follow each
            // change at once, as the page stays open throughout.
            QVERIFY(d.cmdRemove->isEnabled());
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton); // the last row, selected by the tab
            QVERIFY(!d.cmdRemove->isEnabled());
            QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            QVERIFY(d.cmdRemove->isEnabled());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(titlesOf(r.p.db()), (QStringList{"One", "New Column"}));
        // The text "b" went with column Two. The column inserted afterwards starts with an empty
        // cell and does not bring it back.
        QCOMPARE(rowsOf(r.p.db().folder(1).entries), (QStringList{"a|"}));
    }

    // Remove needs a selected row. With none it must ask nothing and leave the database as it was;
    // no box is expected in this test.
    void removeWithNoRowSelectedDoesNothing() {
        SettingsRun r(settingsSample());
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            clickRow(d, 2, Qt::ControlModifier); // the selected last row, deselected
            // That no editor opens cannot be waited for like an event that does happen, so the
            // test gives it a short fixed time and then looks.
            QTest::qWait(20);
            QVERIFY(d.showCols->selectedItems().isEmpty());
            QVERIFY(d.titleEditor() == nullptr);
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            QVERIFY(!d.hasMajorChanges());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db(), settingsSample());
    }

    // Swaps the outer columns twice. The state is copied between the two swaps, since after the
    // second everything should be back where it began and would show nothing of the first.
    void swapAndSwapBack() {
        SettingsRun r(settingsSample());
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        // The numbers typed are 1 and 3 both times, but the titles in the second box are the other
        // way round, as row 1 holds Password by then.
        r.p.boxes.expect(kSwapTitle, swapText("Name", "Password"), BoxAnswer::Yes);
        r.p.boxes.expect(kSwapTitle, swapText("Password", "Name"), BoxAnswer::Yes);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QStringList rowsSwapped;
        bool closedAfterSwap = false;
        Database swapped;
        QStringList clipSwapped;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            QVERIFY(selectorOpen(d));
            retype(d.selSwap1, QStringLiteral("1"));
            retype(d.selSwap2, QStringLiteral("3"));
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            rowsSwapped = listedTitles(d.showCols);
            closedAfterSwap = selectorClosed(d);
            // Copied while the dialog is still open: the swap is in the database and in the
            // clipboard as soon as it is confirmed, and does not wait for Close.
            swapped = r.p.db();
            clipSwapped = rowsOf(r.p.rt().clipboard);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            // Both numbers are typed again, because the selector opens with numbers taken from the
            // selected row and not with those used last.
            retype(d.selSwap1, QStringLiteral("1"));
            retype(d.selSwap2, QStringLiteral("3"));
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(rowsSwapped, (QStringList{"Password", "User", "Name"}));
        QVERIFY(closedAfterSwap);
        QCOMPARE(titlesOf(swapped), (QStringList{"Password", "User", "Name"}));
        // Unlike an insert or a removal, a swap does not share the widths out again. Each goes
        // with its column, so 33, 35, 32 becomes 32, 35, 33.
        QCOMPARE(widthsOf(swapped), (QList<int>{32, 35, 33}));
        QCOMPARE(rowsOf(swapped.folder(1).entries), (QStringList{"pw1|me|web", "pw2|you|bank"}));
        QCOMPARE(rowsOf(swapped.folder(2).entries), (QStringList{"pw3|admin|vpn"}));
        QCOMPARE(clipSwapped, (QStringList{"y|x|cut"}));
        // Swapped back: as it was, though the question at Close still comes.
        QCOMPARE(r.p.db(), settingsSample());
        QCOMPARE(rowsOf(r.p.rt().clipboard), (QStringList{"cut|x|y"}));
    }

    // Yes with a number that names no column swaps nothing and leaves the selector open, the
    // notice saying what is wrong, also to a screen reader, and the focus on that box; equal
    // numbers close it. Putting the number right then swaps. `first` and `second` are typed;
    // `removeLast` takes the last column away after the typing.
    void swapSelectorWithoutASwap_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("removeLast");
        QTest::addColumn<QString>("notice"); // empty: the selector closes without a swap
        QTest::addColumn<QString>("wrongBox");
        // Builds the notice for a number out of range. The count is an argument because it must be
        // the number of columns at the time of the Yes: three in most rows, two once the last has
        // been removed.
        const auto no = [](const char* n, int count) {
            return QStringLiteral("There is no column %1: the columns are numbered 1 to %2.")
                .arg(QLatin1String(n))
                .arg(count);
        };
        const QString typeOne = "Type a column number from 1 to 3 in each box.";
        struct Row {
            // The texts are plain literals turned into strings when the rows are added below.
            // `wrongBox` is the object name of the box expected to get the focus, and is empty
            // where the selector closes.
            const char* name;
            const char* first;
            const char* second;
            bool removeLast;
            QString notice;
            const char* wrongBox;
        };
        // The order of the checks shows here. "4" and "4" are equal but are answered by the
        // notice, so the range counts before equality. Where both boxes are wrong, the first gets
        // the focus. A box left empty has its own text, as there is no number to quote.
        const Row rows[] = {
            {"equal numbers close the selector", "2", "2", false, "", ""},
            {"a number that has since gone", "1", "3", true, no("3", 2), "selSwap2"},
            {"past the last column", "4", "1", false, no("4", 3), "selSwap1"},
            {"equal, but past the last column", "4", "4", false, no("4", 3), "selSwap1"},
            {"0", "2", "0", false, no("0", 3), "selSwap2"},
            {"an emptied box", "", "2", false, typeOne, "selSwap1"},
            {"both emptied", "", "", false, typeOne, "selSwap1"},
        };
        for (const Row& row : rows) {
            QTest::newRow(row.name) << QString(row.first) << QString(row.second) << row.removeLast
                                    << row.notice << QString(row.wrongBox);
        }
    }

    void swapSelectorWithoutASwap() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, removeLast);
        QFETCH(QString, notice);
        QFETCH(QString, wrongBox);
        SettingsRun r(settingsSample());
        if (removeLast) {
            r.p.boxes.expect(kDeleteTitle, deleteText("Password"), BoxAnswer::Yes);
        }
        // `open` and `major` start as the opposite of what is expected, so the comparisons at the
        // end fail if the function stops before setting them.
        bool open = notice.isEmpty();
        bool major = !removeLast;
        QString noticeAfterYes;
        QString focusAfterYes;
        QString describedAfterYes;
        Database before;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            auto* line = d.findChild<QLabel*>(QStringLiteral("swapNotice"));
            QVERIFY(line != nullptr);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            retype(d.selSwap1, first);
            retype(d.selSwap2, second);
            if (removeLast) {
                // No row is clicked first, as the tab has already selected the last column,
                // Password. The numbers are in the boxes by now, so the 3 that named a column when
                // typed names none at the Yes.
                QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            }
            // Taken after the removal and just before the Yes, so that the comparison at the end
            // sees only what the Yes did.
            before = r.p.db();
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            open = selectorOpen(d);
            major = d.hasMajorChanges();
            // A hidden label may still hold a text, so its text counts only while the label is
            // visible.
            noticeAfterYes = line->isVisible() ? line->text() : QString();
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            // Name and description are both read from the widget that has the focus. That ties the
            // notice spoken by a screen reader to the box the user is put into.
            focusAfterYes = open ? QApplication::focusWidget()->objectName() : QString();
            describedAfterYes =
                open ? QApplication::focusWidget()->accessibleDescription() : QString();
            QVERIFY(open || selectorClosed(d));
            if (open) {
                // The user puts the number right, by the keyboard, and the swap goes ahead.
                QLineEdit* box = control<QLineEdit>(&d, wrongBox);
                // 1 for the first box and 2 for the second: two different numbers that both name a
                // column even when the removal has left only two.
                const auto rightNumber = [&](QLineEdit* b) {
                    return b == d.selSwap1 ? QStringLiteral("1") : QStringLiteral("2");
                };
                // Typed over the selected number, with no need to empty the box first.
                QTest::keyClicks(box, rightNumber(box));
                QLineEdit* other = box == d.selSwap1 ? d.selSwap2 : d.selSwap1;
                const int columns = d.showCols->topLevelItemCount();
                // Putting one box right may not be enough. From "4" and "4" the first becomes 1
                // and the second is still 4, so it is retyped as 2. From two empty boxes the
                // second counts as 0, as toInt gives for an empty text, and is retyped too.
                if (other->text().toInt() < 1 || other->text().toInt() > columns) {
                    // A wrong number left in the other box keeps the notice up. An empty box need
                    // not, since an empty text is told of only at Yes.
                    QVERIFY(line->isVisible() || other->text().isEmpty());
                    retype(other, rightNumber(other));
                }
                QVERIFY(!line->isVisible());
                QVERIFY(d.selSwap1->accessibleDescription().isEmpty());
                QVERIFY(d.selSwap2->accessibleDescription().isEmpty());
                const int a = d.selSwap1->text().toInt();
                const int b = d.selSwap2->text().toInt();
                const QStringList rows = listedTitles(d.showCols);
                // Some rows end with equal numbers after the correction: "4" and "1" become 1 and
                // 1, "2" and "0" become 2 and 2. The selector then closes without asking. The
                // others, such as "1" and "3" with the last column gone, end as 1 and 2 and do
                // swap.
                if (a != b) {
                    r.p.boxes.expect(kSwapTitle, swapText(rows[a - 1], rows[b - 1]),
                                     BoxAnswer::Yes);
                }
                QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
                QVERIFY(selectorClosed(d));
                // A major change comes from the swap just made or from the earlier removal;
                // closing the selector on equal numbers adds none.
                QCOMPARE(d.hasMajorChanges(), a != b || removeLast);
            }
            // Answered No, so Close takes back the swap or the removal. Where the numbers were
            // equal and nothing was removed, no question is expected.
            if (d.hasMajorChanges()) {
                r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::No);
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(open, !notice.isEmpty());
        QCOMPARE(major, removeLast);
        QCOMPARE(noticeAfterYes, notice);
        QCOMPARE(focusAfterYes, wrongBox);
        QCOMPARE(describedAfterYes, notice);
        // Left out where the selector stayed open, because the corrected swap and the No at Close
        // came after `before` was taken.
        if (!open) {
            QCOMPARE(r.p.db(), before);
        }
    }

    // The selector opens on the selected column and the next, or the one before where the last
    // is selected, with the focus in the first box and its number selected, so that a digit
    // typed replaces it.
    void theSelectorOpensOnTheSelectedColumn_data() {
        QTest::addColumn<int>("row"); // from 0
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("the first") << 0 << "1"
                                   << "2";
        QTest::newRow("the middle") << 1 << "2"
                                    << "3";
        // The last column has no next one, so the pair is 2 and 3. The lower number comes first,
        // which puts the selected column in the second box.
        QTest::newRow("the last") << 2 << "2"
                                  << "3";
    }
    void theSelectorOpensOnTheSelectedColumn() {
        QFETCH(int, row);
        QFETCH(QString, first);
        QFETCH(QString, second);
        SettingsRun r(settingsSample());
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            selectRow(d, row);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            QCOMPARE(d.selSwap1->text(), first);
            QCOMPARE(d.selSwap2->text(), second);
            // The cast gives both sides the same pointer type, which QCOMPARE needs.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.selSwap1));
            // The key goes to whatever has the focus, not to the box by name, so that a focus
            // elsewhere fails the check. The result must be "3" alone; were the number not
            // selected, the digit would join it, as in "13".
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
            QCOMPARE(d.selSwap1->text(), QStringLiteral("3"));
            // No closes the selector without a swap, so Close has nothing to ask about.
            QTest::mouseClick(d.cmdSwapNo, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db(), settingsSample());
    }

    // What the keys, the wheel and a paste do to a number box of three columns. A step names one
    // key or a text: "click" puts the focus in the box with the mouse, "type X" types, "paste X"
    // pastes over the whole text, "wheel N" turns the wheel N notches (up when positive); the
    // rest name keys. The notice tells of a number that names no column.
    void numberBoxes_data() {
        // `after` and `notice` are what the box and the line under it show once the steps are
        // done. The same is expected of both boxes, so the rows do not say which one they are for.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("notice");
        const QString none;
        const auto no = [](const QString& n) {
            return QStringLiteral("There is no column %1: the columns are numbered 1 to 3.").arg(n);
        };
        QTest::newRow("a click selects it all, typing replaces")
            << "1" << QStringList{"click", "type 3"} << "3" << none;
        QTest::newRow("Tab in selects it all")
            << "2" << QStringList{"tab", "type 1"} << "1" << none;
        QTest::newRow("Ctrl+A, then typing")
            << "2" << QStringList{"end", "ctrl+a", "type 3"} << "3" << none;
        QTest::newRow("Backspace") << "2" << QStringList{"end", "backspace"} << "" << none;
        QTest::newRow("Backspace, then a digit")
            << "2" << QStringList{"end", "backspace", "type 3"} << "3" << none;
        QTest::newRow("Delete") << "3" << QStringList{"home", "delete"} << "" << none;
        // The digit joins the 2 to make 22. The number stays as typed and the notice names it; the
        // box neither refuses the key nor corrects the number.
        QTest::newRow("a digit after the text is told, not undone")
            << "2" << QStringList{"end", "type 2"} << "22" << no("22");
        QTest::newRow("past the last column")
            << "2" << QStringList{"click", "type 4"} << "4" << no("4");
        QTest::newRow("0") << "2" << QStringList{"click", "type 0"} << "0" << no("0");
        QTest::newRow("letters are not taken")
            << "2" << QStringList{"end", "type ab-"} << "2" << none;
        QTest::newRow("Up") << "1" << QStringList{"up"} << "2" << none;
        QTest::newRow("Up stops at the last")
            << "2" << QStringList{"up", "up", "up"} << "3" << none;
        QTest::newRow("Down") << "3" << QStringList{"down"} << "2" << none;
        QTest::newRow("Down stops at 1") << "2" << QStringList{"down", "down"} << "1" << none;
        QTest::newRow("PgUp goes to the last") << "1" << QStringList{"pgup"} << "3" << none;
        QTest::newRow("PgDn goes to 1") << "3" << QStringList{"pgdn"} << "1" << none;
        // An empty box counts as standing before the first column, so one step up gives 1 and not
        // 2.
        QTest::newRow("Up from an empty box") << "" << QStringList{"up"} << "1" << none;
        // Typing 9 after the 2 gives 29. One step down goes straight to 3, the last column, and
        // not to 28.
        QTest::newRow("Down from past the last")
            << "2" << QStringList{"end", "type 9", "down"} << "3" << none;
        // After the step the new number is selected as a whole: Up makes it 2, and the 3 typed
        // next replaces it, where otherwise the box would hold 23 or 32.
        QTest::newRow("a step, then typing replaces")
            << "1" << QStringList{"up", "type 3"} << "3" << none;
        QTest::newRow("the wheel up") << "1" << QStringList{"wheel 1"} << "2" << none;
        QTest::newRow("the wheel up stops at the last")
            << "2" << QStringList{"wheel 3"} << "3" << none;
        // One notch down takes 3 to 2, and five more stop at 1.
        QTest::newRow("the wheel down stops at 1")
            << "3" << QStringList{"wheel -1", "wheel -5"} << "1" << none;
        QTest::newRow("a number pasted") << "1" << QStringList{"paste 3"} << "3" << none;
        // Twenty digits are more than an int or a 64-bit number can hold. The text must be kept
        // and quoted in full all the same, so it cannot be rebuilt from a converted value.
        QTest::newRow("a number pasted past the last")
            << "1" << QStringList{"paste 99999999999999999999"} << "99999999999999999999"
            << no("99999999999999999999");
        QTest::newRow("text pasted is not taken") << "2" << QStringList{"paste abc"} << "2" << none;
        // There are two blanks after the word. The first ends it and the second belongs to the
        // text, so what is pasted is a blank and a 3, and the box refuses the whole of it.
        QTest::newRow("a number with a blank is not taken")
            << "2" << QStringList{"paste  3"} << "2" << none;
    }

    void numberBoxes() {
        QFETCH(QString, start);
        QFETCH(QStringList, steps);
        QFETCH(QString, after);
        QFETCH(QString, notice);
        SettingsRun r(settingsSample());
        QStringList results;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            auto* line = d.findChild<QLabel*>(QStringLiteral("swapNotice"));
            QVERIFY(line != nullptr);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            // Every case runs once for each box, with the other one as its partner. The texts and
            // notices of both runs go into one list, four in all.
            const std::pair<QLineEdit*, QLineEdit*> boxes[] = {{d.selSwap1, d.selSwap2},
                                                               {d.selSwap2, d.selSwap1}};
            for (const auto& [box, other] : boxes) {
                // The other box holds a number that names a column, so the notice is this one's.
                retype(other, QStringLiteral("1"));
                box->setFocus();
                QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
                retype(box, start);
                // These two cases are about entering the box, so the focus has to be elsewhere
                // first. With the cursor at the start and nothing selected, a selection found
                // later can have come only from the click or the Tab.
                if (steps.front() == QLatin1String("click") ||
                    steps.front() == QLatin1String("tab")) {
                    // Away first, with the cursor left inside the text.
                    QTest::keyClick(box, Qt::Key_Home);
                    other->setFocus();
                    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(other));
                }
                for (const QString& step : steps) {
                    // The first blank parts the word from its text, and any blank after it stays
                    // in the text. A word without a text, such as "up", leaves `rest` empty.
                    const QString word = step.section(QLatin1Char(' '), 0, 0);
                    const QString rest = step.section(QLatin1Char(' '), 1);
                    if (word == QLatin1String("click")) {
                        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
                        QTRY_COMPARE(box->selectedText(), box->text());
                    } else if (word == QLatin1String("tab")) {
                        // The second box follows the first in the tab order, so it is entered by
                        // Tab, and the first is entered from the second by going back.
                        QTest::keyClick(other, box == d.selSwap2 ? Qt::Key_Tab : Qt::Key_Backtab);
                        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
                    } else if (word == QLatin1String("type")) {
                        QTest::keyClicks(box, rest);
                    } else if (word == QLatin1String("paste")) {
                        QGuiApplication::clipboard()->setText(rest);
                        // Selects the whole text first, so that the paste replaces it and does not
                        // add to it.
                        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                        // Shift+Insert pastes, and carries no character.
                        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
                    } else if (word == QLatin1String("wheel")) {
                        const QPointF at = box->rect().center();
                        // Qt counts 120 for one notch of an ordinary wheel. "wheel 3" is therefore
                        // a single event of 360, and the box must take all three notches from it,
                        // not one step for each event.
                        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(),
                                          QPoint(0, 120 * rest.toInt()), Qt::NoButton,
                                          Qt::NoModifier, Qt::NoScrollPhase, false);
                        QApplication::sendEvent(box, &wheel);
                    } else {
                        const QMap<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
                            {"home", {Qt::Key_Home, {}}},
                            {"end", {Qt::Key_End, {}}},
                            {"backspace", {Qt::Key_Backspace, {}}},
                            {"delete", {Qt::Key_Delete, {}}},
                            {"ctrl+a", {Qt::Key_A, Qt::ControlModifier}},
                            {"up", {Qt::Key_Up, {}}},
                            {"down", {Qt::Key_Down, {}}},
                            {"pgup", {Qt::Key_PageUp, {}}},
                            {"pgdn", {Qt::Key_PageDown, {}}}};
                        // A misspelt step fails here by name. Without the check the lookup would
                        // give a default key and the case would test something else.
                        QVERIFY2(keys.contains(word), qPrintable(step));
                        QTest::keyClick(box, keys[word].first, keys[word].second);
                    }
                }
                results.append(box->text());
                results.append(line->isVisible() ? line->text() : QString());
            }
            // Still on the page: none of the keys went to the dialog.
            QVERIFY(d.winStructure->isVisible());
            QTest::mouseClick(d.cmdSwapNo, Qt::LeftButton);
            // The last number typed may still be a wrong one. Closing the selector must take the
            // notice away with it.
            QVERIFY(!line->isVisible());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(results, (QStringList{after, notice, after, notice}));
        QCOMPARE(r.p.db(), settingsSample());
    }

    // A title is renamed in place: Enter ends and Escape cancels the edit, and neither closes
    // the dialog; the rename is saved at Close without the major-changes question. The edit
    // takes at most the 30 characters of a title.
    void renameInPlace_data() {
        // `endKey` is the key that ends the edit, or 0 for ending it by moving the focus to
        // another control.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("title"); // stored, without blanks after
        QTest::addColumn<QString>("row");
        QTest::newRow("Enter ends") << "Login" << int(Qt::Key_Return) << "Login"
                                    << "Login";
        QTest::newRow("keypad Enter ends") << "Login" << int(Qt::Key_Enter) << "Login"
                                           << "Login";
        QTest::newRow("Escape cancels") << "Login" << int(Qt::Key_Escape) << "User"
                                        << "User";
        // The box takes no more than the field holds, so the row shows what is stored.
        QTest::newRow("typing stops at 30")
            << "A title much longer than thirty characters" << int(Qt::Key_Return)
            << "A title much longer than thirt"
            << "A title much longer than thirt";
        QTest::newRow("an empty title") << "" << int(Qt::Key_Return) << ""
                                        << "";
        QTest::newRow("the focus moving on ends it") << "Login" << 0 << "Login"
                                                     << "Login";
    }

    void renameInPlace() {
        QFETCH(QString, typed);
        QFETCH(int, endKey);
        QFETCH(QString, title);
        QFETCH(QString, row);
        SettingsRun r(settingsSample());
        bool openAfterEdit = false;
        QString rowAfter;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            clickRow(d, 1);
            QTRY_VERIFY(d.titleEditor() != nullptr);
            QLineEdit* editor = d.titleEditor();
            // The focus moving on ends the edit only once the editor has it.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
            QCOMPARE(editor->text(), QStringLiteral("User"));
            // Replaces the whole title, so that the result does not depend on where the editor
            // puts the cursor.
            retype(editor, typed);
            if (endKey != 0) {
                QTest::keyClick(editor, static_cast<Qt::Key>(endKey));
            } else {
                // The click on Swap moves the focus out of the editor. That must end the edit and
                // keep the new title, as Enter does.
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            }
            QTRY_VERIFY(d.titleEditor() == nullptr);
            openAfterEdit = d.isVisible();
            rowAfter = d.showCols->topLevelItem(1)->text(0);
            // A rename alone is not a major change, so no box is expected at Close.
            QVERIFY(!d.hasMajorChanges());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(openAfterEdit);
        QCOMPARE(rowAfter, row);
        // fitText brings the expected title into the form in which a column stores it, so that the
        // two can be compared directly.
        QCOMPARE(r.p.db().columns[1].title, fitText(title.toStdString()));
        // The column keeps its 35; a rename shares out no widths. The literal has the type of the
        // field, as QCOMPARE needs.
        QCOMPARE(r.p.db().columns[1].width, std::uint8_t{35});
        QCOMPARE(savedDatabase(r.p), r.p.db());
        QCOMPARE(headersOf(r.p.list()), (QStringList{"Name", title, "Password"}));
    }

    // From the keyboard: F2, or Enter while the list has the focus, opens the rename of the
    // selected title; Enter in it commits and Escape cancels, and the dialog stays open. Enter
    // on the list again opens the next rename, not Close.
    void renameFromTheKeyboard_data() {
        QTest::addColumn<int>("startKey");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("title");
        QTest::newRow("F2, then Enter") << int(Qt::Key_F2) << int(Qt::Key_Return) << "Login";
        QTest::newRow("F2, then Escape") << int(Qt::Key_F2) << int(Qt::Key_Escape) << "User";
        QTest::newRow("Enter, then Enter") << int(Qt::Key_Return) << int(Qt::Key_Return) << "Login";
        QTest::newRow("keypad Enter, then keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::Key_Enter) << "Login";
        QTest::newRow("Enter, then Escape") << int(Qt::Key_Return) << int(Qt::Key_Escape) << "User";
    }
    void renameFromTheKeyboard() {
        QFETCH(int, startKey);
        QFETCH(int, endKey);
        QFETCH(QString, title);
        SettingsRun r(settingsSample());
        bool openAfterEdit = false;
        bool reopened = false;
        QString rowAfter;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.showCols));
            // The tab opens on the last column; one up is User.
            QTest::keyClick(d.showCols, Qt::Key_Up);
            QCOMPARE(d.showCols->currentItem(), d.showCols->topLevelItem(1));
            // Moving the selection by a key opens no edit, unlike a click, so the editor seen next
            // is the work of the start key alone.
            QVERIFY(d.titleEditor() == nullptr);
            QTest::keyClick(d.showCols, static_cast<Qt::Key>(startKey));
            QTRY_VERIFY(d.titleEditor() != nullptr);
            QVERIFY(d.isVisible());
            QLineEdit* editor = d.titleEditor();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
            QCOMPARE(editor->text(), QStringLiteral("User"));
            retype(editor, QStringLiteral("Login"));
            QTest::keyClick(editor, static_cast<Qt::Key>(endKey));
            QTRY_VERIFY(d.titleEditor() == nullptr);
            openAfterEdit = d.isVisible();
            rowAfter = d.showCols->topLevelItem(1)->text(0);
            // The focus must be back on the list, or the Enter that follows would go elsewhere in
            // the dialog and might press a button.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.showCols));
            QTest::keyClick(d.showCols, Qt::Key_Return);
            // The dialog is checked first: if Enter had closed it, there would be no point in
            // waiting for an editor. qWaitFor gives false when the time runs out and does not end
            // the function, so the clean-up below still runs.
            reopened = d.isVisible() && QTest::qWaitFor([&] { return d.titleEditor() != nullptr; });
            // Escape ends this second edit unchanged, so the title compared afterwards is the one
            // from the first edit.
            if (QLineEdit* again = d.titleEditor()) {
                QTest::keyClick(again, Qt::Key_Escape);
                QTRY_VERIFY(d.titleEditor() == nullptr);
            }
            QVERIFY(d.isVisible());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(openAfterEdit);
        QVERIFY(reopened);
        QCOMPARE(rowAfter, title);
        QCOMPARE(r.p.db().columns[1].title, fitText(title.toStdString()));
        QCOMPARE(savedDatabase(r.p).columns[1].title, fitText(title.toStdString()));
    }

    // No to the major-changes question puts the columns and cells back but keeps the renames:
    // each column that was there at the opening keeps its last title, in its own place, through
    // swaps and removals; a column inserted in the same visit goes, renamed or not. Steps name
    // columns by their number at the time: "rename 2 Login" (ended by Enter), "edit 2 Login" (left
    // open), "insert", "remove 2", "swap 1 3".
    void declinedChangesKeepTheRenames_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("titles"); // of the three columns, after the No
        QTest::newRow("renamed, then a column inserted")
            << QStringList{"rename 2 Login", "insert"} << QStringList{"Name", "Login", "Password"};
        QTest::newRow("an inserted column renamed goes with it")
            << QStringList{"insert", "rename 4 Extra"} << QStringList{"Name", "User", "Password"};
        QTest::newRow("renamed, then swapped away")
            << QStringList{"rename 1 Site", "swap 1 3"} << QStringList{"Site", "User", "Password"};
        QTest::newRow("swapped, then renamed in its new place")
            << QStringList{"swap 1 3", "rename 1 Secret"} << QStringList{"Name", "User", "Secret"};
        // The title is followed step by step: A, User, Password; then User, A, Password; then
        // User, B, Password; then User, Password, B. The No puts the columns back in their first
        // order, and the renamed one returns to the front as B.
        QTest::newRow("renamed on both sides of two swaps")
            << QStringList{"rename 1 A", "swap 1 2", "rename 2 B", "swap 2 3"}
            << QStringList{"B", "User", "Password"};
        QTest::newRow("renamed, then removed, comes back renamed")
            << QStringList{"rename 2 Login", "remove 2"}
            << QStringList{"Name", "Login", "Password"};
        // With Name removed, User has moved up to row 1, so "rename 1" is meant for User. After
        // the No the title must be found in the second place, not in the first.
        QTest::newRow("removed, then the column moved up renamed")
            << QStringList{"remove 1", "rename 1 Login"}
            << QStringList{"Name", "Login", "Password"};
        // The removal leaves User, Password and the swap makes it Password, User, so row 1 is
        // Password when it is renamed Secret. Back in three columns it is the last again.
        QTest::newRow("removed, swapped, renamed")
            << QStringList{"remove 1", "swap 1 2", "rename 1 Secret"}
            << QStringList{"Name", "User", "Secret"};
        // The swap brings the new column to row 1 and takes Name to row 4. Extra therefore goes
        // with the inserted column, and Site stays with the column that was Name.
        QTest::newRow("an inserted column swapped to the front and renamed")
            << QStringList{"insert", "swap 1 4", "rename 1 Extra", "rename 4 Site"}
            << QStringList{"Site", "User", "Password"};
        QTest::newRow("renamed in an edit still open at Close")
            << QStringList{"swap 1 3", "edit 2 Login"} << QStringList{"Name", "Login", "Password"};
        // The inserted column stands in the third place, where Password was. Its title Pin must
        // not pass to Password when that comes back, so the place alone cannot decide which title
        // is kept.
        QTest::newRow("a removed column's place taken by an insert")
            << QStringList{"remove 3", "insert", "rename 3 Pin"}
            << QStringList{"Name", "User", "Password"};
    }

    void declinedChangesKeepTheRenames() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, titles);
        SettingsRun r(settingsSample());
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.rt().clipboardFull = true;
        // A row is selected by a click, which also starts its title's edit.
        const auto clickRowOf = [&](frmSettings& d, int column) {
            clickRow(d, column - 1);
            QTRY_VERIFY(d.titleEditor() != nullptr);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.titleEditor()));
        };
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            for (const QString& step : steps) {
                const QStringList words = step.split(QLatin1Char(' '));
                const QString& what = words.front();
                // Read before each step, because the boxes name the columns by the titles they
                // have after the steps already taken.
                const QStringList rows = listedTitles(d.showCols);
                if (what == QLatin1String("rename") || what == QLatin1String("edit")) {
                    clickRowOf(d, words[1].toInt());
                    retype(d.titleEditor(), words[2]);
                    // "edit" leaves out the Enter. The edit is then still open when Close is
                    // clicked, and its text must be kept before the columns are put back. It has
                    // to be the last step of its case.
                    if (what == QLatin1String("rename")) {
                        QTest::keyClick(d.titleEditor(), Qt::Key_Return);
                        QTRY_VERIFY(d.titleEditor() == nullptr);
                    }
                } else if (what == QLatin1String("insert")) {
                    expectInsert(r.p);
                    QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
                } else if (what == QLatin1String("remove")) {
                    const int column = words[1].toInt();
                    clickRowOf(d, column);
                    QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
                    QTRY_VERIFY(d.titleEditor() == nullptr);
                    r.p.boxes.expect(kDeleteTitle, deleteText(rows[column - 1]), BoxAnswer::Yes);
                    QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
                } else {
                    const int a = words[1].toInt();
                    const int b = words[2].toInt();
                    QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
                    retype(d.selSwap1, words[1]);
                    retype(d.selSwap2, words[2]);
                    r.p.boxes.expect(kSwapTitle, swapText(rows[a - 1], rows[b - 1]),
                                     BoxAnswer::Yes);
                    QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
                }
                // Checked after each step, so that a box that did not come is reported with the
                // step that should have brought it.
                QVERIFY2(r.p.boxes.allShown(), qPrintable(step));
            }
            // Every case inserts, removes or swaps at least once, so the question at Close comes
            // in all of them.
            QVERIFY(d.hasMajorChanges());
            r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::No);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        // The expected database is the sample with nothing but the titles changed. Comparing it as
        // a whole also covers the widths, the cells and the hidden or shown choice of each column.
        Database expected = settingsSample();
        for (int k = 0; k < titles.size(); ++k) {
            // A renamed column keeps its texts hidden or shown: Password renamed Secret still
            // hides them.
            Column& c = expected.columns[static_cast<std::size_t>(k)];
            // Only titles that differ are renamed, compared in their stored form. An unchanged
            // column is left exactly as the sample built it.
            if (c.title != fitText(titles[k].toStdString())) {
                c.rename(titles[k].toStdString());
            }
        }
        QCOMPARE(titlesOf(r.p.db()), titles);
        // The widths and the cells of every folder as they were, the titles as renamed.
        QCOMPARE(r.p.db(), expected);
        // The clipboard's entry went through the same inserts, removals and swaps, and the No must
        // bring its cells back too, including one lost to a removal.
        QCOMPARE(rowsOf(r.p.rt().clipboard), (QStringList{"cut|x|y"}));
        QCOMPARE(savedDatabase(r.p), expected);
        QVERIFY(r.p.rt().isSaved);
        QCOMPARE(headersOf(r.p.list()), titles);
    }

    // Only a release over a row starts an edit, and only of the selected row.
    void renameStartsOnlyOverARow() {
        SettingsRun r(settingsSample());
        // Starts as true, so the check afterwards can pass only if the test got as far as looking
        // for the editor.
        bool editedOverEmptySpace = true;
        bool editedRightButton = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            const QRect last = d.showCols->visualItemRect(d.showCols->topLevelItem(2));
            // A point three pixels above the lower edge of the list. The check after it makes sure
            // that the rows end higher up, or the click would hit the last row and prove nothing.
            const QPoint below(last.center().x(), d.showCols->viewport()->height() - 3);
            QVERIFY(below.y() > last.bottom());
            // Item rectangles are given in the coordinates of the viewport, so the clicks are sent
            // to the viewport and not to the list around it.
            QTest::mouseClick(d.showCols->viewport(), Qt::LeftButton, {}, below);
            // Gives an edit that should not start the time in which it would have shown itself.
            QTest::qWait(30);
            editedOverEmptySpace = d.titleEditor() != nullptr;
            const QRect first = d.showCols->visualItemRect(d.showCols->topLevelItem(0));
            // The right button starts the edit as well. The click is on the first row while the
            // last was selected, so the row is selected and edited by the one click.
            QTest::mouseClick(d.showCols->viewport(), Qt::RightButton, {}, first.center());
            editedRightButton = QTest::qWaitFor([&] { return d.titleEditor() != nullptr; });
            if (QLineEdit* e = d.titleEditor()) {
                QTest::keyClick(e, Qt::Key_Escape);
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QVERIFY(!editedOverEmptySpace);
        QVERIFY(editedRightButton);
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db(), settingsSample());
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the slots above. The moc file
// is included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(ColumnStructureTest)
#include "tst_columnstructure.moc"
