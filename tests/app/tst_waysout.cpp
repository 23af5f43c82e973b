// Every way the program ends, on a plain and on an encrypted database, with what is pending at
// the end: the work lands where the rule says (korvo.dat after a Yes to the save question, a kept
// copy where nobody could be asked), and no file under any name in the folder ever holds an
// encrypted database in the clear.

#include "app/ChangesElsewhere.h"
#include "app/EndKeeping.h"
#include "app/SessionEnd.h"
#include "apptest.h"
#include "db/state.h"
#include "db/unsaved.h"
#include "entries/FindAsYouType.h"
#include "entries/frmEntryEdit.h"
#include "entries/frmImportCsv.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/userinput.h"
#include "tree/FolderTree.h"
#include "tree/frmCsvExport.h"
#include "ui/NoticeLine.h"
#include "ui/text.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <string>
#include <unistd.h>

using namespace korvo;
using namespace korvo::test;

namespace {

enum class Way {
    closeBox,
    exitCommand,
    ctrlQ,
    trayClose,
    lockLoginExit,
    sessionEndAsking,
    sigterm,
    sighup,
    sigint,
    sessionEndUnasked,
    displayLost, // the X server gone: Qt's own exit, with the hook that keeps the work
};
struct WayName {
    Way way;
    const char* name;
    bool asks; // the user is asked: the work goes into korvo.dat on a Yes
};
constexpr WayName kWays[] = {
    {Way::closeBox, "close box", true},
    {Way::exitCommand, "Exit", true},
    {Way::ctrlQ, "Ctrl+Q", true},
    {Way::trayClose, "tray Close", true},
    {Way::lockLoginExit, "lock-login Exit", true},
    {Way::sessionEndAsking, "session end asking", true},
    {Way::sigterm, "SIGTERM", false},
    {Way::sighup, "SIGHUP", false},
    {Way::sigint, "SIGINT", false},
    {Way::sessionEndUnasked, "session end unasked", false},
    {Way::displayLost, "display lost", false},
};

enum class Pending {
    nothing,      // opened and looked
    unsaved,      // an entry deleted
    cutWaits,     // an entry cut and not pasted
    editorOpen,   // the entry editor open with a new name typed, not yet OK
    discardAsked, // the same, Escape pressed, the question whether to drop the name standing
    renameOpen,   // a folder's name being typed in place, not yet Enter
    mergedCopy,   // a conflict copy merged at the start, unsaved; it goes with the save
    merged,       // an entry deleted, then another machine's save merged in, unsaved
    undone,       // an entry deleted and another cut, both taken back: saved, nothing cut
    // An entry deleted, then Export CSV with the file chosen and the question whether to write
    // the passwords in the clear standing: an end that asks nobody closes it unanswered.
    exportAsked,
    imported,  // the rows of a CSV file imported into a new folder, unsaved
    findTyped, // a password's first letters typed into the find box, its rows shown
};

const QString kConflictCopy = QStringLiteral("korvo.sync-conflict-20261224-101500-ABCDEF7.dat");

// The password, and a cell, only an encrypted file can hold where they stand (ø at place 8, ÿ at
// place 30); a cell of plain letters to look for in the clear.
const std::string kPassword = "Tr0ub4d\xF8r";
const std::string kOnlyEncrypted = std::string(29, 'z') + "\xFF";
const std::string kClearCell = "findme-secret";

Database startDatabase(bool encrypted) {
    Database db = makeDatabase(
        {{"Mail",
          0,
          {{"work", "me", kClearCell}, {"home", "me", encrypted ? kOnlyEncrypted : "pw2"}}}},
        {{"Name", 33}, {"User", 35}, {"Password", 32}}, "Keeper");
    db.ownerPassword = fitText(encrypted ? kPassword : "plainpw");
    db.lockStartup = kFalse;
    db.lockMinimized = kTrue;
    return db;
}

// A plain text as the codec would scramble it as any text of the file: at position i (from 1)
// the code gets i + A and the text's counter term.
std::vector<std::string> scrambledForms(const std::string& text) {
    std::vector<std::string> forms;
    for (int term = 0; term < kCodecModulus; ++term) {
        std::string f;
        for (std::size_t i = 0; i < text.size(); ++i) {
            f += static_cast<char>(static_cast<unsigned char>(text[i]) + int(i) + 1 + kCodecAddend +
                                   term);
        }
        forms.push_back(f);
    }
    return forms;
}

// Why some file in the folder holds the encrypted database readable; empty when none does.
QString clearCopyIn(const Program& h) {
    QString found;
    for (const QString& name : QDir(h.wd.path()).entryList(QDir::Files | QDir::Hidden)) {
        const QByteArray bytes = fileBytes(h.file(name));
        const std::string b(bytes.constData(), std::size_t(bytes.size()));
        if (!b.empty() && (b[0] == 2 || b[0] == 3)) {
            found += name + QStringLiteral(" is a plain database; ");
        }
        for (const std::string& secret : {kPassword, kClearCell}) {
            if (b.find(secret) != std::string::npos) {
                found += name + QStringLiteral(" holds a secret in the clear; ");
            }
            for (const std::string& f : scrambledForms(secret.substr(0, 7))) {
                if (b.find(f) != std::string::npos) {
                    found += name + QStringLiteral(" holds a secret scrambled; ");
                }
            }
        }
    }
    return found;
}

bool logIn(frmLogin& login, const std::string& password) {
    return tryLogin(login, QStringLiteral("Keeper"),
                    QString::fromLatin1(password.data(), qsizetype(password.size())));
}

QStringList keptFiles(const Program& h) {
    return QDir(h.wd.path())
        .entryList({QString::fromLatin1(kUnsavedPrefix.data(), kUnsavedPrefix.size()) + '*'},
                   QDir::Files);
}

// The database a file of the folder holds, opened as the next start would.
std::optional<Database> databaseIn(const Program& h, const QString& name, bool encrypted) {
    if (encrypted) {
        return openWith(h.file(name), kPassword);
    }
    try {
        return decodeBuild3(fileBytes(h.file(name)).toStdString(), TextStorage::scrambled);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

// What is typed into an open editor: encrypted, with a character only that file holds at the
// field's last place.
QString typedText(const char* start, bool encrypted) {
    QString text = QString::fromLatin1(start);
    if (encrypted) {
        text += QString(29 - text.size(), QLatin1Char('x')) + QChar(0xFF);
    }
    return text;
}

// The start's korvo.dat, plain or encrypted.
void writeStart(Program& h, bool encrypted) {
    const Database start = startDatabase(encrypted);
    if (encrypted) {
        writeEncrypted(h.wd.path(), start, kPassword);
    } else {
        h.writeDatabase(start);
    }
}

// Started and shown, through the login that opens an encrypted file; how many logins came.
int startThroughTheLogin(Program& h, MainOptions options = {.trayAvailable = true}) {
    ModalRun<frmLogin> login;
    bool started = false;
    login.run([&] { started = h.startShown(options); }, [&](frmLogin& l) { logIn(l, kPassword); });
    return started ? login.opened : -1;
}

// How an end went: what kept it from running as the way runs, and how often the desktop's asking
// end was cancelled.
struct Ended {
    QString problem;
    int cancelled = 0;
};

// Ends the program the way `way` does.
Ended endBy(Way way, Program& h, SessionEnd& ending) {
    Ended ended;
    const auto signal = [&](int sig) {
        if (::kill(::getpid(), sig) != 0 ||
            !QTest::qWaitFor([&] { return h.exits.calls == 1; }, 5000)) {
            ended.problem = QStringLiteral("the signal did not end the program");
        }
    };
    switch (way) {
    case Way::closeBox:
        h.window().close();
        break;
    case Way::exitCommand:
        ended.problem = h.trigger(QStringLiteral("toolExit"));
        break;
    case Way::ctrlQ:
        QTest::keyClick(&h.list(), Qt::Key_Q, Qt::ControlModifier);
        break;
    case Way::trayClose:
        ended.problem = h.trigger(QStringLiteral("menuIconClose"));
        break;
    case Way::lockLoginExit: {
        h.window().lockWindow();
        if (!QTest::qWaitFor([&] { return !h.window().windowShown(); }, 5000)) {
            ended.problem = QStringLiteral("the lock did not hide the window");
            break;
        }
        ModalRun<frmLogin> login;
        login.run([&] { h.window().onTrayActivated(QSystemTrayIcon::Trigger); },
                  [&](frmLogin& l) { QTest::mouseClick(l.cmdExit, Qt::LeftButton); });
        if (login.opened != 1) {
            ended.problem = QStringLiteral("%1 logins instead of one").arg(login.opened);
        }
        break;
    }
    case Way::sessionEndAsking: {
        FakeRequest request(true);
        ending.commitData(request);
        ended.cancelled = request.cancelled;
        break;
    }
    case Way::sigterm:
        signal(SIGTERM);
        break;
    case Way::sighup:
        signal(SIGHUP);
        break;
    case Way::sigint:
        signal(SIGINT);
        break;
    case Way::sessionEndUnasked: {
        FakeRequest request(false);
        ending.commitData(request);
        break;
    }
    case Way::displayLost:
        ExitKeeping::keepAtExit();
        break;
    }
    return ended;
}

} // namespace

class WaysOutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void workLandsWhereTheRuleSays_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("pending");
        const std::pair<Pending, const char*> pendings[] = {
            {Pending::nothing, "nothing unsaved"},
            {Pending::unsaved, "unsaved changes"},
            {Pending::cutWaits, "cut entries waiting"},
            {Pending::editorOpen, "entry editor open"},
            {Pending::discardAsked, "entry editor asking to discard"},
            {Pending::renameOpen, "folder rename open"},
            {Pending::mergedCopy, "conflict copy merged"},
            {Pending::merged, "merged with a save made elsewhere"},
            {Pending::undone, "a delete and a cut undone"},
            {Pending::exportAsked, "the export's question standing"},
            {Pending::imported, "a CSV file imported"},
            {Pending::findTyped, "a password's letters in the find box"},
        };
        for (const WayName& w : kWays) {
            for (const bool encrypted : {false, true}) {
                for (const auto& [pending, what] : pendings) {
                    // An open editor keeps the window's own ways out from the user: of the
                    // ends that ask, only the desktop's reaches it.
                    const bool typing = pending == Pending::editorOpen ||
                                        pending == Pending::discardAsked ||
                                        pending == Pending::renameOpen;
                    if (typing && w.asks && w.way != Way::sessionEndAsking) {
                        continue;
                    }
                    // A message box keeps every way that asks from the user.
                    if (pending == Pending::exportAsked && w.asks) {
                        continue;
                    }
                    // Encrypted, the database also holds texts only that file can store.
                    QTest::addRow("%s, %s, %s", w.name, encrypted ? "encrypted" : "plain", what)
                        << int(w.way) << w.asks << encrypted << int(pending);
                }
            }
        }
    }
    void workLandsWhereTheRuleSays() {
        QFETCH(int, way);
        QFETCH(bool, asks);
        QFETCH(bool, encrypted);
        QFETCH(int, pending);
        SmallestKdf smallest;
        Program h;
        const Database start = startDatabase(encrypted);
        writeStart(h, encrypted);
        QByteArray datBefore = h.bytes("korvo.dat");
        if (Pending(pending) == Pending::mergedCopy) {
            // Another machine's save of it, with one entry more, sealed as the run's own.
            Database theirs = start;
            const int e = theirs.folder(1).entries.appendEntries(1);
            theirs.folder(1).entries.setCell(e, 1, fitText("from elsewhere"));
            const std::optional<FileKey> key =
                encrypted ? std::optional(deriveFileKey(kPassword, headerOf(h.file("korvo.dat"))))
                          : std::nullopt;
            QTemporaryDir engine;
            PosixFileLayer files;
            FolderIdGenerator ids(3);
            const KeptUnsaved copy = keepUnsaved(
                theirs, CellTable(),
                {encrypted ? TextStorage::plain : TextStorage::scrambled, key ? &*key : nullptr},
                files, engine.path().toStdString(), "20200101-000000", ids);
            QVERIFY(
                QFile::rename(QString::fromStdString(copy.path.string()), h.file(kConflictCopy)));
            h.boxes.expect(QStringLiteral("Conflict Copy"),
                           QStringLiteral("One of two versions saved at the same time was kept "
                                          "as %1 (2026-12-24 10:15). Merge it into this "
                                          "database?")
                               .arg(kConflictCopy),
                           BoxAnswer::Yes);
        }
        MainOptions options{.trayAvailable = true};
        if (Pending(pending) == Pending::merged) {
            options.fileCheck = std::chrono::milliseconds(100);
        }
        h.make(options);
        QCOMPARE(startThroughTheLogin(h, options), encrypted ? 1 : 0);
        QVERIFY(activate(h.window()));
        EntryList& list = h.list();
        list.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list.hasFocus());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, listRowCentre(list, 2)); // "work"
        QTRY_VERIFY(h.rt().entriesActive);
        if (Pending(pending) == Pending::unsaved || Pending(pending) == Pending::merged ||
            Pending(pending) == Pending::exportAsked) {
            KORVO_TRIGGER(h, "toolDelEntry");
        } else if (Pending(pending) == Pending::cutWaits) {
            KORVO_TRIGGER(h, "toolCut");
        } else if (Pending(pending) == Pending::undone) {
            KORVO_TRIGGER(h, "toolDelEntry");
            KORVO_TRIGGER(h, "menuUndo");
            KORVO_TRIGGER(h, "toolCut");
            KORVO_TRIGGER(h, "menuUndo");
            QCOMPARE(h.db(), start);
            QVERIFY(h.rt().isSaved);
            QVERIFY(!h.rt().clipboardFromCut);
        }
        if (Pending(pending) == Pending::imported) {
            // From outside the data folder, which is searched for secrets in the clear.
            QTemporaryDir elsewhere;
            const QString csv = elsewhere.filePath(QStringLiteral("in.csv"));
            writeFile(csv, "name,username,password\r\nbrought,in,pw4\r\n");
            h.openFiles.expect(QStringLiteral("Import CSV"), csv);
            int imports = 0;
            ModalWatch watch([&](QWidget* modal) {
                auto* form = qobject_cast<frmImportCsv*>(modal);
                QVERIFY(form != nullptr);
                ++imports;
                QRadioButton* into = form->optNewFolder;
                QTest::mouseClick(into, Qt::LeftButton, {}, QPoint(8, into->height() / 2));
                QTRY_VERIFY(into->isChecked() && form->cmdOK->isEnabled());
                QTest::mouseClick(form->cmdOK, Qt::LeftButton);
            });
            KORVO_TRIGGER(h, "menuFolderImportCsv");
            QCOMPARE(imports, 1);
            QCOMPARE(h.db().folderCount(), start.folderCount() + 1);
            QVERIFY(!h.rt().isSaved);
            QVERIFY(h.openFiles.problems().isEmpty());
            // A user's next key comes after the window has noted the folder the import shows,
            // which is what an end without the window (the display lost) writes.
            QTest::qWait(1);
            QVERIFY(activate(h.window()));
            list.setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list.hasFocus());
        }
        if (Pending(pending) == Pending::merged) {
            // korvo.dat is theirs from here on; the merged database is what is unsaved.
            Database theirs = start;
            theirs.folder(1).entries.appendEntry({"came in", "them", "pw3"});
            int reports = 0;
            ModalWatch watch([&](QWidget* modal) {
                QCOMPARE(modal->objectName(), QStringLiteral("frmMergeReport"));
                ++reports;
                letOut(modal);
            });
            datBefore = arriveFromElsewhere(h, theirs);
            QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 10000);
            QCOMPARE(h.db().folder(1).entryCount(), 2); // "home" and "came in"
            QVERIFY(!h.rt().isSaved);
            // The window is active again once the report has gone, for the keys of the end.
            QVERIFY(activate(h.window()));
            list.setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list.hasFocus());
        }
        QLineEdit* find = h.window().findAsYouType().box();
        if (Pending(pending) == Pending::findTyped) {
            // Typed where the password column, which hides its texts, is not looked in.
            QTest::keyClick(&h.window(), Qt::Key_F, Qt::ControlModifier);
            QTRY_VERIFY(find->hasFocus());
            typeText(find, QString::fromStdString(kClearCell.substr(0, 9)));
            QVERIFY(list.showsFound());
            QCOMPARE(list.itemCount(), 0);
        }
        const Database inMemory = h.db();
        const bool typing = Pending(pending) == Pending::editorOpen ||
                            Pending(pending) == Pending::discardAsked ||
                            Pending(pending) == Pending::renameOpen;
        const bool unsaved = Pending(pending) != Pending::nothing &&
                             Pending(pending) != Pending::undone &&
                             Pending(pending) != Pending::findTyped;
        // The end comes while the editor asks whether to drop what was typed; the box, closed
        // by it unanswered, says No.
        std::function<void()> endWhileAsked;
        if (Pending(pending) == Pending::discardAsked) {
            h.boxes.expect(QStringLiteral("Discard Changes"),
                           QStringLiteral("Discard the changes to this entry?"), BoxAnswer::No,
                           [&] { endWhileAsked(); });
        }

        // What the user is asked, and answers Yes to, on the ways that ask.
        if (asks && Pending(pending) == Pending::cutWaits) {
            h.boxes.expect(QStringLiteral("Close Korvo"),
                           QStringLiteral("1 entry you cut is still in the clipboard and will be "
                                          "lost. End Korvo anyway?"),
                           BoxAnswer::Yes);
        }
        if (asks && typing) {
            // Asked, the user hears that what is typed goes, and may go back to it.
            h.boxes.expect(QStringLiteral("Close Korvo"),
                           QStringLiteral("A window is open: what you typed in it will be lost. "
                                          "End Korvo anyway?"),
                           BoxAnswer::Yes);
        } else if (asks && unsaved) {
            h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Yes);
        }

        SessionEnd ending(h.session, h.window());
        QVERIFY(ending.catchTermination());
        const ExitKeeping keeping(h.session); // as main() has it once start-up is done
        const auto endNow = [&] {
            const Ended ended = endBy(Way(way), h, ending);
            QVERIFY2(ended.problem.isEmpty(), qPrintable(ended.problem));
            QCOMPARE(ended.cancelled, 0);
        };

        // The kept copy holds what is typed as if OK or Enter had been pressed.
        Database expected = inMemory;
        // The folder the pending work left selected (an import shows its own new folder).
        const std::string shownID = h.db().folder(h.tree().selectedIndex()).folderID;
        bool ended = false;
        if (Pending(pending) == Pending::editorOpen || Pending(pending) == Pending::discardAsked) {
            const QString name = typedText("house", encrypted);
            expected.folder(1).entries.setCell(1, 1, fitText(*fromScreen(name)));
            ModalWatch watch([&](QWidget* modal) {
                auto* form = qobject_cast<frmEntryEdit*>(modal);
                QVERIFY(form != nullptr);
                QTest::keyClick(keyTarget(*form, form->EntryValues), Qt::Key_Tab);
                QTRY_VERIFY(valueEditor(*form) != nullptr);
                retype(valueEditor(*form), name);
                endWhileAsked = [&] {
                    endNow();
                    ended = true;
                    if (Way(way) == Way::displayLost) {
                        letOut(modal);
                    }
                };
                if (Pending(pending) == Pending::editorOpen) {
                    endWhileAsked();
                    return;
                }
                QTest::keyClick(valueEditor(*form), Qt::Key_Return);
                QTRY_VERIFY(!form->editing());
                QTest::keyClick(keyTarget(*form, form->EntryValues), Qt::Key_Escape);
                QVERIFY(!form->isVisible());
            });
            KORVO_TRIGGER(h, "menuEntryEdit");
        } else if (Pending(pending) == Pending::exportAsked) {
            h.saveFiles.expect(QStringLiteral("Export CSV"), h.file("export.csv"));
            h.boxes.expect(QStringLiteral("Export CSV"),
                           QStringLiteral("export.csv will hold every password unencrypted, the "
                                          "cells of hidden columns included: anyone who can read "
                                          "the file can read them.\r\rExport to export.csv?"),
                           BoxAnswer::No, [&] {
                               endNow();
                               ended = true;
                           });
            ModalRun<frmCsvExport> dialog;
            dialog.run([&] { KORVO_TRIGGER(h, "menuFolderExportCsv"); },
                       [](frmCsvExport& form) {
                           QTest::mouseClick(form.buttons->button(QDialogButtonBox::Ok),
                                             Qt::LeftButton);
                       });
            QCOMPARE(dialog.opened, 1);
            QVERIFY2(h.saveFiles.problems().isEmpty(), qPrintable(h.saveFiles.problems()));
            // Nothing of the export is written, under its name or any other.
            QCOMPARE(QDir(h.wd.path())
                         .entryList({QStringLiteral("*export.csv*")}, QDir::Files | QDir::Hidden),
                     QStringList());
        } else if (Pending(pending) == Pending::renameOpen) {
            const QString name = typedText("Post", encrypted);
            expected.folder(1).name = fitText(*fromScreen(name));
            h.clickNode(1);
            KORVO_TRIGGER(h, "menuFolderRename");
            QTRY_VERIFY(labelEditor(h.tree()) != nullptr);
            retype(labelEditor(h.tree()), name);
            endNow();
            ended = true;
        } else {
            endNow();
            ended = true;
        }
        QVERIFY(ended);
        if (Way(way) == Way::displayLost) {
            QCOMPARE(h.exits.calls, 0); // Qt's own exit() ends the program
            QVERIFY(h.window().hasEnded());
        }
        QTRY_COMPARE(h.exits.calls, Way(way) == Way::displayLost ? 0 : 1);
        KORVO_VERIFY_BOXES(h.boxes);
        if (Way(way) == Way::lockLoginExit) {
            // The lock emptied the box before its login; nothing of it came back.
            QCOMPARE(find->text(), QString());
        }
        QCOMPARE(h.exits.lastCode, Way(way) == Way::displayLost ? -1 : 0);
        // Every way out leaves the window as it stood for the next run, the folder selected by
        // its identifier, an end inside a display that has gone included.
        const std::optional<WindowState> left = lastWindowState(h.session);
        QVERIFY2(left.has_value(), "the way out left no record of the window");
        QCOMPARE(QSize(left->width, left->height), h.window().size());
        QCOMPARE(left->selected, shownID);
        if (encrypted) {
            const QString clear = clearCopyIn(h);
            QVERIFY2(clear.isEmpty(), qPrintable(clear));
        }
        if (Pending(pending) == Pending::mergedCopy) {
            QCOMPARE(totalEntryCount(inMemory), totalEntryCount(start) + 1);
            QCOMPARE(QFile::exists(h.file(kConflictCopy)), !asks); // in korvo.dat after the Yes
        }

        // Where the work is: korvo.dat after the Yes, else a kept copy beside it.
        const QStringList kept = keptFiles(h);
        if ((!unsaved && !typing) || (asks && typing)) {
            QCOMPARE(h.bytes("korvo.dat"), datBefore);
            QCOMPARE(kept, QStringList());
            return;
        }
        if (asks) {
            QCOMPARE(kept, QStringList());
            const std::optional<Database> saved = databaseIn(h, "korvo.dat", encrypted);
            QVERIFY(saved);
            QCOMPARE(*saved, inMemory); // a cut entry is lost, as the user was told
            return;
        }
        QCOMPARE(h.bytes("korvo.dat"), datBefore);
        QCOMPARE(kept.size(), 1);
        std::optional<Database> keptDb = databaseIn(h, kept.front(), encrypted);
        QVERIFY(keptDb);
        if (Pending(pending) == Pending::cutWaits) {
            QCOMPARE(keptDb->folderCount(), inMemory.folderCount() + 1);
            QCOMPARE(keptDb->folder(keptDb->folderCount()).name, fitText("Cut Entries"));
            QCOMPARE(keptDb->folder(keptDb->folderCount()).entries.cell(1, 3),
                     std::string_view(fitText(kClearCell)));
            keptDb->folders.pop_back();
        }
        QCOMPARE(*keptDb, expected);
    }

    // While saves are refused (another machine's korvo.dat arrived and cannot be read), no way
    // out writes over it: a way that asks stays once the save its Yes asked for is refused, and
    // a way that cannot ask keeps the work beside it, as it keeps any unsaved work.
    void noWayOutWritesOverAFileThatCannotBeRead_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("encrypted");
        for (const WayName& w : kWays) {
            for (const bool encrypted : {false, true}) {
                QTest::addRow("%s, %s", w.name, encrypted ? "encrypted" : "plain")
                    << int(w.way) << w.asks << encrypted;
            }
        }
    }
    void noWayOutWritesOverAFileThatCannotBeRead() {
        QFETCH(int, way);
        QFETCH(bool, asks);
        QFETCH(bool, encrypted);
        SmallestKdf smallest;
        Program h;
        writeStart(h, encrypted);
        MainOptions options{.trayAvailable = true};
        options.fileCheck = std::chrono::milliseconds(100);
        options.unreadableFor = std::chrono::milliseconds(300);
        h.make(options);
        QCOMPARE(startThroughTheLogin(h), encrypted ? 1 : 0);
        QVERIFY(activate(h.window()));
        h.clickNode(1);
        clickItem(h, 1);
        QTRY_VERIFY(h.rt().entriesActive);
        KORVO_TRIGGER(h, "toolDelEntry");
        QVERIFY(!h.rt().isSaved);
        const Database inMemory = h.db();

        const QByteArray half = h.bytes("korvo.dat").left(h.bytes("korvo.dat").size() / 2);
        writeFile(h.file("korvo.dat.part"), half);
        QCOMPARE(::rename(h.file("korvo.dat.part").toLocal8Bit().constData(),
                          h.file("korvo.dat").toLocal8Bit().constData()),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.window().changesElsewhere().savesRefusedFor().isEmpty(), 10000);
        const QString refusal = h.window().noticeLine().notice();
        if (asks) {
            h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Yes);
            h.boxes.expect(QStringLiteral("Not Saved"), refusal, BoxAnswer::Ok);
        }
        SessionEnd ending(h.session, h.window());
        QVERIFY(ending.catchTermination());
        const ExitKeeping keeping(h.session);
        const Ended ended = endBy(Way(way), h, ending);
        QVERIFY2(ended.problem.isEmpty(), qPrintable(ended.problem));
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.bytes("korvo.dat"), half);
        const QStringList kept = keptFiles(h);
        if (asks) {
            QTest::qWait(300);
            QCOMPARE(h.exits.calls, 0);
            QVERIFY(!h.window().hasEnded());
            QCOMPARE(ended.cancelled, Way(way) == Way::sessionEndAsking ? 1 : 0);
            QCOMPARE(kept, QStringList());
            QCOMPARE(h.db(), inMemory);
            return;
        }
        QTRY_COMPARE(h.exits.calls, Way(way) == Way::displayLost ? 0 : 1);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(databaseIn(h, kept.front(), encrypted), std::optional(inMemory));
        if (encrypted) {
            const QString clear = clearCopyIn(h);
            QVERIFY2(clear.isEmpty(), qPrintable(clear));
        }
    }
};

QTEST_MAIN(WaysOutTest)
#include "tst_waysout.moc"
