/*
 * Drives the whole program start through a `Program` harness: a test puts a korvo.dat and its
 * surroundings in place, announces the message boxes it expects, starts the program, then checks
 * the boxes, the exit calls and the files on disk. Helpers at the top make old, damaged or foreign
 * files and find out which failure the readers themselves report for them. Most tests run from a
 * table, where a `_data` slot fills the rows and the slot of the same name fetches one row per
 * run. Expected boxes have to be announced before the start that shows them, and a second
 * `Program` pointed at the same folder plays the next or a competing start.
 */
#include "app/SingleInstance.h"
#include "apptest.h"
#include "db/build2.h"
#include "db/crc32.h"
#include "entries/EntryList.h"
#include "security/frmLogin.h"
#include "tests/support/build2_writer.h"
#include "tree/FolderTree.h"
#include "ui/images.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvo;
using namespace korvo::test;

namespace {

// A build-2 file: owner Anna, a top-level folder "Web" and its child "Mail" with two entries.
// The identifiers are 13 characters, of which the first 10 are kept.
QByteArray build2File() {
    // The entries stand in the file as zeta, then alpha, so the import test can tell a sorted list
    // from one that merely keeps the file's order.
    Build2File old;
    old.ownerName = "Anna";
    old.ownerPassword = "secret";
    old.lockStartup = 0;    // no login at start
    old.lockMinimized = -1; // login when shown again
    // A folder gives its parent's identifier, its own identifier, its name and its entries. An
    // empty parent makes "Web" top-level; "Mail" names Web's identifier as its parent.
    old.folders = {{"", "WEBFOLDER1xyz", "Web", {}},
                   {"WEBFOLDER1xyz",
                    "MAILFOLDERxyz",
                    "Mail",
                    {{"zeta", "anna", "pw1"}, {"alpha", "a.b", "pw2"}}}};
    return asBytes(writeBuild2(old));
}

// Ways to spoil a korvo.dat. The values travel through the test table as int and are cast back in
// damagedFile().
enum class Damage { Truncated, NoColumns, FolderBeforeParent, MissingParent, OldTruncated };

// Starts from a sound database of three folders and spoils it at one of two stages: some cases
// change the encoded bytes, others change a parent in the model and then encode, which gives a
// cleanly written file whose folders do not form a tree.
QByteArray damagedBytes(Damage d) {
    Database db = makeDatabase({{"Alpha", 0, {{"a", "b", "c"}}}, {"Beta"}, {"Gamma"}});
    switch (d) {
    case Damage::Truncated:
        // chopped() returns a shortened copy, so the file simply ends 10 bytes early.
        return asBytes(encodeBuild3(db, TextStorage::scrambled)).chopped(10);
    case Damage::NoColumns: {
        QByteArray bytes = asBytes(encodeBuild3(db, TextStorage::scrambled));
        // The offset is fixed to the layout encodeBuild3() writes. If anything before it changes
        // size, this hits another byte and the row no longer tests what its name says.
        bytes[68] = 0;
        return bytes;
    }
    case Damage::FolderBeforeParent:
        // The first folder becomes a child of the third, so a reader going through the folders in
        // order meets the child before its parent.
        db.folders[0].parentID = db.folders[2].folderID;
        return asBytes(encodeBuild3(db, TextStorage::scrambled));
    case Damage::MissingParent:
        // The identifier has the proper width but is meant to match none of the three folders,
        // which leaves Beta with a parent that is not in the file.
        db.folders[1].parentID = fitText("QQQQQQQQQQ", kIdWidth);
        return asBytes(encodeBuild3(db, TextStorage::scrambled));
    case Damage::OldTruncated:
        // The build-2 file is 295 bytes long, so 265 remain. Its first byte is untouched and still
        // selects the build-2 reader.
        return build2File().chopped(30);
    }
    // Reached by no enumerator, as every case returns; it gives the function a result for a value
    // outside the enum.
    return {};
}

// Ways to spoil what follows the folders. None leaves a sound block, and NoMagic puts bytes there
// that are no settings block at all.
enum class SettingsDamage { None, Checksum, Length, OutOfRange, NoMagic };

// A database whose settings differ from the defaults, and what follows its folders damaged.
QByteArray settingsBytes(const Database& db, SettingsDamage d) {
    // With the default lock time the encoder writes no settings block, so the length of this
    // second encoding is the offset at which the block starts in the first. That holds while
    // lockAfterMinutes is the one setting the caller has changed; with another one changed too,
    // both encodings would carry a block and the offsets below would miss it.
    Database plain = db;
    plain.lockAfterMinutes = kDefaultLockAfterMinutes;
    const auto at = static_cast<qsizetype>(
        encodeBuild3(plain, TextStorage::scrambled).size()); // the block's magic
    QByteArray bytes = asBytes(encodeBuild3(db, TextStorage::scrambled));
    switch (d) {
    case SettingsDamage::None:
        break;
    case SettingsDamage::Checksum:
        // The checksum takes the last four bytes of the file. Flipping one bit is sure to change
        // it, whatever its value was.
        bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
        break;
    case SettingsDamage::Length:
        // Changes the block's stored length and leaves the bytes that follow as they were.
        bytes[at + 5] = 100;
        break;
    case SettingsDamage::OutOfRange: {
        // The first record's value: 1000 minutes, under a checksum that matches.
        bytes[at + 9 + 3] = static_cast<char>(0xE8);
        // The value is stored low byte first: 0xE8 is 232 and 0x03 stands for 3 * 256 = 768,
        // together 1000.
        bytes[at + 9 + 4] = 0x03;
        // The checksum covers the block from its magic up to the four checksum bytes. It is
        // computed again over the changed value, so that the range check is what has to reject the
        // block and not the checksum.
        const QByteArray covered = bytes.mid(at, bytes.size() - at - 4);
        const std::uint32_t crc = crc32({covered.constData(), static_cast<size_t>(covered.size())});
        // Writes the checksum low byte first; 0x11223344 would be stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i) {
            bytes[bytes.size() - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
        }
        break;
    }
    case SettingsDamage::NoMagic:
        // Built from the database with default settings, so the tail follows the folders directly.
        // The reader has to pass over it without a message, which is why its row expects the
        // default lock time and no box.
        bytes = asBytes(encodeBuild3(plain, TextStorage::scrambled)) + QByteArray("KVE trailing");
        break;
    }
    return bytes;
}

// The failure start-up has to report for a file: the reader's, or else the tree build's.
std::optional<DbError> failureOf(const QByteArray& bytes) {
    try {
        // The view borrows the bytes and is valid as long as the caller's array is left alone,
        // which covers this whole function.
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        FolderIdGenerator ids(1);
        // The first byte holds the build number and picks the reader. front() needs at least one
        // byte, so an empty file must not be passed in.
        const Database db = bytes.front() == 2 ? decodeBuild2(view, ids)
                                               : decodeBuild3(view, TextStorage::scrambled);
        // Declared before the tree that is built from them, so that they outlive it when the scope
        // ends, by an exception too.
        ImageList images;
        RunTime rt;
        FolderTree tree(db, rt, images, nullptr);
        tree.buildFolderTree();
    } catch (const DbError& e) {
        // Other exception types are not caught and would end the test as unexpected.
        return e;
    }
    // Means that both the reader and the tree build accepted the bytes; damagedFile() treats that
    // as a failed test.
    return std::nullopt;
}

// Start-up ended after showing exactly the one expected box and left korvo.dat as it was.
void verifyEndedWithoutWriting(Program& h, const QByteArray& bytes, const QDateTime& mtime,
                               BoxIcon icon) {
    // The caller has to announce its box first and to note the modification time before calling.
    // The check macros return from this function alone, so after a failure here the calling test
    // still runs its remaining lines.
    frmMain& w = h.make();
    QVERIFY(!w.startup());
    KORVO_VERIFY_BOXES(h.boxes);
    // Read after the boxes have been verified, because front() needs a box to have been shown.
    QCOMPARE(h.boxes.shown().front().icon, icon);
    QCOMPARE(h.boxes.shown().front().buttons, BoxButtons::Ok);
    QCOMPARE(h.exits.calls, 1);
    QVERIFY(!w.isVisible());
    // Equal bytes would not give away a file rewritten with the same content; the unchanged
    // modification time does. That is why callers run ageFile() on korvo.dat before they note its
    // time.
    QCOMPARE(h.bytes("korvo.dat"), bytes);
    QCOMPARE(modified(h.file("korvo.dat")), mtime);
    // Neither a backup nor a file moved aside may have appeared. This listing leaves out names
    // that begin with a dot, so tests that care about .korvo.lock look at it themselves.
    QCOMPARE(QDir(h.wd.path()).entryList(QDir::Files), QStringList{"korvo.dat"});
}

// The lines a lock file names its program with: its id, its name, the host, and then the
// machine's and the boot's identifiers, or fewer lines as an older writer left them.
QByteArray lockLines(qint64 pid, const QString& app, const QString& host,
                     const QByteArrayList& identifiers) {
    // Each item gets a line of its own and the last one ends with a newline too. With no
    // identifiers the result is three lines, which is the older form.
    QByteArrayList lines{QByteArray::number(pid), app.toUtf8(), host.toUtf8()};
    lines += identifiers;
    return lines.join('\n') + '\n';
}

// Together with this process's own id, this name makes a lock file look as if its program were
// still running. A different name beside the same id stands for an id that has since gone to
// another program.
QString ownAppName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// The id of a program that has ended: a child that exits at once, and is waited for.
qint64 endedPid() {
    const pid_t child = ::fork();
    // The child leaves through _exit(), so it neither runs the exit handlers nor flushes the
    // buffers it copied from the test program.
    if (child == 0) {
        ::_exit(0);
    }
    // Until it is waited for, an ended child still occupies its process id and would count as
    // existing. After the wait the id is free, and the rows built on it rely on no new process
    // being given it meanwhile.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Sets an environment variable for as long as it lives, or unsets it for a null value.
class EnvironmentSet {
public:
    // The old state is read in the initialiser list, before the body changes anything. had_ is
    // kept apart from before_ so that a variable set to an empty value is told from one that was
    // not set. The same distinction holds for the argument: a null value unsets the variable, an
    // empty one sets it to nothing.
    EnvironmentSet(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    // Runs on every way out of the scope, including the early return of a failed check, so a
    // changed variable does not leak into the next test.
    ~EnvironmentSet() {
        if (had_) {
            qputenv(name_, before_);
        } else {
            qunsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after somebody else had set it.
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    bool had_;
    QByteArray before_;
};

} // namespace

// Qt Test calls the private slots one after another. Each test makes its own `Program`, so no test
// depends on what an earlier one left in a folder.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the resources are ready before any window
    // is made.
    void initTestCase() { initResources(); }

    // The caption takes a bare apostrophe after a final s of either case and 's after anything
    // else.
    void caption_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("caption");
        QTest::newRow("ends in s") << "James"
                                   << "James' Korvo";
        QTest::newRow("ends in capital S") << "JAMES"
                                           << "JAMES' Korvo";
        QTest::newRow("ends otherwise") << "Anna"
                                        << "Anna's Korvo";
        // The blanks have to go before the last letter is looked at: "  Otis  " ends in a blank
        // and would otherwise come out with 's.
        QTest::newRow("blanks around") << "  Otis  "
                                       << "Otis' Korvo";
        // With no last letter to look at, an empty name falls into the 's case.
        QTest::newRow("empty") << ""
                               << "'s Korvo";
    }
    void caption() {
        QFETCH(QString, owner);
        QFETCH(QString, caption);
        Program h;
        // The owner is stored in the file and read back by the start, so the caption is tested on
        // what was loaded rather than on a value set in memory.
        h.writeDatabase(
            makeDatabase({{"Home"}}, columnsWithWidths({33, 35, 32}), owner.toStdString()));
        QVERIFY(h.startShown());
        QCOMPARE(h.window().windowTitle(), caption);
        QCOMPARE(h.exits.calls, 0);
        KORVO_VERIFY_BOXES(h.boxes);
    }

    void firstStartWritesNewDatabaseAndAsksLoginBeforeShowing() {
        Program h;
        frmMain& w = h.make();
        // Each flag starts at the opposite of what is expected, so the checks also fail if the
        // login never opens and the callback never runs.
        bool mainVisibleDuringLogin = true;
        bool trayDuringLogin = true;
        bool fileDuringLogin = false;
        // startup() does not return while its login is open; the watch calls this function with
        // the dialog, which makes it the one place to see the state during the login.
        ModalWatch watch([&](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            mainVisibleDuringLogin = w.isVisible();
            trayDuringLogin = w.trayIcon()->isVisible();
            fileDuringLogin = QFile::exists(h.file("korvo.dat"));
            // Both boxes stay empty. A new database has no password, so this click is accepted and
            // startup() can go on.
            QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
        });
        QVERIFY(w.startup());
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        QVERIFY(!mainVisibleDuringLogin);
        QVERIFY(!trayDuringLogin);
        QVERIFY(fileDuringLogin);
        // Pins the size of the file for a new database, so a change to its format or its starting
        // content shows up here.
        QCOMPARE(h.bytes("korvo.dat").size(), 216);
        // There was no earlier korvo.dat to keep, so this first save makes no backup.
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
        QVERIFY(w.trayIcon()->isVisible());
        QCOMPARE(h.exits.calls, 0);
        KORVO_VERIFY_BOXES(h.boxes);
    }

    // Only the start that has just created the database says it has no password yet: any later
    // login would tell whoever stands at the screen whether a password is set.
    void newDatabaseLineOnlyOnTheStartThatCreatedIt() {
        // Gathers one item per login, in order: the first start, the window shown again, the
        // second start.
        QStringList lines;
        auto noteLine = [&](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            auto* line = control<QLabel>(login, QStringLiteral("showNewDatabase"));
            // A missing label and a hidden one both count as an empty text, so the test does not
            // care how the login leaves the line out.
            lines.append(line != nullptr && line->isVisible() ? line->text() : QString());
            QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
        };
        Program first;
        {
            ModalWatch watch(noteLine);
            QVERIFY(first.startShown());
            first.window().hideMainWindow();
            first.window().showMainWindow(); // a new database locks the hidden window too
            QCOMPARE(watch.seen, (QStringList{"frmLogin", "frmLogin"}));
        }
        // The first program has to end before the second starts on its folder. While it still held
        // the folder, the second start would bring it forward and end instead of opening the
        // database.
        KORVO_TRIGGER(first, "toolExit");
        QCOMPARE(first.exits.calls, 1);

        Program again;
        // Pointing at the same folder makes this an ordinary later start, which finds the database
        // that the first one wrote.
        again.session.dir = first.session.dir;
        {
            ModalWatch watch(noteLine);
            QVERIFY(again.startShown());
            QCOMPARE(watch.seen, QStringList{"frmLogin"});
        }
        const QString told = QStringLiteral(
            "This database is new and has no password yet: leave the password box empty.");
        // Only the first of the three logins shows the line. The second comes from the same
        // program but not from its start-up, and the third from a start that found the file
        // already there.
        QCOMPARE(lines, (QStringList{told, QString(), QString()}));
    }

    void exitAtStartupLoginEndsBeforeWindowIsShown() {
        Program h;
        Database db = makeDatabase({{"Home"}});
        // Makes start-up ask for the login, which is where the test chooses Exit.
        db.lockStartup = kTrue;
        h.writeDatabase(db);
        const QByteArray before = h.bytes("korvo.dat");
        frmMain& w = h.make();
        ModalWatch watch([&](QWidget* modal) {
            auto* login = qobject_cast<frmLogin*>(modal);
            QVERIFY(login != nullptr);
            QTest::mouseClick(login->cmdExit, Qt::LeftButton);
        });
        // Choosing Exit in the login gives the same result as a failed start: startup() returns
        // false, one exit is asked for and the main window stays hidden.
        QVERIFY(!w.startup());
        QCOMPARE(watch.seen, QStringList{"frmLogin"});
        QCOMPARE(h.exits.calls, 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(h.bytes("korvo.dat"), before);
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
        KORVO_VERIFY_BOXES(h.boxes);
    }

    void tooOldFile_data() {
        QTest::addColumn<int>("firstByte");
        // Despite the test's name, the rows take build numbers on both sides of the readable 2 and
        // 3, and the highest one a byte can hold. They all get the same text.
        QTest::newRow("build 1") << 1;
        QTest::newRow("build 4") << 4;
        QTest::newRow("build 255") << 255;
    }
    void tooOldFile() {
        QFETCH(int, firstByte);
        Program h;
        QByteArray bytes = asBytes(encodeBuild3(makeDatabase({{"Home"}}), TextStorage::scrambled));
        // Only the build number changes and the rest stays a valid build-3 file, so the refusal
        // has to come from this byte. The cast keeps the bit pattern: 255 becomes the byte 0xFF
        // even where char is signed.
        bytes[0] = static_cast<char>(firstByte);
        writeFile(h.file("korvo.dat"), bytes);
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));

        h.boxes.expect(QStringLiteral("Cannot read database"), tooOldText());
        verifyEndedWithoutWriting(h, bytes, mtime, BoxIcon::Information);
    }

    // The number column pins the error for each damage on its own; otherwise the test would
    // compare the program with nothing but its own reader.
    void damagedFile_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<int>("number");
        QTest::newRow("truncated") << int(Damage::Truncated) << int(kErrDamagedFile);
        QTest::newRow("no columns") << int(Damage::NoColumns) << int(kErrDamagedFile);
        // This row and the next hold files that were encoded normally, so what they report is a
        // bad tree and not a damaged file.
        QTest::newRow("folder before its parent")
            << int(Damage::FolderBeforeParent) << int(kErrBadTree);
        QTest::newRow("parent missing") << int(Damage::MissingParent) << int(kErrBadTree);
        QTest::newRow("build 2, truncated") << int(Damage::OldTruncated) << int(kErrDamagedFile);
    }
    void damagedFile() {
        QFETCH(int, damage);
        QFETCH(int, number);
        Program h;
        const QByteArray bytes = damagedBytes(static_cast<Damage>(damage));
        writeFile(h.file("korvo.dat"), bytes);
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        // Runs the reader and the tree build directly on the same bytes to learn the number and
        // description. The box shown by the real start then has to carry exactly these.
        const std::optional<DbError> failure = failureOf(bytes);
        QVERIFY2(failure.has_value(), "the damaged file was accepted");
        QCOMPARE(failure->number(), number);

        h.boxes.expect(
            QStringLiteral("Korvo Error"),
            errorReportText(failure->number(), QString::fromStdString(failure->description())));
        // The error report has no icon, unlike the box for an unreadable build, which has the
        // information icon.
        verifyEndedWithoutWriting(h, bytes, mtime, BoxIcon::None);
    }

