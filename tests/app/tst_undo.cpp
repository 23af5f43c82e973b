#include "apptest.h"
#include "tests/support/settingsrun.h"
#include "ui/NoticeLine.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace korvo;
using namespace korvo::test;

namespace {

// Home holds two entries; Work is empty.
Database twoFolders() {
    return makeDatabase({{"Home", 0, {{"site", "me", "pw"}, {"bank", "you", "pin"}}}, {"Work"}});
}

// Selects a node and, where `entry` is set, the list row at that position with the list active.
bool select(Program& p, int node, int entry) {
    p.clickNode(node);
    if (!QTest::qWaitFor([&] { return p.tree().selectedIndex() == node; }, 2000)) {
        return false;
    }
    if (entry == 0) {
        return true;
    }
    p.list().setFocus(Qt::TabFocusReason);
    clickItem(p, entry);
    return QTest::qWaitFor([&] { return p.rt().entriesActive; }, 2000);
}

// How the window counts the database: "saved" or "unsaved", where its flag and its Save command
// agree on it.
QString savedAs(Program& p) {
    const bool saved = p.rt().isSaved;
    if (isEnabled(p, "toolSave") == saved) {
        return saved ? QStringLiteral("saved, and Save lit") : QStringLiteral("unsaved, Save off");
    }
    return saved ? QStringLiteral("saved") : QStringLiteral("unsaved");
}

// One of the window's keys, pressed where the focus is, as the user presses it.
void pressKey(Program& p, Qt::Key key, Qt::KeyboardModifiers keys = Qt::ControlModifier) {
    QWidget* at = QApplication::focusWidget();
    QTest::keyClick(at != nullptr ? at : &p.window(), key, keys);
}

// The entry editor that opens while `open` runs, its first cell retyped and closed with OK.
bool typeInEditor(const std::function<void()>& open, const QString& typed) {
    ModalRun<frmEntryEdit> run;
    run.run(open, [&](frmEntryEdit& form) {
        if (!activate(form)) {
            return;
        }
        QTest::keyClick(keyTarget(form, form.EntryValues), Qt::Key_Tab);
        if (!QTest::qWaitFor([&] { return valueEditor(form) != nullptr; }, 2000)) {
            return;
        }
        retype(valueEditor(form), typed);
        QTest::keyClick(valueEditor(form), Qt::Key_Return);
        if (QTest::qWaitFor([&] { return !form.editing(); }, 2000)) {
            QTest::mouseClick(form.cmdOK, Qt::LeftButton);
        }
    });
    return run.opened == 1 && !run.leftOpen && run.others.isEmpty();
}

enum class Made { dragged, newEntry, edited };

} // namespace

Q_DECLARE_METATYPE(Made)

class UndoTest : public QObject {
    Q_OBJECT
private slots:
    void everyCommandTakenBackAndRedone_data() {
        QTest::addColumn<int>("node");  // selected before the command
        QTest::addColumn<int>("entry"); // list position selected, 0 for none
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("shownAfterUndo");
        QTest::addColumn<bool>("clipboardAfterUndo");
        QTest::newRow("delete entry")
            << 1 << 1 << QStringList{"toolDelEntry"} << "Delete Entry" << 1 << false;
        QTest::newRow("cut entry") << 1 << 1 << QStringList{"toolCut"} << "Cut Entry" << 1 << false;
        // The copy is no step: the paste alone is taken back, and the clipboard holds it again.
        QTest::newRow("paste entry")
            << 1 << 1 << QStringList{"toolCopy", "toolPaste"} << "Paste Entry" << 1 << true;
        QTest::newRow("delete folder")
            << 2 << 0 << QStringList{"toolDelFolder"} << "Delete Folder" << 2 << false;
    }
    void everyCommandTakenBackAndRedone() {
        QFETCH(int, node);
        QFETCH(int, entry);
        QFETCH(QStringList, tags);
        QFETCH(QString, step);
        QFETCH(int, shownAfterUndo);
        QFETCH(bool, clipboardAfterUndo);
        Program p;
        p.writeDatabase(twoFolders());
        QVERIFY(p.startShown());
        QVERIFY(!isEnabled(p, "menuUndo"));
        QVERIFY(!isEnabled(p, "menuRedo"));
        const Database saved = p.db();
        QVERIFY(select(p, node, entry));
        const int number = entry != 0 ? p.list().entryNumberOfItem(entry) : 0;
        for (const QString& tag : tags) {
            KORVO_TRIGGER(p, tag);
        }
        const Database done = p.db();
        QVERIFY(done != saved);
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(), "Undo " + step);

