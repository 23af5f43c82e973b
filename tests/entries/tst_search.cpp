#include "entrytest.h"

#include "entries/frmEntryEdit.h"
#include "entries/frmSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// Plays one step of the user at the open search dialog:
//   text:TEXT                     types into the search box
//   all, specified                a click on the option "Search all ..." or "Search specified ..."
//   key:X, backspace, home, delete, selectall    keys in the column box
//   search, cancel                a click on the button
//   enter, escape                 a key to the control that has the focus
//   close                         the window manager closes the dialog (Alt+F4)
QString playSearch(frmSearch& f, const QString& step) {
    const QString arg = step.section(QLatin1Char(':'), 1);
    QLineEdit* box = f.inSearchColValue;
    if (step.startsWith(QLatin1String("text:"))) {
        typeText(f.inSearchText, arg);
    } else if (step == QLatin1String("all") || step == QLatin1String("specified")) {
        QRadioButton* option = f.inSearchCol[step == QLatin1String("all") ? 0 : 1];
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(6, option->height() / 2));
    } else if (step.startsWith(QLatin1String("key:"))) {
        typeText(box, arg);
    } else if (step == QLatin1String("backspace")) {
        QTest::keyClick(box, Qt::Key_Backspace);
    } else if (step == QLatin1String("home")) {
        QTest::keyClick(box, Qt::Key_Home);
    } else if (step == QLatin1String("delete")) {
        QTest::keyClick(box, Qt::Key_Delete);
    } else if (step == QLatin1String("selectall")) {
        box->selectAll();
    } else if (step == QLatin1String("search")) {
        QTest::mouseClick(f.cmdSearch, Qt::LeftButton);
    } else if (step == QLatin1String("cancel")) {
        QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
    } else if (step == QLatin1String("enter")) {
        QTest::keyClick(keyTarget(f, f.inSearchText), Qt::Key_Return);
    } else if (step == QLatin1String("escape")) {
        QTest::keyClick(keyTarget(f, f.inSearchText), Qt::Key_Escape);
    } else if (step == QLatin1String("close")) {
        f.close();
    } else {
        return QStringLiteral("unknown step %1").arg(step);
    }
    return {};
}

// Runs the Search command and plays `steps` at its dialog; `look` sees the dialog before the
// steps. Returns what went wrong, empty when the dialog opened once and closed.
QString search(Program& p, const QStringList& steps,
               const std::function<void(frmSearch&)>& look = {}) {
    ModalRun<frmSearch> run;
    QStringList problems;
    run.run(
        [&] {
            const QString problem = p.trigger(QStringLiteral("toolSearch"));
            if (!problem.isEmpty()) {
                problems.append(problem);
            }
        },
        [&](frmSearch& f) {
            if (look) {
                look(f);
            }
            for (const QString& step : steps) {
                problems.append(playSearch(f, step));
            }
        });
    if (run.opened != 1) {
        problems.append(QStringLiteral("%1 search dialogs opened").arg(run.opened));
    }
    if (run.leftOpen) {
        problems.append(QStringLiteral("the search dialog stayed open"));
    }
    problems.append(run.others);
    problems.removeAll(QString());
    return problems.join(QLatin1Char('\n'));
}

// The tree shows Group with its child Sub before Web and Work; the table holds Sub last.
Database searchDatabase() {
    return makeDatabase(
        {{"Web", 0, {{"Mail", "Password", "x"}, {"Shop", "me", "PASSWD"}, {"Bank", "", "y"}}},
         {"Group", 0, {}},
         {"Work", 0, {{"bypass", "bypass", "z"}}},
         {"Sub", 2, {{"passage", "u", "v"}}},
         {"Empty", 0, {}}});
}

// Food lies two levels down, under Shops under Web; its two hits for "key", entries 3 and 82, sort
// last and next to last among 80 fillers, far from where the list starts. Mail is top-level.
Database jumpDatabase() {
    std::vector<std::vector<std::string>> food;
    for (int i = 0; i < 80; ++i) {
        food.push_back({"a" + std::to_string(10 + i), "u", "v"});
    }
    food.insert(food.begin() + 2, {"zeta", "keyholder", "w"});
    food.push_back({"yam", "KEY", "q"});
    return makeDatabase({{" Web ", 0, {}},
                         {"Mail", 0, {{"inbox", "you", "x"}, {"post", "me", "keyring"}}},
                         {"  Shops", 1, {}},
                         {"Food ", 3, food}});
}

