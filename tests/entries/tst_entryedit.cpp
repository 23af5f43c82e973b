/*
 * Drives the entry editor dialog with key presses and mouse clicks and checks what it leaves in
 * the folder, the entry list and the saved flag. A test builds a Program on a small in-memory
 * database, then hands ModalRun two lambdas: one that opens the editor and one that works in it
 * while it is open. The second lambda mostly feeds short text steps to play(), whose non-empty
 * results are collected as problems. What was seen in the open editor is kept in locals and
 * compared after the run has returned, together with the stored cells and the message boxes.
 */
#include "entrytest.h"

#include "entries/frmEntryEdit.h"
#include "ui/StorableText.h"
#include "ui/text.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// Plays one step of the user at the open editor:
//   tab, enter, escape              a key to the control that has the focus
//   type:TEXT                       replaces the open edit's text, as keys
//   end:TEXT                        types at the end of the open edit
//   ok, cancel                      a click on the button
//   close                           the window manager closes the dialog (Alt+F4)
//   click:N, rclick:N               a left or right click on row N
//   open                            checks that the dialog is still open
//   f2, up, down, ctrl+r, ctrl+g    that key at the rows, or in the open edit
//   key:C                           the character C typed at the rows
//   paste                           Ctrl+V in the open edit
// Returns what kept the step from being played, empty when it was.
QString play(frmEntryEdit& f, const QString& step) {
    // Everything after the first colon, so a text may hold colons itself. A step without a colon
    // gives an empty argument, and so does "type:", which is how a test empties a value.
    const QString arg = step.section(QLatin1Char(':'), 1);
    if (step == QLatin1String("tab")) {
        QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Tab);
    } else if (step == QLatin1String("enter")) {
        QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Return);
    } else if (step == QLatin1String("escape")) {
        QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Escape);
    } else if (step.startsWith(QLatin1String("type:")) || step.startsWith(QLatin1String("end:"))) {
        // The helper gets the whole step, prefix included, because "type:" and "end:" differ only
        // there. Its problem is passed on at once, before the events below are processed.
        if (QString problem = typeInEdit(f, step); !problem.isEmpty()) {
            return problem;
        }
    } else if (step == QLatin1String("ok")) {
        QTest::mouseClick(f.cmdOK, Qt::LeftButton);
    } else if (step == QLatin1String("cancel")) {
        QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
    } else if (step == QLatin1String("close")) {
        f.close();
    } else if (step == QLatin1String("f2") || step == QLatin1String("up") ||
               step == QLatin1String("down")) {
        // The two comparisons cover "f2" and "up", so Down is what remains of the three names let
        // in by the condition above.
        const Qt::Key key = step == QLatin1String("f2")   ? Qt::Key_F2
                            : step == QLatin1String("up") ? Qt::Key_Up
                                                          : Qt::Key_Down;
        QTest::keyClick(keyTarget(f, f.EntryValues), key);
    } else if (step == QLatin1String("ctrl+r") || step == QLatin1String("ctrl+g")) {
        // The last letter picks the key: "ctrl+r" ends in r and sends R, "ctrl+g" does not and
        // sends G. Another ctrl step added to the condition would be sent as G unless this choice
        // is extended too.
        QTest::keyClick(keyTarget(f, f.EntryValues),
                        step.endsWith(QLatin1Char('r')) ? Qt::Key_R : Qt::Key_G,
                        Qt::ControlModifier);
    } else if (step.startsWith(QLatin1String("key:"))) {
        // Each character goes where the keys are by then: the first to the rows.
        for (const QChar c : arg) {
            QWidget* target = keyTarget(f, f.EntryValues);
            // Plain ASCII goes through keyClick as a single char. Other characters go to typeText
            // as a string: U+00FC, used by the notice tests, has the value 0xFC, above the limit
            // of 0x80.
            if (c.unicode() < 0x80) {
                QTest::keyClick(target, c.toLatin1());
            } else {
                typeText(target, QString(c));
            }
        }
    } else if (step == QLatin1String("paste")) {
        // A paste makes sense only in an open edit. With none open the step reports that instead
        // of sending Ctrl+V to the rows, where the test would go on with a value nobody pasted.
        QLineEdit* e = valueEditor(f);
        if (e == nullptr) {
            return QStringLiteral("no row is being edited for the paste");
        }
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    } else if (step == QLatin1String("open")) {
        // This step only looks and sends nothing, so it returns without processing events. Put
        // after "enter" or "escape", it proves that the key ended the edit and did not close the
        // dialog as well.
        return f.isVisible() ? QString() : QStringLiteral("the editor closed too early");
    } else if (step.startsWith(QLatin1String("click:")) ||
               step.startsWith(QLatin1String("rclick:"))) {
        // Only "rclick:" begins with r, so the first letter is enough to choose the button. The
        // click goes to the viewport because that is the widget in which an item view receives its
        // mouse events.
        const Qt::MouseButton b =
            step.startsWith(QLatin1Char('r')) ? Qt::RightButton : Qt::LeftButton;
        QTest::mouseClick(f.EntryValues->viewport(), b, {}, rowRect(f, arg.toInt()).center());
    } else {
        // A misspelt step is reported and not skipped, so it fails a test that requires its list
        // of problems to be empty.
        return QStringLiteral("unknown step %1").arg(step);
    }
    // Enter hands its edit back once the key has been handled.
    QCoreApplication::processEvents();
    // The second round takes up what handling the first one may have queued, so that callers read
    // rows, heights and visibility after the step has settled.
    QCoreApplication::processEvents();
    // Callers that append this result unchecked clear the empty strings out later with
    // removeAll(QString()), which works because Qt treats a null and an empty string as equal.
    return {};
}

// Brings the expected cells into the form the folder stores, so that they can be compared with
// storedCells() directly. Without fitText() on this side a plain "abc" would be held against the
// stored form of "abc".
std::vector<std::string> fitted(const QStringList& cells) {
    std::vector<std::string> out;
    for (const QString& c : cells) {
        out.push_back(fitText(c.toStdString()));
    }
    return out;
}

// Reads the cells of one entry straight from the folder's table, blanks included, which lets a
// test tell "  abc" from "abc". Folder, entry and column numbers all start at 1. The strings are
// copies, so they stay as they were when the table changes later.
std::vector<std::string> storedCells(Program& p, int folder, int entry) {
    std::vector<std::string> out;
    const CellTable& t = p.db().folder(folder).entries;
    for (int k = 1; k <= t.columnCount(); ++k) {
        out.emplace_back(t.cell(entry, k));
    }
    return out;
}

