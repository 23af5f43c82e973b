/*
 * Tests what the folder commands of the program do: making a sibling or child folder, renaming in
 * place and deleting. A test builds a small database, starts a Program on it, selects a node,
 * triggers a command by its tag and then compares the tree, the database, the entry list and the
 * enabled commands. Folders are named by their 1-based index in the database table, which differs
 * from their order on screen. Message boxes are announced with p.boxes.expect() before the step
 * that opens them. A label edit ends from the event loop, so its result is waited for before
 * anything that depends on it is checked.
 */
#include "db/folders.h"
#include "tests/support/program.h"
#include "tests/tree/treetest.h"

#include "ui/StorableText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// 1 Web holds 2 Shops (with an entry) and 3 Banks; 4 Mail holds an entry; 5 Zoo is empty.
// On screen: Mail, Web (Banks, Shops), Zoo.
FolderTable webMailZoo() {
    // The second field of a row is the parent's table index, 0 for the top level, so the 1 of
    // Shops and Banks points at Web. Many tests below use these indexes as bare numbers; a row
    // inserted in the middle would shift them.
    return {{"Web", 0, {}},
            {"Shops", 1, {{"amazon"}}},
            {"Banks", 1, {}},
            {"Mail", 0, {{"work"}}},
            {"Zoo", 0, {}}};
}

// Screen positions of a node's siblings, by table index.
QList<int> siblingsOf(FolderTree& t, int index) {
    // QTreeWidgetItem::parent() is null for a top-level item, though such items do have siblings;
    // Qt keeps them under the invisible root, so that one is walked instead.
    QTreeWidgetItem* parent = t.node(index)->parent();
    QTreeWidgetItem* holder = parent != nullptr ? parent : t.invisibleRootItem();
    QList<int> out;
    for (int c = 0; c < holder->childCount(); ++c) {
        // The order of the result is the order on screen, and the values are table indexes: the
        // top level of webMailZoo() gives 4, 1, 5.
        out.append(t.indexOfNode(holder->child(c)));
    }
    return out;
}

