// Encryption from the security page: the tick, the Close that turns it on (the key made off the
// GUI thread, both files sealed, the plain copies offered for deletion, and offered again at a
// later start once they have changed), the refusals, turning it off, and a new password's new key.

#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/state.h"
#include "security/EncryptionOption.h"
#include "security/OffThread.h"
#include "security/SecurityPage.h"
#include "security/frmLogin.h"
#include "security/frmSettings.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/program.h"
#include "tests/support/settingsrun.h"
#include "tests/support/userinput.h"
#include "ui/NoticeLine.h"
#include "ui/StorableText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kNeedsPasswordTitle = QStringLiteral("Cannot change password");
const QString kNeedsPassword = QStringLiteral("An encrypted database needs a password.");
const QString kCannotTurnOff = QStringLiteral("Cannot turn off encryption");
const QString kCopiesTitle = QStringLiteral("Delete Unencrypted Copies");

// The offer of the copies at `paths`: at the Close that turns encryption on, or at a later start.
QString copiesText(const QStringList& paths, bool atStart = false) {
    QString list;
    for (const QString& p : paths) {
        list += p + QStringLiteral("\r");
    }
    return (atStart ? QStringLiteral("korvo.dat and korvo.bak are encrypted")
                    : QStringLiteral("korvo.dat and korvo.bak are encrypted now")) +
           QStringLiteral(", but these files beside them still hold your database "
                          "unencrypted:\r") +
           list +
           QStringLiteral("Would you like to delete them?\r\rDeleted or replaced unencrypted files "
                          "may survive on the disk until they are overwritten.");
}

QCheckBox* tick(frmSettings& d) {
    return d.findChild<QCheckBox*>(QStringLiteral("selEncrypt"));
}

// Close, and the wait for the key to be made and the dialog to go.
bool closeAndWait(frmSettings& d) {
    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
    return QTest::qWaitFor([&] { return !d.isVisible(); }, 10000);
}

// Turns encryption on through the dialog, the password left as it is.
bool turnOn(SettingsRun& r) {
    bool closed = false;
    const bool ran = r.open([&](frmSettings& d) {
        clickTab(d, 2);
        QTest::mouseClick(tick(d), Qt::LeftButton);
        closed = closeAndWait(d);
    });
    return ran && closed;
}

// The plain copies a test leaves beside korvo.dat, as earlier runs would have, and a later one.
const QString kKeptBackup = QStringLiteral("korvo.bak.kept-20260101-000000");
const QString kImported = QStringLiteral("korvo.dat.build2");
const QString kKeptLater = QStringLiteral("korvo.dat.kept-20260105-000000");
const QDateTime kCopiesWritten(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

// Where a test finds the record of the copies the user chose to keep.
std::filesystem::path declinedRecord(Program& p) {
    return stateOf(p.session).folder() / "declined-plain-copies";
}

void writeCopy(Program& p, const QString& name, const QByteArray& bytes, const QDateTime& at) {
    writeFile(p.file(name), bytes);
    QFile f(p.file(name));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(at, QFileDevice::FileModificationTime));
}

QStringList pathsOf(const Program& p, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
        paths.append(QString::fromStdString(
            (std::filesystem::path(p.session.dir) / name.toStdString()).string()));
    }
    return paths;
}

// A later start of the program on the folder an earlier one used, through the login of an
// encrypted database.
struct LaterStart {
    explicit LaterStart(const Program& earlier) {
        p.session.dir = earlier.session.dir;
        p.make();
    }
    // False when the program did not start, or a login stayed open.
    bool start() {
        ModalRun<frmLogin> run;
        bool started = false;
        run.run([&] { started = p.start(); },
                [&](frmLogin& login) {
                    boxesBeforeLogin = p.boxes.shown().size();
                    retype(login.inPassword, QStringLiteral("secret"));
                    QTest::mouseClick(login.cmdLogin, Qt::LeftButton);
                    QTest::qWaitFor([&] { return !login.isVisible(); }, 10000);
                });
        logins = run.opened;
        return started && !run.leftOpen;
    }

    Program p;
    int logins = 0;
    qsizetype boxesBeforeLogin = -1;
};

// What happens to the folder between two starts.
enum Change {
    nothing,
    copyAdded,     // kKeptLater appears
    copyRewritten, // kImported is written again, a day later
    copyGone,      // kKeptBackup is deleted
    allGone,       // both first copies are deleted
    copiesBack,    // both first copies are back as they were, their times too
    recordGarbage, // the record holds something no run wrote
};

