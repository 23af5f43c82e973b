#include "entrytest.h"

#include "entries/frmSearch.h"

#include <QRadioButton>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// Five entries whose list order is their entry order.
Database fiveEntries() {
    return makeDatabase({{"F", 0, {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}}}});
}

// The program started, its window active and the list of folder 1 holding the focus.
bool startOnTheList(Program& p) {
    return p.startShown() && activate(p.window()) && focusList(p);
}

// Searches every column for `text` through the Search command's keys and dialog.
bool searchWithKeys(Program& p, const QString& text) {
    return searchAllColumns(p, text, [&] {
        QTest::keyClick(&p.list(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    });
}

} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void deleteSelectedEntries_data() {
        QTest::addColumn<QList<int>>("selected"); // positions clicked, Ctrl held after the first
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("entries 2 and 4 of 5")
            << QList<int>{4, 2} << "toolDelEntry" << QStringList{"1|a|", "3|c|", "5|e|"};
        QTest::newRow("from the list menu")
            << QList<int>{1, 5} << "menuEntryDelete" << QStringList{"2|b|", "3|c|", "4|d|"};
        QTest::newRow("every entry")
            << QList<int>{1, 2, 3, 4, 5} << "toolDelEntry" << QStringList{};
        QTest::newRow("nothing selected") << QList<int>{} << "toolDelEntry"
                                          << QStringList{"1|a|", "2|b|", "3|c|", "4|d|", "5|e|"};
    }
    void deleteSelectedEntries() {
        QFETCH(QList<int>, selected);
        QFETCH(QString, command);
        QFETCH(QStringList, left);
        Program p(fiveEntries());
        QVERIFY(startOnTheList(p));
        selectItems(p, std::vector<int>(selected.begin(), selected.end()));
        if (selected.isEmpty()) {
            p.list().clearSelection();
        }
        QCOMPARE(listSelectedPositions(p.list()).size(), selected.size());

        KORVO_TRIGGER(p, command);
        QCOMPARE(entryRows(p, 1), left);
        // Refilled: every key names its entry again, from 1 without gaps.
        QCOMPARE(p.list().itemCount(), left.size());
        for (int e = 1; e <= left.size(); ++e) {
            QCOMPARE(listText(p.list(), p.list().itemIndexOfEntry(e), 0),
                     left[e - 1].section(QLatin1Char('|'), 0, 0));
        }
        QCOMPARE(p.list().columnCount(), left.isEmpty() ? 0 : 3);
        QVERIFY(!p.rt().isSaved);
        QVERIFY(isEnabled(p, "toolSave"));
        QCOMPARE(enabledEntryCommands(p.window()), left.isEmpty() ? QString() : allEntryCommands());
        QVERIFY(!p.rt().clipboardFull);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // The clipboard takes entries in the order of their numbers, the shown texts of their cells.
    void copyTakesEntryNumberOrderAndShownTexts() {
        // Entry 1 is shown last, entry 3 first.
        Program p(makeDatabase({{"F", 0, {{"z", "  left", "right  "}, {"m", "x", "y"}, {"a"}}}}));
        QVERIFY(startOnTheList(p));
        QCOMPARE(p.listTexts(), QStringList({"a", "m", "z"}));
        selectItems(p, {1, 3});
        KORVO_TRIGGER(p, "toolCopy");

        QCOMPARE(clipboardRows(p), QStringList({"z|left|right", "a||"}));
        QCOMPARE(p.rt().clipboard.cell(1, 2), fitText("left")); // the leading blanks stay behind
        QVERIFY(p.rt().clipboardFull);
        QVERIFY(p.rt().isSaved);
        QVERIFY(!isEnabled(p, "toolSave"));
        QVERIFY(isEnabled(p, "toolPaste"));
        QVERIFY(isEnabled(p, "menuEntryPaste"));
        QCOMPARE(p.db().folder(1).entries.cell(1, 2), fitText("  left")); // the folder keeps them

        // A paste into the same folder appends the copies after its entries, once.
        KORVO_TRIGGER(p, "toolPaste");
        QCOMPARE(entryRows(p, 1),
                 QStringList({"z|left|right", "m|x|y", "a||", "z|left|right", "a||"}));
        QCOMPARE(p.db().folder(1).entries.cell(4, 2), fitText("left"));
        QCOMPARE(p.listTexts(), QStringList({"a", "a", "m", "z", "z"}));
        QVERIFY(!p.rt().clipboardFull);
        QCOMPARE(p.rt().clipboard.entryCount(), 0);
        QVERIFY(!isEnabled(p, "toolPaste"));
        QVERIFY(!isEnabled(p, "menuEntryPaste"));
        QVERIFY(!p.rt().isSaved);
    }

    void aSecondCopyReplacesTheFirst() {
        Program p(fiveEntries());
        QVERIFY(startOnTheList(p));
        selectItems(p, {1, 2});
        KORVO_TRIGGER(p, "menuEntryCopy");
        selectItems(p, {5});
        KORVO_TRIGGER(p, "toolCopy");
        QCOMPARE(clipboardRows(p), QStringList{"5|e|"});
        KORVO_TRIGGER(p, "menuEntryPaste");
        QCOMPARE(entryRows(p, 1).size(), 6);
        QCOMPARE(entryRows(p, 1).last(), QStringLiteral("5|e|"));
    }

    // Cut and Paste move entries: the source loses them, the target gains them at its end.
    void cutInOneFolderPasteInAnother_data() {
        QTest::addColumn<QString>("cut");
        QTest::addColumn<QString>("paste");
        QTest::newRow("toolbar") << "toolCut"
                                 << "toolPaste";
        QTest::newRow("list menu") << "menuEntryCut"
                                   << "menuEntryPaste";
    }
    void cutInOneFolderPasteInAnother() {
        QFETCH(QString, cut);
        QFETCH(QString, paste);
        Program p(makeDatabase(
            {{"Source", 0, {{"s3", "c"}, {"s1", "a"}, {"s2", "b"}}}, {"Target", 0, {{"t", "x"}}}}));
        QVERIFY(startOnTheList(p));
        selectItems(p, {1, 3}); // s1 (entry 2) and s3 (entry 1)
        KORVO_TRIGGER(p, cut);
        QCOMPARE(entryRows(p, 1), QStringList{"s2|b|"});
        QCOMPARE(p.listTexts(), QStringList{"s2"});
        QCOMPARE(clipboardRows(p), QStringList({"s3|c|", "s1|a|"}));
        QVERIFY(!p.rt().isSaved);

        p.clickNode(2);
        QCOMPARE(p.rt().shownFolder, 2);
        QVERIFY(isEnabled(p, "toolPaste"));
        KORVO_TRIGGER(p, paste);
        QCOMPARE(entryRows(p, 2), QStringList({"t|x|", "s3|c|", "s1|a|"}));
        QCOMPARE(p.listTexts(), QStringList({"s1", "s3", "t"}));
        QCOMPARE(p.listKeys(), QStringList({"e3", "e2", "e1"}));
        QCOMPARE(entryRows(p, 1), QStringList{"s2|b|"});
        QVERIFY(!p.rt().clipboardFull);
        QVERIFY(!isEnabled(p, paste.toLatin1().constData()));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Entries cut earlier exist only in the clipboard: a Copy or Cut that finds nothing selected
    // must not throw them away.
    void nothingSelectedKeepsTheClipboard_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("refilled"); // the Cut's delete step still runs
        QTest::newRow("Copy") << "toolCopy" << false;
        QTest::newRow("Cut") << "toolCut" << true;
    }
    void nothingSelectedKeepsTheClipboard() {
        QFETCH(QString, command);
        QFETCH(bool, refilled);
        Program p(makeDatabase({{"A", 0, {{"only", "me"}}}, {"B", 0, {{"b1"}, {"b2"}}}}));
        QVERIFY(startOnTheList(p));
        selectItems(p, {1});
        KORVO_TRIGGER(p, "toolCut");
        QCOMPARE(clipboardRows(p), QStringList{"only|me|"});
        QCOMPARE(p.db().folder(1).entryCount(), 0);
        p.rt().isSaved = true;

        p.clickNode(2);
        QVERIFY(focusList(p));
        p.list().clearSelection();
        KORVO_TRIGGER(p, command);
        QCOMPARE(clipboardRows(p), QStringList{"only|me|"});
        QVERIFY(p.rt().clipboardFull);
        QVERIFY(isEnabled(p, "toolPaste"));
        QCOMPARE(p.rt().isSaved, !refilled);
        QCOMPARE(entryRows(p, 2), QStringList({"b1||", "b2||"}));

        KORVO_TRIGGER(p, "toolPaste");
        QCOMPARE(entryRows(p, 2), QStringList({"b1||", "b2||", "only|me|"}));
        KORVO_VERIFY_BOXES(p.boxes); // nothing would have replaced the cut entries
    }

    // Cut entries are in no folder: a Copy or Cut that would replace them asks first, and No
    // keeps them and changes nothing. Entries that came from a Copy, or were pasted, ask nothing.
    void replacingCutEntriesAsks_data() {
        QTest::addColumn<QString>("first");     // keys in folder A
        QTest::addColumn<QList<int>>("taken");  // A's items they act on
        QTest::addColumn<bool>("pasteBetween"); // Ctrl+V in folder B before the second keys
        QTest::addColumn<QString>("second");    // keys in folder B, on its first item
        QTest::addColumn<QString>("question");  // empty: no box
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("clipboard"); // after the second keys
        QTest::addColumn<QStringList>("endA");      // after a last Ctrl+V in A
        QTest::addColumn<QStringList>("endB");
        const QString one =
            QStringLiteral("The clipboard holds 1 entry you cut; it is in no folder. Replace it?");
        const QString two = QStringLiteral(
            "The clipboard holds 2 entries you cut; they are in no folder. Replace them?");
        const int yes = int(BoxAnswer::Yes);
        const int no = int(BoxAnswer::No);
        const QStringList b = {"b1||", "b2||"};
        QTest::newRow("cut, copy, No keeps the cut entry")
            << "Ctrl+X" << QList<int>{1} << false << "Ctrl+C" << one << no << QStringList{"x1||"}
            << QStringList({"x2||", "x3||", "x1||"}) << b;
        QTest::newRow("cut two, copy, Yes takes the copy")
            << "Ctrl+X" << QList<int>{1, 2} << false << "Ctrl+C" << two << yes
            << QStringList{"b1||"} << QStringList({"x3||", "b1||"}) << b;
        QTest::newRow("cut, cut, No leaves the second folder as it was")
            << "Ctrl+X" << QList<int>{1} << false << "Ctrl+X" << one << no << QStringList{"x1||"}
            << QStringList({"x2||", "x3||", "x1||"}) << b;
        QTest::newRow("cut two, cut, Yes moves the second")
            << "Ctrl+X" << QList<int>{1, 2} << false << "Ctrl+X" << two << yes
            << QStringList{"b1||"} << QStringList({"x3||", "b1||"}) << QStringList{"b2||"};
        QTest::newRow("copy, copy asks nothing")
            << "Ctrl+C" << QList<int>{1} << false << "Ctrl+C" << QString() << 0
            << QStringList{"b1||"} << QStringList({"x1||", "x2||", "x3||", "b1||"}) << b;
        QTest::newRow("copy, cut asks nothing")
            << "Ctrl+C" << QList<int>{1, 2} << false << "Ctrl+X" << QString() << 0
            << QStringList{"b1||"} << QStringList({"x1||", "x2||", "x3||", "b1||"})
            << QStringList{"b2||"};
        QTest::newRow("cut, paste, copy asks nothing")
            << "Ctrl+X" << QList<int>{1} << true << "Ctrl+C" << QString() << 0
            << QStringList{"b1||"} << QStringList({"x2||", "x3||", "b1||"})
            << QStringList({"b1||", "b2||", "x1||"});
        QTest::newRow("cut, paste, cut asks nothing")
            << "Ctrl+X" << QList<int>{1} << true << "Ctrl+X" << QString() << 0
            << QStringList{"b1||"} << QStringList({"x2||", "x3||", "b1||"})
            << QStringList({"b2||", "x1||"});
    }
    void replacingCutEntriesAsks() {
        QFETCH(QString, first);
        QFETCH(QList<int>, taken);
        QFETCH(bool, pasteBetween);
        QFETCH(QString, second);
        QFETCH(QString, question);
        QFETCH(int, answer);
        QFETCH(QStringList, clipboard);
        QFETCH(QStringList, endA);
        QFETCH(QStringList, endB);
        Program p(makeDatabase({{"A", 0, {{"x1"}, {"x2"}, {"x3"}}}, {"B", 0, {{"b1"}, {"b2"}}}}));
        QVERIFY(startOnTheList(p));
        selectItems(p, std::vector<int>(taken.begin(), taken.end()));
        QTest::keySequence(&p.list(), QKeySequence(first));
        QVERIFY(p.rt().clipboardFull);

        p.clickNode(2);
        QTRY_COMPARE(p.rt().shownFolder, 2);
        QVERIFY(focusList(p));
        if (pasteBetween) {
            QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+V")));
            QVERIFY(!p.rt().clipboardFull);
        }
        p.rt().isSaved = true;
        p.window().updateCommandState();
        const QStringList bBefore = entryRows(p, 2);
        const QStringList clipboardBefore = clipboardRows(p);
        const bool refused = answer == int(BoxAnswer::No);
        const bool cut = second == QLatin1String("Ctrl+X");
        if (!question.isEmpty()) {
            p.boxes.expect(cut ? QStringLiteral("Cut Entries") : QStringLiteral("Copy Entries"),
                           question, static_cast<BoxAnswer>(answer));
        }
        selectItems(p, {1});
        QCOMPARE(listSelectedTexts(p.list()).front(), QStringLiteral("b1"));
        QTest::keySequence(&p.list(), QKeySequence(second));
        KORVO_VERIFY_BOXES(p.boxes);
        if (!question.isEmpty()) {
            const BoxRequest& asked = p.boxes.shown().front();
            QCOMPARE(asked.buttons, BoxButtons::YesNo);
            QCOMPARE(asked.defaultAnswer, BoxAnswer::No);
            QCOMPARE(asked.icon, BoxIcon::None);
        }
        QCOMPARE(clipboardRows(p), clipboard);
        if (refused) {
            QCOMPARE(clipboardRows(p), clipboardBefore);
            QCOMPARE(entryRows(p, 2), bBefore);
            QCOMPARE(p.listTexts(), QStringList({"b1", "b2"}));
            QVERIFY(p.rt().isSaved);
            QVERIFY(!isEnabled(p, "toolSave"));
        } else {
            QCOMPARE(p.rt().isSaved, !cut);
        }
        QVERIFY(isEnabled(p, "toolPaste"));

        // Wherever each entry went, a paste into A shows it.
        p.clickNode(1);
        QTRY_COMPARE(p.rt().shownFolder, 1);
        QTest::keySequence(&p.tree(), QKeySequence(QStringLiteral("Ctrl+V")));
        QCOMPARE(entryRows(p, 1), endA);
        QCOMPARE(entryRows(p, 2), endB);
        QVERIFY(!p.rt().clipboardFull);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A paste changes what the list holds under a focus it keeps, so no focus event tells the
    // list: the entry commands still come on, and the editor opened on a pasted or shown entry
    // keeps what is typed in it.
    void pasteUnderTheListsFocus_data() {
        QTest::addColumn<bool>("search");      // the paste ends a search display
        QTest::addColumn<int>("folder");       // the folder pasted into
        QTest::addColumn<int>("position");     // the item then edited
        QTest::addColumn<QStringList>("rows"); // the folder afterwards
        // Cut from Full into Empty.
        QTest::newRow("into an empty folder") << false << 2 << 1 << QStringList{"changed|u1|"};
        // Copied in Full, pasted back there; the list runs a1 (e1), a1 (e3), a2 (e2).
        QTest::newRow("ending a search display")
            << true << 1 << 3 << QStringList{"a1|u1|", "changed|u2|", "a1|u1|"};
    }
    void pasteUnderTheListsFocus() {
        QFETCH(bool, search);
        QFETCH(int, folder);
        QFETCH(int, position);
        QFETCH(QStringList, rows);
        Program p(makeDatabase({{"Full", 0, {{"a1", "u1"}, {"a2", "u2"}}}, {"Empty", 0, {}}}));
        QVERIFY(startOnTheList(p));
        clickItem(p, 1);
        if (search) {
            QTest::keyClick(&p.list(), Qt::Key_C, Qt::ControlModifier);
            QVERIFY(p.rt().clipboardFull);
            QVERIFY(searchWithKeys(p, QStringLiteral("a")));
            // The desktop hands the window back its activation once the dialog has gone.
            QVERIFY(activate(p.window()));
        } else {
            QTest::keyClick(&p.list(), Qt::Key_X, Qt::ControlModifier);
            QCOMPARE(entryRows(p, 1), QStringList{"a2|u2|"});
            p.clickNode(2);
            QTRY_VERIFY(p.tree().hasFocus());
            QTest::mouseClick(p.list().viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        }
        QTRY_VERIFY(p.list().hasFocus());
        QCOMPARE(enabledEntryCommands(p.window()), QString());
        QVERIFY(isEnabled(p, "toolPaste"));

        QTest::keyClick(&p.list(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!p.rt().clipboardFull);
        QVERIFY(!p.rt().searchShown);
        QVERIFY(p.list().hasFocus());
        QVERIFY(p.rt().entriesActive);
        QCOMPARE(enabledEntryCommands(p.window()), allEntryCommands());

        QCOMPARE(editFirstValue(p, position, QStringLiteral("changed")), 1);
        QCOMPARE(entryRows(p, folder), rows);
        QVERIFY(p.listTexts().contains(QStringLiteral("changed")));
        QVERIFY(!p.rt().isSaved);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A paste that the folder or the file cannot take says so and changes nothing.
    void pasteRefusedWhenFull_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("entries"); // in the target folder, in memory
        QTest::addColumn<int>("cut");     // entries waiting in the clipboard
        QTest::addColumn<QString>("text");
        QTest::newRow("the file's texts")
            << 3 << 10918 << 2
            << "The database file holds at most 32767 texts, and every entry takes one for each "
               "of its 3 cells.\rThere is no room for the 2 entries in the clipboard; it keeps "
               "them.";
        QTest::newRow("one entry past the file's texts")
            << 3 << 10917 << 1
            << "The database file holds at most 32767 texts, and every entry takes one for each "
               "of its 3 cells.\rThere is no room for the entry in the clipboard; it keeps it.";
        QTest::newRow("the folder's entries")
            << 1 << 32766 << 2
            << "A folder holds at most 32767 entries, and this folder holds 32766.\rThere is no "
               "room for the 2 entries in the clipboard; it keeps them.";
    }
    void pasteRefusedWhenFull() {
        QFETCH(int, columns);
        QFETCH(int, entries);
        QFETCH(int, cut);
        QFETCH(QString, text);
        std::vector<std::string> titles;
        for (int k = 1; k <= columns; ++k) {
            titles.push_back("C" + std::to_string(k));
        }
        Program p(makeDatabase({{"Full", 0, {{"first"}}}, {"Other", 0, {{"c1"}, {"c2"}}}},
                               columnsTitled(titles)));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        p.clickNode(2);
        QVERIFY(focusList(p));
        selectItems(p, cut == 2 ? std::vector<int>{1, 2} : std::vector<int>{1});
        KORVO_TRIGGER(p, "toolCut");
        p.db().folder(1).entries.appendEntries(entries - 1);
        p.rt().isSaved = true;
        p.clickNode(1);
        const Database before = p.db();

        p.boxes.expect(QStringLiteral("Paste Entries"), text);
        KORVO_TRIGGER(p, "toolPaste");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.db() == before);
        QCOMPARE(clipboardRows(p).size(), cut);
        QVERIFY(p.rt().clipboardFull);
        QVERIFY(isEnabled(p, "toolPaste"));
        QVERIFY(p.rt().isSaved);
        QCOMPARE(p.list().itemCount(), entries);
    }
};

QTEST_MAIN(ClipboardTest)
#include "tst_clipboard.moc"