// Opens the editor on the list's item at `position` by a double-click and plays `steps`.
// Returns the number of editors that opened.
int editByDoubleClick(Program& p, int position, const QStringList& steps, QStringList* problems) {
    // run() takes the action that opens the editor and then the work to do in it. Afterwards the
    // run tells how many editors opened and whether one was left open.
    ModalRun<frmEntryEdit> run;
    run.run(
        [&] {
            EntryList& l = p.list();
            // The point is worked out once and used for both clicks, so the double-click lands
            // exactly where the single click did.
            const QPoint at = listRowCentre(l, position);
            // A user's double-click begins with an ordinary click, so one is played first on the
            // same item.
            QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, at);
        },
        [&](frmEntryEdit& f) {
            for (const QString& step : steps) {
                const QString problem = play(f, step);
                // Empty results are dropped here, so callers of this function can test the list
                // with isEmpty() straight away, without removeAll() first.
                if (!problem.isEmpty()) {
                    problems->append(problem);
                }
            }
        });
    // Steps that do not end in a way out, such as "ok" or "cancel", leave the dialog open. That
    // counts as a problem, because the checks after the run expect the editor to have finished its
    // work.
    if (run.leftOpen) {
        problems->append(QStringLiteral("the editor stayed open"));
    }
    problems->append(run.others);
    return run.opened;
}

// Starts the program shown and active, the keys in its entry list.
bool shownWithFocus(Program& p) {
    // The order matters: a window can be activated only once it is shown, and a widget gets the
    // keyboard focus only in an active window. The && stops at the first step that fails, and the
    // caller's QVERIFY then ends the test.
    return p.startShown() && activate(p.window()) && focusList(p);
}

} // namespace

