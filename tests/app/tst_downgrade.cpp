// A plain korvo.dat put where Korvo last saved the database encrypted (a synced or shared folder
// can be written by others) is not opened without the owner's word, and No writes nothing.

#include "apptest.h"
#include "db/state.h"
#include "tests/support/build2_writer.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/userinput.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <map>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kTitle = QStringLiteral("Database Not Encrypted");
// The question carries the day alone: 30 November 2026, 9:00 appears as "2026-11-30". The tests
// compare the whole text, so a change of wording has to be made here too.
QString questionText(const QDateTime& at) {
    return QStringLiteral(
               "korvo.dat is no longer encrypted, but Korvo last saved it encrypted on ") +
           at.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(". Someone may have replaced it. Open it anyway?");
}

// The database the owner keeps encrypted, and the one someone put in its place: no password and
// no login, so that it would open without a word.
Database ownersDatabase() {
    Database db = makeDatabase({{"Bank", 0, {{"bank", "anna", "s3cret"}}}});
    db.ownerPassword = fitText("owner-pw");
    return db;
}
Database plantedDatabase() {
    Database db = makeDatabase({{"Planted", 0, {{"x", "y", "z"}}}});
    db.lockStartup = kFalse;
    return db;
}

using Files = FolderFiles;
// A snapshot of the folder; comparing two of them shows whether a start wrote, renamed or removed
// anything.
Files filesOf(const Program& h) {
    return folderFiles(h);
}

// setFileTime needs an open file, hence the open for reading and writing, which does not truncate
// it. A QVERIFY that fails here marks the test as failed but returns from this helper alone.
void setTime(const QString& path, const QDateTime& at) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(at, QFileDevice::FileModificationTime));
}

// What the state folder says about the last save. These enums pass through the data table as ints
// and are cast back in the test.
enum class Record { none, encrypted, plain, garbage };
enum class Backup { none, plain, encrypted };
enum class Planted { build3, build2 };

} // namespace

class DowngradeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void plainFileInPlaceOfTheEncrypted_data() {
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("backup");
        QTest::addColumn<int>("planted");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("yes");
        // `yes` matters just for rows with `asked` set; the other rows pass false and are expected
        // to start without a question.
        const auto row = [](const char* name, Record r, Backup b, Planted p, bool asked, bool yes) {
            QTest::newRow(name) << int(r) << int(b) << int(p) << asked << yes;
        };
        row("saved encrypted, No ends", Record::encrypted, Backup::none, Planted::build3, true,
            false);
        row("saved encrypted, Yes opens", Record::encrypted, Backup::none, Planted::build3, true,
            true);
        row("saved encrypted, an older build's file", Record::encrypted, Backup::none,
            Planted::build2, true, false);
        row("no record, encrypted korvo.bak beside", Record::none, Backup::encrypted,
            Planted::build3, true, false);
        row("garbage record, encrypted korvo.bak beside", Record::garbage, Backup::encrypted,
            Planted::build3, true, false);
        row("no record, plain korvo.bak beside", Record::none, Backup::plain, Planted::build3,
            false, false);
        row("no record, nothing beside", Record::none, Backup::none, Planted::build3, false, false);
        // Turned off by the owner, or opened anyway once: plain is what Korvo last saved.
        row("saved plain, encrypted korvo.bak beside", Record::plain, Backup::encrypted,
            Planted::build3, false, false);
    }
    void plainFileInPlaceOfTheEncrypted() {
        QFETCH(int, record);
        QFETCH(int, backup);
        QFETCH(int, planted);
        QFETCH(bool, asked);
        QFETCH(bool, yes);
        SmallestKdf smallest;
        Program h;
        // Used both for the record and for the file time of an encrypted korvo.bak, so the
        // question must name the same day whichever of the two the program takes it from.
        const QDateTime savedAt(QDate(2026, 11, 30), QTime(9, 0));
        // The backup is first written as korvo.dat and then renamed, so this has to come before
        // the planted file takes that name.
        if (Backup(backup) == Backup::encrypted) {
            writeEncrypted(h.wd.path(), ownersDatabase(), "owner-pw");
            QVERIFY(QFile::rename(h.file("korvo.dat"), h.file("korvo.bak")));
            setTime(h.file("korvo.bak"), savedAt);
        } else if (Backup(backup) == Backup::plain) {
            // This backup keeps the file time it was written with, since no question with a date
            // is expected beside a plain one.
            h.writeDatabase(ownersDatabase());
            QVERIFY(QFile::rename(h.file("korvo.dat"), h.file("korvo.bak")));
        }
        if (Planted(planted) == Planted::build2) {
            Build2File old;
            old.folders = {{"", "PLANTED001", "Planted", {{"x", "y", "z"}}}};
            writeFile(h.file("korvo.dat"), asBytes(writeBuild2(old)));
        } else {
            h.writeDatabase(plantedDatabase());
        }
        switch (Record(record)) {
        case Record::none:
            break;
        case Record::encrypted:
            recordSavedForm(h.session, {true, savedAt.toSecsSinceEpoch()});
            break;
        case Record::plain:
            recordSavedForm(h.session, {false, savedAt.toSecsSinceEpoch()});
            break;
        case Record::garbage:
            // Text that is no valid record. The row still expects the question with the date of
            // savedAt, which here can come just from korvo.bak's file time.
            stateOf(h.session).write("saved-form", "encrypted soon\n");
            break;
        }
        // Taken after the whole setup and before the program is made, so a difference found later
        // is the work of the start.
        const Files before = filesOf(h);
        if (asked) {
            h.boxes.expect(kTitle, questionText(savedAt), yes ? BoxAnswer::Yes : BoxAnswer::No);
        }
        h.make();
        const bool started = h.startShown();
        KORVO_VERIFY_BOXES(h.boxes);
        if (asked) {
            // No is the preselected answer, so accepting the box without reading it does not open
            // the planted file.
            QCOMPARE(h.boxes.shown().front().defaultAnswer, BoxAnswer::No);
        }
        // A refusal is an orderly end: the start reports false, and the program exits once with
        // code 0.
        if (asked && !yes) {
            QVERIFY(!started);
            QCOMPARE(h.exits.calls, 1);
            QCOMPARE(h.exits.lastCode, 0);
            QVERIFY(filesOf(h) == before); // nothing written, nothing rotated out
            return;
        }
        QVERIFY(started);
        // Shows that the planted file was opened and not the backup, whose folder is "Bank".
        QCOMPARE(h.db().folder(1).name, fitText("Planted"));
        if (yes) {
            // The owner's word makes it plain: the next start asks nothing.
            const std::optional<SavedForm> form = lastSavedForm(h.session);
            QVERIFY(form);
            QVERIFY(!form->encrypted);
        }
    }

    // The record follows the owner's own choices: an encrypted korvo.dat opened records it, and a
    // plain file put in its place afterwards is asked about.
    void anEncryptedStartRemembersIt() {
        SmallestKdf smallest;
        Program h;
        writeEncrypted(h.wd.path(), ownersDatabase(), "owner-pw");
        const QDateTime written(QDate(2026, 12, 1), QTime(10, 0));
        // Set after the file is written, since writing would move the time again. The day differs
        // from the one on which the test runs, so a record stamped with the current time would be
        // noticed.
        setTime(h.file("korvo.dat"), written);
        h.make();
        ModalRun<frmLogin> login;
        bool started = false;
        // start() does not return while its login is open, so the password is typed from the
        // callback, and the result is passed out through `started`.
        login.run([&] { started = h.start(); },
                  [&](frmLogin& l) {
                      retype(l.inPassword, QStringLiteral("owner-pw"));
                      QTest::mouseClick(l.cmdLogin, Qt::LeftButton);
                      QTRY_VERIFY_WITH_TIMEOUT(!l.isVisible(), 10000);
                  });
        QVERIFY(started);
        const std::optional<SavedForm> form = lastSavedForm(h.session);
        QVERIFY(form);
        QVERIFY(form->encrypted);
        // The record takes the file's own modification time, not the moment it was opened.
        QCOMPARE(form->at, written.toSecsSinceEpoch());

        // The first program lets go of its window before a second one is started on the same
        // state.
        h.dropWindow();
        Program next;
        // The second program is pointed at the first one's folder, and so at the record left
        // there.
        next.session.dir = h.session.dir;
        QFile::remove(next.file("korvo.dat"));
        PosixFileLayer files;
        // Saved with just a file layer and a folder, no session, so the record still says
        // encrypted; the question expected below relies on that.
        saveDatabase(plantedDatabase(), files, h.session.dir);
        // The date asked about is that of the encrypted file, 2026-12-01, not that of the plain
        // one just written.
        next.boxes.expect(kTitle, questionText(written), BoxAnswer::No);
        QVERIFY(!next.start());
        KORVO_VERIFY_BOXES(next.boxes);
    }
};

QTEST_MAIN(DowngradeTest)
#include "tst_downgrade.moc"
