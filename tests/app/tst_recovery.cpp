/*
 * Starts the program on folders whose korvo.dat is missing, empty or filled with zeros, or whose
 * lock is held or was left behind, and checks what the user is asked and which files remain. The
 * helpers lay out the files, set their times and build the exact words of the question. A box that
 * a test expects is registered before the start, because it opens while the start is still
 * running. Where two programs share a folder, both live in this one process, and the second is
 * pointed at the first one's folder before it starts.
 */
#include "apptest.h"
#include "db/build3.h"
#include "security/frmLogin.h"
#include "tests/support/build2_writer.h"

#include <QDir>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kOfferTitle = QStringLiteral("Open Saved Copy");

// Builds the whole question for an exact comparison, so a changed word in the program must be
// changed here too. The time goes down to the second and has to be the one given to setWritten.
// The nouns do not follow the counts: 1 and 2 give "1 folders and 2 entries".
QString offerText(const QString& name, const QDateTime& written, int folders, int entries) {
    return QStringLiteral("Korvo found no database in korvo.dat, but ") + name +
           QStringLiteral(", saved on ") + written.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" at ") + written.toString(QStringLiteral("HH:mm:ss")) +
           QStringLiteral(", holds a complete database with ") + QString::number(folders) +
           QStringLiteral(" folders and ") + QString::number(entries) +
           QStringLiteral(" entries.\rWould you like to open it?\r\rIf you choose No, Korvo "
                          "starts a new database and keeps ") +
           name + QStringLiteral(" beside it under a name of its own.");
}

// Two folders, with both entries in Mail and none in Bank, so the question must count 2 and 2. No
// owner password is set. The owner's name tells two such databases apart, in a comparison or by
// the window title.
Database savedDatabase(const std::string& owner) {
    return makeDatabase({{"Mail", 0, {{"work", "me", "pw"}, {"home", "me", "pw2"}}}, {"Bank"}},
                        {{"Name", 33}, {"User", 35}, {"Password", 32}}, owner);
}

// Call it after the content is written, since a later write would set a new time. The file must be
// open for setFileTime, and ReadWrite opens it without emptying it. A failed QVERIFY leaves this
// helper but not the test that called it.
void setWritten(const QString& path, const QDateTime& when) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Takes a wildcard because the end of a kept file's name is not known beforehand. Hidden files
// such as .korvo.lock are not listed.
QStringList filesIn(const Program& h, const QString& pattern) {
    return QDir(h.wd.path()).entryList({pattern}, QDir::Files);
}

// What korvo.dat can hold that gives nothing to open.
enum class Dat { Missing, Empty, ZeroFilled };

// Missing writes nothing: the folder of a Program made without a database is used as it is.
void writeDat(Program& h, Dat dat) {
    if (dat == Dat::Empty) {
        writeFile(h.file("korvo.dat"), QByteArray());
    } else if (dat == Dat::ZeroFilled) {
        writeFile(h.file("korvo.dat"), QByteArray(4096, '\0'));
    }
}

} // namespace