// Qt Test calls the private slots one after another, and a slot whose name ends in _data supplies
// the rows for the slot of the same name without it. Programs are built inside the tests, so no
// state is kept in this class. A failing QCOMPARE returns only from the function it stands in,
// which is why results are carried out of the lambdas and compared in the test itself.
class EntryEditTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the resources are in place before a Program
    // is built.
    void initTestCase() { initResources(); }

    // A hidden column's row shows dots, to a screen reader too, and is edited behind password
    // echo until Ctrl+R shows that one row; what is typed is stored as typed.
    void aHiddenRowShowsDotsUntilShown() {
        Program p(makeDatabase({{"Mail", 0, {{"web", "me", "secret"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        // The dots are always eight and do not give away the length: "secret" has 6 characters and
        // "new one" has 7, yet both are expected as the same 8 bullets.
        const QString dots(8, QChar(0x2022));
        QStringList seen;
        QStringList problems;
        ModalRun<frmEntryEdit> run;
        run.run(
            [&] { doubleClickItem(p, 1); },
            [&](frmEntryEdit& f) {
                QAccessibleInterface* table = QAccessible::queryAccessibleInterface(f.EntryValues);
                // Asks for a value cell as a screen reader would, by row from 0 and column 0. A
                // missing cell gives "?", which fails the comparison below where reading through a
                // null pointer would crash the test.
                const auto spoken = [&](int row) {
                    QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0);
                    return cell == nullptr ? QStringLiteral("?") : cell->text(QAccessible::Name);
                };
                // Puts the state of the open edit into one word: no edit, password echo, or
                // anything else as normal.
                const auto echo = [&] {
                    QLineEdit* e = valueEditor(f);
                    return e == nullptr                           ? QStringLiteral("closed")
                           : e->echoMode() == QLineEdit::Password ? QStringLiteral("password")
                                                                  : QStringLiteral("normal");
                };
                seen << spoken(0) << spoken(2) << f.EntryValues->topLevelItem(2)->toolTip(0);
                // Row 1 belongs to a column that is not hidden, so Show has to be disabled and the
                // edit has to echo its text. Row 3, clicked next, is the hidden one and gives the
                // opposite pair.
                problems << play(f, QStringLiteral("click:1"));
                seen << QString::number(f.cmdShow->isEnabled()) << echo();
                problems << play(f, QStringLiteral("click:3"));
                seen << QString::number(f.cmdShow->isEnabled()) << echo();
                // Sent straight to the open edit, not to the rows: the shortcut has to work while
                // a value is being typed, and it must turn this edit's echo to normal without
                // closing it.
                QTest::keyClick(valueEditor(f), Qt::Key_R, Qt::ControlModifier);
                seen << echo() << QString::number(f.cmdShow->isChecked());
                problems << play(f, QStringLiteral("type:new one"))
                         << play(f, QStringLiteral("enter"));
                seen << echo() << spoken(2);
                // The edit has ended by now, so the key goes to the rows and switches the dots
                // back on. valueRows() must still give "new one", which shows that the dots are
                // only how the row is drawn and not what it holds.
                QTest::keyClick(f.EntryValues, Qt::Key_R, Qt::ControlModifier);
                seen << spoken(2) << QString::number(f.cmdShow->isChecked())
                     << valueRows(f).value(2);
                problems << play(f, QStringLiteral("ok"));
            });
        QCOMPARE(run.opened, 1);
        problems.removeAll(QString());
        QCOMPARE(problems, QStringList());
        // Read in order: rows 1 and 3 and the tooltip, then Show and echo for row 1 (0, normal)
        // and for row 3 (1, password). Ctrl+R gives normal and Show on, Enter closes the edit with
        // the text in the clear, and the second Ctrl+R brings the dots back, Show off and the
        // value unchanged.
        QCOMPARE(seen, QStringList({"web", dots, dots, "0", "normal", "1", "password", "normal",
                                    "1", "closed", "new one", dots, "0", "new one"}));
        QCOMPARE(entryRows(p, 1), QStringList{"web|me|new one"});
        QCOMPARE(shownRows(p), QStringList{"web|me|new one"});
        // Column index 2 is the third column. The main list keeps showing dots there although the
        // entry now stores "new one".
        QCOMPARE(listText(p.list(), 1, 2), dots);
    }

    // Looks at the dialog as it opens. The stored value has blanks around it and so has the first
    // column title, and both have to appear without them.
    void theFormAndItsRows() {
        Program p(makeDatabase({{"F", 0, {{"  site  ", "me", ""}}}},
                               columnsTitled({" Name ", "User", "Password"})));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        ModalRun<frmEntryEdit> run;
        QString title;
        QStringList values;
        QStringList titles;
        QStringList headers;
        Qt::WindowFlags flags;
        // Starts as the opposite of what is expected, so the check below also fails if the lambda
        // never ran.
        bool mainEnabled = true;
        run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    title = f.windowTitle();
                    values = valueRows(f);
                    for (int i = 0; i < f.EntryValues->topLevelItemCount(); ++i) {
                        titles.append(f.EntryValues->topLevelItem(i)->text(1));
                    }
                    headers = {f.EntryValues->headerItem()->text(0),
                               f.EntryValues->headerItem()->text(1)};
                    flags = f.windowFlags();
                    // Has to be read while the editor is open, since the main window is disabled
                    // only for that time.
                    mainEnabled = p.window().windowEnabled();
                    f.cmdCancel->click();
                });
        QCOMPARE(run.opened, 1);
        QCOMPARE(title, QStringLiteral("Entry Details"));
        QCOMPARE(values, QStringList({"site", "me", ""}));
        QCOMPARE(titles, QStringList({"Name", "User", "Password"}));
        QCOMPARE(headers, QStringList({"Value", "Column Title"}));
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!mainEnabled);
        // No box was expected, so Cancel must have closed without a question. Showing "  site  "
        // as "site" is therefore not taken for a change the user made.
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // What OK, Cancel, Enter, Escape and the window manager's close leave in the entry.
    void editorWritesBack_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // The expected saved flag afterwards: true when the entry must count as unchanged, false
        // when the steps changed it. The Save button is expected to be enabled exactly when this
        // is false.
        QTest::addColumn<bool>("saved");
        const QStringList abc = {"abc", "me", "pw"};
        QTest::newRow("OK without a change") << abc << QStringList{"ok"} << abc << true;
        QTest::newRow("OK after typing the same text")
            << abc << QStringList{"tab", "type:abc", "enter", "ok"} << abc << true;
        QTest::newRow("a change of letter case")
            << abc << QStringList{"tab", "type:ABC", "enter", "ok"}
            << QStringList{"ABC", "me", "pw"} << false;
        // OK writes the values without their leading blanks, so the stored cell really changes
        // from "  abc" to "abc". The database is then unsaved although no key was typed.
        QTest::newRow("leading blanks go although nothing was typed")
            << QStringList{"  abc", "me", "pw"} << QStringList{"ok"} << abc << false;
        QTest::newRow("Cancel after typing the same text")
            << abc << QStringList{"tab", "type:abc", "enter", "cancel"} << abc << true;
        QTest::newRow("Enter is OK") << abc << QStringList{"tab", "type:xyz", "enter", "enter"}
                                     << QStringList{"xyz", "me", "pw"} << false;
        // Two Tabs open row 2. Clicking OK takes the focus from that edit, and its text must reach
        // the row before the entry is stored.
        QTest::newRow("OK clicked during an open edit keeps what was typed")
            << abc << QStringList{"tab", "tab", "type:typed", "ok"}
            << QStringList{"abc", "typed", "pw"} << false;
        QTest::newRow("Enter during an open edit ends that edit only")
            << abc << QStringList{"click:3", "type:new", "enter", "open", "ok"}
            << QStringList{"abc", "me", "new"} << false;
        // After Escape the next Tab opens row 2, not row 1 again: the cancelled edit has used up
        // its turn. "lost" must be gone from row 1 and "kept" must end in row 2.
        QTest::newRow("Escape during an open edit cancels that edit only")
            << abc
            << QStringList{"tab", "type:lost", "escape", "open", "tab", "type:kept", "enter", "ok"}
            << QStringList{"abc", "kept", "pw"} << false;
        // 30 letters and 5 digits make 35 characters, of which the first 30 stay, so none of the
        // digits may arrive in the cell.
        QTest::newRow("35 characters keep their first 30")
            << abc << QStringList{"tab", "type:" + QString(30, 'k') + "12345", "enter", "ok"}
            << QStringList{QString(30, 'k'), "me", "pw"} << false;
        QTest::newRow("an emptied value")
            << abc << QStringList{"tab", "tab", "type:", "enter", "ok"}
            << QStringList{"abc", "", "pw"} << false;
        QTest::newRow("a right click opens the row too")
            << abc << QStringList{"rclick:2", "type:right", "enter", "ok"}
            << QStringList{"abc", "right", "pw"} << false;
    }
    void editorWritesBack() {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(bool, saved);
        std::vector<std::string> stored;
        for (const QString& c : cells) {
            stored.push_back(c.toStdString());
        }
        // The edited entry is the second in the folder but the first in the list, because "abc"
        // sorts before "other". Mixing up list positions and entry numbers would therefore change
        // the wrong entry, and the check on entry 1 would notice it.
        Program p(makeDatabase({{"F", 0, {{"other", "o", "o"}, stored}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QCOMPARE(p.listKeys(), QStringList({"e2", "e1"}));

        QStringList problems;
        QCOMPARE(editByDoubleClick(p, 1, steps, &problems), 1);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

        QCOMPARE(storedCells(p, 1, 2), fitted(expected));
        QCOMPARE(storedCells(p, 1, 1), fitted({"other", "o", "o"}));
        QCOMPARE(p.rt().isSaved, saved);
        QCOMPARE(isEnabled(p, "toolSave"), !saved);
        // The item shows the entry again, at its sorted place, with its key.
        const int at = p.list().itemIndexOfEntry(2);
        QCOMPARE(listText(p.list(), at, 0), expected[0].left(30));
        QCOMPARE(listText(p.list(), at, 1), expected[1]);
        // The edited item may have moved: "xyz" sorts after "other" and goes to position 2, while
        // "abc" and "ABC" stay at position 1. The name is cut to 30 characters here as it is in
        // the cell.
        QCOMPARE(p.listTexts(), expected[0] < QStringLiteral("other")
                                    ? QStringList({expected[0].left(30), "other"})
                                    : QStringList({"other", expected[0].left(30)}));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Successive Tabs open the rows in turn, whichever row was clicked in between.
    void tabOpensTheRowsInTurn() {
        Program p(makeDatabase({{"F", 0, {{"a", "b", "c"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QList<int> opened;
        QStringList problems;
        QStringList rowsAfterTabs;
        ModalRun<frmEntryEdit> run;
        run.run([&] { doubleClickItem(p, 1); },
                [&](frmEntryEdit& f) {
                    // The row being edited, counted from 1, or 0 when no edit is open. The check
                    // on editing() is needed because a row can be current without being edited.
                    const auto current = [&] {
                        return f.editing() ? f.EntryValues->indexOfTopLevelItem(
                                                 f.EntryValues->currentItem()) +
                                                 1
                                           : 0;
                    };
                    QCOMPARE(f.tabRow(), 1);
                    for (const QString& step :
                         QStringList{"tab", "type:A", "tab", "tab", "click:2", "tab"}) {
                        problems.append(play(f, step));
                        if (step == QLatin1String("tab") || step == QLatin1String("click:2")) {
                            opened.append(current());
                        }
                    }
                    // A Tab during an open edit kept what was typed into row 1.
                    rowsAfterTabs = valueRows(f);
                    problems.append(play(f, "escape"));
                    problems.append(play(f, "cancel"));
                });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(run.opened, 1);
        // The Tabs open rows 1, 2 and 3, and the click goes back to row 2. The last Tab then opens
        // row 1, not row 3: the turn goes on from the last Tab, starts over after the last row and
        // takes no notice of the click.
        QCOMPARE(opened, QList<int>({1, 2, 3, 2, 1}));
        QCOMPARE(rowsAfterTabs.first(), QStringLiteral("A"));
    }

    // A character the file cannot hold at its place goes in as typed. The edit is marked and the
    // line under the rows says why for as long as the character is there, typing on included;
    // once the row's edit has ended the row is marked and the line stays, the dialog grown by it.
    // OK is refused with the same words and the row kept as typed; Cancel leaves the cell alone.
    void unstorableCharacterIsKeptAndOkRefused_data() {
        QTest::addColumn<QString>("before"); // the row's text, the edit typing at its end
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("note"); // empty when the file can hold the character there
        // The place is the length of the text before plus one. 28 letters put the sharp s at place
        // 29, the last that can hold it, and 29 letters put it at place 30, where it is refused.
        // The two rows mark both sides of that border.
        QTest::newRow("sharp s at place 29") << QString(28, 'a') << QString(QChar(0xDF)) << "";
        QTest::newRow("sharp s at place 30")
            << QString(29, 'a') << QString(QChar(0xDF))
            << "The character \"\u00DF\" (U+00DF) cannot be stored at place 30 of a value: "
               "the database file holds it only within the first 29 places.";
        QTest::newRow("u with diaeresis anywhere")
            << "" << QString(QChar(0xFC))
            << "The character \"\u00FC\" (U+00FC) cannot be stored in a value: the database "
               "file cannot hold it at any place.";
        QTest::newRow("u with circumflex at place 2")
            << "x" << QString(QChar(0xFB))
            << "The character \"\u00FB\" (U+00FB) cannot be stored at place 2 of a value: the "
               "database file holds it only at the first place.";
        QTest::newRow("euro sign") << "price " << QString(QChar(0x20AC)) << "";
        QTest::newRow("a character outside the set")
            << "ab" << QString(QChar(0x4E2D))
            << "The character \"\u4E2D\" (U+4E2D) cannot be stored in a value: the database "
               "file has no code for it.";
    }
    void unstorableCharacterIsKeptAndOkRefused() {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, note);
        Program p(makeDatabase({{"F", 0, {{"abc", "me", "pw"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        // Only a row with a note expects the refusal box. For a character that can be stored, no
        // box is announced and OK has to close the editor.
        if (!note.isEmpty()) {
            p.boxes.expect(QStringLiteral("Cannot change entry"),
                           note + QStringLiteral("\rPlease change the value."));
        }
        // The text goes in whole when it fits, and as much of it as fits otherwise.
        const QString text = (before + typed).left(30);
        const QString shownLine = note.isEmpty() ? QString() : note;
        QString textAfter, rowAfterEnd, rowAfterOk;
        bool markedAfter = false, rowMarked = false, openAfterOk = false;
        QString lineAfter, lineTypingOn, lineAfterEnd;
        int grownBy = -1;
        QStringList problems;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    const auto line = [&f] {
                        return f.notice()->isVisible() ? f.notice()->text() : QString();
                    };
                    // Measured before the first step, so that grownBy is the height added by the
                    // notice line alone.
                    const int plainHeight = f.height();
                    problems.append(play(f, "tab"));
                    problems.append(play(f, "type:" + before));
                    problems.append(play(f, "end:" + typed));
                    if (QLineEdit* e = valueEditor(f)) {
                        textAfter = e->text();
                        markedAfter = StorableEdit::isMarked(e);
                    }
                    lineAfter = line();
                    // Typing on does not take the line away while the character is there.
                    problems.append(play(f, "end:z"));
                    lineTypingOn = line();
                    problems.append(play(f, "enter"));
                    // This pointer is used again after OK, which is possible only because the
                    // refused editor is still open with its rows. That later read is therefore
                    // guarded by openAfterOk.
                    QTreeWidgetItem* row = f.EntryValues->topLevelItem(0);
                    rowAfterEnd = row->text(0);
                    rowMarked = row->background(0).color() == refusedTint();
                    lineAfterEnd = line();
                    grownBy = f.height() - plainHeight;
                    problems.append(play(f, "ok"));
                    openAfterOk = f.isVisible();
                    // A refused OK opens the row's edit again, so Escape ends that edit first and
                    // Cancel then closes the dialog. The changed row makes Cancel ask, and the
                    // question is announced only here, because an editor closed by OK never shows
                    // it.
                    if (openAfterOk) {
                        rowAfterOk = row->text(0);
                        problems.append(play(f, "escape"));
                        expectDiscard(p, BoxAnswer::Yes);
                        problems.append(play(f, "cancel"));
                    }
                });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(textAfter, text);
        QCOMPARE(markedAfter, !note.isEmpty());
        QCOMPARE(lineAfter, shownLine);
        // A key the full box did not take is told after the refusal.
        const QString full = fullFieldText(QStringLiteral("a value"));
        // The "z" finds no room once the text has 30 characters. That happens with 29 letters and
        // the sharp s, 29 + 1 = 30, where the refusal comes first and the words about the full box
        // follow after a blank. In a shorter text the "z" goes in and the line stays as it was.
        const QString toldTypingOn = text.size() < 30      ? shownLine
                                     : shownLine.isEmpty() ? full
                                                           : shownLine + QStringLiteral(" ") + full;
        QCOMPARE(lineTypingOn, toldTypingOn);
        const QString typedOn = text.size() < 30 ? text + QStringLiteral("z") : text;
        QCOMPARE(rowAfterEnd, typedOn);
        QCOMPARE(rowMarked, !note.isEmpty());
        // The words about the full box belong to the edit and are gone once it has ended; the
        // refusal stays, since the character is still in the row.
        QCOMPARE(lineAfterEnd, shownLine);
        QCOMPARE(grownBy > 0, !note.isEmpty());
        QCOMPARE(openAfterOk, !note.isEmpty());
        if (note.isEmpty()) {
            // The typed text is converted from its screen form before it is fitted, as the euro
            // sign needs it. A failed conversion turns into "?", which does not match and so fails
            // the test.
            QCOMPARE(storedCells(p, 1, 1)[0], fitText(fromScreen(typedOn).value_or("?")));
        } else {
            QCOMPARE(rowAfterOk, typedOn);
            QCOMPARE(storedCells(p, 1, 1)[0], fitText("abc"));
            QVERIFY(p.rt().isSaved);
        }
    }

    // A paste longer than the room left keeps what fits, and the line under the rows says so,
    // also once the row's edit has ended, until the row is edited again. Nothing is refused.
    void longPasteIsToldUnderTheRows() {
        Program p(makeDatabase({{"F", 0, {{"abc", "me", "pw"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
        // With 24 characters in the edit, 30 - 24 = 6 of the 10 pasted ones fit. The row must end
        // as 24 times k followed by "012345", and the line must name the 6.
        const QString told = cutPasteText(6, QStringLiteral("a value"));
        QString lineWhilePasted, lineAfterEnd, lineEditedAgain, rowAfterEnd;
        QStringList problems;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    const auto line = [&f] {
                        return f.notice()->isVisible() ? f.notice()->text() : QString();
                    };
                    problems.append(play(f, "tab"));
                    problems.append(play(f, "type:" + QString(24, 'k')));
                    if (QLineEdit* e = valueEditor(f)) {
                        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
                    }
                    lineWhilePasted = line();
                    problems.append(play(f, "enter"));
                    rowAfterEnd = f.EntryValues->topLevelItem(0)->text(0);
                    lineAfterEnd = line();
                    // The same row is opened again and given a text that fits. Only this takes the
                    // line away; ending the first edit did not.
                    problems.append(play(f, "click:1"));
                    problems.append(play(f, "type:short"));
                    problems.append(play(f, "enter"));
                    lineEditedAgain = line();
                    problems.append(play(f, "ok"));
                });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(lineWhilePasted, told);
        QCOMPARE(rowAfterEnd, QString(24, 'k') + QStringLiteral("012345"));
        QCOMPARE(lineAfterEnd, told);
        QCOMPARE(lineEditedAgain, QString());
        QCOMPARE(storedCells(p, 1, 1)[0], fitText("short"));
    }

    // Cancel, Escape and the window manager's close ask before they drop a change, whether it
    // was typed, pasted or generated: Yes leaves the entry as it was, No goes back to the editor
    // with every row as it stood, the mirror of what is typed too, and OK then stores it. With
    // nothing changed they close at once.
    void aChangeIsDroppedOnlyWhenTheUserSaysSo_data() {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("answer"); // -1: no question expected
        // The pasted change empties the edit with "type:" first, so the row then holds the
        // clipboard's text alone and not "abc" with something added to it.
        const QList<QPair<const char*, QStringList>> changes = {
            {"typed", {"tab", "type:typed", "enter"}},
            {"pasted", {"tab", "type:", "paste", "enter"}},
            {"generated", {"click:2", "ctrl+g"}},
        };
        // Each of the three ways out gets two rows without a change and three changes with two
        // answers, 2 + 3 x 2 = 8. That makes 24 rows, and the open edit below is the 25th.
        for (const char* way : {"cancel", "escape", "close"}) {
            QTest::addRow("nothing changed, %s", way) << QStringList{} << way << -1;
            QTest::addRow("the same text typed back, %s", way)
                << QStringList{"tab", "type:abc", "enter"} << way << -1;
            for (const auto& [what, steps] : changes) {
                for (const BoxAnswer answer : {BoxAnswer::Yes, BoxAnswer::No}) {
                    QTest::addRow("%s, %s, %s", what, way, answer == BoxAnswer::Yes ? "Yes" : "No")
                        << steps << way << int(answer);
                }
            }
        }
        QTest::newRow("an open edit, closed, No")
            << QStringList{"tab", "tab", "type:half"} << "close" << int(BoxAnswer::No);
    }
    void aChangeIsDroppedOnlyWhenTheUserSaysSo() {
        QFETCH(QStringList, change);
        QFETCH(QString, way);
        QFETCH(int, answer);
        Program p(makeDatabase({{"F", 0, {{"abc", "me", "pw"}}}}));
        QVERIFY(shownWithFocus(p));
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        const QStringList original{"abc", "me", "pw"};
        QStringList problems, before, after;
        QString editBefore, editAfter;
        int editedRow = -1;
        bool openAfter = false;
        std::optional<PendingEntry> pendingAfter;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    for (const QString& step : change) {
                        problems.append(play(f, step));
                    }
                    before = valueRows(f);
                    // "-" stands for no open edit, so that it can be told from an edit that is
                    // open but empty.
                    editBefore = valueEditor(f) != nullptr ? valueEditor(f)->text() : "-";
                    editedRow = f.EntryValues->indexOfTopLevelItem(f.EntryValues->currentItem());
                    if (answer >= 0) {
                        // A real box takes the focus, which ends an open edit.
                        p.boxes.expect(QStringLiteral("Discard Changes"),
                                       QStringLiteral("Discard the changes to this entry?"),
                                       BoxAnswer(answer), [&f] {
                                           // Moving the focus to OK ends the open edit before the
                                           // answer is given. After No the editor therefore has to
                                           // bring the edit back with its text, which the
                                           // comparison of editAfter with editBefore checks.
                                           f.cmdOK->setFocus(Qt::ActiveWindowFocusReason);
                                           QCoreApplication::processEvents();
                                       });
                    }
                    problems.append(play(f, way));
                    openAfter = f.isVisible();
                    if (openAfter) {
                        after = valueRows(f);
                        editAfter = valueEditor(f) != nullptr ? valueEditor(f)->text() : "-";
                        // Copied while the editor is open, because the pending entry has to be
                        // empty once the editor has closed, as is checked after the run.
                        pendingAfter = p.session.pending.entry;
                        problems.append(play(f, "ok"));
                    }
                });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        QVERIFY(!p.session.pending.entry);
        // Only the answer No keeps the editor open. Both Yes and the rows without a question,
        // marked by -1, must have closed it.
        QCOMPARE(openAfter, answer == int(BoxAnswer::No));
        if (!openAfter) {
            QCOMPARE(entryRows(p, 1), QStringList{original.join('|')});
            QVERIFY(p.rt().isSaved);
            return;
        }
        // The change was made, and No gave it all back, an open edit with its text.
        QVERIFY(before != original || editBefore != QLatin1String("-"));
        QCOMPARE(after, before);
        QCOMPARE(editAfter, editBefore);
        QVERIFY(pendingAfter.has_value());
        QStringList mirrored;
        for (const auto& row : pendingAfter->rows) {
            // A row without a value becomes "?", so it shows up as a difference. The mirrored text
            // is compared without the blanks around it.
            mirrored.append(row ? QString::fromStdString(*row).trimmed() : QStringLiteral("?"));
        }
        QStringList typed = after;
        if (editAfter != QLatin1String("-")) {
            // Text in an open edit replaces that row's value in what is expected. For "half" typed
            // in row 2, editedRow is 1 and the result is "abc|half|pw", which the mirror must hold
            // at once and OK must store afterwards.
            typed[editedRow] = editAfter;
        }
        QCOMPARE(mirrored, typed);
        QCOMPARE(entryRows(p, 1), QStringList{typed.join('|')});
        QVERIFY(!p.rt().isSaved);
    }

    // At the rows, F2 opens the selected row's edit with its text and a printable character
    // opens it with that character in place of the text; Enter stays OK. Up and Down move from
    // row to row, from an open edit too, keeping what it had.
    void keysOpenTheSelectedRow_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("editedRow"); // 0: no open edit after the steps
        QTest::addColumn<QString>("editText");
        QTest::addColumn<QStringList>("rows");
        const QStringList abc{"abc", "me", "pw"};
        QTest::newRow("F2") << QStringList{"down", "f2"} << 2 << "me" << abc;
        QTest::newRow("a letter") << QStringList{"down", "key:x"} << 2 << "x" << abc;
        QTest::newRow("a letter, typing on") << QStringList{"key:x", "end:yz"} << 1 << "xyz" << abc;
        QTest::newRow("a digit on the hidden row")
            << QStringList{"down", "down", "key:7"} << 3 << "7" << abc;
        // The blank opens the edit as a letter would and stands there as typed. It is trimmed away
        // on storing, so the entry ends with an empty first value, "|me|pw".
        QTest::newRow("a blank is a character too") << QStringList{"key: "} << 1 << " " << abc;
        QTest::newRow("Down from an open edit keeps its text")
            << QStringList{"key:k", "down"} << 0 << "" << QStringList{"k", "me", "pw"};
        QTest::newRow("Up from an open edit keeps its text")
            << QStringList{"down", "f2", "end:s", "up"} << 0 << ""
            << QStringList{"abc", "mes", "pw"};
    }
    void keysOpenTheSelectedRow() {
        QFETCH(QStringList, steps);
        QFETCH(int, editedRow);
        QFETCH(QString, editText);
        QFETCH(QStringList, rows);
        Program p(makeDatabase({{"F", 0, {{"abc", "me", "pw"}}}}));
        QVERIFY(shownWithFocus(p));
        QStringList problems, shown;
        QString text;
        int current = 0;
        bool password = false;
        bool okByEnter = false;
        QStringList stored;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    for (const QString& step : steps) {
                        problems.append(play(f, step));
                    }
                    current = f.EntryValues->indexOfTopLevelItem(f.EntryValues->currentItem()) + 1;
                    QLineEdit* e = valueEditor(f);
                    text = e != nullptr ? e->text() : QString();
                    password = e != nullptr && e->echoMode() == QLineEdit::Password;
                    shown = valueRows(f);
                    // With an edit open the first Enter only ends it, and a second one is needed
                    // for OK. Without an open edit this extra Enter would already close the
                    // dialog, so it is sent only when there is one.
                    if (e != nullptr) {
                        problems.append(play(f, "enter")); // ends the edit
                    }
                    stored = valueRows(f);
                    problems.append(play(f, "enter")); // OK
                    okByEnter = !f.isVisible();
                });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(okByEnter);
        QCOMPARE(editedRow == 0 ? QString() : text, editText);
        if (editedRow != 0) {
            QCOMPARE(current, editedRow);
            // Row 3 is the hidden column's row, so its edit must have password echo however it was
            // opened; the other rows must not.
            QCOMPARE(password, editedRow == 3);
        } else {
            QCOMPARE(text, QString());
            QCOMPARE(shown, rows);
        }
        // Stored without the blanks around it, as every value is.
        for (QString& cell : stored) {
            cell = cell.trimmed();
        }
        QCOMPARE(entryRows(p, 1), QStringList{stored.join('|')});
    }

    // What stands under the rows is the selected row's: the strength only for a hidden column's
    // row, Show for that row alone, and the notice of what the row's value cannot store, which
    // goes with another row and comes back with its own.
    void theLineUnderTheRowsFollowsTheSelectedRow() {
        Program p(makeDatabase({{"F", 0, {{"abc", "me", "Tr0ub4dor&3"}}}}));
        QVERIFY(shownWithFocus(p));
        const QString noticeOfU = QStringLiteral(
            "The character \"\u00FC\" (U+00FC) cannot be stored in a value: the database file "
            "cannot hold it at any place.");
        p.boxes.expect(QStringLiteral("Cannot change entry"),
                       noticeOfU + QStringLiteral("\rPlease change the value."));
        // Two boxes are announced in the order they come: the refusal from the "ok" step, then the
        // question from the final Cancel, since row 1 still holds the refused character.
        expectDiscard(p, BoxAnswer::Yes);
        // After each step: the selected row, the strength, Show on|enabled, the notice.
        QStringList seen, problems;
        int heightAtRowOne = 0, heightAtRowTwo = 0;
        ModalRun<frmEntryEdit> run;
        run.run(
            [&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
            [&](frmEntryEdit& f) {
                // Plays one step and then writes down everything the editor shows about the
                // selected row in a single string, with "-" for an empty strength or a hidden
                // notice. A step that changes one part by mistake thus shows up in the comparison
                // too.
                const auto look = [&](const QString& step) {
                    problems.append(play(f, step));
                    seen.append(
                        QStringLiteral("%1 %2 %3%4 %5")
                            .arg(f.EntryValues->indexOfTopLevelItem(f.EntryValues->currentItem()) +
                                 1)
                            .arg(f.showStrength->text().isEmpty() ? QStringLiteral("-")
                                                                  : f.showStrength->text())
                            .arg(f.cmdShow->isChecked() ? "on" : "off")
                            .arg(f.cmdShow->isEnabled() ? "" : "(disabled)")
                            .arg(f.notice()->isVisible() ? f.notice()->text()
                                                         : QStringLiteral("-")));
                };
                look("key:\u00FC");
                look("enter");
                heightAtRowOne = f.height();
                look("down");
                heightAtRowTwo = f.height();
                look("down");
                look("ctrl+r");
                // Row 3 has just been shown with Ctrl+R. Going up and down again must find it
                // hidden once more, "off" in the expected list, so leaving a row ends its being
                // shown.
                look("up");
                look("down");
                look("up");
                look("up");
                look("ok"); // refused: the row is opened again
                look("escape");
                problems.append(play(f, "cancel"));
            });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        KORVO_VERIFY_BOXES(p.boxes);
        const QString n = noticeOfU;
        // One string for each of the eleven look() steps. The notice goes when row 2 is selected
        // and returns with row 1, and it is still there after the refused OK and after Escape, as
        // the row keeps its character.
        QCOMPARE(seen, QStringList({
                           "1 - off(disabled) " + n,
                           "1 - off(disabled) " + n,
                           "2 - off(disabled) -",
                           "3 72 bits off -",
                           "3 72 bits on -",
                           "2 - off(disabled) -",
                           "3 72 bits off -",
                           "2 - off(disabled) -",
                           "1 - off(disabled) " + n,
                           "1 - off(disabled) " + n,
                           "1 - off(disabled) " + n,
                       }));
        // The dialog at its least size grows by the line and gives it back.
        QVERIFY(heightAtRowOne > heightAtRowTwo);
        QCOMPARE(entryRows(p, 1), QStringList{"abc|me|Tr0ub4dor&3"});
    }

    // The editor can be made larger, never smaller than it opens the first time: the rows take
    // the room, the controls under them keep their places from the bottom edge, and a notice
    // line is taken from the rows. The size is kept for the next editor of the run, not saved.
    void theEditorIsResizedAndKeepsItsSizeForTheRun() {
        Program p(makeDatabase({{"F", 0, {{"abc", "me", "pw"}}}}));
        QVERIFY(shownWithFocus(p));
        struct Measures {
            QSize size, least, rows;
            QList<QPoint> fromBottomRight; // OK, Cancel, Show, Generate, from the form's corner
            QPoint okAt;
        };
        const auto measure = [](frmEntryEdit& f) {
            // The list of points is filled by the loop below, while okAt keeps the button's place
            // from the top left corner. okAt can be compared directly only between two measures of
            // equal form size.
            Measures m{f.size(), f.minimumSize(), f.EntryValues->size(), {}, f.cmdOK->pos()};
            for (QWidget* w :
                 std::initializer_list<QWidget*>{f.cmdOK, f.cmdCancel, f.cmdShow, f.cmdGenerate}) {
                // The x counts from the left edge and the second number from the bottom edge. A
                // form 120 higher must move its buttons 120 down, which leaves height minus y the
                // same; the equal x says that they do not follow the right edge.
                m.fromBottomRight.append(QPoint(w->x(), f.height() - w->y()));
            }
            return m;
        };
        Measures first, larger, smaller, withNotice, second;
        QStringList problems;
        // Opens the editor once for the given work. False means that no editor or more than one
        // opened, or that it was still open at the end.
        const auto open = [&](const std::function<void(frmEntryEdit&)>& drive) {
            ModalRun<frmEntryEdit> run;
            run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); }, drive);
            return run.opened == 1 && !run.leftOpen;
        };
        QVERIFY(open([&](frmEntryEdit& f) {
            first = measure(f);
            f.resize(first.size + QSize(150, 120));
            larger = measure(f);
            problems.append(play(f, "key:\u00FC"));
            problems.append(play(f, "enter"));
            withNotice = measure(f);
            // Tab opens row 1 again and "abc" puts back the stored value. This takes the refused
            // character away, so the shrinking below is measured without the notice and OK is not
            // refused.
            problems.append(play(f, "tab"));
            problems.append(play(f, "type:abc"));
            problems.append(play(f, "enter"));
            // 40 less in both directions is below the least size, so the form must stop at the
            // size it first opened with.
            f.resize(first.size - QSize(40, 40));
            smaller = measure(f);
            // Made large again before OK, because the size at closing is the one the next editor
            // has to open with.
            f.resize(first.size + QSize(150, 120));
            problems.append(play(f, "ok"));
        }));
        QVERIFY(open([&](frmEntryEdit& f) {
            second = measure(f);
            f.reject();
        }));
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(first.least, first.size);
        QCOMPARE(larger.size, first.size + QSize(150, 120));
        QCOMPARE(larger.rows, first.rows + QSize(150, 120));
        QCOMPARE(larger.fromBottomRight, first.fromBottomRight);
        // The notice line comes out of the rows; the buttons stay where they were.
        QCOMPARE(withNotice.size, larger.size);
        // The form keeps its height when the notice appears, so the line's room must come from the
        // rows. This differs from a dialog at its least size, which grows instead.
        QVERIFY(withNotice.rows.height() < larger.rows.height());
        QCOMPARE(withNotice.okAt, larger.okAt);
        QCOMPARE(smaller.size, first.size);
        QCOMPARE(second.size, first.size + QSize(150, 120));
        QCOMPARE(second.least, first.least);
        QCOMPARE(second.rows, larger.rows);
        // Another run opens it at its least size again.
        Program next(makeDatabase({{"F", 0, {{"abc", "me", "pw"}}}}));
        QVERIFY(shownWithFocus(next));
        Measures third;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(next, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    third = measure(f);
                    f.reject();
                });
        QCOMPARE(run.opened, 1);
        QCOMPARE(third.size, first.size);
        KORVO_VERIFY_BOXES(p.boxes);
        KORVO_VERIFY_BOXES(next.boxes);
    }

    // An edit made while the entry list is not active does not count.
    void editWithoutActiveEntriesIsCancelled() {
        Program p(makeDatabase({{"F", 0, {{"abc", "me", "pw"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        QStringList rows;
        QStringList problems;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    // Switched off only after the editor has opened. Enter must then drop what was
                    // typed and leave the row at "abc", and the OK that follows finds nothing to
                    // store.
                    p.rt().entriesActive = false;
                    for (const QString& step : QStringList{"tab", "type:changed", "enter"}) {
                        problems.append(play(f, step));
                    }
                    rows = valueRows(f);
                    problems.append(play(f, "ok"));
                });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(rows, QStringList({"abc", "me", "pw"}));
        QCOMPARE(storedCells(p, 1, 1), fitted({"abc", "me", "pw"}));
        QVERIFY(p.rt().isSaved);
    }

    // How the list's double-click and the list menu's Edit reach the editor, and when they do not.
    void whenTheEditorOpens_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("opened");
        QTest::newRow("double-click on an item") << "double-click" << 1;
        QTest::newRow("the list menu's Edit") << "menu" << 1;
        QTest::newRow("double-click on a search result") << "search" << 0;
        QTest::newRow("Edit with no current item") << "no current" << 0;
    }
    void whenTheEditorOpens() {
        QFETCH(QString, how);
        QFETCH(int, opened);
        Program p(makeDatabase({{"F", 0, {{"b", "x", "y"}, {"a", "u", "v"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        EntryList& l = p.list();
        // The list is sorted, so "b", the first entry in the folder, stands at position 2. The
        // click also gives the list the focus and makes the entries active, which is checked
        // before the cases part.
        clickItem(p, 2); // "b", entry 1
        QTRY_VERIFY(l.hasFocus());
        QVERIFY(p.rt().entriesActive);
        if (how == QLatin1String("search")) {
            // Only the flag of a search display is set and the list still shows the folder, so the
            // flag alone must keep the double-click from opening the editor.
            p.rt().searchShown = true;
        }
        if (how == QLatin1String("no current")) {
            l.setCurrentIndex(QModelIndex());
        }
        QStringList firstRows;
        ModalRun<frmEntryEdit> run;
        run.run(
            [&] {
                if (how == QLatin1String("menu") || how == QLatin1String("no current")) {
                    p.window().commands().byTag("menuEntryEdit")->trigger();
                } else {
                    // No single click is needed here, since item 2 has been clicked above.
                    QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, 2));
                }
            },
            [&](frmEntryEdit& f) {
                firstRows = valueRows(f);
                f.cmdCancel->click();
            });
        QCOMPARE(run.opened, opened);
        if (opened == 1) {
            QCOMPARE(firstRows, QStringList({"b", "x", "y"}));
        }
        QCOMPARE(entryRows(p, 1), QStringList({"b|x|y", "a|u|v"}));
        QVERIFY(p.rt().isSaved);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // The edited entry moves to its sorted place, keeping its key and its selection.
    void theEditedItemMovesToItsPlace() {
        Program p(makeDatabase({{"F", 0, {{"m"}, {"b"}, {"x"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        // Entry 2, "b", stands first. Renamed to "z" it has to move behind "x", which gives the
        // keys e1, e3, e2: the item changes its place but keeps its entry number, and it stays
        // current at position 3.
        QCOMPARE(p.listTexts(), QStringList({"b", "m", "x"}));
        QStringList problems;
        QCOMPARE(editByDoubleClick(p, 1, {"tab", "type:z", "enter", "ok"}, &problems), 1);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(p.listTexts(), QStringList({"m", "x", "z"}));
        QCOMPARE(p.listKeys(), QStringList({"e1", "e3", "e2"}));
        QCOMPARE(p.list().currentPosition(), 3);
        QVERIFY(listRowSelected(p.list(), 3));
    }

    void newEntry_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");  // the folder afterwards
        QTest::addColumn<QStringList>("shown"); // the list afterwards
        // The entry is in the folder before its editor opens, so Cancel gives up only the editing
        // and "New Entry" stays. The list shows it between "b" and "z", while the folder has it at
        // the end.
        QTest::newRow("Cancel keeps the new entry")
            << QStringList{"cancel"} << QStringList{"z||", "b||", "New Entry||"}
            << QStringList{"b", "New Entry", "z"};
        QTest::newRow("OK with a name")
            << QStringList{"tab", "type:c", "tab", "type:me", "enter", "ok"}
            << QStringList{"z||", "b||", "c|me|"} << QStringList{"b", "c", "z"};
    }
    void newEntry() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, shown);
        Program p(makeDatabase({{"F", 0, {{"z"}, {"b"}}}, {"G", 0, {{"g"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QString keyMeanwhile;
        QStringList selectedMeanwhile;
        QStringList valuesMeanwhile;
        // This flag and the next start with the opposite of the expected value, so a lambda that
        // never ran cannot pass the checks.
        bool savedMeanwhile = true;
        bool activeMeanwhile = false;
        QStringList problems;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "toolNewEntry"); },
                [&](frmEntryEdit& f) {
                    EntryList& l = p.list();
                    // Read while the editor is open: with two entries in the folder the new one
                    // must be the third, "e3", and already be current and selected in the list
                    // behind the dialog.
                    keyMeanwhile = l.itemKey(l.currentPosition());
                    selectedMeanwhile = listSelectedTexts(l);
                    valuesMeanwhile = valueRows(f);
                    savedMeanwhile = p.rt().isSaved;
                    activeMeanwhile = p.rt().entriesActive;
                    for (const QString& step : steps) {
                        problems.append(play(f, step));
                    }
                });
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(run.opened, 1);
        QCOMPARE(keyMeanwhile, QStringLiteral("e3"));
        QCOMPARE(selectedMeanwhile, QStringList{"New Entry"});
        QCOMPARE(valuesMeanwhile, QStringList({"New Entry", "", ""}));
        QVERIFY(!savedMeanwhile);
        QVERIFY(activeMeanwhile);

        QCOMPARE(entryRows(p, 1), rows);
        QCOMPARE(p.listTexts(), shown);
        // The first two entries keep their numbers.
        QCOMPARE(listText(p.list(), p.list().itemIndexOfEntry(1), 0), QStringLiteral("z"));
        QCOMPARE(listText(p.list(), p.list().itemIndexOfEntry(2), 0), QStringLiteral("b"));
        QVERIFY(!p.rt().isSaved);
        QVERIFY(isEnabled(p, "toolSave"));
        // The window, active again, hands the focus back to the list.
        QVERIFY(activate(p.window()));
        QTRY_VERIFY(p.list().hasFocus());
        QCOMPARE(enabledEntryCommands(p.window()), allEntryCommands());
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A folder or a file that cannot take one more entry says so; nothing changes.
    void newEntryRefusedWhenFull_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("entries"); // in the folder, in memory
        QTest::addColumn<QString>("text");
        // 10919 entries of 3 cells make 32757 texts, and one more entry would make 32760, still
        // below 32767. The refusal expected here thus means that the file's other texts count
        // against the limit too.
        QTest::newRow("the file's texts")
            << 3 << 10919
            << "The database file holds at most 32767 texts, and every entry takes one for each "
               "of its 3 cells.\rThere is no room for another entry.";
        // With one column the texts are not what is named first: the folder is exactly at its own
        // limit of 32767 entries, and the message must speak of the folder.
        QTest::newRow("the folder's entries")
            << 1 << 32767
            << "A folder holds at most 32767 entries, and this folder holds 32767.\rThere is no "
               "room for another entry.";
    }
    void newEntryRefusedWhenFull() {
        QFETCH(int, columns);
        QFETCH(int, entries);
        QFETCH(QString, text);
        std::vector<std::string> titles;
        for (int k = 1; k <= columns; ++k) {
            titles.push_back("C" + std::to_string(k));
        }
        Program p(makeDatabase({{"F", 0, {{"first"}}}}, columnsTitled(titles)));
        QVERIFY(p.startShown());
        // The folder already has "first", so entries - 1 are added: 1 + 10918 = 10919. They are
        // added in memory after the start, behind the list's back.
        p.db().folder(1).entries.appendEntries(entries - 1);
        // The list does not yet have the entries added above, so it is refilled by hand. The item
        // count compared at the end depends on it.
        p.list().fillEntryList(1);
        const Database before = p.db();
        p.boxes.expect(QStringLiteral("New Entry"), text);
        ModalRun<frmEntryEdit> run;
        // No editor should open. If one does, it is rejected at once, so the test fails on the
        // count below and is not held up by an open dialog.
        run.run([&] { KORVO_TRIGGER(p, "toolNewEntry"); }, [](frmEntryEdit& f) { f.reject(); });
        QCOMPARE(run.opened, 0);
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.db() == before);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(p.list().itemCount(), entries);
    }
};

// Supplies main() with the application object the widgets need and runs the slots. The .moc file
// is included because a class with Q_OBJECT declared in a .cpp file needs its generated code in
// the same file.
QTEST_MAIN(EntryEditTest)
#include "tst_entryedit.moc"
