#include "app/EndKeeping.h"
#include "app/SessionEnd.h"
#include "apptest.h"
#include "db/pending.h"
#include "db/recovery.h"
#include "db/unsaved.h"
#include "entries/frmEntryEdit.h"
#include "tests/support/settingsrun.h"
#include "tests/support/userinput.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvo;
using namespace korvo::test;

namespace {

// The local time a kept file's name gives: its last part, after the machine's name.
QDateTime keptAt(const QString& name) {
    return QDateTime::fromString(name.right(15), QStringLiteral("yyyyMMdd-HHmmss"));
}

const QString kOfferTitle = QStringLiteral("Open Unsaved Changes");

QString offerText(const QString& date, const QString& time) {
    return QStringLiteral("Korvo ended with unsaved changes on ") + date + QStringLiteral(" at ") +
           time + QStringLiteral("; open them?");
}

// The recovery question about a korvo.bak of ownedBy(), written at `written`.
QString recoveryText(const QDateTime& written) {
    return QStringLiteral("Korvo found no database in korvo.dat, but korvo.bak, saved on ") +
           written.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" at ") +
           written.toString(QStringLiteral("HH:mm:ss")) +
           QStringLiteral(", holds a complete database with 1 folders and 1 entries.\rWould you "
                          "like to open it?\r\rIf you choose No, Korvo starts a new database and "
                          "keeps korvo.bak beside it under a name of its own.");
}

// A small database told apart by its owner.
Database ownedBy(const char* owner) {
    return makeDatabase({{owner, 0, {{"k1"}}}}, {{"Name", 33}, {"User", 35}, {"Password", 32}},
                        owner);
}

Database startDatabase() {
    return makeDatabase(
        {{"Mail", 0, {{"work", "me", "pw"}, {"home", "me", "pw2"}}}, {"Bank", 0, {{"b1", "", ""}}}},
        {{"Name", 33}, {"User", 35}, {"Password", 32}}, "Keeper");
}

QStringList unsavedFiles(const Program& p) {
    return QDir(p.wd.path())
        .entryList({QString::fromLatin1(kUnsavedPrefix.data(), kUnsavedPrefix.size()) + '*'},
                   QDir::Files, QDir::Name);
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// What the user did before the end.
enum class Work {
    nothing,      // opened and looked
    deleted,      // deleted an entry, not saved
    cut,          // cut an entry, not saved
    cutAfterSave, // cut an entry, then saved: only the clipboard holds it
    copied,       // copied an entry: the clipboard holds a copy, nothing is unsaved
};

// The commands the user ran for the work, by tag.
QStringList commandsFor(Work work) {
    switch (work) {
    case Work::nothing:
        return {};
    case Work::deleted:
        return {"toolDelEntry"};
    case Work::cut:
        return {"toolCut"};
    case Work::cutAfterSave:
        return {"toolCut", "toolSave"};
    case Work::copied:
        return {"toolCopy"};
    }
    return {};
}

// What a kept file must hold after the work, the database in memory taken after it; nothing
// where there is nothing to keep. The entry cut is the one the list shows first.
std::optional<Database> keptAfter(Work work, const Database& inMemory) {
    if (work == Work::nothing || work == Work::copied) {
        return std::nullopt;
    }
    Database expected = inMemory;
    if (work == Work::cut || work == Work::cutAfterSave) {
        Folder cut;
        cut.folderID = fitText("?", kIdWidth); // drawn at the end: compared apart
        cut.name = fitText("Cut Entries");
        cut.entries = CellTable(3);
        cut.entries.appendEntry({"home", "me", "pw2"});
        expected.folders.push_back(cut);
    }
    return expected;
}

// Compares a kept database with the expected one; the identifier of a folder the end added is
// drawn then, so it is only checked to be one of its own.
void compareKept(const Database& kept, Database expected) {
    if (expected.folderCount() == kept.folderCount() && !expected.folders.empty() &&
        expected.folders.back().folderID == fitText("?", kIdWidth)) {
        const std::string id = kept.folders.back().folderID;
        for (int i = 1; i < kept.folderCount(); ++i) {
            QVERIFY(kept.folder(i).folderID != id);
        }
        QVERIFY(trimBlanks(id).size() == kIdWidth);
        QVERIFY(kept.folders.back().isTopLevel());
        expected.folders.back().folderID = id;
    }
    QCOMPARE(kept, expected);
}

// How an end came that could ask nobody.
enum class End {
    desktop,     // the desktop's end, which allows no questions
    signal,      // SIGTERM
    displayLost, // the display went: its platform's exit() runs the exit hook
};

// What was open, with something typed into it, when the end came.
enum class Typing {
    entryValue,      // a value in the entry editor, its edit still open
    entryUnstorable, // a value, then one the file cannot store in the next row, still open
    folderName,      // a folder's name in the tree's in-place edit
    columnTitle,     // a column title in the settings' in-place edit
    lockOption,      // a lock option ticked in the settings
};

// Ends the program as `end` does, from wherever the test stands, an open dialog included. After
// the display's end the dialog is still open: the process that held it would be gone.
void endNow(Program& p, SessionEnd& ending, End end) {
    switch (end) {
    case End::desktop: {
        FakeRequest request(false);
        ending.commitData(request);
        QCOMPARE(request.cancelled, 0);
        QCOMPARE(p.exits.calls, 1);
        return;
    }
    case End::signal:
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        QTRY_COMPARE(p.exits.calls, 1);
        return;
    case End::displayLost:
        ExitKeeping::keepAtExit();
        QCOMPARE(p.exits.calls, 0);
        QVERIFY(p.window().hasEnded());
        return;
    }
}

// What the next start's offer adds when the end could not keep something open.
QString lostSentence(const QString& what) {
    return QStringLiteral("\rSome of what was open could not be kept and is lost: ") + what +
           QLatin1Char('.');
}

// A database with a password, which the login of a locked window asks for.
Database lockableDatabase() {
    Database db = startDatabase();
    db.ownerPassword = fitText("pw");
    db.lockMinimized = kTrue;
    return db;
}

} // namespace

class SessionEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Where the desktop lets the user be asked, its end is the window's own close.
    void desktopEndAsksWhereItMay_data() {
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("Yes saves") << true << int(BoxAnswer::Yes) << true << false;
        QTest::newRow("Yes, the save fails") << true << int(BoxAnswer::Yes) << false << true;
        QTest::newRow("No discards") << true << int(BoxAnswer::No) << true << false;
        QTest::newRow("Cancel keeps the session")
            << true << int(BoxAnswer::Cancel) << false << false;
        QTest::newRow("nothing unsaved") << false << -1 << true << false;
    }
    void desktopEndAsksWhereItMay() {
        QFETCH(bool, unsaved);
        QFETCH(int, answer);
        QFETCH(bool, ends);
        QFETCH(bool, diskFull);
        Program p(startDatabase());
        QVERIFY(startOnTheList(p));
        if (unsaved) {
            KORVO_TRIGGER(p, "toolDelEntry");
            p.boxes.expect(kSaveTitle, kSaveText, BoxAnswer(answer));
        }
        if (diskFull) {
            auto full = std::make_unique<FullDiskFiles>();
            full->full = true;
            p.session.files = std::move(full);
            p.boxes.expect(QStringLiteral("Korvo Error"),
                           errorReportText(28, QStringLiteral("No space left on device")));
        }
        const Database changed = p.db();
        SessionEnd ending(p.session, p.window());
        FakeRequest request(true);
        ending.commitData(request);

        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(request.released, 1);
        QCOMPARE(request.cancelled, ends ? 0 : 1);
        QCOMPARE(p.exits.calls, ends ? 1 : 0);
        QCOMPARE(p.window().isVisible(), !ends);
        if (!ends) {
            QVERIFY(!p.rt().isSaved);
            QCOMPARE(p.db(), changed);
        }
        if (answer == int(BoxAnswer::Yes) && !diskFull) {
            QCOMPARE(decodeBuild3(p.bytes("korvo.dat").toStdString(), TextStorage::scrambled),
                     changed);
            QCOMPARE(p.bytes("korvo.bak"), p.fileBefore);
        } else {
            QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
            QVERIFY(!QFile::exists(p.file("korvo.bak")));
        }
        QCOMPARE(unsavedFiles(p), QStringList());
    }

    // Where nobody can be asked (a desktop that allows no questions, a termination signal), the
    // unsaved work goes into a file of its own, cut entries included, and korvo.dat stays as the
    // user last saved it.
    void endWithoutAskingKeepsTheWork_data() {
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<int>("work");
        const std::pair<Work, const char*> works[] = {
            {Work::nothing, "nothing unsaved"}, {Work::deleted, "entry deleted"},
            {Work::cut, "entry cut"},           {Work::cutAfterSave, "entry cut, then saved"},
            {Work::copied, "entry copied"},
        };
        for (const bool bySignal : {false, true}) {
            for (const auto& [work, what] : works) {
                QTest::addRow("%s, %s", bySignal ? "SIGTERM" : "desktop", what)
                    << bySignal << int(work);
            }
        }
    }
    void endWithoutAskingKeepsTheWork() {
        QFETCH(bool, bySignal);
        QFETCH(int, work);
        Program p(startDatabase());
        QVERIFY(startOnTheList(p));
        for (const QString& tag : commandsFor(Work(work))) {
            KORVO_TRIGGER(p, tag);
        }
        QCOMPARE(p.rt().isSaved, Work(work) == Work::nothing || Work(work) == Work::copied ||
                                     Work(work) == Work::cutAfterSave);
        const std::optional<Database> expected = keptAfter(Work(work), p.db());
        const QByteArray datBefore = p.bytes("korvo.dat");
        const QByteArray bakBefore = p.bytes("korvo.bak");

        SessionEnd ending(p.session, p.window());
        const QDateTime from = QDateTime::currentDateTime().addSecs(-1);
        if (bySignal) {
            QVERIFY(ending.catchTermination());
            QCOMPARE(::kill(::getpid(), SIGTERM), 0);
            QTRY_COMPARE(p.exits.calls, 1);
        } else {
            FakeRequest request(false);
            ending.commitData(request);
            QCOMPARE(request.cancelled, 0);
            QCOMPARE(p.exits.calls, 1);
        }
        const QDateTime to = QDateTime::currentDateTime().addSecs(1);
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.boxes.shown().isEmpty());
        QCOMPARE(p.exits.lastCode, 0);
        QVERIFY(!p.window().isVisible());
        QVERIFY(!p.window().trayIcon()->isVisible());
        QCOMPARE(p.bytes("korvo.dat"), datBefore);
        QCOMPARE(p.bytes("korvo.bak"), bakBefore);

        const QStringList kept = unsavedFiles(p);
        QCOMPARE(kept.size(), expected ? 1 : 0);
        if (!expected) {
            QVERIFY(ending.keptAt().empty());
            return;
        }
        QCOMPARE(QString::fromStdString(ending.keptAt().filename().string()), kept.front());
        // Named by this machine and the local time of the end, to the second.
        const QString host = QString::fromStdString(thisHostName()) + QLatin1Char('-');
        QVERIFY2(kept.front().mid(int(kUnsavedPrefix.size())).startsWith(host),
                 qPrintable(kept.front()));
        const QDateTime at = keptAt(kept.front());
        QVERIFY2(at.isValid() && at >= from && at <= to, qPrintable(kept.front()));
        QCOMPARE(modeOf(p.file(kept.front())), 0600u);
        compareKept(decodeBuild3(p.bytes(kept.front()).toStdString(), TextStorage::scrambled),
                    *expected);
    }

    // A termination while a dialog is open closes it the way the window's own close does.
    void signalOverAnOpenDialog() {
        Program p(startDatabase());
        QVERIFY(startOnTheList(p));
        KORVO_TRIGGER(p, "toolDelEntry");
        SessionEnd ending(p.session, p.window());
        QVERIFY(ending.catchTermination());
        bool signalled = false;
        ModalWatch watch([&](QWidget*) {
            signalled = ::kill(::getpid(), SIGTERM) == 0;
            QTRY_COMPARE(p.exits.calls, 1);
        });
        KORVO_TRIGGER(p, "toolSettings");
        QVERIFY(signalled);
        QCOMPARE(watch.seen, QStringList{"frmSettings"});
        QCOMPARE(p.exits.calls, 1);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(unsavedFiles(p).size(), 1);
        QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
    }

    // A keeping that fails still ends the program, with a status that says so, and leaves
    // korvo.dat as it was.
    void keepingThatFailsStillEnds() {
        Program p(startDatabase());
        QVERIFY(startOnTheList(p));
        KORVO_TRIGGER(p, "toolDelEntry");
        auto disk = std::make_unique<FullDiskFiles>();
        disk->full = true;
        FullDiskFiles& full = *disk;
        p.session.files = std::move(disk);
        SessionEnd ending(p.session, p.window());
        FakeRequest request(false);
        ending.commitData(request);
        // The kept copy, then the window's record in the state folder, whose failure costs only
        // the window's place at the next start.
        QCOMPARE(full.failedWrites, 2);
        QCOMPARE(p.exits.calls, 1);
        QCOMPARE(p.exits.lastCode, 1);
        QVERIFY(ending.keptAt().empty());
        QCOMPARE(unsavedFiles(p), QStringList());
        QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
    }

    // Where nobody can be asked, what is typed into an open editor goes into the kept copy as
    // OK or Enter would have put it into the database, where the file can store it; what it
    // cannot keep is named when the next start offers the copy.
    void endKeepsWhatIsTyped_data() {
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("typing");
        const std::pair<End, const char*> ends[] = {{End::desktop, "desktop"},
                                                    {End::signal, "SIGTERM"},
                                                    {End::displayLost, "display lost"}};
        const std::pair<Typing, const char*> typings[] = {
            {Typing::entryValue, "entry editor"},
            {Typing::entryUnstorable, "entry editor, a value it cannot store"},
            {Typing::folderName, "folder rename"},
            {Typing::columnTitle, "column title rename"},
            {Typing::lockOption, "settings, lock option ticked"},
        };
        for (const auto& [end, how] : ends) {
            for (const auto& [typing, what] : typings) {
                QTest::addRow("%s, %s", how, what) << int(end) << int(typing);
            }
        }
    }
    void endKeepsWhatIsTyped() {
        QFETCH(int, end);
        QFETCH(int, typing);
        Program p(startDatabase());
        QVERIFY(startOnTheList(p));
        const Database before = p.db();
        QVERIFY(p.rt().isSaved);
        Database expected = before;
        QString lost;
        SessionEnd ending(p.session, p.window());
        if (End(end) == End::signal) {
            QVERIFY(ending.catchTermination());
        }
        const ExitKeeping keeping(p.session); // as main() has it once start-up is done

        bool ended = false;
        // Typed, and in no database yet: the end finds it in what the editors mirrored.
        const auto endHere = [&] {
            QCOMPARE(p.db(), before);
            endNow(p, ending, End(end));
            ended = true;
        };
        ModalWatch watch([&](QWidget* modal) {
            if (auto* form = qobject_cast<frmEntryEdit*>(modal)) {
                QTest::keyClick(keyTarget(*form, form->EntryValues), Qt::Key_Tab);
                QTRY_VERIFY(valueEditor(*form) != nullptr);
                retype(valueEditor(*form), QStringLiteral("house"));
                if (Typing(typing) == Typing::entryUnstorable) {
                    QTest::keyClick(valueEditor(*form), Qt::Key_Tab);
                    QTRY_VERIFY(valueEditor(*form) != nullptr &&
                                valueEditor(*form)->accessibleName() == QLatin1String("User"));
                    retype(valueEditor(*form), QStringLiteral("me\u00ff"));
                }
            } else if (auto* d = qobject_cast<frmSettings*>(modal)) {
                if (Typing(typing) == Typing::columnTitle) {
                    clickTab(*d, 1);
                    QTRY_VERIFY(d->showCols->isVisible());
                    clickRow(*d, 1);
                    QTRY_VERIFY(d->titleEditor() != nullptr);
                    retype(d->titleEditor(), QStringLiteral("Login"));
                } else {
                    clickTab(*d, 2);
                    QTRY_VERIFY(d->selLockStartup->isVisible());
                    QTest::mouseClick(d->selLockStartup, Qt::LeftButton);
                    QVERIFY(d->selLockStartup->isChecked());
                }
            }
            endHere();
            if (End(end) == End::displayLost) {
                letOut(modal);
            }
        });
        switch (Typing(typing)) {
        case Typing::entryValue:
            KORVO_TRIGGER(p, "menuEntryEdit");
            expected.folder(1).entries.setCell(2, 1, "house"); // the list's first: "home"
            break;
        case Typing::entryUnstorable:
            KORVO_TRIGGER(p, "menuEntryEdit");
            expected.folder(1).entries.setCell(2, 1, "house");
            lost = lostSentence(QStringLiteral(
                "a value typed in Entry Details that the database file cannot store"));
            break;
        case Typing::folderName:
            p.clickNode(1);
            KORVO_TRIGGER(p, "menuFolderRename");
            QTRY_VERIFY(labelEditor(p.tree()) != nullptr);
            retype(labelEditor(p.tree()), QStringLiteral("Post"));
            endHere();
            expected.folder(1).name = fitText("Post");
            break;
        case Typing::columnTitle:
            KORVO_TRIGGER(p, "toolSettings");
            expected.columns[1].rename("Login");
            break;
        case Typing::lockOption:
            KORVO_TRIGGER(p, "toolSettings");
            // The copy is kept all the same: the offer is where the user hears of the loss.
            lost = lostSentence(QStringLiteral("the changes in the open Korvo Settings window"));
            break;
        }
        QVERIFY(ended);
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.boxes.shown().isEmpty());
        QCOMPARE(p.exits.calls, End(end) == End::displayLost ? 0 : 1);
        QCOMPARE(p.exits.lastCode, End(end) == End::displayLost ? -1 : 0);
        QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
        const QStringList kept = unsavedFiles(p);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(decodeBuild3(p.bytes(kept.front()).toStdString(), TextStorage::scrambled),
                 expected);

        // The next start on the folder offers the copy, naming what it lost; taken up, it is the
        // database, unsaved, and the loss is not told again.
        const QDateTime at = keptAt(kept.front());
        QVERIFY(at.isValid());
        p.dropWindow();
        Program next;
        next.session.dir = p.session.dir;
        next.boxes.expect(kOfferTitle,
                          offerText(at.toString(QStringLiteral("yyyy-MM-dd")),
                                    at.toString(QStringLiteral("HH:mm:ss"))) +
                              lost,
                          BoxAnswer::Yes);
        QVERIFY(next.startShown());
        KORVO_VERIFY_BOXES(next.boxes);
        QCOMPARE(next.db(), expected);
        QVERIFY(!next.rt().isSaved);
        QVERIFY(lostEditsOf(next.session, p.session.dir / kept.front().toStdString()).empty());
    }

    // The losses of a kept file are told at every offer of it until it is taken up; only that
    // file's offer tells them.
    void lossIsToldUntilItsFileIsTaken() {
        Program p(startDatabase());
        const QString name = QStringLiteral("korvo.dat.unsaved-20261224-101500");
        const QString older = QStringLiteral("korvo.dat.unsaved-20261201-080000");
        writeFile(p.file(name), asBytes(encodeBuild3(ownedBy("Kept"), TextStorage::scrambled)));
        writeFile(p.file(older), asBytes(encodeBuild3(ownedBy("Older"), TextStorage::scrambled)));
        const std::filesystem::path kept = p.session.dir / name.toStdString();
        recordLostEdits(p.session, kept, {LostEdit::folderName, LostEdit::settings});
        const QString told =
            offerText("2026-12-24", "10:15:00") +
            lostSentence(QStringLiteral("the changes in the open Korvo Settings window; a folder "
                                        "name being typed that the database file cannot store"));
        p.boxes.expect(kOfferTitle, told, BoxAnswer::No);
        p.boxes.expect(kOfferTitle, offerText("2026-12-01", "08:00:00"), BoxAnswer::No);
        QVERIFY(p.startShown());
        KORVO_VERIFY_BOXES(p.boxes);
        p.dropWindow();

        Program next;
        next.session.dir = p.session.dir;
        next.boxes.expect(kOfferTitle, told, BoxAnswer::Yes);
        QVERIFY(next.startShown());
        KORVO_VERIFY_BOXES(next.boxes);
        QCOMPARE(next.db(), ownedBy("Kept"));
        QVERIFY(lostEditsOf(next.session, kept).empty());
    }

    // The exit hook keeps only what no other end took care of: after the window's close, Exit,
    // the login's Exit or a keeping that ran, and without a keeping alive (before start-up is
    // done, after main() is), it writes nothing.
    void exitKeepsWhatNoOtherEndTookCareOf_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("files"); // kept beside korvo.dat in the end
        QTest::newRow("nothing unsaved") << "" << 0;
        QTest::newRow("entry deleted") << "delete" << 1;
        QTest::newRow("Exit, No to saving") << "exit" << 0;
        QTest::newRow("window closed, No to saving") << "close" << 0;
        QTest::newRow("login's Exit, No to saving") << "login" << 0;
        QTest::newRow("kept already at the desktop's end") << "desktop" << 1;
        QTest::newRow("no keeping alive") << "gone" << 0;
    }
    void exitKeepsWhatNoOtherEndTookCareOf() {
        QFETCH(QString, before);
        QFETCH(int, files);
        Program p(lockableDatabase());
        QVERIFY(startOnTheList(p));
        std::optional<ExitKeeping> keeping;
        keeping.emplace(p.session);
        if (!before.isEmpty()) {
            KORVO_TRIGGER(p, "toolDelEntry");
        }
        const Database unsaved = p.db();
        if (before == QLatin1String("exit") || before == QLatin1String("close") ||
            before == QLatin1String("login")) {
            p.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::No);
        }
        if (before == QLatin1String("exit")) {
            KORVO_TRIGGER(p, "toolExit");
        } else if (before == QLatin1String("close")) {
            p.window().close();
        } else if (before == QLatin1String("login")) {
            ModalWatch watch([](QWidget* modal) {
                auto* login = qobject_cast<frmLogin*>(modal);
                QVERIFY(login != nullptr);
                QTest::mouseClick(login->cmdExit, Qt::LeftButton);
            });
            p.window().lockWindow();
            QTRY_VERIFY(!p.window().isVisible());
            p.window().onTrayActivated(QSystemTrayIcon::Trigger);
            QCOMPARE(watch.seen, QStringList{"frmLogin"});
        } else if (before == QLatin1String("desktop")) {
            SessionEnd ending(p.session, p.window());
            FakeRequest request(false);
            ending.commitData(request);
            QCOMPARE(unsavedFiles(p).size(), 1);
        } else if (before == QLatin1String("gone")) {
            keeping.reset();
        }
        KORVO_VERIFY_BOXES(p.boxes);
        const bool endedBefore = p.window().hasEnded();
        QCOMPARE(p.exits.calls, endedBefore ? 1 : 0);

        ExitKeeping::keepAtExit();
        QCOMPARE(unsavedFiles(p).size(), files);
        QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
        if (files == 1 && !endedBefore) {
            QCOMPARE(decodeBuild3(p.bytes(unsavedFiles(p).front()).toStdString(),
                                  TextStorage::scrambled),
                     unsaved);
        }
        // Whatever ran ended the program for good: a second exit keeps nothing more.
        if (p.window().hasEnded()) {
            keeping.emplace(p.session);
            ExitKeeping::keepAtExit();
            QCOMPARE(unsavedFiles(p).size(), files);
        }
        QCOMPARE(p.boxes.shown().size(), before == QLatin1String("exit") ||
                                                 before == QLatin1String("close") ||
                                                 before == QLatin1String("login")
                                             ? 1
                                             : 0);
    }

    // The next start offers what an end kept, and opens it unsaved.
    void nextStartOffersWhatTheEndKept() {
        QString dir;
        Database before;
        QDateTime at;
        {
            Program first(startDatabase());
            QVERIFY(startOnTheList(first));
            KORVO_TRIGGER(first, "toolCut");
            before = first.db();
            SessionEnd ending(first.session, first.window());
            FakeRequest request(false);
            ending.commitData(request);
            QCOMPARE(first.exits.calls, 1);
            const QString name = QString::fromStdString(ending.keptAt().filename().string());
            at = keptAt(name);
            QVERIFY(at.isValid());
            dir = first.wd.path();
            // The folder outlives the first program: copy its files to the next one's.
            Program second;
            for (const QString& f : QDir(dir).entryList(QDir::Files)) {
                QVERIFY(QFile::copy(first.file(f), second.file(f)));
            }
            second.boxes.expect(kOfferTitle,
                                offerText(at.toString(QStringLiteral("yyyy-MM-dd")),
                                          at.toString(QStringLiteral("HH:mm:ss"))),
                                BoxAnswer::Yes);
            QVERIFY(second.startShown());
            KORVO_VERIFY_BOXES(second.boxes);
            QCOMPARE(second.boxes.shown().front().buttons, BoxButtons::YesNo);
            QCOMPARE(second.boxes.shown().front().defaultAnswer, BoxAnswer::Yes);
            QVERIFY(!second.rt().isSaved);
            QVERIFY(isEnabled(second, "toolSave"));
            QCOMPARE(second.db().folderCount(), before.folderCount() + 1);
            QCOMPARE(second.db().folder(second.db().folderCount()).name, fitText("Cut Entries"));
            QCOMPARE(rowsOf(second.db().folder(second.db().folderCount()).entries),
                     QStringList{"home|me|pw2"});
            QCOMPARE(second.tree().topLevelItemCount(), 3);
        }
    }

    // Kept work taken up at the start and ended with as it was is not kept a second time.
    void openedWorkIsKeptOnlyWhenChanged_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("left as it was") << false;
        QTest::newRow("changed") << true;
    }
    void openedWorkIsKeptOnlyWhenChanged() {
        QFETCH(bool, changed);
        Program p(startDatabase());
        const QString name = QStringLiteral("korvo.dat.unsaved-20261224-101500");
        const QByteArray keptBytes = asBytes(encodeBuild3(ownedBy("Kept"), TextStorage::scrambled));
        writeFile(p.file(name), keptBytes);
        p.boxes.expect(kOfferTitle, offerText("2026-12-24", "10:15:00"), BoxAnswer::Yes);
        QVERIFY(startOnTheList(p));
        KORVO_VERIFY_BOXES(p.boxes);
        if (changed) {
            KORVO_TRIGGER(p, "toolDelEntry");
        }
        SessionEnd ending(p.session, p.window());
        FakeRequest request(false);
        ending.commitData(request);
        QCOMPARE(p.exits.calls, 1);
        QCOMPARE(p.exits.lastCode, 0);
        QCOMPARE(p.bytes(name), keptBytes);
        QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
        const QStringList kept = unsavedFiles(p);
        QCOMPARE(kept.size(), changed ? 2 : 1);
        if (changed) {
            QCOMPARE(decodeBuild3(p.bytes(kept.back()).toStdString(), TextStorage::scrambled),
                     p.db());
            QCOMPARE(p.db().folder(1).entryCount(), 0);
        }
    }

    // Of several kept files the last one kept is offered first; No keeps each where it is.
    void offersNewestFirst_data() {
        QTest::addColumn<QList<int>>("answers"); // to the newest, then the next
        QTest::addColumn<int>("opened");         // 0 none, 1 the newest, 2 the next
        QTest::newRow("Yes to the newest") << QList<int>{int(BoxAnswer::Yes)} << 1;
        QTest::newRow("No, then Yes") << QList<int>{int(BoxAnswer::No), int(BoxAnswer::Yes)} << 2;
        QTest::newRow("No to all")
            << QList<int>{int(BoxAnswer::No), int(BoxAnswer::No), int(BoxAnswer::No)} << 0;
    }
    void offersNewestFirst() {
        QFETCH(QList<int>, answers);
        QFETCH(int, opened);
        Program p(startDatabase());
        const char* owners[] = {"Keeper", "Newest", "Next"};
        // The same second twice: the later file got "-2".
        const std::pair<const char*, const char*> files[] = {
            {"korvo.dat.unsaved-20261224-101500-2", "Newest"},
            {"korvo.dat.unsaved-20261224-101500", "Next"},
            {"korvo.dat.unsaved-20250101-090000", "Oldest"},
        };
        QMap<QString, QByteArray> written;
        for (const auto& [name, owner] : files) {
            const QByteArray bytes = asBytes(encodeBuild3(ownedBy(owner), TextStorage::scrambled));
            writeFile(p.file(name), bytes);
            written.insert(QString::fromLatin1(name), bytes);
        }
        // Damaged or of another build: not offered, and left alone.
        const QByteArray whole = asBytes(encodeBuild3(startDatabase(), TextStorage::scrambled));
        QByteArray otherBuild = whole;
        otherBuild[0] = 2;
        const std::pair<const char*, QByteArray> unusable[] = {
            {"korvo.dat.unsaved-20270101-000000", whole.left(100)},
            {"korvo.dat.unsaved-20270101-000001", otherBuild},
            {"korvo.dat.unsaved-20270101-000002", QByteArray()},
        };
        for (const auto& [name, bytes] : unusable) {
            writeFile(p.file(name), bytes);
            written.insert(QString::fromLatin1(name), bytes);
        }

        const QString texts[] = {offerText("2026-12-24", "10:15:00"),
                                 offerText("2026-12-24", "10:15:00"),
                                 offerText("2025-01-01", "09:00:00")};
        for (int i = 0; i < answers.size(); ++i) {
            p.boxes.expect(kOfferTitle, texts[i], BoxAnswer(answers[i]));
        }
        QVERIFY(p.startShown());
        KORVO_VERIFY_BOXES(p.boxes);
        if (opened != 0) {
            QCOMPARE(p.db(), ownedBy(owners[opened]));
        }
        QCOMPARE(p.window().windowTitle(), captionFor(QString::fromLatin1(owners[opened])));
        QCOMPARE(p.rt().isSaved, opened == 0);
        // Nothing is written at the start, and every kept file stays as it was.
        QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
        QVERIFY(!QFile::exists(p.file("korvo.bak")));
        QCOMPARE(unsavedFiles(p).size(), written.size());
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            QCOMPARE(p.bytes(it.key()), it.value());
        }
    }

    // What was opened goes once it is safe in korvo.dat, and not before.
    void openedFileGoesOnceSaved_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Save") << "toolSave" << true;
        QTest::newRow("Exit, Yes to the save question") << "yes" << true;
        QTest::newRow("Exit, No to the save question") << "no" << false;
        QTest::newRow("save fails") << "full" << false;
    }
    void openedFileGoesOnceSaved() {
        QFETCH(QString, how);
        QFETCH(bool, saved);
        Program p(startDatabase());
        const Database keptDb = ownedBy("Kept");
        const QString name = QStringLiteral("korvo.dat.unsaved-20261224-101500");
        const QString older = QStringLiteral("korvo.dat.unsaved-20261201-080000");
        writeFile(p.file(name), asBytes(encodeBuild3(keptDb, TextStorage::scrambled)));
        writeFile(p.file(older), asBytes(encodeBuild3(startDatabase(), TextStorage::scrambled)));
        p.boxes.expect(kOfferTitle, offerText("2026-12-24", "10:15:00"), BoxAnswer::Yes);
        QVERIFY(p.startShown());
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db(), keptDb);

        FullDiskFiles* disk = nullptr;
        if (how == QLatin1String("full")) {
            auto full = std::make_unique<FullDiskFiles>();
            full->full = true;
            disk = full.get();
            p.session.files = std::move(full);
            p.boxes.expect(QStringLiteral("Korvo Error"),
                           errorReportText(28, QStringLiteral("No space left on device")));
            KORVO_TRIGGER(p, "toolSave");
        } else if (how == QLatin1String("toolSave")) {
            KORVO_TRIGGER(p, "toolSave");
        } else {
            p.boxes.expect(kSaveTitle, kSaveText,
                           how == QLatin1String("yes") ? BoxAnswer::Yes : BoxAnswer::No);
            KORVO_TRIGGER(p, "toolExit");
            QCOMPARE(p.exits.calls, 1);
        }
        KORVO_VERIFY_BOXES(p.boxes);
        if (disk != nullptr) {
            QCOMPARE(disk->failedWrites, 1);
        }
        QCOMPARE(QFile::exists(p.file(name)), !saved);
        QVERIFY(QFile::exists(p.file(older)));
        if (saved) {
            QCOMPARE(decodeBuild3(p.bytes("korvo.dat").toStdString(), TextStorage::scrambled),
                     keptDb);
            QCOMPARE(p.bytes("korvo.bak"), p.fileBefore);
        } else {
            QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
        }
    }

    // Without a usable korvo.dat the recovery question settles what korvo.dat holds first; the
    // kept work is then offered over it, after the login.
    void keptWorkAfterRecovery_data() {
        QTest::addColumn<bool>("copy");     // a complete korvo.bak lies beside
        QTest::addColumn<bool>("recover");  // Yes to the recovery question
        QTest::addColumn<bool>("openKept"); // Yes to the kept work
        QTest::newRow("copy opened, kept work opened") << true << true << true;
        QTest::newRow("copy opened, kept work left") << true << true << false;
        QTest::newRow("new database, kept work opened") << true << false << true;
        QTest::newRow("nothing beside, kept work opened") << false << false << true;
        QTest::newRow("nothing beside, kept work left") << false << false << false;
    }
    void keptWorkAfterRecovery() {
        QFETCH(bool, copy);
        QFETCH(bool, recover);
        QFETCH(bool, openKept);
        Program p;
        const Database saved = ownedBy("Saved");
        const Database keptDb = ownedBy("Kept");
        const QString name = QStringLiteral("korvo.dat.unsaved-20261224-101500");
        writeFile(p.file(name), asBytes(encodeBuild3(keptDb, TextStorage::scrambled)));
        if (copy) {
            writeFile(p.file("korvo.bak"), asBytes(encodeBuild3(saved, TextStorage::scrambled)));
            const QDateTime written = QDateTime::currentDateTime().addDays(-1);
            QFile bak(p.file("korvo.bak"));
            QVERIFY(bak.open(QIODevice::ReadWrite));
            QVERIFY(bak.setFileTime(written, QFileDevice::FileModificationTime));
            p.boxes.expect(QStringLiteral("Open Saved Copy"), recoveryText(written),
                           recover ? BoxAnswer::Yes : BoxAnswer::No);
        }
        p.boxes.expect(kOfferTitle, offerText("2026-12-24", "10:15:00"),
                       openKept ? BoxAnswer::Yes : BoxAnswer::No);
        // A new database asks for its first login, and before the kept work is offered: a file
        // anyone can put in the folder never stands in for the database before a login.
        ModalWatch watch(letOut);
        QVERIFY(p.startShown());
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(watch.seen, !recover ? QStringList{"frmLogin"} : QStringList());
        // korvo.dat holds what the recovery settled on, whatever is opened over it.
        const Database dat =
            decodeBuild3(p.bytes("korvo.dat").toStdString(), TextStorage::scrambled);
        if (recover) {
            QCOMPARE(dat, saved);
        } else {
            QCOMPARE(dat.folderCount(), 1);
            QCOMPARE(dat.folder(1).name, fitText("New Folder"));
        }
        QCOMPARE(p.db() == keptDb, openKept);
        QCOMPARE(p.rt().isSaved, !openKept);
        QVERIFY(QFile::exists(p.file(name)));
    }
};

QTEST_MAIN(SessionEndTest)
#include "tst_sessionend.moc"