// Qt Test runs a slot ending in _data first and then its namesake once for each row, so the names
// and types in QFETCH must match the columns. Every test makes its own Program, so no files pass
// from one row to the next.
class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void goodCopyBesideUnusableDatabase_data() {
        QTest::addColumn<int>("dat");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<bool>("open");
        const std::pair<Dat, const char*> dats[] = {
            {Dat::Missing, "no korvo.dat"}, {Dat::Empty, "empty"}, {Dat::ZeroFilled, "zeros"}};
        // korvo.dat.new is paired with a missing korvo.dat alone. That gives 8 rows: 2 copies by 2
        // answers without korvo.dat, then korvo.bak by 2 answers for the empty file and again for
        // the zeros.
        for (const auto& [dat, what] : dats) {
            for (const char* copy : {"korvo.bak", "korvo.dat.new"}) {
                if (dat != Dat::Missing && QByteArray(copy) == "korvo.dat.new") {
                    continue;
                }
                for (const bool open : {true, false}) {
                    QTest::addRow("%s, %s, %s", what, copy, open ? "Yes" : "No")
                        << int(dat) << QString::fromLatin1(copy) << open;
                }
            }
        }
    }
    void goodCopyBesideUnusableDatabase() {
        QFETCH(int, dat);
        QFETCH(QString, copy);
        QFETCH(bool, open);
        Program h;
        const Database saved = savedDatabase("Keeper");
        const QByteArray copyBytes = asBytes(encodeBuild3(saved, TextStorage::scrambled));
        writeFile(h.file(copy), copyBytes);
        // Two days and 17 seconds back, so a question that showed the time of the start instead of
        // the copy's own would not match.
        const QDateTime written = QDateTime::currentDateTime().addDays(-2).addSecs(-17);
        setWritten(h.file(copy), written);
        writeDat(h, Dat(dat));
        h.boxes.expect(kOfferTitle, offerText(copy, written, 2, 2),
                       open ? BoxAnswer::Yes : BoxAnswer::No);

        // A new database asks for the login at start; the copy here does not.
        ModalWatch watch(letOut);
        QVERIFY(h.startShown());
        // Yes must open no dialog at all; No leads to the new database and its login, which letOut
        // leaves.
        QCOMPARE(watch.seen, open ? QStringList() : QStringList{"frmLogin"});
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.boxes.shown().front().buttons, BoxButtons::YesNo);

        // The copy never goes: it keeps its name where no save touches it, or gets one of its own.
        const bool keepsName = open && copy == QLatin1String("korvo.bak");
        // Yes on korvo.bak leaves no .kept- file. Yes on korvo.dat.new, or No on either copy,
        // leaves exactly one, and the old name must then be free.
        const QStringList kept = filesIn(h, copy + QStringLiteral(".kept-*"));
        QCOMPARE(kept.size(), keepsName ? 0 : 1);
        QCOMPARE(h.bytes(keepsName ? copy : kept.value(0)), copyBytes);
        if (!keepsName) {
            QVERIFY(!QFile::exists(h.file(copy)));
        }
        // Neither is the korvo.dat that was there rotated into korvo.bak or deleted.
        const QStringList unreadable = filesIn(h, QStringLiteral("korvo.dat.unreadable-*"));
        QCOMPARE(unreadable.size(), Dat(dat) == Dat::Missing ? 0 : 1);
        // No korvo.bak was laid out in these rows, so one found now would have been made by the
        // start itself.
        if (copy != QLatin1String("korvo.bak")) {
            QVERIFY(!QFile::exists(h.file("korvo.bak")));
        }

        if (open) {
            QCOMPARE(h.db(), saved);
            // The opened korvo.dat must equal the copy byte for byte, not merely decode to the
            // same database.
            QCOMPARE(h.bytes("korvo.dat"), copyBytes);
            QCOMPARE(h.window().windowTitle(), QStringLiteral("Keeper's Korvo"));
        } else {
            QCOMPARE(h.db().folderCount(), 1);
            QCOMPARE(h.db().folder(1).name, fitText("New Folder"));
            // The new database must already be on disk when the start returns, without a save by
            // the user.
            const std::string dat = readFile(h.file("korvo.dat")).toStdString();
            QCOMPARE(decodeBuild3(dat, TextStorage::scrambled), h.db());
        }
        QCOMPARE(h.exits.calls, 0);
    }

    // Of two complete copies the new file of the interrupted save is offered, whatever the times
    // say: it always holds the newer database. The other copy stays as it is.
    void newestCopyIsOffered_data() {
        QTest::addColumn<int>("bakAge"); // seconds before now; the new file's is 60
        QTest::newRow("backup older") << 600;
        QTest::newRow("same second") << 60;
        QTest::newRow("backup written later, as a copy is") << 30;
    }
    void newestCopyIsOffered() {
        QFETCH(int, bakAge);
        Program h;
        const Database older = savedDatabase("Older");
        Database newer = savedDatabase("Newer");
        // Without Bank the newer database has 1 folder and still 2 entries, so the counts in the
        // question show which copy was read; the older one would give 2 and 2.
        newer.folders.pop_back();
        writeFile(h.file("korvo.bak"), asBytes(encodeBuild3(older, TextStorage::scrambled)));
        writeFile(h.file("korvo.dat.new"), asBytes(encodeBuild3(newer, TextStorage::scrambled)));
        // Both times come from one reading of the clock. Two readings could fall into different
        // seconds and spoil the "same second" row.
        const QDateTime now = QDateTime::currentDateTime();
        setWritten(h.file("korvo.bak"), now.addSecs(-bakAge));
        setWritten(h.file("korvo.dat.new"), now.addSecs(-60));
        h.boxes.expect(kOfferTitle, offerText("korvo.dat.new", now.addSecs(-60), 1, 2),
                       BoxAnswer::Yes);
        QVERIFY(h.startShown());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.db(), newer);
        QCOMPARE(h.bytes("korvo.bak"), asBytes(encodeBuild3(older, TextStorage::scrambled)));
        QCOMPARE(filesIn(h, "korvo.dat.new.kept-*").size(), 1);
    }

    // The backup of a first import is a build-2 file: it is offered as well.
    void build2BackupIsOffered() {
        Program h;
        Build2File old;
        old.ownerName = "Anna";
        old.folders = {{"", "WEBFOLDER1", "Web", {{"site", "anna", "pw"}}}};
        writeFile(h.file("korvo.bak"), asBytes(writeBuild2(old)));
        const QDateTime written = QDateTime::currentDateTime().addDays(-30);
        setWritten(h.file("korvo.bak"), written);
        // The counts come from the one folder with its one entry, so the build-2 file has to be
        // read before the question is asked.
        h.boxes.expect(kOfferTitle, offerText("korvo.bak", written, 1, 1), BoxAnswer::Yes);
        QVERIFY(h.startShown());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.db().folder(1).name, fitText("Web"));
        QCOMPARE(h.db().ownerName, fitText("Anna"));
    }

    // Nothing complete beside: no question, a new database as always; a damaged copy is left.
    void nothingGoodBeside_data() {
        QTest::addColumn<QByteArray>("bak");
        QTest::newRow("no copy") << QByteArray();
        QTest::newRow("damaged copy")
            << asBytes(encodeBuild3(savedDatabase("X"), TextStorage::scrambled)).left(60);
        // The escape ends before the g, which is no hex digit, so the first byte is 7 and the text
        // follows it.
        QTest::newRow("copy of another build") << QByteArray("\x07garbage");
    }
    void nothingGoodBeside() {
        QFETCH(QByteArray, bak);
        Program h;
        if (!bak.isEmpty()) {
            writeFile(h.file("korvo.bak"), bak);
        }
        ModalWatch watch(letOut);
        QVERIFY(h.startShown());
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(h.boxes.shown().isEmpty());
        QCOMPARE(h.db().folderCount(), 1);
        QVERIFY(QFile::exists(h.file("korvo.dat")));
        // In the row without a copy bak is empty, so this also checks that the start left no
        // backup with content.
        QCOMPARE(h.bytes("korvo.bak"), bak);
        QCOMPARE(filesIn(h, "*.kept-*"), QStringList());
    }

    // A second program on the same folder stops before it reads or writes anything.
    void secondStartOnLockedFolder() {
        Program h;
        h.writeDatabase(savedDatabase("Owner"));
        const QByteArray before = h.bytes("korvo.dat");
        ageFile(h.file("korvo.dat"));
        // Taken after ageFile and compared at the end, so a rewrite with the very same bytes would
        // show as well.
        const QDateTime mtime = modified(h.file("korvo.dat"));
        // The test itself plays the running program, but with the lock alone: no Program stands
        // behind it to bring a window back. So the start ends with a message and code 1, where
        // secondStartBringsTheRunningOneBack expects silence and code 0.
        QLockFile running(h.file(".korvo.lock"));
        QVERIFY(running.tryLock(0));

        h.boxes.expect(QStringLiteral("Korvo Is Already Open"),
                       QStringLiteral("Korvo is already open on the database in this folder.\r"
                                      "Use the Korvo that is running, or close it first."));
        QVERIFY(!h.start());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.boxes.shown().front().icon, BoxIcon::Information);
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.exits.lastCode, 1);
        QVERIFY(!h.window().isVisible());
        QCOMPARE(h.bytes("korvo.dat"), before);
        QCOMPARE(modified(h.file("korvo.dat")), mtime);
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
        QVERIFY(running.isLocked());
    }

    // A second start on the folder of a running program brings that program's window back,
    // through its login, and ends without a word or a write of its own.
    void secondStartBringsTheRunningOneBack_data() {
        QTest::addColumn<bool>("lockMinimized");
        QTest::newRow("lock off") << false;
        QTest::newRow("lock on") << true;
    }
    void secondStartBringsTheRunningOneBack() {
        QFETCH(bool, lockMinimized);
        Program first;
        Database db = savedDatabase("Owner");
        db.ownerPassword = fitText("pw");
        db.lockMinimized = lockMinimized ? kTrue : kFalse;
        first.writeDatabase(db);
        QVERIFY(first.startShown());
        first.window().hideMainWindow();
        QVERIFY(!first.window().windowShown());
        const QByteArray before = first.bytes("korvo.dat");

        Program second;
        // Must be set before the start; otherwise the second program would open its own folder and
        // never meet the first one's lock.
        second.session.dir = first.session.dir;
        // Sees the dialogs of both programs, since they share the process. With the lock on, the
        // one login seen is what stands between the second start and the first window's return.
        ModalWatch watch([&](QWidget* modal) {
            if (auto* login = qobject_cast<frmLogin*>(modal)) {
                login->inPassword->setText(QStringLiteral("pw"));
                QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
            } else {
                letOut(modal);
            }
        });
        QVERIFY(!second.start());
        QCOMPARE(second.exits.calls, 1);
        QCOMPARE(second.exits.lastCode, 0);
        KORVO_VERIFY_BOXES(second.boxes);
        QVERIFY(second.boxes.shown().isEmpty());
        QVERIFY(!second.window().isVisible());

        // Waits, because the first window may come back only after the second start has returned
        // and events are handled again.
        QTRY_VERIFY(first.window().windowShown());
        QCOMPARE(watch.seen, lockMinimized ? QStringList{"frmLogin"} : QStringList());
        QCOMPARE(first.exits.calls, 0);
        QCOMPARE(first.bytes("korvo.dat"), before);
        QVERIFY(!QFile::exists(first.file("korvo.bak")));
    }

    // The lock of a program that ended without removing it does not keep the folder closed, and
    // the running program's lock keeps out the next one.
    void staleLockIsTakenOver() {
        Program h;
        h.writeDatabase(savedDatabase("Owner"));
        const QString lockPath = h.file(".korvo.lock");
        // A real second process is needed, so that the lock names a process that has ended. _exit
        // skips the destructors; that of QLockFile would unlock and remove the file, leaving
        // nothing stale to take over.
        const pid_t child = fork();
        if (child == 0) {
            QLockFile dying(lockPath);
            _exit(dying.tryLock(0) ? 0 : 1); // ends without unlocking
        }
        // Starting at -1 makes a failed fork fail the test. fork then gives -1, and waitpid(-1)
        // with no child to wait for gives -1 too, so the next comparison passes; but a status of
        // -1 does not count as a normal exit.
        int status = -1;
        // Also clears the child away: until it is waited for, its process id still exists and the
        // lock could pass for a living program's.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFile::exists(lockPath));

        QVERIFY(h.startShown());
        KORVO_VERIFY_BOXES(h.boxes);
        QLockFile next(lockPath);
        QVERIFY(!next.tryLock(0));
        // The error tells a lock that is held from one that could not be made, for instance for
        // lack of permission.
        QCOMPARE(next.error(), QLockFile::LockFailedError);
    }

    // An ended program lets its folder go at once, while its window still exists: the next
    // start neither meets the lock nor finds the ended program answering its knock.
    void endedProgramLeavesTheFolderFree_data() {
        QTest::addColumn<bool>("newerFile");
        QTest::newRow("closed") << false;
        QTest::newRow("file of a newer build refused") << true;
    }
    void endedProgramLeavesTheFolderFree() {
        QFETCH(bool, newerFile);
        Program first;
        if (newerFile) {
            QByteArray bytes =
                asBytes(encodeBuild3(savedDatabase("Owner"), TextStorage::scrambled));
            // The rest stays a complete build-3 file, so the refusal rests on the first byte
            // alone.
            bytes[0] = 4;
            writeFile(first.file("korvo.dat"), bytes);
            first.boxes.expect(QStringLiteral("Cannot read database"), tooOldText());
            QVERIFY(!first.start());
        } else {
            first.writeDatabase(savedDatabase("Owner"));
            QVERIFY(first.startShown());
            KORVO_TRIGGER(first, "toolExit");
        }
        KORVO_VERIFY_BOXES(first.boxes);
        QCOMPARE(first.exits.calls, 1);

        // Replaces the file once the first program has ended, though its window lives until the
        // test returns. The new owner's name in the title at the end proves that the second
        // program read the folder itself.
        first.writeDatabase(savedDatabase("Next"));
        Program second;
        second.session.dir = first.session.dir;
        QVERIFY(second.startShown());
        KORVO_VERIFY_BOXES(second.boxes);
        QCOMPARE(second.exits.calls, 0);
        QCOMPARE(second.window().windowTitle(), QStringLiteral("Next's Korvo"));
    }
};

QTEST_MAIN(RecoveryTest)
#include "tst_recovery.moc"
