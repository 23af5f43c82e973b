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
// Returns what kept the step from being played, empty when it was.
QString play(frmEntryEdit& f, const QString& step) {
    const QString arg = step.section(QLatin1Char(':'), 1);
    if (step == QLatin1String("tab")) {
        QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Tab);
    } else if (step == QLatin1String("enter")) {
        QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Return);
    } else if (step == QLatin1String("escape")) {
        QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Escape);
    } else if (step.startsWith(QLatin1String("type:")) || step.startsWith(QLatin1String("end:"))) {
        if (QString problem = typeInEdit(f, step); !problem.isEmpty()) {
            return problem;
        }
    } else if (step == QLatin1String("ok")) {
        QTest::mouseClick(f.cmdOK, Qt::LeftButton);
    } else if (step == QLatin1String("cancel")) {
        QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
    } else if (step == QLatin1String("close")) {
        f.close();
    } else if (step == QLatin1String("open")) {
        return f.isVisible() ? QString() : QStringLiteral("the editor closed too early");
    } else if (step.startsWith(QLatin1String("click:")) ||
               step.startsWith(QLatin1String("rclick:"))) {
        const Qt::MouseButton b =
            step.startsWith(QLatin1Char('r')) ? Qt::RightButton : Qt::LeftButton;
        QTest::mouseClick(f.EntryValues->viewport(), b, {}, rowRect(f, arg.toInt()).center());
    } else {
        return QStringLiteral("unknown step %1").arg(step);
    }
    // Enter hands its edit back once the key has been handled.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return {};
}

std::vector<std::string> fitted(const QStringList& cells) {
    std::vector<std::string> out;
    for (const QString& c : cells) {
        out.push_back(fitText(c.toStdString()));
    }
    return out;
}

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
    ModalRun<frmEntryEdit> run;
    run.run(
        [&] {
            EntryList& l = p.list();
            const QPoint at = listRowCentre(l, position);
            QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, at);
        },
        [&](frmEntryEdit& f) {
            for (const QString& step : steps) {
                const QString problem = play(f, step);
                if (!problem.isEmpty()) {
                    problems->append(problem);
                }
            }
        });
    if (run.leftOpen) {
        problems->append(QStringLiteral("the editor stayed open"));
    }
    problems->append(run.others);
    return run.opened;
}

} // namespace

class EntryEditTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // A hidden column's row shows dots, to a screen reader too, and is edited behind password
    // echo until Ctrl+R shows that one row; what is typed is stored as typed.
    void aHiddenRowShowsDotsUntilShown() {
        Program p(makeDatabase({{"Mail", 0, {{"web", "me", "secret"}}}}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        const QString dots(8, QChar(0x2022));
        QStringList seen;
        QStringList problems;
        ModalRun<frmEntryEdit> run;
        run.run(
            [&] { doubleClickItem(p, 1); },
            [&](frmEntryEdit& f) {
                QAccessibleInterface* table = QAccessible::queryAccessibleInterface(f.EntryValues);
                const auto spoken = [&](int row) {
                    QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 0);
                    return cell == nullptr ? QStringLiteral("?") : cell->text(QAccessible::Name);
                };
                const auto echo = [&] {
                    QLineEdit* e = valueEditor(f);
                    return e == nullptr                           ? QStringLiteral("closed")
                           : e->echoMode() == QLineEdit::Password ? QStringLiteral("password")
                                                                  : QStringLiteral("normal");
                };
                seen << spoken(0) << spoken(2) << f.EntryValues->topLevelItem(2)->toolTip(0);
                problems << play(f, QStringLiteral("click:1"));
                seen << QString::number(f.cmdShow->isEnabled()) << echo();
                problems << play(f, QStringLiteral("click:3"));
                seen << QString::number(f.cmdShow->isEnabled()) << echo();
                QTest::keyClick(valueEditor(f), Qt::Key_R, Qt::ControlModifier);
                seen << echo() << QString::number(f.cmdShow->isChecked());
                problems << play(f, QStringLiteral("type:new one"))
                         << play(f, QStringLiteral("enter"));
                seen << echo() << spoken(2);
                QTest::keyClick(f.EntryValues, Qt::Key_R, Qt::ControlModifier);
                seen << spoken(2) << QString::number(f.cmdShow->isChecked())
                     << valueRows(f).value(2);
                problems << play(f, QStringLiteral("ok"));
            });
        QCOMPARE(run.opened, 1);
        problems.removeAll(QString());
        QCOMPARE(problems, QStringList());
        QCOMPARE(seen, QStringList({"web", dots, dots, "0", "normal", "1", "password", "normal",
                                    "1", "closed", "new one", dots, "0", "new one"}));
        QCOMPARE(entryRows(p, 1), QStringList{"web|me|new one"});
        QCOMPARE(shownRows(p), QStringList{"web|me|new one"});
        QCOMPARE(listText(p.list(), 1, 2), dots);
    }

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
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // What OK, Cancel, Enter, Escape and the window manager's close leave in the entry.
    void editorWritesBack_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("saved");
        const QStringList abc = {"abc", "me", "pw"};
        QTest::newRow("OK without a change") << abc << QStringList{"ok"} << abc << true;
        QTest::newRow("OK after typing the same text")
            << abc << QStringList{"tab", "type:abc", "enter", "ok"} << abc << true;
        QTest::newRow("a change of letter case")
            << abc << QStringList{"tab", "type:ABC", "enter", "ok"}
            << QStringList{"ABC", "me", "pw"} << false;
        QTest::newRow("leading blanks go although nothing was typed")
            << QStringList{"  abc", "me", "pw"} << QStringList{"ok"} << abc << false;
        QTest::newRow("Cancel after editing two rows")
            << abc << QStringList{"tab", "type:x", "tab", "type:y", "enter", "cancel"} << abc
            << true;
        QTest::newRow("Escape after an edit")
            << abc << QStringList{"tab", "type:x", "enter", "escape"} << abc << true;
        QTest::newRow("the window manager's close is Cancel")
            << abc << QStringList{"tab", "type:x", "enter", "close"} << abc << true;
        QTest::newRow("Enter is OK") << abc << QStringList{"tab", "type:xyz", "enter", "enter"}
                                     << QStringList{"xyz", "me", "pw"} << false;
        QTest::newRow("OK clicked during an open edit keeps what was typed")
            << abc << QStringList{"tab", "tab", "type:typed", "ok"}
            << QStringList{"abc", "typed", "pw"} << false;
        QTest::newRow("Enter during an open edit ends that edit only")
            << abc << QStringList{"click:3", "type:new", "enter", "open", "ok"}
            << QStringList{"abc", "me", "new"} << false;
        QTest::newRow("Escape during an open edit cancels that edit only")
            << abc
            << QStringList{"tab", "type:lost", "escape", "open", "tab", "type:kept", "enter", "ok"}
            << QStringList{"abc", "kept", "pw"} << false;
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
                    QTreeWidgetItem* row = f.EntryValues->topLevelItem(0);
                    rowAfterEnd = row->text(0);
                    rowMarked = row->background(0).color() == refusedTint();
                    lineAfterEnd = line();
                    grownBy = f.height() - plainHeight;
                    problems.append(play(f, "ok"));
                    openAfterOk = f.isVisible();
                    if (openAfterOk) {
                        rowAfterOk = row->text(0);
                        problems.append(play(f, "escape"));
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
        const QString toldTypingOn = text.size() < 30      ? shownLine
                                     : shownLine.isEmpty() ? full
                                                           : shownLine + QStringLiteral(" ") + full;
        QCOMPARE(lineTypingOn, toldTypingOn);
        const QString typedOn = text.size() < 30 ? text + QStringLiteral("z") : text;
        QCOMPARE(rowAfterEnd, typedOn);
        QCOMPARE(rowMarked, !note.isEmpty());
        QCOMPARE(lineAfterEnd, shownLine);
        QCOMPARE(grownBy > 0, !note.isEmpty());
        QCOMPARE(openAfterOk, !note.isEmpty());
        if (note.isEmpty()) {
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
        clickItem(p, 2); // "b", entry 1
        QTRY_VERIFY(l.hasFocus());
        QVERIFY(p.rt().entriesActive);
        if (how == QLatin1String("search")) {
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
        bool savedMeanwhile = true;
        bool activeMeanwhile = false;
        QStringList problems;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "toolNewEntry"); },
                [&](frmEntryEdit& f) {
                    EntryList& l = p.list();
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
        QTest::newRow("the file's texts")
            << 3 << 10919
            << "The database file holds at most 32767 texts, and every entry takes one for each "
               "of its 3 cells.\rThere is no room for another entry.";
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
        p.db().folder(1).entries.appendEntries(entries - 1);
        p.list().fillEntryList(1);
        const Database before = p.db();
        p.boxes.expect(QStringLiteral("New Entry"), text);
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "toolNewEntry"); }, [](frmEntryEdit& f) { f.reject(); });
        QCOMPARE(run.opened, 0);
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.db() == before);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(p.list().itemCount(), entries);
    }
};

QTEST_MAIN(EntryEditTest)
#include "tst_entryedit.moc"