// Types `text` over whatever the open editor holds and ends the edit with `key`.
void typeIntoEditor(FolderTree& t, const QString& text, Qt::Key key) {
    QLineEdit* editor = labelEditor(t);
    QVERIFY(editor != nullptr);
    editor->selectAll();
    // With no text to type nothing would replace the selection, and the old name would stay;
    // Delete empties the editor instead.
    if (text.isEmpty()) {
        QTest::keyClick(editor, Qt::Key_Delete);
    } else {
        typeText(editor, text);
    }
    QTest::keyClick(editor, key);
    // Enter ends the edit from the event loop.
    QTRY_VERIFY(labelEditor(t) == nullptr);
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills a
// table first, and its partner then runs once per row, with QFETCH reading the columns by name, so
// a column and its QFETCH must agree in name and type. The test slots build their own Program, so
// no state passes from one row or test to the next.
class FolderOperationsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this slot by its name, once, before the first test.
    void initTestCase() { initResources(); }

    void newFolder_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("parent");          // the new folder's parent, 0 at the top
        QTest::addColumn<QList<int>>("siblings"); // on screen, the new folder being 6
        // A sibling goes in right after the selected node: 6 follows 4 here, and follows 3 in the
        // subfolder row.
        QTest::newRow("sibling of a top-level folder, the button's face")
            << "toolNewFolder" << 4 << 0 << QList<int>{4, 6, 1, 5};
        QTest::newRow("sibling, the button's list")
            << "toolFolderNewSibling" << 4 << 0 << QList<int>{4, 6, 1, 5};
        QTest::newRow("sibling of a subfolder, the tree menu")
            << "menuFolderNewSibling" << 3 << 1 << QList<int>{3, 6, 2};
        QTest::newRow("child of an empty folder, the button's list")
            << "toolFolderNewChild" << 5 << 5 << QList<int>{6};
        // A child goes in last, after the subfolders already there. The result 3, 2, 6 is Banks,
        // Shops, New Folder, so it is not sorted in at creation.
        QTest::newRow("child of a folder with subfolders, the tree menu")
            << "menuFolderNewChild" << 1 << 1 << QList<int>{3, 2, 6};
    }
    void newFolder() {
        QFETCH(QString, tag);
        QFETCH(int, selected);
        QFETCH(int, parent);
        QFETCH(QList<int>, siblings);
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        // The click needs the node on screen, and Banks (3) lies inside Web. Collapsing everything
        // afterwards means that the parent found expanded further down was opened by the command
        // and not by this setup.
        t.expandAll();
        p.clickNode(selected);
        t.collapseAll();
        const Database before = p.db();
        const bool child = tag.contains(QLatin1String("Child"));

        KORVO_TRIGGER(p, tag);

        QCOMPARE(p.db().folderCount(), 6);
        // The new record goes to the end of the table, so the five old ones must keep both their
        // index and their content.
        for (int i = 1; i <= 5; ++i) {
            QCOMPARE(p.db().folder(i), before.folder(i));
        }
        const Folder& f = p.db().folder(6);
        // A folder points at its parent by the parent's folderID, not by its index. For the child
        // of Zoo, parent is 5 and the new record must carry the ID of record 5.
        QCOMPARE(f.parentID, parent == 0 ? fitText("", kIdWidth) : before.folder(parent).folderID);
        QCOMPARE(f.name, fitText("New Folder"));
        QCOMPARE(f.entryCount(), 0);
        QCOMPARE(f.folderID.size(), std::size_t{10});
        // An ID is ten characters from 'A' up to and including '[', which follows 'Z' in ASCII: 27
        // possible values for a place.
        for (const char c : f.folderID) {
            QVERIFY(c >= 'A' && c <= '[');
        }
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
        // Its node was added beside or under the selected one, wherever that sorts.
        QCOMPARE(siblingsOf(t, 6), siblings);
        QCOMPARE(t.selectedIndex(), 6);
        QVERIFY(t.node(6)->isSelected());
        if (parent != 0) {
            QVERIFY(t.node(parent)->isExpanded());
        }
        // The new folder is the shown one as well as the selected one, so it has the open picture
        // (2) and the folder it was made from falls back to the closed one (1). The list has
        // neither items nor columns, as the new folder is empty.
        QCOMPARE(p.rt().shownFolder, 6);
        QCOMPARE(t.nodePicture(6), 2);
        QCOMPARE(t.nodePicture(selected), 1);
        QCOMPARE(p.list().itemCount(), 0);
        QCOMPARE(p.list().columnCount(), 0);
        QVERIFY(!p.rt().isSaved);
        QVERIFY(!p.rt().entriesActive);
        QVERIFY(isEnabled(p, "toolSave"));
        // The command state was worked out while the folder it came from was selected: for a
        // child, a folder with subfolders.
        QCOMPARE(isEnabled(p, "toolNewEntry"), !child && selected != 1);

        // The edit opens as part of the command, with the whole default name selected, so that
        // typing replaces it.
        QLineEdit* editor = labelEditor(t);
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->text(), QStringLiteral("New Folder"));
        QCOMPARE(editor->selectedText(), QStringLiteral("New Folder"));
        typeIntoEditor(t, QStringLiteral("Fresh"), Qt::Key_Return);
        QCOMPARE(p.db().folder(6).name, fitText("Fresh"));
        QCOMPARE(t.node(6)->text(0), QStringLiteral("Fresh"));
        // The end of the edit brings the command state up to the new folder.
        QVERIFY(isEnabled(p, "toolNewEntry"));
        // The new name does not move the node when the edit ends: Fresh sorts before Mail, yet in
        // the first row the order is still 4, 6, 1, 5.
        QCOMPARE(siblingsOf(t, 6), siblings);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    void childOfAFolderWithEntriesIsRefused_data() {
        QTest::addColumn<QString>("tag");
        QTest::newRow("button's list") << "toolFolderNewChild";
        QTest::newRow("tree menu") << "menuFolderNewChild";
    }
    // Mail (4) holds the entry "work", so it may not get subfolders. The refusal must leave no
    // trace: same database, same five nodes, same selection and list, still saved, and no editor
    // open.
    void childOfAFolderWithEntriesIsRefused() {
        QFETCH(QString, tag);
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        p.clickNode(4);
        const Database before = p.db();
        p.boxes.expect(QStringLiteral("Cannot create Child"),
                       QStringLiteral("Child folders can only be created in an empty folder."));

        KORVO_TRIGGER(p, tag);

        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.boxes.shown().at(0).icon, BoxIcon::Information);
        QCOMPARE(p.boxes.shown().at(0).buttons, BoxButtons::Ok);
        QCOMPARE(p.db(), before);
        QCOMPARE(p.tree().nodeCount(), 5);
        QCOMPARE(p.tree().selectedIndex(), 4);
        QCOMPARE(p.listTexts(), QStringList{"work"});
        QVERIFY(p.rt().isSaved);
        QVERIFY(labelEditor(p.tree()) == nullptr);
    }

    // 5 + 3 F texts with three columns: the file holds 10,920 empty folders and no more.
    void newFolderBeyondTheFileIsRefused_data() {
        QTest::addColumn<int>("folders");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("refused");
        // 5 + 3 * 10920 is 32765 texts. One more folder would make 32768, one above the limit of
        // 32767.
        QTest::newRow("full, sibling") << 10920 << "toolNewFolder" << true;
        QTest::newRow("full, child") << 10920 << "menuFolderNewChild" << true;
        // 5 + 3 * 10919 is 32762, and the new folder brings it to 32765, which still fits.
        QTest::newRow("one short, sibling") << 10919 << "toolNewFolder" << false;
    }
    void newFolderBeyondTheFileIsRefused() {
        QFETCH(int, folders);
        QFETCH(QString, tag);
        QFETCH(bool, refused);
        FolderTable rows(static_cast<std::size_t>(folders), FolderRow{"Empty"});
        Program p(makeDatabase(rows));
        QVERIFY(p.startShown());
        // Taken after the start, so that the comparison below covers what the command did and not
        // what loading may have done.
        const Database before = p.db();
        if (refused) {
            p.boxes.expect(QStringLiteral("Cannot create folder"),
                           QStringLiteral("The database file has no room for another folder: it "
                                          "holds at most 32767 texts (names, identifiers, titles "
                                          "and cells), and a new folder needs 3."));
        }

        // No node is clicked first; the command works from the folder selected at the start, which
        // is the first one.
        KORVO_TRIGGER(p, tag);

        KORVO_VERIFY_BOXES(p.boxes);
        if (refused) {
            QCOMPARE(p.boxes.shown().at(0).icon, BoxIcon::Information);
            QCOMPARE(p.db(), before);
            QCOMPARE(p.tree().nodeCount(), folders);
            QCOMPARE(p.tree().selectedIndex(), 1);
            QVERIFY(p.rt().isSaved);
            return;
        }
        QCOMPARE(p.db().folderCount(), folders + 1);
        // The edit the command opened is ended before saving. The new name takes the place of the
        // default one, so the number of texts stays the same.
        typeIntoEditor(p.tree(), QStringLiteral("Last one"), Qt::Key_Return);
        // What was let in can be written.
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
    }

    void renaming_data() {
        QTest::addColumn<bool>("byDoubleClick"); // otherwise the tree menu's Rename
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("bytes"); // stored, before its blank fill
        QTest::newRow("plain, menu") << false << "Banking"
                                     << "Banking" << QByteArray("Banking");
        QTest::newRow("plain, double click") << true << "Banking"
                                             << "Banking" << QByteArray("Banking");
        // A name is cut to 30 characters: the 26 letters and the first four digits remain.
        QTest::newRow("40 characters")
            << false << "abcdefghijklmnopqrstuvwxyz0123456789ABCD"
            << "abcdefghijklmnopqrstuvwxyz0123" << QByteArray("abcdefghijklmnopqrstuvwxyz0123");
        QTest::newRow("blanks around") << true << "   Spaced out   "
                                       << "Spaced out" << QByteArray("Spaced out");
        // Cut first, trimmed after: the blanks in front count toward the 30.
        QTest::newRow("blanks in front of 28")
            << false << "     abcdefghijklmnopqrstuvwxyzAB"
            << "abcdefghijklmnopqrstuvwxy" << QByteArray("abcdefghijklmnopqrstuvwxy");
        QTest::newRow("empty") << true << ""
                               << "" << QByteArray();
        QTest::newRow("only blanks") << false << "    "
                                     << "" << QByteArray();
        // Names are stored with one byte per character, as in Windows-1252: é is E9 and € is 80.
        // The é stands at place 4, well within the places where the file can hold it.
        QTest::newRow("the file's own characters") << false << "Café €uro"
                                                   << "Café €uro" << QByteArray("Caf\xe9 \x80uro");
    }
    void renaming() {
        QFETCH(bool, byDoubleClick);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QByteArray, bytes);
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(5);
        if (byDoubleClick) {
            // Item views take their mouse events on the viewport, so both the event and the point
            // belong to it and not to the tree widget.
            QTest::mouseDClick(t.viewport(), Qt::LeftButton, {}, pointOn(t, 5));
        } else {
            KORVO_TRIGGER(p, "menuFolderRename");
        }
        QLineEdit* editor = labelEditor(t);
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->text(), QStringLiteral("Zoo"));

        typeIntoEditor(t, typed, Qt::Key_Return);

        QCOMPARE(t.node(5)->text(0), shown);
        // The shown text and the stored bytes are checked apart, because the record is filled up
        // to a fixed width while the node shows the name without the fill.
        QCOMPARE(p.db().folder(5).name, fitText(bytes.toStdString()));
        QVERIFY(!p.rt().isSaved);
        QVERIFY(isEnabled(p, "toolSave"));
        QCOMPARE(t.selectedIndex(), 5);
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
        KORVO_VERIFY_BOXES(p.boxes);
        // What was stored reads back as it was shown.
        KORVO_TRIGGER(p, "toolSave");
        // A second Program is started on the saved database, so the name passes through loading
        // again instead of being read from the node that was edited.
        Program again(p.db());
        QVERIFY(again.startShown());
        QCOMPARE(again.tree().node(5)->text(0), shown);
    }

    void renamedNodeSortsAtTheNextPress() {
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(4);
        KORVO_TRIGGER(p, "menuFolderRename");
        typeIntoEditor(t, QStringLiteral("Zulu"), Qt::Key_Return);
        // Until a sorting moment the node keeps its place.
        QCOMPARE(siblingsOf(t, 4), (QList<int>{4, 1, 5}));
        // Pressing on another node is such a sorting moment. Zulu belongs after Zoo, so node 4
        // goes from first to last while its table index stays 4.
        p.clickNode(1);
        QCOMPARE(siblingsOf(t, 4), (QList<int>{1, 5, 4}));
        QCOMPARE(p.db().folder(4).name, fitText("Zulu"));
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
    }

    // Leaving the editor for another control ends the edit with its text, and the tree has lost
    // the focus: the node sorts to its place.
    void leavingTheEditorRenamesAndSorts() {
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        // Qt gives keyboard focus only within the active window, and this test depends on real
        // focus changes. They may arrive later through the event loop, hence the waiting checks on
        // hasFocus().
        QVERIFY(activate(p.window()));
        FolderTree& t = p.tree();
        t.setFocus();
        QTRY_VERIFY(t.hasFocus());
        p.clickNode(4);
        KORVO_TRIGGER(p, "menuFolderRename");
        QLineEdit* editor = labelEditor(t);
        QVERIFY(editor != nullptr);
        QTRY_VERIFY(editor->hasFocus());
        // The editor is part of the tree: opening it sorted nothing.
        QCOMPARE(siblingsOf(t, 4), (QList<int>{4, 1, 5}));
        editor->selectAll();
        typeText(editor, QStringLiteral("Zulu"));

        // No Enter is sent here: the loss of focus alone has to store the name and sort the tree.
        p.list().setFocus();
        QTRY_VERIFY(labelEditor(t) == nullptr);

        QCOMPARE(p.db().folder(4).name, fitText("Zulu"));
        QCOMPARE(t.node(4)->text(0), QStringLiteral("Zulu"));
        QCOMPARE(siblingsOf(t, 4), (QList<int>{1, 5, 4}));
        QVERIFY(!p.rt().isSaved);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    void cancelledEditKeepsTheName() {
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(4);
        KORVO_TRIGGER(p, "menuFolderRename");
        // Escape drops the typed text. The name was never changed, so the database still counts as
        // saved and the save command stays disabled.
        typeIntoEditor(t, QStringLiteral("Other"), Qt::Key_Escape);
        QCOMPARE(t.node(4)->text(0), QStringLiteral("Mail"));
        QCOMPARE(p.db().folder(4).name, fitText("Mail"));
        QVERIFY(p.rt().isSaved);
        QVERIFY(!isEnabled(p, "toolSave"));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A new folder's edit opens under the command state of the folder it was made from; an
    // Escape that keeps the name still brings the state up to the new, empty folder.
    void cancelledNewFolderMeetsTheCommandState_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("selected");
        QTest::newRow("child of an empty folder, the button's list") << "toolFolderNewChild" << 5;
        QTest::newRow("child of a folder with subfolders, the tree menu")
            << "menuFolderNewChild" << 1;
        QTest::newRow("sibling of a folder with subfolders, the button's face")
            << "toolNewFolder" << 1;
    }
    void cancelledNewFolderMeetsTheCommandState() {
        QFETCH(QString, tag);
        QFETCH(int, selected);
        // These commands are disabled for a folder with subfolders and enabled for the new, empty
        // one.
        const QStringList needNoSubfolders = {"toolNewEntry", "menuEntryNew", "toolDelFolder",
                                              "menuFolderDelete"};
        // Returns the enabled tags in the order they were asked for, so the result can be compared
        // with the whole list: empty while all are off, equal to the list once all are on.
        const auto enabledOf = [](Program& p, const QStringList& tags) {
            QStringList on;
            for (const QString& tag : tags) {
                if (isEnabled(p, tag.toLatin1().constData())) {
                    on.append(tag);
                }
            }
            return on;
        };
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(selected);

        KORVO_TRIGGER(p, tag);
        QCOMPARE(t.selectedIndex(), 6);
        QLineEdit* editor = labelEditor(t);
        // In all rows the folder the command started from has subfolders by now: Web from the
        // beginning, and Zoo because the new folder became its first one.
        QVERIFY(editor != nullptr);
        // Worked out for a folder with subfolders.
        QCOMPARE(enabledOf(p, needNoSubfolders), QStringList());

        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(labelEditor(t) == nullptr);
        // Escape cancels the renaming, not the creation. Folder 6 stays under its default name and
        // is still a change to be saved.
        QCOMPARE(p.db().folder(6).name, fitText("New Folder"));
        QCOMPARE(t.node(6)->text(0), QStringLiteral("New Folder"));
        QCOMPARE(t.selectedIndex(), 6);
        QCOMPARE(enabledOf(p, needNoSubfolders), needNoSubfolders);
        QVERIFY(isEnabled(p, "toolSave"));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A name the file cannot store goes in as typed: the editor is marked and its tooltip says
    // why at once, and stays while the user types on. Enter is refused with the same words and
    // the edit stays open on what was typed, to be mended.
    void unstorableNameIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("why");
        QTest::newRow("outside the character set")
            << "Łódź"
            << "The character \"Ł\" (U+0141) cannot be stored in a folder name: the database "
               "file has no code for it.";
        QTest::newRow("too high for any place")
            << "Müller"
            << "The character \"ü\" (U+00FC) cannot be stored in a folder name: the database "
               "file cannot hold it at any place.";
        // Position 20 after the blanks in front are gone.
        QTest::newRow("too high for its place")
            << "   abcdefghijklmnopqrsé"
            << "The character \"é\" (U+00E9) cannot be stored at place 20 of a folder name: the "
               "database file holds it only within the first 19 places.";
    }
    void unstorableNameIsRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, why);
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(5);
        KORVO_TRIGGER(p, "menuFolderRename");
        // The box repeats the words of the tooltip and adds a second line, parted by a carriage
        // return.
        p.boxes.expect(QStringLiteral("Cannot rename folder"),
                       why + QStringLiteral("\rPlease choose another name."));

        QLineEdit* editor = labelEditor(t);
        QVERIFY(editor != nullptr);
        // Gives the text of the tooltip label if it is on screen, and an empty string if it is
        // hidden or was not made. The editor's own toolTip() property is checked apart, since it
        // says nothing about what is visible.
        const auto tipShown = [editor] {
            const auto* tip = editor->findChild<QLabel*>(QStringLiteral("noticeTip"));
            return tip != nullptr && tip->isVisible() ? tip->text() : QString();
        };
        editor->selectAll();
        typeText(editor, typed);
        QVERIFY(StorableEdit::isMarked(editor));
        QCOMPARE(editor->toolTip(), why);
        QCOMPARE(tipShown(), why);
        // Typing on keeps the tooltip while the character is there.
        typeText(editor, QStringLiteral("x"));
        QCOMPARE(tipShown(), why);
        // Takes the extra x back, so that the text refused by Enter is exactly `typed`, as
        // compared further down.
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Return);
        // Enter is handled from the event loop, so the box may come up after keyClick() has
        // returned.
        QTRY_VERIFY(p.boxes.allShown());

        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.boxes.shown().at(0).icon, BoxIcon::Information);
        QCOMPARE(p.db().folder(5).name, fitText("Zoo"));
        QCOMPARE(t.node(5)->text(0), QStringLiteral("Zoo"));
        QVERIFY(p.rt().isSaved);
        // The same edit, still open on what was typed.
        QCOMPARE(labelEditor(t), editor);
        QCOMPARE(editor->text(), typed);
        QTRY_VERIFY(editor->hasFocus());
        QCOMPARE(tipShown(), why);
        // A storable name typed into the same editor must end the edit normally and reach the
        // database, so a refusal does not block the folder.
        typeIntoEditor(t, QStringLiteral("Lodz"), Qt::Key_Return);
        QCOMPARE(p.db().folder(5).name, fitText("Lodz"));
        QVERIFY(!p.rt().isSaved);
    }

    // While the edit holds a name the file cannot store, a command that would end it (a new
    // folder, a rename, a delete) is refused with the name's words and does nothing else.
    void commandsWaitForAStorableName_data() {
        QTest::addColumn<QString>("tag");
        QTest::newRow("new sibling") << "menuFolderNewSibling";
        QTest::newRow("new child") << "menuFolderNewChild";
        QTest::newRow("rename") << "menuFolderRename";
        QTest::newRow("delete") << "menuFolderDelete";
    }
    // Zoo is empty, so without the open edit it could get a sibling or a child, or be deleted
    // without a question. The count of 5 and the untouched name therefore show that the command
    // was held back.
    void commandsWaitForAStorableName() {
        QFETCH(QString, tag);
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        p.clickNode(5);
        KORVO_TRIGGER(p, "menuFolderRename");
        QLineEdit* editor = labelEditor(t);
        QVERIFY(editor != nullptr);
        editor->selectAll();
        typeText(editor, QStringLiteral("Müller"));
        p.boxes.expect(QStringLiteral("Cannot rename folder"),
                       QStringLiteral("The character \"ü\" (U+00FC) cannot be stored in a folder "
                                      "name: the database file cannot hold it at any place.\r"
                                      "Please choose another name."));
        // The name is checked before the command does its own work, so the box speaks of renaming
        // whichever command was triggered.
        KORVO_TRIGGER(p, tag);
        QTRY_VERIFY(p.boxes.allShown());
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db().folderCount(), 5);
        QCOMPARE(t.selectedIndex(), 5);
        QCOMPARE(labelEditor(t), editor);
        QCOMPARE(editor->text(), QStringLiteral("Müller"));
        QCOMPARE(p.db().folder(5).name, fitText("Zoo"));
    }

    // 1 Alpha and 2 Bravo hold entries, 4 Echo holds 5 Delta. On screen: Alpha, Bravo, Charlie,
    // Echo (Delta).
    void deleting_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("answer"); // -1: no question; else the BoxAnswer given
        QTest::addColumn<QStringList>("namesAfter");
        // An index into the table after the delete. The selection keeps its number and so lands on
        // the record that moved up into the gap: deleting Bravo (2) selects Charlie, now 2.
        // Deleting the last record, 5, leaves no such record, and the new last one, 4, is
        // selected.
        QTest::addColumn<int>("selectedAfter");
        const QStringList all{"Alpha", "Bravo", "Charlie", "Echo", "Delta"};
        QTest::newRow("2 of 5 with entries, yes")
            << "toolDelFolder" << 2 << int(BoxAnswer::Yes)
            << QStringList{"Alpha", "Charlie", "Echo", "Delta"} << 2;
        QTest::newRow("2 of 5 with entries, no")
            << "menuFolderDelete" << 2 << int(BoxAnswer::No) << all << 2;
        QTest::newRow("empty folder, no question")
            << "menuFolderDelete" << 3 << -1 << QStringList{"Alpha", "Bravo", "Echo", "Delta"} << 3;
        QTest::newRow("the last folder of the table")
            << "toolDelFolder" << 5 << int(BoxAnswer::Yes)
            << QStringList{"Alpha", "Bravo", "Charlie", "Echo"} << 4;
        QTest::newRow("the first folder") << "toolDelFolder" << 1 << int(BoxAnswer::Yes)
                                          << QStringList{"Bravo", "Charlie", "Echo", "Delta"} << 1;
    }
    void deleting() {
        QFETCH(QString, tag);
        QFETCH(int, selected);
        QFETCH(int, answer);
        QFETCH(QStringList, namesAfter);
        QFETCH(int, selectedAfter);
        Program p(makeDatabase({{"Alpha", 0, {{"a1"}, {"a2"}}},
                                {"Bravo", 0, {{"b1"}}},
                                {"Charlie", 0, {}},
                                {"Echo", 0, {}},
                                {"Delta", 4, {{"d1"}}}}));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        t.expandAll();
        p.clickNode(selected);
        // The list shows another folder than the selected one: Echo, as it collapses.
        if (selected != 4 && selected != 5) {
            t.node(4)->setExpanded(false);
            QCOMPARE(p.rt().shownFolder, 4);
        }
        const Database before = p.db();
        if (answer >= 0) {
            p.boxes.expect(
                QStringLiteral("Delete confirmation"),
                QStringLiteral(
                    "This folder contains entries. Are you sure you want to delete them?"),
                static_cast<BoxAnswer>(answer));
        }

        KORVO_TRIGGER(p, tag);

        KORVO_VERIFY_BOXES(p.boxes);
        if (answer >= 0) {
            QCOMPARE(p.boxes.shown().at(0).buttons, BoxButtons::YesNo);
            QCOMPARE(p.boxes.shown().at(0).icon, BoxIcon::None);
        }
        QCOMPARE(folderNames(p.db()), namesAfter);
        KORVO_VERIFY_CORRESPONDENCE(t, p.db());
        // After a No there is nothing more to compare, and the checks below describe a table that
        // has lost a record.
        if (answer == int(BoxAnswer::No)) {
            QCOMPARE(p.db(), before);
            QVERIFY(p.rt().isSaved);
            QCOMPARE(t.selectedIndex(), selected);
            return;
        }
        // The records after it moved down by one, whole.
        for (int i = selected; i <= p.db().folderCount(); ++i) {
            QCOMPARE(p.db().folder(i), before.folder(i + 1));
        }
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(t.selectedIndex(), selectedAfter);
        QVERIFY(t.node(selectedAfter)->isSelected());
        QCOMPARE(p.rt().shownFolder, selectedAfter);
        const QHash<QString, QStringList> entries{
            {"Alpha", {"a1", "a2"}}, {"Bravo", {"b1"}}, {"Delta", {"d1"}}};
        // QHash::value() gives an empty list for a name it does not hold, which is right for
        // Charlie and Echo, as they have no entries.
        QCOMPARE(p.listTexts(), entries.value(t.node(selectedAfter)->text(0)));
        // One open folder, the shown one.
        for (int i = 1; i <= t.nodeCount(); ++i) {
            QCOMPARE(t.nodePicture(i), i == selectedAfter ? 2 : 1);
        }
        QCOMPARE(isEnabled(p, "toolSave"), true);
        // Echo shows both cases: after Charlie is deleted it is selected and still holds Delta, so
        // new entries are disabled; after Delta is deleted it has no subfolders left, and they are
        // enabled.
        QCOMPARE(isEnabled(p, "toolNewEntry"), !t.nodeHasChildren(selectedAfter));
    }

    // A QTreeView expands a node on a double click by default. Here the double click may only open
    // the editor, and Web, which has subfolders, must stay folded both during the edit and after
    // it.
    void doubleClickRenamesAndLeavesTheNodeFolded() {
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        QTest::mouseDClick(t.viewport(), Qt::LeftButton, {}, pointOn(t, 1));
        QVERIFY(!t.node(1)->isExpanded());
        QCOMPARE(t.selectedIndex(), 1);
        QVERIFY(labelEditor(t) != nullptr);
        QCOMPARE(labelEditor(t)->text(), QStringLiteral("Web"));
        typeIntoEditor(t, QStringLiteral("Internet"), Qt::Key_Escape);
        QVERIFY(!t.node(1)->isExpanded());
    }

    // A command run while a name is being typed takes the typed name first.
    void commandsEndAnOpenEdit() {
        Program p(makeDatabase(webMailZoo()));
        QVERIFY(p.startShown());
        FolderTree& t = p.tree();
        KORVO_TRIGGER(p, "toolNewFolder");
        QLineEdit* editor = labelEditor(t);
        QVERIFY(editor != nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("First"));
        // The first edit is still open, with no Enter sent. The command has to store "First" in
        // folder 6 before it adds folder 7; otherwise the typed name would be lost when the editor
        // moves to the new node.
        KORVO_TRIGGER(p, "toolNewFolder");
        QCOMPARE(p.db().folderCount(), 7);
        QCOMPARE(p.db().folder(6).name, fitText("First"));
        QCOMPARE(t.node(6)->text(0), QStringLiteral("First"));
        QCOMPARE(t.selectedIndex(), 7);
        QVERIFY(labelEditor(t) != nullptr);
        QCOMPARE(labelEditor(t)->text(), QStringLiteral("New Folder"));
        KORVO_VERIFY_BOXES(p.boxes);
    }
};

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FolderOperationsTest)
#include "tst_folderoperations.moc"