void change(Program& p, Change what, const QByteArray& plain) {
    switch (what) {
    case nothing:
        break;
    case copyAdded:
        writeCopy(p, kKeptLater, plain, kCopiesWritten);
        break;
    case copyRewritten:
        writeCopy(p, kImported, plain + "x", kCopiesWritten.addDays(1));
        break;
    case copyGone:
        QVERIFY(QFile::remove(p.file(kKeptBackup)));
        break;
    case allGone:
        QVERIFY(QFile::remove(p.file(kKeptBackup)));
        QVERIFY(QFile::remove(p.file(kImported)));
        break;
    case copiesBack:
        writeCopy(p, kKeptBackup, plain, kCopiesWritten);
        writeCopy(p, kImported, plain, kCopiesWritten);
        break;
    case recordGarbage:
        writeFile(QString::fromStdString(declinedRecord(p).string()),
                  QByteArray("\x01\x02 not a record\n\xff"));
        break;
    }
}

} // namespace

class EncryptionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }
    void cleanup() { OffThread::slowDown() = std::chrono::milliseconds(0); }

    void tickAsShown() {
        SettingsRun r(settingsSample());
        bool offAtFirst = false;
        bool noteFits = false;
        QString tickText;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            offAtFirst = !tick(d)->isChecked();
            tickText = tick(d)->text();
            const auto* note = d.findChild<QLabel*>(QStringLiteral("showEncryptNote"));
            noteFits = note != nullptr && note->isVisible() &&
                       note->heightForWidth(note->width()) <= note->height() &&
                       note->text().contains(QStringLiteral("every start")) &&
                       note->text().contains(QStringLiteral("cannot be recovered"));
            closeAndWait(d);
        }));
        QVERIFY(offAtFirst);
        QCOMPARE(tickText, QStringLiteral("Encrypt korvo.dat with this password"));
        QVERIFY(noteFits);
        QCOMPARE(firstByte(r.p.file("korvo.dat")), 3);
        QVERIFY(!r.p.session.key);
    }

    // The Close that ticks it writes both files sealed, then offers the plain copies beside them
    // for deletion; a copy that is already encrypted is not among them.
    void turningOn_data() {
        QTest::addColumn<bool>("deleteThem");
        QTest::newRow("Yes deletes them") << true;
        QTest::newRow("No keeps them") << false;
    }
    void turningOn() {
        QFETCH(bool, deleteThem);
        SettingsRun r(settingsSample());
        // A save before the dialog, so that korvo.bak exists as a plain file to be replaced.
        QVERIFY(r.p.startShown());
        r.p.db().lockMinimized = kTrue;
        r.p.markUnsaved();
        r.p.window().saveCommand();
        QCOMPARE(firstByte(r.p.file("korvo.bak")), 3);
        const QStringList plain = {QStringLiteral("korvo.bak.kept-20260101-000000"),
                                   QStringLiteral("korvo.dat.build2"),
                                   QStringLiteral("korvo.dat.unsaved-20260101-000000")};
        for (const QString& name : plain) {
            writeFile(r.p.file(name), r.p.bytes(QStringLiteral("korvo.dat")));
        }
        QVERIFY(QDir().mkpath(r.p.wd.path() + QStringLiteral("/sealed")));
        writeEncrypted(r.p.wd.path() + QStringLiteral("/sealed"), settingsSample(), "x");
        QDir().rename(r.p.wd.path() + QStringLiteral("/sealed/korvo.dat"),
                      r.p.file(QStringLiteral("korvo.dat.kept-20260102-000000")));
        QStringList paths;
        for (const QString& name : plain) {
            paths.append(QString::fromStdString(
                (std::filesystem::path(r.p.session.dir) / name.toStdString()).string()));
        }
        r.p.boxes.expect(kCopiesTitle, copiesText(paths),
                         deleteThem ? BoxAnswer::Yes : BoxAnswer::No);
        const std::uint64_t derivedBefore = kdfDerivations();
        QVERIFY(turnOn(r));
        KORVO_VERIFY_BOXES(r.p.boxes);

        QVERIFY(r.p.session.key);
        QCOMPARE(kdfDerivations() - derivedBefore, 1u);
        QCOMPARE(firstByte(r.p.file("korvo.dat")), int(kEncryptedFirstByte));
        QCOMPARE(firstByte(r.p.file("korvo.bak")), int(kEncryptedFirstByte));
        // korvo.bak holds the database before the Close, sealed with the same password.
        const std::optional<Database> backup = openWith(r.p.file("korvo.bak"), "secret");
        QVERIFY(backup.has_value());
        QCOMPARE(backup->folders.size(), settingsSample().folders.size());
        const std::optional<Database> now = openWith(r.p.file("korvo.dat"), "secret");
        QVERIFY(now.has_value());
        QCOMPARE(now->ownerPassword, fitText("secret"));
        QVERIFY(!openWith(r.p.file("korvo.dat"), "Secret").has_value());
        for (const QString& name : plain) {
            QCOMPARE(QFile::exists(r.p.file(name)), !deleteThem);
        }
        QVERIFY(QFile::exists(r.p.file("korvo.dat.kept-20260102-000000")));

        // Shown ticked from now on, and Close changes nothing further: no box, no derivation.
        const std::uint64_t derivedReopening = kdfDerivations();
        bool tickedAgain = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            tickedAgain = tick(d)->isChecked();
            closeAndWait(d);
        }));
        QVERIFY(tickedAgain);
        QCOMPARE(kdfDerivations(), derivedReopening);
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // A No is remembered with the set as it was shown, and a later start of the encrypted
    // database asks again, after its login, only when that set has changed. Each row: whether
    // encryption is turned on (with No to the copies), then two later starts, each after a change
    // to the folder, with the copies it offers (none: no box) and the answer.
    void copiesAskedAgainAtStart_data() {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("recordBlocked"); // a folder stands where the record goes
        QTest::addColumn<int>("change1");
        QTest::addColumn<QStringList>("offered1");
        QTest::addColumn<bool>("yes1");
        QTest::addColumn<int>("change2");
        QTest::addColumn<QStringList>("offered2");
        QTest::addColumn<bool>("yes2");
        QTest::addColumn<QStringList>("left");
        const QStringList first = {kKeptBackup, kImported};
        const QStringList three = {kKeptBackup, kImported, kKeptLater};
        QTest::newRow("the same set") << true << false << int(nothing) << QStringList() << false
                                      << int(nothing) << QStringList() << false << first;
        QTest::newRow("a copy added, No again") << true << false << int(copyAdded) << three << false
                                                << int(nothing) << QStringList() << false << three;
        // Yes forgets the record: the set declined at the turn-on is asked about once more.
        QTest::newRow("a copy added, Yes") << true << false << int(copyAdded) << three << true
                                           << int(copiesBack) << first << false << first;
        QTest::newRow("a copy written again")
            << true << false << int(copyRewritten) << first << false << int(nothing)
            << QStringList() << false << first;
        QTest::newRow("a copy gone")
            << true << false << int(copyGone) << QStringList{kImported} << false << int(nothing)
            << QStringList() << false << QStringList{kImported};
        // No copy left forgets the record too.
        QTest::newRow("all gone, then back as they were")
            << true << false << int(allGone) << QStringList() << false << int(copiesBack) << first
            << false << first;
        QTest::newRow("a record of garbage")
            << true << false << int(recordGarbage) << first << false << int(nothing)
            << QStringList() << false << first;
        // Neither the save nor a start fails for it: the question comes at every start.
        QTest::newRow("a record that cannot be written")
            << true << true << int(nothing) << first << false << int(nothing) << first << true
            << QStringList();
        QTest::newRow("an unencrypted database")
            << false << false << int(copyAdded) << QStringList() << false << int(nothing)
            << QStringList() << false << three;
    }
    void copiesAskedAgainAtStart() {
        QFETCH(bool, encrypted);
        QFETCH(bool, recordBlocked);
        QFETCH(int, change1);
        QFETCH(QStringList, offered1);
        QFETCH(bool, yes1);
        QFETCH(int, change2);
        QFETCH(QStringList, offered2);
        QFETCH(bool, yes2);
        QFETCH(QStringList, left);
        SettingsRun r(settingsSample());
        const QByteArray plain = r.p.bytes(QStringLiteral("korvo.dat"));
        change(r.p, copiesBack, plain);
        if (recordBlocked) {
            std::filesystem::create_directories(declinedRecord(r.p));
        }
        QVERIFY(r.p.startShown()); // unencrypted: nothing asked
        if (encrypted) {
            r.p.boxes.expect(kCopiesTitle, copiesText(pathsOf(r.p, {kKeptBackup, kImported})),
                             BoxAnswer::No);
            QVERIFY(turnOn(r));
            QCOMPARE(firstByte(r.p.file("korvo.dat")), int(kEncryptedFirstByte));
        }
        KORVO_VERIFY_BOXES(r.p.boxes);
        KORVO_TRIGGER(r.p, "toolExit");

        const std::pair<Change, std::pair<QStringList, bool>> starts[] = {
            {Change(change1), {offered1, yes1}}, {Change(change2), {offered2, yes2}}};
        for (const auto& [what, offer] : starts) {
            change(r.p, what, plain);
            LaterStart later(r.p);
            if (!offer.first.isEmpty()) {
                later.p.boxes.expect(kCopiesTitle, copiesText(pathsOf(r.p, offer.first), true),
                                     offer.second ? BoxAnswer::Yes : BoxAnswer::No);
            }
            QVERIFY(later.start());
            KORVO_VERIFY_BOXES(later.p.boxes);
            QCOMPARE(later.logins, encrypted ? 1 : 0);
            if (encrypted) {
                QCOMPARE(later.boxesBeforeLogin, 0);
                QVERIFY(later.p.session.key);
            }
            KORVO_TRIGGER(later.p, "toolExit");
        }
        // No later start changed the database, so only the turn-on's save left a korvo.bak.
        QStringList files = QStringList{"korvo.dat"} + left;
        if (encrypted) {
            files.append(QStringLiteral("korvo.bak"));
        }
        files.sort();
        QCOMPARE(QDir(r.p.wd.path()).entryList(QDir::Files, QDir::Name), files);
    }

    // The kept unsaved work a start opened is not offered, since korvo.dat does not hold it yet;
    // one left unopened is among the copies, asked about after the offer to open it.
    void unsavedWorkAtStart_data() {
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << true;
        QTest::newRow("left unopened") << false;
    }
    void unsavedWorkAtStart() {
        QFETCH(bool, opened);
        const QString unsaved = QStringLiteral("korvo.dat.unsaved-20261224-101500");
        SettingsRun r(settingsSample());
        const QByteArray plain = r.p.bytes(QStringLiteral("korvo.dat"));
        change(r.p, copiesBack, plain);
        r.p.boxes.expect(kCopiesTitle, copiesText(pathsOf(r.p, {kKeptBackup, kImported})),
                         BoxAnswer::No);
        QVERIFY(turnOn(r));
        KORVO_VERIFY_BOXES(r.p.boxes);
        KORVO_TRIGGER(r.p, "toolExit");
        Database work = settingsSample();
        work.folders.pop_back();
        const std::string encoded = encodeBuild3(work, TextStorage::scrambled);
        writeFile(r.p.file(unsaved), QByteArray(encoded.data(), qsizetype(encoded.size())));

        LaterStart later(r.p);
        later.p.boxes.expect(QStringLiteral("Open Unsaved Changes"),
                             QStringLiteral("Korvo ended with unsaved changes on 2026-12-24 at "
                                            "10:15:00; open them?"),
                             opened ? BoxAnswer::Yes : BoxAnswer::No);
        if (!opened) {
            later.p.boxes.expect(kCopiesTitle,
                                 copiesText(pathsOf(r.p, {kKeptBackup, kImported, unsaved}), true),
                                 BoxAnswer::Yes);
        }
        QVERIFY(later.start());
        KORVO_VERIFY_BOXES(later.p.boxes);
        QCOMPARE(later.boxesBeforeLogin, 0);
        QCOMPARE(later.p.db().folderCount(), opened ? 2 : 3);
        QCOMPARE(QFile::exists(r.p.file(unsaved)), opened);
        QCOMPARE(QFile::exists(r.p.file(kImported)), opened);
    }

    // A copy that cannot be deleted is named afterwards; the others still go.
    void aCopyThatCannotGo() {
        class StickyFiles : public PosixFileLayer {
        public:
            void remove(const std::filesystem::path& p) override {
                if (p.filename() == "korvo.dat.build2") {
                    throw DbError(EACCES, "deleting korvo.dat.build2");
                }
                PosixFileLayer::remove(p);
            }
        };
        SettingsRun r(settingsSample());
        r.p.session.files = std::make_unique<StickyFiles>();
        const QStringList plain = {QStringLiteral("korvo.dat.build2"),
                                   QStringLiteral("korvo.dat.damaged")};
        QStringList paths;
        for (const QString& name : plain) {
            writeFile(r.p.file(name), r.p.bytes(QStringLiteral("korvo.dat")));
            paths.append(QString::fromStdString(
                (std::filesystem::path(r.p.session.dir) / name.toStdString()).string()));
        }
        r.p.boxes.expect(kCopiesTitle, copiesText(paths), BoxAnswer::Yes);
        r.p.boxes.expect(QStringLiteral("Cannot Delete Copies"),
                         QStringLiteral("Korvo could not delete these files:\r") + paths[0] +
                             QStringLiteral("\rDelete them yourself, or move them somewhere "
                                            "safe."));
        QVERIFY(turnOn(r));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(QFile::exists(r.p.file(plain[0])));
        QVERIFY(!QFile::exists(r.p.file(plain[1])));
        QVERIFY(r.p.window().isVisible()); // not the error report
    }

    // While ticked, Close with no password is refused and the dialog stays, whether both boxes
    // were emptied or the mismatch emptied them.
    void emptyPasswordRefused_data() {
        QTest::addColumn<bool>("byMismatch");
        QTest::newRow("both emptied") << false;
        QTest::newRow("emptied by a mismatch") << true;
    }
    void emptyPasswordRefused() {
        QFETCH(bool, byMismatch);
        SettingsRun r(settingsSample());
        if (byMismatch) {
            r.p.boxes.expect(kMismatchTitle, kMismatchText);
        }
        r.p.boxes.expect(kNeedsPasswordTitle, kNeedsPassword);
        bool stayed = false;
        bool closed = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            QTest::mouseClick(tick(d), Qt::LeftButton);
            if (byMismatch) {
                retype(d.inPassword1, QStringLiteral("one"));
                QTest::keyClicks(d.inPassword2, QStringLiteral("two"));
                QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                QTRY_COMPARE(d.inPassword1->text(), QString());
            } else {
                retype(d.inPassword1, QString());
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            QTest::qWait(50);
            stayed = d.isVisible() && tick(d)->isChecked() && !r.p.session.key;
            retype(d.inPassword1, QStringLiteral("fresh"));
            QTest::keyClicks(d.inPassword2, QStringLiteral("fresh"));
            closed = closeAndWait(d);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(stayed);
        QVERIFY(closed);
        QVERIFY(openWith(r.p.file("korvo.dat"), "fresh").has_value());
    }

    // Unticking is refused while a text could not be stored unencrypted at its place: the box
    // names the place, never the text, and the tick is on again.
    // The password boxes judge what they hold as the file the tick asks for stores it, from the
    // moment it changes: "\xF9" (u grave) fits an unencrypted file only within its first four
    // places, an encrypted one anywhere.
    void passwordRuleFollowsTheTick_data() {
        QTest::addColumn<bool>("encryptedAtFirst");
        QTest::newRow("turning it on") << false;
        QTest::newRow("encrypted already") << true;
    }
    void passwordRuleFollowsTheTick() {
        QFETCH(bool, encryptedAtFirst);
        const QString password = QStringLiteral("pwxy\u00f9");
        const QString refusal = QStringLiteral("The character at place 5 of a password cannot be "
                                               "stored: the database file cannot hold it there.");
        SettingsRun r(settingsSample());
        if (encryptedAtFirst) {
            QVERIFY(turnOn(r));
        }
        struct Seen {
            bool marked1 = false;
            bool marked2 = false;
            QString notice;
        };
        QList<Seen> seen; // as typed, then after each click on the tick
        bool closed = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            const auto* line = d.winSecurity->findChild<QLabel*>(QStringLiteral("storableNotice"));
            QVERIFY(line != nullptr);
            const auto look = [&] {
                seen.append({StorableEdit::isMarked(d.inPassword1),
                             StorableEdit::isMarked(d.inPassword2),
                             line->isVisible() ? line->text() : QString()});
            };
            retype(d.inPassword1, password);
            typeText(d.inPassword2, password);
            look();
            for (int click = 0; click < 3; ++click) {
                QTest::mouseClick(tick(d), Qt::LeftButton);
                look();
            }
            // Ticked on at the end, where it was off at first: Close takes the password.
            if (encryptedAtFirst) {
                QTest::mouseClick(tick(d), Qt::LeftButton);
            }
            closed = closeAndWait(d);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(seen.size(), 4);
        for (int i = 0; i < seen.size(); ++i) {
            const bool encrypted = encryptedAtFirst == (i % 2 == 0);
            QCOMPARE(seen[i].marked1, !encrypted);
            QCOMPARE(seen[i].marked2, !encrypted);
            QCOMPARE(seen[i].notice, encrypted ? QString() : refusal);
        }
        QVERIFY(closed);
        QVERIFY(r.p.session.key);
        QCOMPARE(r.p.db().ownerPassword, fitText("pwxy\xF9"));
        const std::optional<Database> saved = openWith(r.p.file("korvo.dat"), "pwxy\xF9");
        QVERIFY(saved.has_value());
        QCOMPARE(saved->ownerPassword, fitText("pwxy\xF9"));
    }

    void turningOffRefused_data() {
        QTest::addColumn<QString>("password");
        // A cell where folder, entry and column are given; a folder's name where the entry is 0;
        // a column's title where the folder is -1 and the column is given.
        QTest::addColumn<int>("folder");
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("place");
        // 0xFF fits nowhere in an unencrypted file, 0xF9 at the first place only.
        QTest::newRow("a cell") << "secret" << 0 << 2 << 2 << "bank\xc3\xbf"
                                << "The column \"User\" of the entry \"bank\" in the folder "
                                   "\"Mail\" holds";
        QTest::newRow("a first cell") << "secret" << 1 << 1 << 1 << "vpn\xc3\xbf"
                                      << "The column \"Name\" of entry 1 in the folder \"Work\" "
                                         "holds";
        QTest::newRow("a column title") << "secret" << -1 << 0 << 3 << "Pass\xc3\xbf"
                                        << "The title of column 3 holds";
        QTest::newRow("a top-level folder's name") << "secret" << 1 << 0 << 0 << "Work\xc3\xbf"
                                                   << "The name of a top-level folder holds";
        QTest::newRow("a subfolder's name") << "secret" << 3 << 0 << 0 << "Sub\xc3\xbf"
                                            << "The name of a folder in \"Work\" holds";
        QTest::newRow("the password typed") << "pwxy\xc3\xb9" << -1 << 0 << 0 << ""
                                            << "Your password holds";
    }
    void turningOffRefused() {
        QFETCH(QString, password);
        QFETCH(int, folder);
        QFETCH(int, entry);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, place);
        Database db = makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}, {"bank", "you", "pw2"}}},
                                    {"Work", 0, {{"vpn", "admin", "pw3"}}},
                                    {"Empty"},
                                    {"Sub", 2}});
        db.ownerPassword = fitText("secret");
        SettingsRun r(db);
        QVERIFY(turnOn(r));
        if (!text.isEmpty()) {
            const std::string stored = fitText(*fromScreen(text));
            if (folder < 0) {
                r.p.db().columns[static_cast<std::size_t>(column) - 1].title = stored;
            } else if (entry == 0) {
                r.p.db().folders[static_cast<std::size_t>(folder)].name = stored;
            } else {
                r.p.db().folders[static_cast<std::size_t>(folder)].entries.setCell(entry, column,
                                                                                   stored);
            }
        }
        const QString boxText =
            place + QStringLiteral(" a character that an unencrypted korvo.dat cannot "
                                   "store there.\rChange that text, then turn "
                                   "encryption off.");
        r.p.boxes.expect(kCannotTurnOff, boxText);
        bool stayed = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            if (password != QLatin1String("secret")) {
                retype(d.inPassword1, password);
                typeText(d.inPassword2, password);
            }
            QTest::mouseClick(tick(d), Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            QTest::qWait(50);
            stayed = d.isVisible() && tick(d)->isChecked();
            QTest::mouseClick(d.cmdClose, Qt::LeftButton); // ticked: closes, still encrypted
            QTRY_VERIFY(!d.isVisible());
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(stayed);
        if (!text.isEmpty()) {
            QVERIFY(!boxText.contains(text));
        }
        QVERIFY(r.p.session.key);
        QCOMPARE(firstByte(r.p.file("korvo.dat")), int(kEncryptedFirstByte));
    }

    // Unticked where every text fits, the next save writes the unencrypted file again.
    // Turning it off asks first, No the default: No keeps the tick and the dialog, Yes stores
    // korvo.dat unencrypted and the main window's notice line says so.
    void turningOff_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void turningOff() {
        QFETCH(bool, yes);
        SettingsRun r(settingsSample());
        QVERIFY(turnOn(r));
        QCOMPARE(r.p.window().noticeLine().notice(), QStringLiteral("korvo.dat is now encrypted."));
        // Remembered outside the folder, so a plain file put in its place is asked about.
        QVERIFY(lastSavedForm(r.p.session) && lastSavedForm(r.p.session)->encrypted);
        const QByteArray sealed = r.p.bytes("korvo.dat");
        r.p.boxes.expect(QStringLiteral("Turn Off Encryption"),
                         QStringLiteral("korvo.dat will then be stored unencrypted: anyone who "
                                        "can read the file can read your passwords. Turn "
                                        "encryption off?"),
                         yes ? BoxAnswer::Yes : BoxAnswer::No);
        bool stayedAfterNo = false;
        bool tickedAfterNo = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            QTest::mouseClick(tick(d), Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            if (!yes) {
                stayedAfterNo = d.isVisible();
                tickedAfterNo = tick(d)->isChecked();
                QTest::mouseClick(d.cmdClose, Qt::LeftButton); // nothing left to ask
            }
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 10000);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.boxes.shown().last().defaultAnswer, BoxAnswer::No);
        if (!yes) {
            QVERIFY(stayedAfterNo);
            QVERIFY(tickedAfterNo);
            QVERIFY(r.p.session.key);
            QCOMPARE(r.p.bytes("korvo.dat"), sealed);
            QCOMPARE(r.p.window().noticeLine().notice(), QString());
            return;
        }
        QVERIFY(!r.p.session.key);
        QCOMPARE(firstByte(r.p.file("korvo.dat")), 3);
        QCOMPARE(savedDatabase(r.p).ownerPassword, fitText("secret"));
        QCOMPARE(r.p.window().noticeLine().notice(),
                 QStringLiteral("korvo.dat is now stored unencrypted."));
        QVERIFY(lastSavedForm(r.p.session) && !lastSavedForm(r.p.session)->encrypted);
    }

    // A new password while encrypted gets a new salt and key at its save; korvo.bak keeps the old.
    void newPasswordNewKey() {
        SettingsRun r(settingsSample());
        QVERIFY(turnOn(r));
        const EnvelopeHeader before = headerOf(r.p.file("korvo.dat"));
        const std::uint64_t derivedBefore = kdfDerivations();
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("changed"));
            QTest::keyClicks(d.inPassword2, QStringLiteral("changed"));
            closeAndWait(d);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.window().noticeLine().notice(), QStringLiteral("The new password is in use."));
        QCOMPARE(kdfDerivations() - derivedBefore, 1u);
        const EnvelopeHeader after = headerOf(r.p.file("korvo.dat"));
        QVERIFY(after.salt != before.salt);
        QCOMPARE(after.params, before.params);
        QVERIFY(openWith(r.p.file("korvo.dat"), "changed").has_value());
        QVERIFY(!openWith(r.p.file("korvo.dat"), "secret").has_value());
        QVERIFY(openWith(r.p.file("korvo.bak"), "secret").has_value());
    }

    // The key is made off the GUI thread: the event loop runs on meanwhile, with the dialog's
    // controls off and the cursor busy.
    void keyMadeOffTheGuiThread() {
        SettingsRun r(settingsSample());
        OffThread::slowDown() = std::chrono::milliseconds(400);
        int ticks = 0;
        bool offWhileWaiting = false;
        bool saysWhy = false;
        bool busyCursor = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            QTest::mouseClick(tick(d), Qt::LeftButton);
            timer.start();
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            offWhileWaiting = d.isVisible() && !d.cmdClose->isEnabled() &&
                              !d.inPassword1->isEnabled() && !tick(d)->isEnabled();
            // The page says what the wait is for.
            const auto* work = d.findChild<QLabel*>(QStringLiteral("showEncryptWork"));
            saysWhy = work != nullptr && work->isVisible() &&
                      work->text() == QStringLiteral("Encrypting korvo.dat\u2026");
            busyCursor = QApplication::overrideCursor() != nullptr &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            // Escape while waiting does not close a second time.
            QTest::keyClick(&d, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 10000);
            timer.stop();
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(offWhileWaiting);
        QVERIFY(saysWhy);
        QVERIFY(busyCursor);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(firstByte(r.p.file("korvo.dat")), int(kEncryptedFirstByte));
    }

private:
    SmallestKdf smallest_;
};

QTEST_MAIN(EncryptionTest)
#include "tst_encryption.moc"