std::vector<std::string> columnTitles(int n) {
    std::vector<std::string> titles;
    for (int k = 1; k <= n; ++k) {
        titles.push_back("C" + std::to_string(k));
    }
    return titles;
}

} // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Every opening starts afresh, whatever the last search left behind.
    void theDialogOpensAfresh_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("allCaption");
        QTest::addColumn<int>("digits");
        QTest::newRow("3 columns") << 3 << "Search all 3 columns" << 1;
        QTest::newRow("12 columns") << 12 << "Search all 12 columns" << 2;
        QTest::newRow("255 columns") << 255 << "Search all 255 columns" << 3;
    }
    void theDialogOpensAfresh() {
        QFETCH(int, columns);
        QFETCH(QString, allCaption);
        QFETCH(int, digits);
        Program p(makeDatabase({{"F", 0, {{"a"}}}}, columnsTitled(columnTitles(columns))));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        for (int round = 1; round <= 2; ++round) {
            QStringList seen;
            const QString problems = search(p, {"text:a", "all", "search"}, [&](frmSearch& f) {
                // The box takes the focus as the dialog becomes active. Never getting it still
                // fails below.
                static_cast<void>(
                    QTest::qWaitFor([&] { return f.inSearchText->hasFocus(); }, 2000));
                seen << f.windowTitle() << f.Label1->text() << f.inSearchText->text()
                     << QString::number(f.inSearchText->maxLength()) << f.inSearchCol[0]->text()
                     << f.inSearchCol[1]->text()
                     << QString::number(f.inSearchCol[1]->isChecked() &&
                                        !f.inSearchCol[0]->isChecked())
                     << f.inSearchColValue->text()
                     << QString::number(f.inSearchColValue->isEnabled())
                     << QString::number(f.inSearchColValue->maxLength())
                     << QString::fromStdString(p.rt().searchText)
                     << QString::number(p.rt().searchColumn)
                     << QString::number(!(f.windowFlags() & Qt::WindowCloseButtonHint))
                     << QString::number(f.inSearchText->hasFocus());
            });
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
            QCOMPARE(seen, QStringList({"Search Database", "Search Text:", "", "30", allCaption,
                                        "Search specified column", "1", "1", "1",
                                        QString::number(digits), "", "1", "1", "1"}));
            // What this round left behind.
            QCOMPARE(p.rt().searchText, std::string("a"));
            QCOMPARE(p.rt().searchColumn, 0);
        }
    }

    // The column box takes digits only and never stays empty or out of range.
    void theColumnBox_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("searchColumn");
        QTest::newRow("a letter is ignored")
            << 3 << QStringList{"selectall", "key:a"} << "1" << true << 1;
        QTest::newRow("Backspace is ignored") << 3 << QStringList{"backspace"} << "1" << true << 1;
        QTest::newRow("Delete empties it and 1 comes back")
            << 3 << QStringList{"home", "delete"} << "1" << true << 1;
        QTest::newRow("0 turns into 1")
            << 3 << QStringList{"selectall", "key:0"} << "1" << true << 1;
        QTest::newRow("2 is taken") << 3 << QStringList{"selectall", "key:2"} << "2" << true << 2;
        QTest::newRow("above the columns turns into 1")
            << 3 << QStringList{"selectall", "key:4"} << "1" << true << 1;
        QTest::newRow("12 columns take 12")
            << 12 << QStringList{"selectall", "key:1", "key:2"} << "12" << true << 12;
        QTest::newRow("13 of 12 turns into 1")
            << 12 << QStringList{"selectall", "key:1", "key:3"} << "1" << true << 1;
        QTest::newRow("all columns disable the box")
            << 3 << QStringList{"all"} << "1" << false << 0;
        QTest::newRow("the specified column again")
            << 3 << QStringList{"selectall", "key:3", "all", "specified"} << "3" << true << 3;
    }
    void theColumnBox() {
        QFETCH(int, columns);
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(int, searchColumn);
        Program p(makeDatabase({{"F", 0, {{"a"}}}}, columnsTitled(columnTitles(columns))));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QString textAfter;
        bool enabledAfter = !enabled;
        int columnAfter = -1;
        QStringList all = steps;
        all.append(QStringLiteral("cancel"));
        const QString problems = search(p, {}, [&](frmSearch& f) {
            f.inSearchColValue->setFocus();
            for (const QString& step : steps) {
                playSearch(f, step);
            }
            textAfter = f.inSearchColValue->text();
            enabledAfter = f.inSearchColValue->isEnabled();
            columnAfter = p.rt().searchColumn;
            playSearch(f, QStringLiteral("cancel"));
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(textAfter, text);
        QCOMPARE(enabledAfter, enabled);
        QCOMPARE(columnAfter, searchColumn);
    }

    // One result row per matching cell, in table order, each showing its whole entry; or, for no
    // search, an empty list under its headers.
    void searchResults_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("shown");
        const QStringList pass = {"Mail|Password|x", "Shop|me|PASSWD", "bypass|bypass|z",
                                  "bypass|bypass|z", "passage|u|v"};
        QTest::newRow("pass in every column")
            << QStringList{"text:pass", "all", "search"} << pass << true;
        QTest::newRow("Enter is Search")
            << QStringList{"text:pass", "all", "enter"} << pass << true;
        QTest::newRow("column 1, the opening choice")
            << QStringList{"text:pass", "search"} << QStringList{"bypass|bypass|z", "passage|u|v"}
            << true;
        QTest::newRow("column 2 lists an entry once")
            << QStringList{"text:pass", "selectall", "key:2", "search"}
            << QStringList{"Mail|Password|x", "bypass|bypass|z"} << true;
        QTest::newRow("column 3") << QStringList{"text:PASS", "selectall", "key:3", "search"}
                                  << QStringList{"Shop|me|PASSWD"} << true;
        QTest::newRow("blanks around a word")
            << QStringList{"text:  BYPASS ", "all", "search"}
            << QStringList{"bypass|bypass|z", "bypass|bypass|z"} << true;
        QTest::newRow("no match") << QStringList{"text:nowhere", "all", "search"} << QStringList{}
                                  << true;
        QTest::newRow("blanks only")
            << QStringList{"text:   ", "all", "search"} << QStringList{} << false;
        QTest::newRow("nothing typed") << QStringList{"search"} << QStringList{} << false;
        QTest::newRow("Cancel") << QStringList{"text:pass", "cancel"} << QStringList{} << false;
        QTest::newRow("Escape") << QStringList{"text:pass", "escape"} << QStringList{} << false;
        QTest::newRow("the window manager's close")
            << QStringList{"text:pass", "close"} << QStringList{} << false;
    }
    void searchResults() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(bool, shown);
        Program p(searchDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QString entryCommandsMeanwhile;
        const QString problems = search(p, steps, [&](frmSearch&) {
            // Step 1 gave the list the focus: the entry commands were on as the dialog opened.
            entryCommandsMeanwhile = enabledEntryCommands(p.window());
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(entryCommandsMeanwhile, allEntryCommands());

        QCOMPARE(shownRows(p), rows);
        QCOMPARE(p.list().columnCount(), 3);
        QCOMPARE(p.rt().searchShown, shown);
        for (int i = 1; i <= p.list().itemCount(); ++i) {
            QCOMPARE(p.list().itemKey(i), QString());
        }
        // The tree is left as it was.
        QCOMPARE(p.tree().selectedIndex(), 1);
        QCOMPARE(p.rt().shownFolder, 1);
        QCOMPARE(p.tree().nodePicture(1), 2);
        if (shown) {
            QVERIFY(!p.rt().entriesActive);
            QCOMPARE(enabledEntryCommands(p.window()), QString());
            QVERIFY(!isEnabled(p, "toolNewEntry"));
            QVERIFY(!isEnabled(p, "menuEntryNew"));
            QVERIFY(!isEnabled(p, "toolDelFolder"));
        } else {
            QVERIFY(p.rt().entriesActive);
            QCOMPARE(enabledEntryCommands(p.window()), allEntryCommands());
            QVERIFY(p.rt().searchText.empty());
        }
        QVERIFY(p.rt().isSaved);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // The results stay when the dialog closes and when the user visits another window; the
    // user's own click on the folder ends them.
    void resultsSurviveTheDialogAndAnotherWindow() {
        Program p(searchDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        p.tree().setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(p.tree().hasFocus());
        const QString problems = search(p, {"text:pass", "all", "search"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(activate(p.window()));
        QTRY_VERIFY(p.list().hasFocus());
        QVERIFY(p.rt().searchShown);
        QCOMPARE(p.list().itemCount(), 5);

        OtherWindow other;
        QVERIFY(other.activate());
        QVERIFY(activate(p.window()));
        QTRY_VERIFY(p.list().hasFocus());
        QVERIFY(p.rt().searchShown);
        QCOMPARE(p.list().itemCount(), 5);
        QCOMPARE(enabledEntryCommands(p.window()), QString());

        // A click on the folder already selected shows its entries again.
        p.clickNode(1);
        QTRY_VERIFY(p.tree().hasFocus());
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(p.listTexts(), QStringList({"Bank", "Mail", "Shop"}));
        QVERIFY(focusList(p));
        QCOMPARE(enabledEntryCommands(p.window()), allEntryCommands());
    }

    // During a search display a new search replaces the results and Paste still works, into the
    // selected folder, ending the display.
    void aSearchDisplayGivesWayToANewSearchAndAPaste() {
        Program p(searchDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        selectItems(p, {1}); // Bank
        KORVO_TRIGGER(p, "toolCopy");
        QString problems = search(p, {"text:pass", "all", "search"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(p.list().itemCount(), 5);
        problems = search(p, {"text:shop", "all", "search"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(shownRows(p), QStringList{"Shop|me|PASSWD"});

        QVERIFY(isEnabled(p, "toolPaste"));
        KORVO_TRIGGER(p, "toolPaste");
        QVERIFY(!p.rt().searchShown);
        QCOMPARE(entryRows(p, 1),
                 QStringList({"Mail|Password|x", "Shop|me|PASSWD", "Bank||y", "Bank||y"}));
        QCOMPARE(p.listTexts(), QStringList({"Bank", "Bank", "Mail", "Shop"}));
    }

    // Enter or a double-click on a search row ends the display on the row's entry: its folder
    // selected in the tree with every parent opened, the entry current, selected and in view,
    // and the entry commands on as for any list with the focus.
    void aSearchRowLeadsToItsEntry_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("folder");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("parents");
        QTest::newRow("Enter, top-level folder")
            << "enter" << 1 << 2 << 2 << "post" << QList<int>{};
        QTest::newRow("Enter, nested folder")
            << "enter" << 2 << 4 << 3 << "zeta" << QList<int>{1, 3};
        QTest::newRow("keypad Enter") << "keypad" << 3 << 4 << 82 << "yam" << QList<int>{1, 3};
        QTest::newRow("double-click, top-level folder")
            << "double-click" << 1 << 2 << 2 << "post" << QList<int>{};
        QTest::newRow("double-click, nested folder")
            << "double-click" << 3 << 4 << 82 << "yam" << QList<int>{1, 3};
    }
    void aSearchRowLeadsToItsEntry() {
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(int, folder);
        QFETCH(int, entry);
        QFETCH(QString, text);
        QFETCH(QList<int>, parents);
        Program p(jumpDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(!p.tree().node(1)->isExpanded());
        const QString problems = search(p, {"text:key", "all", "search"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(activate(p.window()));
        EntryList& l = p.list();
        QTRY_VERIFY(l.hasFocus());
        QCOMPARE(shownRows(p), QStringList({"post|me|keyring", "zeta|keyholder|w", "yam|KEY|q"}));

        ModalRun<frmEntryEdit> editors;
        editors.run(
            [&] {
                if (how == QLatin1String("double-click")) {
                    QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, row));
                    return;
                }
                QTest::keyClick(&l, Qt::Key_Home);
                for (int i = 1; i < row; ++i) {
                    QTest::keyClick(&l, Qt::Key_Down);
                }
                QCOMPARE(l.currentPosition(), row);
                if (how == QLatin1String("keypad")) {
                    QTest::keyClick(&l, Qt::Key_Enter, Qt::KeypadModifier);
                } else {
                    QTest::keyClick(&l, Qt::Key_Return);
                }
            },
            [](frmEntryEdit& f) { f.reject(); });
        QCOMPARE(editors.opened, 0);

        QTRY_VERIFY(!p.rt().searchShown);
        QCOMPARE(p.tree().selectedIndex(), folder);
        for (int parent : parents) {
            QVERIFY2(p.tree().node(parent)->isExpanded(), qPrintable(QString::number(parent)));
        }
        QCOMPARE(p.rt().shownFolder, folder);
        QCOMPARE(p.tree().nodePicture(folder), 2);
        QCOMPARE(p.tree().nodePicture(1), 1);
        QCOMPARE(l.itemCount(), p.db().folder(folder).entryCount());
        const int position = l.currentPosition();
        QVERIFY(position >= 1);
        QCOMPARE(listText(l, position, 0), text);
        QCOMPARE(l.entryNumberOfItem(position), entry);
        QCOMPARE(l.selectedEntryNumbers(l.itemCount()), std::vector<int>{entry});
        QVERIFY(l.viewport()->rect().contains(listRowRect(l, position)));

        QVERIFY(l.hasFocus());
        QVERIFY(p.rt().entriesActive);
        QCOMPARE(enabledEntryCommands(p.window()), allEntryCommands());
        QVERIFY(isEnabled(p, "toolNewEntry"));
        // Enter is the Edit command's key again, on the entry gone to.
        QStringList values;
        editors.run([&] { QTest::keyClick(&l, Qt::Key_Return); },
                    [&](frmEntryEdit& f) {
                        values = valueRows(f);
                        f.cmdCancel->click();
                    });
        QCOMPARE(editors.opened, 1);
        QCOMPARE(values.value(0), text);
        QVERIFY(p.rt().isSaved);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // The far entries lie out of view until they are gone to; otherwise the check that the list
    // scrolled to them above could not fail.
    void theFarEntriesStartOutOfView() {
        Program p(jumpDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        p.tree().selectNode(4);
        p.window().showFolder(4);
        EntryList& l = p.list();
        QCOMPARE(listText(l, l.itemCount(), 0), QStringLiteral("zeta"));
        QVERIFY(!l.viewport()->rect().intersects(listRowRect(l, l.itemCount() - 1)));
    }

    // A double-click below the rows of a search display goes nowhere.
    void aDoubleClickBelowTheRowsKeepsTheDisplay() {
        Program p(jumpDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        const QString problems = search(p, {"text:key", "all", "search"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(activate(p.window()));
        EntryList& l = p.list();
        QTRY_VERIFY(l.hasFocus());
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, 2));
        QCOMPARE(l.currentPosition(), 2);
        const QRect last = listRowRect(l, 3);
        const QPoint below(last.center().x(), last.bottom() + last.height());
        QVERIFY(l.viewport()->rect().contains(below));
        QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, below);
        QCoreApplication::processEvents();
        QVERIFY(p.rt().searchShown);
        QCOMPARE(l.itemCount(), 3);
        QCOMPARE(p.tree().selectedIndex(), 1);
    }

    // Each search row names its folder's path, trimmed names from the top level down, over
    // every column but the hidden Password column, whose tooltip is its dots.
    void aSearchRowNamesItsFolder() {
        Program p(jumpDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        const QString problems = search(p, {"text:key", "all", "search"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QStringList tips;
        for (int i = 1; i <= p.list().itemCount(); ++i) {
            for (int k = 0; k < p.list().columnCount(); ++k) {
                tips.append(listToolTip(p.list(), i, k));
            }
        }
        const QString food = QStringLiteral("Web / Shops / Food");
        const QString dots(8, QChar(0x2022));
        QCOMPARE(tips, QStringList({"Mail", "Mail", dots, food, food, dots, food, food, dots}));
        // A folder's own items name nothing: the tree beside them says where they are.
        p.clickNode(2);
        QTRY_VERIFY(!p.rt().searchShown);
        QCOMPARE(listToolTip(p.list(), 1, 0), QString());
    }

    // A hidden column is searched as any other; its hit shows dots, not the text it matched.
    void aHitInAHiddenColumnShowsDots() {
        Program p(jumpDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        const QString problems = search(p, {"text:ring", "all", "search"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QTRY_COMPARE(shownRows(p), QStringList{"post|me|keyring"});
        const QString dots(8, QChar(0x2022));
        const EntryList& l = p.list();
        QCOMPARE(listText(l, 1, 2), dots);
        QCOMPARE(listAccessibleText(l, 1, 2), dots);
        QCOMPARE(listToolTip(l, 1, 2), dots);
        QCOMPARE(listText(l, 1, 1), QStringLiteral("me"));
    }

    // A character that no cell can hold is refused in the search box, with the reason.
    void theSearchBoxRefusesCharactersOutsideTheSet() {
        Program p(searchDatabase());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QString textAfter;
        QString note;
        bool noteGoes = false;
        const QString problems = search(p, {}, [&](frmSearch& f) {
            const auto* label = control<QLabel>(&f, QStringLiteral("refusalNote"));
            typeText(f.inSearchText, QStringLiteral("pa\u4E2D"));
            if (label != nullptr && label->isVisible()) {
                note = label->text();
            }
            typeText(f.inSearchText, QStringLiteral("ss\u00FC"));
            noteGoes = label != nullptr && !label->isVisible();
            textAfter = f.inSearchText->text();
            playSearch(f, QStringLiteral("all"));
            playSearch(f, QStringLiteral("search"));
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // U+00FC is in the set: the search box is not a stored field.
        QCOMPARE(textAfter, QStringLiteral("pass\u00FC"));
        QCOMPARE(note, QStringLiteral("The character \"\u4E2D\" (U+4E2D) cannot be stored in a "
                                      "value: the database file has no code for it."));
        QVERIFY(noteGoes);
        QVERIFY(p.rt().searchShown);
        QCOMPARE(p.list().itemCount(), 0);
    }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