        KORVO_TRIGGER(p, "menuUndo");
        QVERIFY(p.db() == saved);
        QVERIFY(p.rt().isSaved); // back at the state of the file: nothing to ask at the end
        QCOMPARE(p.rt().clipboardFull, clipboardAfterUndo);
        QVERIFY(!isEnabled(p, "menuUndo"));
        QCOMPARE(p.window().commands().byTag("menuRedo")->text(), "Redo " + step);
        QCOMPARE(p.tree().selectedIndex(), shownAfterUndo);
        if (entry != 0 && shownAfterUndo == node && step != "Paste Entry") {
            QCOMPARE(p.list().selectedEntryNumbers(p.db().folder(node).entryCount()),
                     std::vector<int>{number});
        }

        KORVO_TRIGGER(p, "menuRedo");
        QVERIFY(p.db() == done);
        QVERIFY(!p.rt().isSaved);
        QVERIFY(!isEnabled(p, "menuRedo"));
        QVERIFY(isEnabled(p, "menuUndo"));
    }

    // The folder commands that end in the tree's name box: the step is taken when the box closes.
    void folderNameStepsTakenBack_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("typed"); // empty: the box is closed with Escape
        QTest::addColumn<QString>("step");
        QTest::newRow("rename") << "menuFolderRename"
                                << "Post"
                                << "Rename Folder";
        QTest::newRow("new folder") << "toolFolderNewSibling"
                                    << ""
                                    << "New Folder";
    }
    void folderNameStepsTakenBack() {
        QFETCH(QString, tag);
        QFETCH(QString, typed);
        QFETCH(QString, step);
        Program p;
        p.writeDatabase(twoFolders());
        QVERIFY(p.startShown());
        const Database saved = p.db();
        QVERIFY(select(p, 2, 0));
        KORVO_TRIGGER(p, tag);
        QTRY_VERIFY(labelEditor(p.tree()) != nullptr);
        if (typed.isEmpty()) {
            QTest::keyClick(labelEditor(p.tree()), Qt::Key_Escape);
        } else {
            retype(labelEditor(p.tree()), typed);
            QTest::keyClick(labelEditor(p.tree()), Qt::Key_Return);
        }
        QTRY_VERIFY(labelEditor(p.tree()) == nullptr);
        const Database done = p.db();
        QVERIFY(done != saved);
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(), "Undo " + step);
        KORVO_TRIGGER(p, "menuUndo");
        QVERIFY(p.db() == saved);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(p.tree().selectedIndex(), 2);
        QCOMPARE(p.tree().nodeCount(), saved.folderCount());
        KORVO_TRIGGER(p, "menuRedo");
        QVERIFY(p.db() == done);
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.tree().nodeCount(), done.folderCount());
    }

    // The steps a drag in the tree and the entry editor make, taken back and done again with the
    // window's keys. The window counts as saved exactly while the database is what korvo.dat
    // holds: undoing back to the last save is saved again, redoing away from it is not.
    void dragAndEditorStepsTakenBack_data() {
        QTest::addColumn<Made>("made");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("savedAfter"); // saved between the step and its undo
        QTest::addColumn<int>("shownAfterUndo");
        QTest::addColumn<QList<int>>("selectedAfterUndo"); // entry numbers
        QTest::addColumn<int>("shownAfterRedo");
        QTest::addColumn<QList<int>>("selectedAfterRedo");
        // Home (1) into the empty Work (2): its record goes last, under Work.
        QTest::newRow("folder dragged into another")
            << Made::dragged << "Move Folder" << false << 1 << QList<int>{} << 2 << QList<int>{};
        QTest::newRow("folder dragged, then saved")
            << Made::dragged << "Move Folder" << true << 1 << QList<int>{} << 2 << QList<int>{};
        // The new entry and what was typed in its editor are one step.
        QTest::newRow("new entry typed in the editor")
            << Made::newEntry << "New Entry" << false << 1 << QList<int>{} << 1 << QList<int>{3};
        // The list's first row is "bank", entry 2.
        QTest::newRow("entry edited in the editor")
            << Made::edited << "Edit Entry" << false << 1 << QList<int>{2} << 1 << QList<int>{2};
        QTest::newRow("entry edited, then saved")
            << Made::edited << "Edit Entry" << true << 1 << QList<int>{2} << 1 << QList<int>{2};
    }
    void dragAndEditorStepsTakenBack() {
        QFETCH(Made, made);
        QFETCH(QString, step);
        QFETCH(bool, savedAfter);
        QFETCH(int, shownAfterUndo);
        QFETCH(QList<int>, selectedAfterUndo);
        QFETCH(int, shownAfterRedo);
        QFETCH(QList<int>, selectedAfterRedo);
        Program p;
        p.writeDatabase(twoFolders());
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        const Database saved = p.db();
        switch (made) {
        case Made::dragged: {
            QVERIFY(select(p, 1, 0)); // the press on Home makes it the drag's source
            TreeDrag drag(p.tree());
            QVERIFY(drag.dropOnto(1, 2));
            QCOMPARE(p.db().folder(2).name, saved.folder(1).name);
            break;
        }
        case Made::newEntry:
            QVERIFY(select(p, 1, 1));
            QVERIFY(typeInEditor([&] { pressKey(p, Qt::Key_N); }, QStringLiteral("mail")));
            QCOMPARE(p.db().folder(1).entryCount(), 3);
            QCOMPARE(trimBlanks(p.db().folder(1).entries.cell(3, 1)), "mail");
            break;
        case Made::edited:
            QVERIFY(select(p, 1, 1));
            QVERIFY(typeInEditor([&] { pressKey(p, Qt::Key_Return, Qt::NoModifier); },
                                 QStringLiteral("zoo")));
            QCOMPARE(trimBlanks(p.db().folder(1).entries.cell(2, 1)), "zoo");
            break;
        }
        KORVO_VERIFY_BOXES(p.boxes);
        // As the desktop gives the window back its activation once the editor has gone.
        QVERIFY(activate(p.window()));
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        const Database done = p.db();
        QVERIFY(done != saved);
        QCOMPARE(savedAs(p), QStringLiteral("unsaved"));
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(), "Undo " + step);
        QVERIFY(!isEnabled(p, "menuRedo"));
        if (savedAfter) {
            pressKey(p, Qt::Key_S);
            QCOMPARE(savedAs(p), QStringLiteral("saved"));
        }
        const auto shows = [&](int folder, const QList<int>& selected) {
            std::vector<int> numbers =
                p.list().selectedEntryNumbers(p.db().folder(folder).entryCount());
            std::sort(numbers.begin(), numbers.end());
            return p.tree().selectedIndex() == folder && p.rt().shownFolder == folder &&
                   p.list().itemCount() == p.db().folder(folder).entryCount() &&
                   numbers == std::vector<int>(selected.begin(), selected.end());
        };

        pressKey(p, Qt::Key_Z);
        QVERIFY(p.db() == saved);
        QCOMPARE(savedAs(p), savedAfter ? QStringLiteral("unsaved") : QStringLiteral("saved"));
        QVERIFY(!isEnabled(p, "menuUndo"));
        QCOMPARE(p.window().commands().byTag("menuRedo")->text(), "Redo " + step);
        KORVO_VERIFY_CORRESPONDENCE(p.tree(), p.db());
        QVERIFY(shows(shownAfterUndo, selectedAfterUndo));

        pressKey(p, Qt::Key_Y);
        QVERIFY(p.db() == done);
        QCOMPARE(savedAs(p), savedAfter ? QStringLiteral("saved") : QStringLiteral("unsaved"));
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(), "Undo " + step);
        QVERIFY(!isEnabled(p, "menuRedo"));
        KORVO_VERIFY_CORRESPONDENCE(p.tree(), p.db());
        QVERIFY(shows(shownAfterRedo, selectedAfterRedo));
    }

    // Del asks nothing, so the notice line says how to take it back; Ctrl+Z does, with the keys
    // of the window, until a text box has the focus: there they are the box's own.
    void deleteSaysHowAndTheKeysTakeItBack() {
        Program p;
        p.writeDatabase(twoFolders());
        QVERIFY(p.startShown());
        const Database saved = p.db();
        QVERIFY(select(p, 1, 1));
        clickItem(p, 2, Qt::ShiftModifier);
        QTRY_VERIFY(p.list().selectedEntryNumbers(2).size() == 2);
        KORVO_TRIGGER(p, "toolDelEntry");
        QCOMPARE(p.db().folder(1).entryCount(), 0);
        QCOMPARE(p.window().noticeLine().notice(),
                 QStringLiteral("Deleted 2 entries \u2014 Ctrl+Z to undo"));
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(),
                 QStringLiteral("Undo Delete 2 Entries"));

        KORVO_TRIGGER(p, "menuFolderRename");
        auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(box != nullptr);
        QTest::keyClicks(box, "x");
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(p.db().folder(1).entryCount(), 0);
        QVERIFY(isEnabled(p, "menuUndo"));
        QTest::keyClick(box, Qt::Key_Escape);

        p.tree().setFocus(Qt::TabFocusReason);
        QTest::keyClick(&p.tree(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(p.db() == saved);
        QVERIFY(p.rt().isSaved);
        std::vector<int> back = p.list().selectedEntryNumbers(2);
        std::sort(back.begin(), back.end());
        QCOMPARE(back, (std::vector<int>{1, 2}));
        const std::pair<Qt::Key, Qt::KeyboardModifiers> redoKeys[] = {
            {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}, {Qt::Key_Y, Qt::ControlModifier}};
        for (const auto& [key, keys] : redoKeys) {
            QTest::keyClick(&p.tree(), key, keys);
            QTRY_COMPARE(p.db().folder(1).entryCount(), 0);
            QTest::keyClick(&p.tree(), Qt::Key_Z, Qt::ControlModifier);
            QTRY_COMPARE(p.db().folder(1).entryCount(), 2);
        }
    }

    // A merge of a save made elsewhere lands on its own while the user is not in the way, and is
    // taken back as one step.
    void otherStepsTakenBackAndRedone_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("step");
        QTest::newRow("merge") << "merge"
                               << "Merge Changes";
    }
    void otherStepsTakenBackAndRedone() {
        QFETCH(QString, how);
        QFETCH(QString, step);
        Program p;
        p.writeDatabase(twoFolders());
        MainOptions options{.trayAvailable = true};
        options.fileCheck = std::chrono::milliseconds(100);
        QVERIFY(p.startShown(options));
        // Work of ours unsaved, so what arrives is merged with it, not just read.
        QVERIFY(select(p, 1, 1));
        KORVO_TRIGGER(p, "toolDelEntry");
        p.clickNode(2);
        const Database saved = p.db();
        ReportCloser reports;
        {
            Database theirs = saved;
            theirs.folder(2).entries.appendEntry({"came in", "them", "pw"});
            arriveFromElsewhere(p, theirs);
            QTRY_COMPARE_WITH_TIMEOUT(reports.opened, 1, 10000);
        }
        const Database done = p.db();
        QVERIFY(done != saved);
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(), "Undo " + step);
        KORVO_TRIGGER(p, "menuUndo");
        QVERIFY(p.db() == saved);
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(),
                 QStringLiteral("Undo Delete Entry"));
        QCOMPARE(p.window().commands().byTag("menuRedo")->text(), "Redo " + step);
        KORVO_TRIGGER(p, "menuRedo");
        QVERIFY(p.db() == done);
        QVERIFY(!p.rt().isSaved);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // The Settings Close is one step whatever its pages changed; renaming a column is saved by
    // the Close itself, so the step is taken back over a saved file.
    void settingsCloseIsOneStep() {
        Program p;
        p.writeDatabase(twoFolders());
        QVERIFY(p.startShown());
        const Database saved = p.db();
        ModalRun<frmSettings> run;
        run.run([&] { KORVO_TRIGGER(p, "toolSettings"); },
                [&](frmSettings& d) {
                    clickTab(d, 1);
                    clickRow(d, 0);
                    QTRY_VERIFY(d.titleEditor() != nullptr);
                    retype(d.titleEditor(), QStringLiteral("Site"));
                    QTest::keyClick(d.titleEditor(), Qt::Key_Return);
                    if (d.hasMajorChanges()) {
                        p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
                    }
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                });
        QCOMPARE(run.opened, 1);
        KORVO_VERIFY_BOXES(p.boxes);
        const Database done = p.db();
        QCOMPARE(titlesOf(done).front(), QStringLiteral("Site"));
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(), QStringLiteral("Undo Settings"));
        KORVO_TRIGGER(p, "menuUndo");
        QVERIFY(p.db() == saved);
        QCOMPARE(headersOf(p.list()).front(), titlesOf(saved).front());
        QVERIFY(!p.rt().isSaved); // the file holds the renamed column now
        QCOMPARE(p.window().commands().byTag("menuRedo")->text(), QStringLiteral("Redo Settings"));
        KORVO_TRIGGER(p, "menuRedo");
        QVERIFY(p.db() == done);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(headersOf(p.list()).front(), QStringLiteral("Site"));
    }

    // The owner's password and the encryption are no step: a Settings Close that changed only
    // them adds none and saves them with the work before it, and the undo and redo of that work
    // leave them as they are. (The owner's name cannot be changed in Settings at all.)
    void settingsCloseOfTheOwnersOnlyIsNoStep_data() {
        QTest::addColumn<bool>("encrypt"); // the tick too, besides the new password
        QTest::newRow("password") << false;
        QTest::newRow("password and encryption") << true;
    }
    void settingsCloseOfTheOwnersOnlyIsNoStep() {
        QFETCH(bool, encrypt);
        Database db = twoFolders();
        db.ownerName = fitText("Owner");
        Program p;
        p.writeDatabase(db);
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        const QString caption = p.window().windowTitle();
        QVERIFY(select(p, 1, 1));
        KORVO_TRIGGER(p, "toolDelEntry");
        const Database deleted = p.db();
        QCOMPARE(savedAs(p), QStringLiteral("unsaved"));

        ModalRun<frmSettings> run;
        run.run([&] { KORVO_TRIGGER(p, "toolSettings"); },
                [&](frmSettings& d) {
                    QVERIFY(activate(d));
                    clickTab(d, 2);
                    QTRY_VERIFY(d.inPassword1->isVisible());
                    QVERIFY(d.inUserName->isReadOnly());
                    for (QLineEdit* box : {d.inPassword1, d.inPassword2}) {
                        QTest::mouseClick(box, Qt::LeftButton);
                        retype(box, QStringLiteral("secret"));
                    }
                    if (encrypt) {
                        auto* tick = d.findChild<QCheckBox*>(QStringLiteral("selEncrypt"));
                        QVERIFY(tick != nullptr);
                        QTest::mouseClick(tick, Qt::LeftButton);
                        QVERIFY(tick->isChecked());
                    }
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                    QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 20000);
                });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db().ownerPassword, fitText("secret"));
        QCOMPARE(p.session.key.has_value(), encrypt);
        QCOMPARE(savedAs(p), QStringLiteral("saved")); // the Close saved the delete too
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(),
                 QStringLiteral("Undo Delete Entry"));
        QVERIFY(!isEnabled(p, "menuRedo"));
        const auto ownersKept = [&] {
            return p.db().ownerName == fitText("Owner") &&
                   p.db().ownerPassword == fitText("secret") &&
                   p.session.key.has_value() == encrypt && p.window().windowTitle() == caption;
        };

        QVERIFY(activate(p.window()));
        p.tree().setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(p.tree().hasFocus());
        pressKey(p, Qt::Key_Z);
        QCOMPARE(p.db().folder(1).entryCount(), 2);
        QVERIFY(ownersKept());
        QCOMPARE(savedAs(p), QStringLiteral("unsaved")); // the file holds the delete
        QVERIFY(!isEnabled(p, "menuUndo"));

        pressKey(p, Qt::Key_Y);
        Database expect = deleted;
        expect.ownerPassword = fitText("secret");
        QVERIFY(p.db() == expect);
        QVERIFY(ownersKept());
        QCOMPARE(savedAs(p), QStringLiteral("saved"));
    }

    // A lock hides the window, not the work: after the login the same step is there to take back.
    void aLockAndItsLoginKeepTheSteps() {
        Database db = twoFolders();
        db.ownerName = fitText("Owner");
        db.ownerPassword = fitText("secret");
        Program p;
        p.writeDatabase(db);
        QVERIFY(p.startShown());
        const Database saved = p.db();
        QVERIFY(select(p, 1, 1));
        KORVO_TRIGGER(p, "toolDelEntry");
        const Database done = p.db();
        ModalRun<frmLogin> login;
        login.run(
            [&] {
                p.window().lockWindow();
                QTRY_VERIFY(!p.window().windowShown());
                p.window().onTrayActivated(QSystemTrayIcon::Trigger);
                QTRY_VERIFY(p.window().windowShown());
            },
            [&](frmLogin& f) {
                (void)tryLogin(f, QStringLiteral("Owner"), QStringLiteral("secret"));
            });
        QCOMPARE(login.opened, 1);
        QVERIFY(!login.leftOpen);
        QVERIFY(p.db() == done);
        QVERIFY(isEnabled(p, "menuUndo"));
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(),
                 QStringLiteral("Undo Delete Entry"));
        KORVO_TRIGGER(p, "menuUndo");
        QVERIFY(p.db() == saved);
        QVERIFY(p.rt().isSaved);
    }

    // A change outside any step leaves nothing older to put over it.
    void aChangeWithoutStepClearsTheSteps() {
        Program p;
        p.writeDatabase(twoFolders());
        QVERIFY(p.startShown());
        QVERIFY(select(p, 1, 1));
        KORVO_TRIGGER(p, "toolDelEntry");
        QVERIFY(isEnabled(p, "menuUndo"));
        changedWithoutStep(p.session);
        p.window().updateCommandState();
        QVERIFY(!isEnabled(p, "menuUndo"));
    }
};

QTEST_MAIN(UndoTest)
#include "tst_undo.moc"