    // The folders and entries open whatever follows them; a settings block that cannot be trusted
    // gives the defaults, told once, and the next save stores a sound file.
    void damagedSettings_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("told");
        QTest::addColumn<int>("lockMinutes");
        // The single row in which the stored 5 minutes survive. The others expect 0, the default.
        QTest::newRow("sound") << int(SettingsDamage::None) << false << 5;
        // Nothing is told here, because bytes without the magic are not taken for settings that
        // went wrong.
        QTest::newRow("trailing bytes without the magic")
            << int(SettingsDamage::NoMagic) << false << 0;
        QTest::newRow("wrong checksum") << int(SettingsDamage::Checksum) << true << 0;
        QTest::newRow("wrong length") << int(SettingsDamage::Length) << true << 0;
        QTest::newRow("value out of range") << int(SettingsDamage::OutOfRange) << true << 0;
    }
    void damagedSettings() {
        QFETCH(int, damage);
        QFETCH(bool, told);
        QFETCH(int, lockMinutes);
        Database db = makeDatabase({{"Home", 0, {{"a", "b", "c"}}}, {"Work"}});
        // A value other than the default is what makes the encoder write a settings block at all;
        // settingsBytes() depends on it.
        db.lockAfterMinutes = 5;
        const QByteArray bytes = settingsBytes(db, static_cast<SettingsDamage>(damage));
        Program h;
        writeFile(h.file("korvo.dat"), bytes);
        if (told) {
            h.boxes.expect(QStringLiteral("Settings Reset"),
                           QStringLiteral("The settings stored after the folders in korvo.dat are "
                                          "damaged. Korvo has opened your folders and entries "
                                          "with the default settings.\rSave to store them "
                                          "again; until then korvo.dat stays as it is."));
        }
        QVERIFY(h.startShown());
        KORVO_VERIFY_BOXES(h.boxes);
        if (told) {
            QCOMPARE(h.boxes.shown().front().icon, BoxIcon::Information);
        }
        // Nothing is written at start: the damaged file stays until the user saves.
        QCOMPARE(h.bytes("korvo.dat"), bytes);
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
        // Falling back to the defaults leaves the database in memory different from the file, so
        // it counts as unsaved and Save is enabled. In the rows without a message it counts as
        // saved.
        QCOMPARE(h.rt().isSaved, !told);
        QCOMPARE(isEnabled(h, "toolSave"), told);
        // The folders must be the same in every row, whatever became of the block after them.
        QCOMPARE(h.db().folders, db.folders);
        QCOMPARE(int(h.db().lockAfterMinutes), lockMinutes);
        QCOMPARE(h.db().clearClipboardSeconds, kDefaultClearClipboardSeconds);
        QCOMPARE(h.exits.calls, 0);
        // Unsaved changes make Exit ask whether to save. Answering Yes is how this test replaces
        // the damaged file.
        if (told) {
            h.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Yes);
        }
        KORVO_TRIGGER(h, "toolExit");
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 1);
        if (told) {
            // The backup is the damaged file byte for byte, so saving does not throw away what was
            // there before.
            QCOMPARE(h.bytes("korvo.bak"), bytes);
            QCOMPARE(h.bytes("korvo.dat"), asBytes(encodeBuild3(h.db(), TextStorage::scrambled)));
        }

        // Once saved, the next start finds a sound file.
        Program again;
        // The first program has exited by now and no longer holds the folder. Where nothing was
        // told nothing was saved either, and this start reads the original file a second time.
        again.session.dir = h.session.dir;
        QVERIFY(again.startShown());
        KORVO_VERIFY_BOXES(again.boxes);
        QCOMPARE(int(again.db().lockAfterMinutes), lockMinutes);
    }

    // Whatever stands where the lock file belongs, or keeps it from being made, the start says
    // that it cannot keep a second Korvo off the folder and ends before it reads or writes.
    void unguardedFolder_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("text");
        // Shared by the directory and the link, since both stand in the place of the lock file;
        // the third row fails for a different reason and has its own text.
        const QString notALockFile = QStringLiteral(
            "Korvo cannot guard the database in this folder against a second Korvo: .korvo.lock "
            "there is not a lock file.\rRemove .korvo.lock or give it another name, then start "
            "Korvo again.");
        QTest::newRow("a directory") << "directory" << notALockFile;
        QTest::newRow("a link to nothing") << "link" << notALockFile;
        QTest::newRow("a folder that is a file")
            << "file"
            << QStringLiteral("Korvo cannot guard the database in this folder against a second "
                              "Korvo: it cannot make its lock file .korvo.lock there.\rMake sure "
                              "that the folder can be written, then start Korvo again.");
    }
    void unguardedFolder() {
        QFETCH(QString, what);
        QFETCH(QString, text);
        Program h;
        const QByteArray bytes =
            asBytes(encodeBuild3(makeDatabase({{"Home"}}), TextStorage::scrambled));
        writeFile(h.file("korvo.dat"), bytes);
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        const QString lock = h.file(".korvo.lock");
        if (what == "directory") {
            QVERIFY(QDir().mkdir(lock));
        } else if (what == "link") {
            // The target "elsewhere" does not exist. Creating a lock file through such a link
            // would make a file at the far end, so the link has to be refused rather than
            // followed.
            QVERIFY(QFile::link(h.file("elsewhere"), lock));
        } else {
            // The data folder is itself set to a regular file, so no lock file can be made inside
            // it. The checks afterwards still use the harness's working folder, where that file
            // lies.
            h.session.dir = h.file("korvo.dat").toStdString();
        }
        h.boxes.expect(QStringLiteral("Cannot Guard Database"), text);
        verifyEndedWithoutWriting(h, bytes, mtime, BoxIcon::Information);
        QCOMPARE(h.exits.lastCode, 1);
        // What stood in the lock file's place must still be there and be of the same kind: the
        // start asks the user to remove it and does not do so itself.
        QCOMPARE(QFileInfo(lock).isDir(), what == "directory");
        QCOMPARE(QFileInfo(lock).isSymLink(), what == "link");

        // Nothing of this start is left that would keep the next one out.
        if (what == "directory") {
            // With the obstacle gone, a new start on the same folder has to succeed while the
            // first `Program` still exists. It would not if the failed start had kept its guard.
            QVERIFY(QDir().rmdir(lock));
            Program next;
            next.session.dir = h.session.dir;
            QVERIFY(next.start());
            KORVO_VERIFY_BOXES(next.boxes);
        }
    }

    // A folder that takes no file at all takes no save of this program either, so it opens
    // without the lock; unless korvo.dat links elsewhere, where a save could write.
    void folderThatTakesNoFile_data() {
        QTest::addColumn<bool>("linked");
        QTest::newRow("korvo.dat in the folder") << false;
        QTest::newRow("korvo.dat a link out of it") << true;
    }
    void folderThatTakesNoFile() {
        QFETCH(bool, linked);
        // File permissions do not stop the superuser from creating files, so the folder would not
        // be read-only for this test.
        if (::geteuid() == 0) {
            QSKIP("the superuser makes files in any folder");
        }
        Program h;
        const QString folder = h.file("readonly");
        QVERIFY(QDir().mkdir(folder));
        const Database db = makeDatabase({{"Home"}});
        PosixFileLayer files;
        if (linked) {
            // The database goes into the writable parent folder and the read-only one receives
            // just a link to it. A save through that link could still write, so here the missing
            // lock matters.
            saveDatabase(db, files, h.wd.path().toStdString());
            QVERIFY(QFile::link(h.file("korvo.dat"), folder + "/korvo.dat"));
        } else {
            saveDatabase(db, files, folder.toStdString());
        }
        // Set up before the permissions are taken away, so that the folder becomes writable again
        // on every return, a failed check included. It also runs before `h` is destroyed, and the
        // files inside can then be removed.
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // Reading and entering stay allowed, so korvo.dat can be opened; without the write
        // permission no name can be added to the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        h.session.dir = folder.toStdString();
        if (linked) {
            h.boxes.expect(QStringLiteral("Cannot Guard Database"),
                           QStringLiteral("Korvo cannot guard the database in this folder against "
                                          "a second Korvo: it cannot make its lock file "
                                          ".korvo.lock there.\rMake sure that the folder can be "
                                          "written, then start Korvo again."));
            QVERIFY(!h.start());
            QCOMPARE(h.exits.lastCode, 1);
        } else {
            // No box and no exit: the database opens normally and equals the one saved before the
            // folder was closed.
            QVERIFY(h.start());
            QCOMPARE(h.exits.calls, 0);
            QVERIFY(h.db() == db);
        }
        KORVO_VERIFY_BOXES(h.boxes);
        // Holds for both rows: the refused start and the one that went on without a lock leave no
        // lock file behind.
        QVERIFY(!QFile::exists(folder + "/.korvo.lock"));
    }

    // A lock file that names no program was left by one killed while it made the file; nobody
    // would ever take it away, so the start does, and holds the folder itself.
    void lockFileThatNamesNobody_data() {
        QTest::addColumn<QByteArray>("content");
        // These rows stand for a lock file whose writer was stopped before the first byte or in
        // the middle of the first line.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("12");
    }
    void lockFileThatNamesNobody() {
        QFETCH(QByteArray, content);
        Program h;
        h.writeDatabase(makeDatabase({{"Home"}}));
        const QString lock = h.file(".korvo.lock");
        writeFile(lock, content);
        ageFile(lock);
        QVERIFY(h.start());
        KORVO_VERIFY_BOXES(h.boxes);
        qint64 pid = 0;
        QString host;
        QString app;
        // A second lock object on the same path reads who holds it now. The file must name this
        // very process, which shows that the leftover was replaced and not merely ignored.
        QLockFile next(lock);
        QVERIFY(next.getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        // tryLock(0) makes one attempt without waiting. It fails within the same process too, as
        // the running start holds the lock through another object.
        QVERIFY(!next.tryLock(0));
    }

    // Only a program that answers is taken for one that brings its window forward; one that
    // holds the folder and says nothing gets the box, after a wait for its answer.
    void holderThatDoesNotAnswer_data() {
        QTest::addColumn<bool>("hangsUp");
        QTest::newRow("says nothing") << false;
        QTest::newRow("hangs up at once") << true;
    }
    void holderThatDoesNotAnswer() {
        QFETCH(bool, hangsUp);
        Program h;
        h.writeDatabase(makeDatabase({{"Home"}}));
        const QByteArray before = h.bytes("korvo.dat");
        // Takes the guard under the same name the start will compute, so the folder counts as held
        // although no real Korvo runs there.
        QLockFile held(SingleInstance::lockName(h.session.dir));
        QVERIFY(held.tryLock(0));
        // It answers from a thread of its own, as another process would while this one waits.
        QThread holder;
        // On the heap and without a parent, because it moves to the other thread and has to be
        // deleted there. The connection below arranges that when the thread finishes.
        auto* silent = new QLocalServer;
        silent->moveToThread(&holder);
        connect(&holder, &QThread::finished, silent, &QObject::deleteLater);
        holder.start();
        // Counted in the holder's thread and read in the test's thread, hence atomic.
        std::atomic<int> knocks = 0;
        bool listening = false;
        // The server has to start listening in the thread it lives in. The blocking call waits
        // until that is done, so `listening` can be read right afterwards and the captured
        // references stay valid. It would deadlock if called from the holder's own thread.
        QMetaObject::invokeMethod(
            silent,
            [&] {
                listening = silent->listen(SingleInstance::socketName(h.session.dir));
                connect(silent, &QLocalServer::newConnection, silent, [&] {
                    // Takes every waiting connection without writing a reply. In one row the
                    // connection stays open and silent, in the other it is dropped at once;
                    // sockets left open belong to the server and go with it.
                    while (QLocalSocket* knock = silent->nextPendingConnection()) {
                        ++knocks;
                        if (hangsUp) {
                            knock->abort();
                        }
                    }
                });
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(listening);
        h.boxes.expect(QStringLiteral("Korvo Is Already Open"),
                       QStringLiteral("Korvo is already open on the database in this folder.\r"
                                      "Use the Korvo that is running, or close it first."));
        QElapsedTimer took;
        took.start();
        const bool started = h.start();
        const qint64 waited = took.elapsed();
        // The thread is stopped and waited for before the results are checked. A failed check
        // returns from the test, and destroying a QThread that still runs aborts the program.
        holder.quit();
        holder.wait();
        QVERIFY(!started);
        // The lower bound holds for both rows: a connection that is hung up at once neither counts
        // as an answer nor cuts the wait short.
        QVERIFY(waited >= SingleInstance::kAnswerWait.count());
        QCOMPARE(h.exits.calls, 1);
        // A minimum and not an exact count, since the start may knock more than once while it
        // waits.
        QVERIFY(knocks >= 1);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.lastCode, 1);
        QCOMPARE(h.bytes("korvo.dat"), before);
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
    }

    // A .korvo.lock in the data folder is an older build's guard: one of this machine's whose
    // program still runs keeps this one out; one that came with a synced folder from another
    // machine is left to that machine; one whose program ended is taken over.
    void olderBuildsLock_data() {
        // The numbers go through the table as int, and olderBuildsLock() compares them as 0 and 2;
        // keep the two in step.
        enum Outcome { leftAsItIs = 0, takenOver = 1, alreadyOpen = 2 };
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("outcome");
        // The id of this test program serves wherever a row needs a program that is certainly
        // running.
        const qint64 self = QCoreApplication::applicationPid();
        const QString app = ownAppName();
        const QString host = QSysInfo::machineHostName();
        const QByteArrayList here{QSysInfo::machineUniqueId(), QSysInfo::bootUniqueId()};
        // The process id exists on this machine, but the lock was written on another one, where
        // the same number means a different process. It must therefore not keep this start out.
        QTest::newRow("another host, its program running")
            << lockLines(self, app, QStringLiteral("elsewhere"), {"0a1b2c", "3d4e5f"})
            << int(leftAsItIs);
        QTest::newRow("another host, no identifiers")
            << lockLines(self, app, QStringLiteral("elsewhere"), {}) << int(leftAsItIs);
        // An id that is not in use here proves just as little about the other machine, so the lock
        // must not be taken over either.
        QTest::newRow("another host, its program ended")
            << lockLines(endedPid(), app, QStringLiteral("elsewhere"), {"0a1b2c", "3d4e5f"})
            << int(leftAsItIs);
        // Without an identifier of its own this machine cannot be told from another with the same
        // name, and the row would have nothing to test.
        if (!QSysInfo::machineUniqueId().isEmpty()) {
            // The machine's identifier counts for more than the host's name: two machines may
            // share a name, and this lock belongs to the other one.
            QTest::newRow("this host's name, another machine")
                << lockLines(self, app, host, {"0a1b2c", here[1]}) << int(leftAsItIs);
        }
        QTest::newRow("this host, its program running")
            << lockLines(self, app, host, here) << int(alreadyOpen);
        // An older lock has no identifiers, so the host's name decides that it is from this
        // machine.
        QTest::newRow("this host, its program running, no identifiers")
            << lockLines(self, app, host, {}) << int(alreadyOpen);
        QTest::newRow("this host, its program ended")
            << lockLines(endedPid(), app, host, here) << int(takenOver);
        // The id is in use again, but by a program with another name. The one that wrote the lock
        // is gone, and the lock may be taken over.
        QTest::newRow("this host, its id now another program's")
            << lockLines(self, QStringLiteral("korvo-of-before"), host, here) << int(takenOver);
        // Process ids start afresh when the machine does. A different boot identifier therefore
        // marks the lock as a leftover, even though its id and name match a running program.
        if (!QSysInfo::bootUniqueId().isEmpty()) {
            QTest::newRow("this host, from before the machine started again")
                << lockLines(self, app, host, {here[0], "0a1b2c"}) << int(takenOver);
        }
    }
    void olderBuildsLock() {
        QFETCH(QByteArray, content);
        QFETCH(int, outcome);
        Program h;
        h.writeDatabase(makeDatabase({{"Home"}}));
        const QByteArray bytes = h.bytes("korvo.dat");
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        // Two locks take part here: this file in the data folder, which older builds know, and the
        // guard under SingleInstance::lockName(), which stands elsewhere. The test follows both.
        const QString lock = h.file(".korvo.lock");
        writeFile(lock, content);
        if (outcome == 2) {
            h.boxes.expect(QStringLiteral("Korvo Is Already Open"),
                           QStringLiteral("Korvo is already open on the database in this folder.\r"
                                          "Use the Korvo that is running, or close it first."));
            verifyEndedWithoutWriting(h, bytes, mtime, BoxIcon::Information);
            QCOMPARE(h.exits.lastCode, 1);
            // A lock that still belongs to a running program must not be changed by the start it
            // turned away.
            QCOMPARE(readFile(lock), content);
            // Nothing of this start's guard is left behind.
            QLockFile guard(SingleInstance::lockName(h.session.dir));
            QVERIFY(guard.tryLock(0));
            // The rest needs a program that has started, and in this case there is none.
            return;
        }
        QVERIFY(h.start());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
        if (outcome == 0) {
            // The other machine's file stays byte for byte, although the database is now open
            // here.
            QCOMPARE(readFile(lock), content);
        } else {
            // After a takeover the file names this process and this host, so an older build
            // started now would find the folder held.
            qint64 pid = 0;
            QString host;
            QString app;
            QVERIFY(QLockFile(lock).getLockInfo(&pid, &host, &app));
            QCOMPARE(pid, QCoreApplication::applicationPid());
            QCOMPARE(host, QSysInfo::machineHostName());
        }
        // This machine's guard holds the database either way.
        QLockFile guard(SingleInstance::lockName(h.session.dir));
        QVERIFY(!guard.tryLock(0));
        // Ending the program releases both locks. The file in the data folder goes if this program
        // had taken it over and stays if it belongs to another machine; the guard can be locked
        // again in either case.
        h.dropWindow();
        QCOMPARE(QFile::exists(lock), outcome == 0);
        QVERIFY(guard.tryLock(0));
    }

    // Folders whose korvo.dat leads to one file hold one database: a start on the second brings
    // the program running on the first forward. Two files are two databases.
    void linkedFoldersAreGuardedTogether_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("together");
        QTest::newRow("korvo.dat a link to the first's") << "link to the first" << true;
        QTest::newRow("both korvo.dat links to a third file") << "links to a third" << true;
        QTest::newRow("the folder a link to the first") << "folder link" << true;
        QTest::newRow("a database of its own") << "own" << false;
    }
    void linkedFoldersAreGuardedTogether() {
        QFETCH(QString, how);
        QFETCH(bool, together);
        // Declared before the programs, so it is destroyed after them and the folders they use
        // exist until the end.
        QTemporaryDir other;
        QVERIFY(other.isValid());
        const QString second = other.filePath(QStringLiteral("second"));
        Program first;
        const Database db = makeDatabase({{"Home"}});
        // saveDatabase() writes a korvo.dat, which is then renamed, so the shared file has a
        // different name from the two links. The guard must depend on the file they lead to and
        // not on the name korvo.dat.
        if (how == "links to a third") {
            PosixFileLayer files;
            QVERIFY(QDir().mkdir(other.filePath(QStringLiteral("third"))));
            saveDatabase(db, files, other.filePath(QStringLiteral("third")).toStdString());
            const QString target = other.filePath(QStringLiteral("third/korvo.dat"));
            QVERIFY(QFile::rename(target, other.filePath(QStringLiteral("third/vault.dat"))));
            QVERIFY(QFile::link(other.filePath(QStringLiteral("third/vault.dat")),
                                first.file("korvo.dat")));
        } else {
            first.writeDatabase(db);
        }
        if (how == "folder link") {
            // Here the second folder is itself a link, so both paths reach the same korvo.dat
            // without a link on the file.
            QVERIFY(QFile::link(first.wd.path(), second));
        } else {
            QVERIFY(QDir().mkdir(second));
        }
        if (how == "link to the first") {
            QVERIFY(QFile::link(first.file("korvo.dat"), second + "/korvo.dat"));
        } else if (how == "links to a third") {
            QVERIFY(QFile::link(other.filePath(QStringLiteral("third/vault.dat")),
                                second + "/korvo.dat"));
        } else if (how == "own") {
            PosixFileLayer files;
            saveDatabase(db, files, second.toStdString());
        }
        QVERIFY(first.startShown());
        // Hidden on purpose: the window being shown again is the sign that the second start
        // reached the first program.
        first.window().hideMainWindow();
        QVERIFY(!first.window().windowShown());

        Program next;
        next.session.dir = second.toStdString();
        // A start that finds its database open elsewhere returns false; one with a database of its
        // own goes on.
        QCOMPARE(next.start(), !together);
        KORVO_VERIFY_BOXES(next.boxes);
        QVERIFY(next.boxes.shown().isEmpty());
        if (together) {
            QCOMPARE(next.exits.calls, 1);
            // Handing over to the running program ends with code 0, whereas a start that had to
            // show a box about the guard ends with code 1.
            QCOMPARE(next.exits.lastCode, 0);
            // The first program's window reacts through the event loop, which both programs share
            // in this test. The macro keeps that loop running until the window is shown or its
            // time limit passes.
            QTRY_VERIFY(first.window().windowShown());
        } else {
            QCOMPARE(next.exits.calls, 0);
            QVERIFY(!first.window().windowShown());
            // Two separate files must lead to two separate locks, even though their contents are
            // equal.
            QVERIFY(SingleInstance::lockName(next.session.dir) !=
                    SingleInstance::lockName(first.session.dir));
        }
        QCOMPARE(first.exits.calls, 0);
    }

    // The guard lives in the runtime folder, or where that is not set (or not a full path) in a
    // folder of the user's in the temporary folder; a guard's folder that others could write or
    // that leads elsewhere is not used, and the start ends before it reads or writes.
    void guardFolder_data() {
        QTest::addColumn<QByteArray>("runtime"); // null: not set; a relative one is ignored
        QTest::addColumn<QString>("folder");     // the guard's folder, under the test's folder
        QTest::addColumn<QString>("before");     // what stands there before the start
        QTest::addColumn<bool>("refused");
        // For a user id of 1000 this is tmp/korvo-1000, so users who share a temporary folder do
        // not meet in one guard folder.
        const QString temporary = QStringLiteral("tmp/korvo-%1").arg(::getuid());
        QTest::newRow("runtime folder") << QByteArray("run") << "run/korvo"
                                        << "" << false;
        // The start has to make the missing runtime folder as well as the korvo folder in it.
        QTest::newRow("runtime folder not there yet")
            << QByteArray("run/not-yet") << "run/not-yet/korvo"
            << "" << false;
        QTest::newRow("runtime folder not set") << QByteArray() << temporary << "" << false;
        // Expects the same guard folder as the row without the variable, because a relative path
        // would depend on where the program was started.
        QTest::newRow("runtime folder relative")
            << QByteArray("relative") << temporary << "" << false;
        QTest::newRow("runtime folder open to others") << QByteArray("run") << "run/korvo"
                                                       << "open" << true;
        QTest::newRow("runtime folder a link") << QByteArray("run") << "run/korvo"
                                               << "link" << true;
        QTest::newRow("runtime folder a file") << QByteArray("run") << "run/korvo"
                                               << "file" << true;
        QTest::newRow("runtime folder another user's") << QByteArray("run") << "run/korvo"
                                                       << "another user's" << true;
        QTest::newRow("temporary folder open to others")
            << QByteArray() << temporary << "open" << true;
        QTest::newRow("temporary folder a link") << QByteArray() << temporary << "link" << true;
        // A regular file stands where a parent folder would have to be, so creating the path fails
        // whatever the user's permissions are.
        QTest::newRow("runtime folder cannot be made") << QByteArray("file/run") << "file/run/korvo"
                                                       << "cannot be made" << true;
    }
    void guardFolder() {
        QFETCH(QByteArray, runtime);
        QFETCH(QString, folder);
        QFETCH(QString, before);
        QFETCH(bool, refused);
        if (before == "another user's" && ::geteuid() != 0) {
            QSKIP("only the superuser gives a folder to another user");
        }
        Program h;
        h.writeDatabase(makeDatabase({{"Home"}}));
        const QByteArray bytes = h.bytes("korvo.dat");
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        QTemporaryDir test;
        QVERIFY(test.isValid());
        const QString guard = test.filePath(folder);
        // Folders named tmp and run exist in every row; what the rows vary is the guard's own
        // place below them.
        QVERIFY(QDir().mkdir(test.filePath(QStringLiteral("tmp"))));
        QVERIFY(QDir().mkdir(test.filePath(QStringLiteral("run"))));
        writeFile(test.filePath(QStringLiteral("file")), "not a folder");
        if (before == "open") {
            QVERIFY(QDir().mkdir(guard));
            // chmod sets the mode exactly, whatever the umask made of the mkdir before it. With
            // 0755 others may list and enter but not write, and that much already has to be
            // refused.
            QVERIFY(::chmod(guard.toLocal8Bit().constData(), 0755) == 0);
        } else if (before == "link") {
            // The folder at the end of the link is in order: it belongs to the user and has mode
            // 0700. The link itself is then the one thing left to refuse.
            QVERIFY(QDir().mkdir(test.filePath(QStringLiteral("private"))));
            QVERIFY(::chmod(test.filePath(QStringLiteral("private")).toLocal8Bit().constData(),
                            0700) == 0);
            QVERIFY(QFile::link(test.filePath(QStringLiteral("private")), guard));
        } else if (before == "file") {
            writeFile(guard, "not a folder");
            // The mode is the one wanted of the guard folder, so what counts against it is that it
            // is a file.
            QVERIFY(::chmod(guard.toLocal8Bit().constData(), 0700) == 0);
        } else if (before == "another user's") {
            QVERIFY(QDir().mkdir(guard));
            QVERIFY(::chmod(guard.toLocal8Bit().constData(), 0700) == 0);
            // Mode 0700 is kept and only the owner changes, which shows that ownership is checked
            // apart from the permissions.
            QVERIFY(::chown(guard.toLocal8Bit().constData(), 65534, 65534) == 0);
        }
        // Both variables must be set before the start looks for its guard folder, and they are put
        // back when the test returns.
        const EnvironmentSet tmp("TMPDIR", test.filePath(QStringLiteral("tmp")).toLocal8Bit());
        // A null value and the relative path are passed on as they are; any other value becomes a
        // full path below the test's folder.
        const EnvironmentSet run("XDG_RUNTIME_DIR",
                                 runtime.isNull() || runtime == "relative"
                                     ? runtime
                                     : test.filePath(QString::fromLatin1(runtime)).toLocal8Bit());
        // The folder is worked out from the environment alone, so this holds before the start and
        // in the refused rows too.
        QCOMPARE(SingleInstance::guardFolder(), guard);
        if (refused) {
            const QString text =
                before == "cannot be made"
                    ? QStringLiteral("Korvo cannot guard the database in this folder against a "
                                     "second Korvo: it cannot keep its guard in %1.\rMake sure "
                                     "that the folder can be made and written, then start Korvo "
                                     "again.")
                    : QStringLiteral("Korvo cannot guard the database in this folder against a "
                                     "second Korvo: %1, where it keeps its guard, is not a folder "
                                     "of this user's alone.\rRemove %1 (Korvo makes it again), "
                                     "then start Korvo again.");
            // One arg() call fills in every %1, so the text that names the folder twice needs no
            // second argument.
            h.boxes.expect(QStringLiteral("Cannot Guard Database"), text.arg(guard));
            verifyEndedWithoutWriting(h, bytes, mtime, BoxIcon::Information);
            QCOMPARE(h.exits.lastCode, 1);
            // The refusal comes before the data folder is touched, so no lock file for older
            // builds appears there.
            QVERIFY(!QFile::exists(h.file(".korvo.lock")));
            // Nothing was put in what stood there, nor where a link there leads.
            const QString within =
                before == "link" ? test.filePath(QStringLiteral("private")) : guard;
            // Hidden and System are needed to see names that begin with a dot, and sockets. For a
            // guard that is a file or does not exist, the list is empty anyway.
            QCOMPARE(QDir(within).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden |
                                            QDir::System),
                     QStringList());
            return;
        }
        QVERIFY(h.start());
        KORVO_VERIFY_BOXES(h.boxes);
        struct stat st {};
        // lstat() does not follow links, so a link to a folder would fail the next check instead
        // of passing as a folder.
        QCOMPARE(::lstat(guard.toLocal8Bit().constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask takes in the set-id and sticky bits besides the permissions, so the mode has to
        // be 0700 exactly.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        const QString lock = SingleInstance::lockName(h.session.dir);
        QCOMPARE(QFileInfo(lock).absolutePath(), guard);
        QVERIFY(QFile::exists(lock));
        QVERIFY(QFileInfo(SingleInstance::socketName(h.session.dir)).exists());
        // The guard there keeps a second start out: it brings this one forward.
        Program next;
        // A second start computes the same guard from the same folder and environment. It ends
        // with code 0 because the first one answered.
        next.session.dir = h.session.dir;
        QVERIFY(!next.start());
        KORVO_VERIFY_BOXES(next.boxes);
        QCOMPARE(next.exits.lastCode, 0);
        h.dropWindow();
        // The lock file goes when the window does, so the next start finds nothing to take over.
        QVERIFY(!QFile::exists(lock));
    }

    // A korvo.dat that links to a missing file (a synced folder not mounted yet) ends the start
    // with a word, before anything is written: a new database there would stand in for the one
    // the link was made for.
    void linkToAMissingFile_data() {
        QTest::addColumn<QString>("target"); // in the working folder
        // The two rows differ in whether the target's folder exists; "synced" is made below,
        // "unmounted" never is.
        QTest::newRow("folder missing") << "unmounted/korvo.dat";
        QTest::newRow("folder there, file missing") << "synced/korvo.dat";
    }
    void linkToAMissingFile() {
        QFETCH(QString, target);
        Program h;
        QVERIFY(QDir(h.wd.path()).mkdir(QStringLiteral("synced")));
        const QString path = h.file(target);
        QVERIFY(QFile::link(path, h.file("korvo.dat")));
        h.boxes.expect(QStringLiteral("Cannot find database"),
                       QStringLiteral("korvo.dat is a link to ") + path +
                           QStringLiteral(", which cannot be found.\rMake it available, for "
                                          "example by connecting the drive that holds it, and "
                                          "start Korvo again. Nothing has been written."));
        // Checked step by step here and not through verifyEndedWithoutWriting(), as a link to
        // nothing has no bytes and no modification time to compare.
        frmMain& w = h.make();
        QVERIFY(!w.startup());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.boxes.shown().front().icon, BoxIcon::Information);
        QCOMPARE(h.boxes.shown().front().buttons, BoxButtons::Ok);
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.exits.lastCode, 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(QFileInfo(h.file("korvo.dat")).symLinkTarget(), path);
        // Qt lists a link to a missing file only when System is asked for; without it korvo.dat
        // itself would not appear in the list.
        QCOMPARE(QDir(h.wd.path()).entryList(QDir::Files | QDir::System), QStringList{"korvo.dat"});
        QCOMPARE(QDir(h.file("synced")).entryList(QDir::Files), QStringList());
        // The missing folder must not be made either, since that could get in the way of the real
        // one when it is mounted.
        QVERIFY(!QFile::exists(h.file("unmounted")));
    }

    // Through a korvo.dat that links into another folder, start-up reads the target, and saves
    // update it with its backup beside it; the link stays. A damaged target is moved aside there
    // and a new database takes its place.
    void startsAndSavesThroughALink_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("database") << false;
        // An empty file has not even a build number, and it stands for a target that cannot be
        // read.
        QTest::newRow("empty file") << true;
    }
    void startsAndSavesThroughALink() {
        QFETCH(bool, damaged);
        Program h;
        QVERIFY(QDir(h.wd.path()).mkdir(QStringLiteral("synced")));
        const QString target = h.file("synced/vault.dat");
        const Database db = makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}},
                                         {{"Name", 33}, {"User", 35}, {"Password", 32}}, "Anna");
        writeFile(target,
                  damaged ? QByteArray() : asBytes(encodeBuild3(db, TextStorage::scrambled)));
        // A relative link is resolved from the folder that holds it, so start-up has to find the
        // target from there and not from the current directory.
        QVERIFY(QFile::link(QStringLiteral("synced/vault.dat"), h.file("korvo.dat")));

        // The row with the empty file ends in a new database, which asks for a login; the watch
        // deals with that dialog so that the start can return.
        ModalWatch watch(letOut);
        QVERIFY(h.startShown());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
        const QDir synced(h.file("synced"));
        if (damaged) {
            QCOMPARE(h.db().folderCount(), 1);
            // The unreadable file is kept under a new name beside the target, in the folder that
            // the link leads to.
            QCOMPARE(synced.entryList({"vault.dat.unreadable-*"}, QDir::Files).size(), 1);
        } else {
            QCOMPARE(h.db(), db);
            QCOMPARE(h.window().windowTitle(), QStringLiteral("Anna's Korvo"));
        }
        // Taken after the start and before the save, because in the damaged row start-up has
        // already written a new database there. The backup is compared with these bytes later.
        const QByteArray opened = readFile(target);
        QCOMPARE(decodeBuild3(opened.toStdString(), TextStorage::scrambled), h.db());

        h.db().folder(1).name = fitText("Changed");
        h.markUnsaved();
        KORVO_TRIGGER(h, "toolSave");
        QVERIFY(h.rt().isSaved);
        // The link must still be a link. A save that replaced korvo.dat itself would leave a
        // regular file here and an outdated target.
        QCOMPARE(QFileInfo(h.file("korvo.dat")).symLinkTarget(), target);
        QCOMPARE(decodeBuild3(readFile(target).toStdString(), TextStorage::scrambled), h.db());
        // The backup takes its name from the target, vault.dat, and holds what the target
        // contained just before this save.
        QCOMPARE(readFile(h.file("synced/vault.bak")), opened);
        QVERIFY(!QFile::exists(h.file("korvo.bak")));
        QCOMPARE(QDir(h.wd.path()).entryList(QDir::Files | QDir::System), QStringList{"korvo.dat"});
    }

    // Unlike a later save, the first save of a new or imported database ends the program.
    void firstSaveFailureEndsTheProgram_data() {
        QTest::addColumn<bool>("imported");
        QTest::newRow("new database") << false;
        QTest::newRow("imported build-2 file") << true;
    }
    void firstSaveFailureEndsTheProgram() {
        QFETCH(bool, imported);
        Program h;
        // The session takes ownership in reset() below. The raw pointer is kept to read the
        // counter later and is valid while the session holds the object.
        auto* disk = new FullDiskFiles();
        disk->full = true;
        h.session.files.reset(disk);
        if (imported) {
            // Written straight to the folder and not through the session's file layer, so the
            // simulated full disk does not stop it.
            writeFile(h.file("korvo.dat"), build2File());
        }
        // On Linux 28 is the system's error number for a full disk, and the text is the system's
        // message for it.
        h.boxes.expect(QStringLiteral("Korvo Error"),
                       errorReportText(28, QStringLiteral("No space left on device")));
        frmMain& w = h.make();
        QVERIFY(!w.startup());
        KORVO_VERIFY_BOXES(h.boxes);
        // One attempt and no second one: the failure ends the program at once.
        QCOMPARE(disk->failedWrites, 1);
        QCOMPARE(h.exits.calls, 1);
        QVERIFY(!w.isVisible());
        if (imported) {
            QCOMPARE(QDir(h.wd.path()).entryList(QDir::Files), QStringList{"korvo.dat"});
            // The imported file is still the original, so the user can start again once there is
            // room.
            QCOMPARE(h.bytes("korvo.dat"), build2File());
        } else {
            QCOMPARE(QDir(h.wd.path()).entryList(QDir::Files), QStringList());
        }
    }

    // Texts of the older build that the current one cannot store where they stand: the
    // database still opens, saves and lets its owner in as before.
    void build2FileWithUnstorableTextsOpens() {
        Program h;
        Build2File old;
        // Whether a character can be stored depends on its place in the text, so the same letter
        // may pass in one position and fail in another.
        old.ownerName = "M\xFCller";     // u diaeresis at position 2
        old.ownerPassword = "S\xFC\xDF"; // and again; the sharp s fits there
        // Makes the start ask for the login, which is needed to try the old name and password
        // against the converted ones.
        old.lockStartup = -1;
        old.folders = {
            {"", "WEBFOLDER1", "Web", {{"abc\xF9", "x\xFD", "pw"}, {"plain", "me", "pw"}}}};
        const QByteArray original = asBytes(writeBuild2(old));
        writeFile(h.file("korvo.dat"), original);
        // The 4 counts texts and not characters: the user name, the password, and the first two
        // cells of the first entry.
        h.boxes.expect(
            QStringLiteral("Database Converted"),
            QStringLiteral("Korvo has converted your database from the older build. 4 of its "
                           "texts held characters that cannot be stored where they stand; they "
                           "were replaced by the same letters without accents, or by \"?\".\r"
                           "Your user name and your password were among them; type them as "
                           "before, the login accepts them.\r"
                           "The original file is kept unchanged as korvo.dat.build2."));
        ModalRun<frmLogin> logins;
        bool started = false;
        logins.run([&] { started = h.startShown(); },
                   [&](frmLogin& login) {
                       // The box came first, before anything asked for the login.
                       QVERIFY(h.boxes.allShown());
                       // Typed with the accents, as the owner always did, while the database now
                       // holds Muller and a password with a plain u. The login has to accept the
                       // old spelling.
                       login.inUserName->setText(QStringLiteral("M\u00FCller"));
                       login.inPassword->setText(QStringLiteral("S\u00FC\u00DF"));
                       QTest::mouseClick(login.cmdLogin, Qt::LeftButton);
                   });
        QVERIFY(started);
        QCOMPARE(logins.opened, 1);
        QVERIFY(!logins.leftOpen);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.boxes.shown().front().icon, BoxIcon::Information);
        QCOMPARE(h.exits.calls, 0);

        QCOMPARE(h.db().ownerName, fitText("Muller"));
        // The sharp s stays because it can be stored where it stands; just the letter before it
        // was replaced.
        QCOMPARE(h.db().ownerPassword, fitText("Su\xDF"));
        QCOMPARE(h.db().folder(1).entries.cell(1, 1), fitText("abcu"));
        QCOMPARE(h.db().folder(1).entries.cell(1, 2), fitText("xy"));
        PosixFileLayer files;
        // What was written to disk has to match what is in memory, so the replaced texts are not
        // just a change for this run.
        QVERIFY(loadDatabase(files, h.session.dir) == h.db());
        QCOMPARE(h.bytes("korvo.dat.build2"), original);

        // Later saves rotate korvo.bak away, never the kept original.
        for (const char* name : {"Changed", "Changed again"}) {
            h.db().folder(1).name = fitText(name);
            h.markUnsaved();
            KORVO_TRIGGER(h, "toolSave");
        }
        // The second save has moved the result of the first into korvo.bak. An original kept there
        // alone would be lost by now, which is why it has a file of its own.
        QVERIFY(h.bytes("korvo.bak") != original);
        QCOMPARE(h.bytes("korvo.dat.build2"), original);
    }

    // What the conversion tells the user about the login depends on which of its texts changed.
    void build2LoginOutsideTheChangedTexts() {
        Program h;
        Build2File old;
        old.ownerName = "Anna";
        // A single entry text changes here and the login's texts do not, so the message counts 1
        // and leaves out the sentence about the user name and password.
        old.folders = {{"", "WEBFOLDER1", "Web", {{"abc\xF9", "me", "pw"}}}};
        writeFile(h.file("korvo.dat"), asBytes(writeBuild2(old)));
        h.boxes.expect(
            QStringLiteral("Database Converted"),
            QStringLiteral("Korvo has converted your database from the older build. 1 of its "
                           "texts held characters that cannot be stored where they stand; they "
                           "were replaced by the same letters without accents, or by \"?\".\r"
                           "The original file is kept unchanged as korvo.dat.build2."));
        QVERIFY(h.startShown());
        KORVO_VERIFY_BOXES(h.boxes);
    }

    void build2FileIsImportedAndRewritten() {
        Program h;
        const QByteArray old = build2File();
        // The sum is 295 bytes. Checking it first shows that the test's own writer still makes the
        // file this test was written for.
        QCOMPARE(old.size(), 51 + 62 + 62 + 120);
        writeFile(h.file("korvo.dat"), old);

        QVERIFY(h.startShown());
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(h.exits.calls, 0);
        // No text had to be replaced in this import, so the original is kept as the ordinary
        // backup, without a box.
        QCOMPARE(h.bytes("korvo.bak"), old);
        const QByteArray now = h.bytes("korvo.dat");
        QVERIFY(now.size() >= 2);
        // The first byte is the build number: the import was saved in the current format during
        // the start, with no save by the user.
        QCOMPARE(int(now[0]), 3);
        QCOMPARE(int(now[1]), 1);
        PosixFileLayer files;
        // Reads the new file from disk and compares it with the open database, so the import is
        // checked in both places.
        QVERIFY(loadDatabase(files, h.session.dir) == h.session.db);

        const Database& db = h.session.db;
        QCOMPARE(h.window().windowTitle(), QStringLiteral("Anna's Korvo"));
        QCOMPARE(db.ownerPassword, fitText("secret"));
        QCOMPARE(db.lockStartup, kFalse);
        QVERIFY(db.lockMinimized != 0);
        QCOMPARE(db.columnCount(), 3);
        QCOMPARE(db.folderCount(), 2);
        QVERIFY(db.folder(1).isTopLevel());
        // The import gives the folders new identifiers, so the child has to be moved over to its
        // parent's new one. This check and the next show both halves of that.
        QCOMPARE(db.folder(2).parentID, db.folder(1).folderID);
        QVERIFY(db.folder(1).folderID != fitText("WEBFOLDER1", kIdWidth));

        FolderTree* tree = h.window().TreeView();
        // Nodes are numbered from 1 like the folders, so node 2 belongs to folder 2.
        QCOMPARE(tree->nodeCount(), 2);
        QCOMPARE(tree->node(1)->text(0), QStringLiteral("Web"));
        QCOMPARE(tree->node(2)->parent(), tree->node(1));
        QCOMPARE(tree->node(2)->text(0), QStringLiteral("Mail"));

        tree->selectNode(2);
        h.window().showFolder(2);
        EntryList* list = h.window().ListView();
        QCOMPARE(list->itemCount(), 2);
        // The file holds zeta before alpha; the list shows them sorted by the first column. The
        // password pw2 below confirms that the whole row moved and not just its name.
        QCOMPARE(listText(*list, 1, 0), QStringLiteral("alpha"));
        // The Password column shows dots; its real text is kept in the sort role.
        QCOMPARE(listCell(*list, 1, 2).data(EntryList::kSortRole).toString(),
                 QStringLiteral("pw2"));
        QCOMPARE(listText(*list, 2, 0), QStringLiteral("zeta"));
    }
};

// Provides main() with an application object and runs the slots. The include after it brings in
// the code moc generates for a Q_OBJECT class that is declared in a source file.
QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
