// A korvo.dat saved elsewhere that this run cannot read with its key, or at all: a password
// changed or encryption turned on elsewhere asks for the file's password while the program runs,
// a plain file where the run's was encrypted asks first, and a file that cannot be read is never
// saved over without the owner's word. Leaving any of those questions keeps the program and the
// database.

#include "app/ChangesElsewhere.h"
#include "apptest.h"
#include "db/state.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/userinput.h"
#include "ui/NoticeLine.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>

using namespace korvo;
using namespace korvo::test;
using namespace std::chrono_literals;

namespace {

const QString kOwner = QStringLiteral("Keeper");
const std::string kOurs = "ours-pw";
const std::string kTheirs = "theirs-pw";

const QString kRefusedTitle = QStringLiteral("Not Saved");
QString cannotBeRead(const QString& reason) {
    return QStringLiteral("korvo.dat was changed elsewhere but cannot be read (") + reason +
           QStringLiteral("); Korvo keeps your database and will not save over it.");
}

Database ours(const std::string& password) {
    Database db = makeDatabase({{"Mail", 0, {{"work", "me", "pw"}}}},
                               {{"Name", 33}, {"User", 35}, {"Password", 32}}, "Keeper");
    db.ownerPassword = fitText(password);
    return db;
}
Database theirs(const std::string& password) {
    Database db = ours(password);
    db.folders.push_back(db.folders.front());
    db.folders.back().folderID = fitText("0000000002", kIdWidth);
    db.folders.back().name = fitText("Added elsewhere");
    return db;
}

MainOptions quickLooks() {
    MainOptions options{.trayAvailable = true};
    options.fileCheck = 100ms;
    options.unreadableFor = 400ms;
    return options;
}

void arrive(Program& p, const std::function<void(const QString& dir)>& write) {
    const QString problem = arriveAsEnginesDo(p, write);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}
void arriveEncrypted(Program& p, const Database& db, const std::string& password) {
    arrive(p, [&](const QString& dir) { writeEncrypted(dir, db, password); });
}
void arrivePlain(Program& p, const Database& db) {
    arrive(p, [&](const QString& dir) {
        PosixFileLayer files;
        saveDatabase(db, files, dir.toStdString());
    });
}
void arriveBytes(Program& p, const QByteArray& bytes) {
    arrive(p, [&](const QString& dir) { writeFile(dir + QStringLiteral("/korvo.dat"), bytes); });
}

// A session's own key sealing `db`: a file this run reads as its own.
void arriveUnderRunKey(Program& p, const Database& db) {
    arrive(p, [&](const QString& dir) {
        Session s;
        s.dir = dir.toStdString();
        s.db = db;
        const FileKey& k = *p.session.key;
        SecretBytes bytes(k.key.size());
        std::copy_n(k.key.data(), k.key.size(), bytes.data());
        turnOnEncryption(s, FileKey{k.params, k.salt, std::move(bytes)});
        saveDatabase(s);
    });
}

// A file this run reads, arriving after a refusal, ends it: it is merged with the work left
// unsaved here, and the next save goes through without a question.
void aReadableFileEndsTheRefusal(Program& p, bool encrypted) {
    QVERIFY(!p.rt().isSaved);
    ReportCloser reports;
    const Database arriving = theirs(kOurs);
    if (encrypted) {
        arriveUnderRunKey(p, arriving);
    } else {
        arrivePlain(p, arriving);
    }
    QTRY_VERIFY(p.window().changesElsewhere().savesRefusedFor().isEmpty());
    QTRY_COMPARE(reports.opened, 1);
    QCOMPARE(p.db().folderCount(), arriving.folderCount());
    KORVO_TRIGGER(p, "toolSave");
    KORVO_VERIFY_BOXES(p.boxes);
    QVERIFY(p.rt().isSaved);
}

// Started shown on korvo.dat as the row has it, through its login where it is encrypted.
bool startOn(Program& p, const Database& db, bool encrypted) {
    if (encrypted) {
        writeEncrypted(p.wd.path(), db, kOurs);
    } else {
        p.writeDatabase(db);
    }
    p.make(quickLooks());
    ModalRun<frmLogin> login;
    bool started = false;
    login.run([&] { started = p.startShown(); },
              [&](frmLogin& l) { (void)tryLogin(l, kOwner, QString::fromStdString(kOurs)); });
    return started && login.opened == (encrypted ? 1 : 0);
}

// Waits for the running login of a changed file and plays the owner at it.
int atTheRunningLogin(const std::function<void(frmLogin&)>& play) {
    ModalRun<frmLogin> run;
    untilALoginCameAndWent(run, [&](frmLogin& login) {
        QVERIFY(login.showNote != nullptr); // the login that does not end the program
        QCOMPARE(login.cmdExit->text(), QStringLiteral("Cancel"));
        play(login);
    });
    return run.opened;
}

QString loadedNotice(Program& p) {
    return QStringLiteral("Loaded the changes saved elsewhere (korvo.dat of %1).")
        .arg(modified(p.file(QStringLiteral("korvo.dat"))).toString(QStringLiteral("HH:mm")));
}

// Nothing unsaved here, and no second look asks about the same file again.
void noFurtherLogin(int ms) {
    int opened = 0;
    ModalWatch watch([&](QWidget* modal) {
        ++opened;
        letOut(modal);
    });
    QTest::qWait(ms);
    QCOMPARE(opened, 0);
}

} // namespace

class ElsewhereKeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Theirs is under a password this run's key does not open: the login asks for it, a wrong
    // one is refused, and the right one takes the file in place with its key. Nothing is
    // written, the state folder remembers the database encrypted, and the next save is sealed
    // with theirs' password alone.
    void anotherKeyIsAskedForAndTaken_data() {
        QTest::addColumn<bool>("encryptedHere");
        QTest::newRow("password changed elsewhere") << true;
        QTest::newRow("encryption turned on elsewhere") << false;
    }
    void anotherKeyIsAskedForAndTaken() {
        QFETCH(bool, encryptedHere);
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, ours(kOurs), encryptedHere));
        QVERIFY(p.session.key.has_value() == encryptedHere);
        const Database arriving = theirs(kTheirs);
        arriveEncrypted(p, arriving, kTheirs);
        const QByteArray arrived = p.bytes(QStringLiteral("korvo.dat"));

        bool refused = false;
        bool tookTheRight = false;
        const int logins = atTheRunningLogin([&](frmLogin& login) {
            p.boxes.expect(QStringLiteral("Unsuccessful Login"),
                           QStringLiteral("Incorrect username or password."));
            QVERIFY(tryLogin(login, kOwner, QString::fromStdString(kOurs)));
            refused = login.isVisible();
            QVERIFY(tryLogin(login, kOwner, QString::fromStdString(kTheirs)));
            tookTheRight = !login.isVisible();
        });
        QCOMPARE(logins, 1);
        QVERIFY(refused);
        QVERIFY(tookTheRight);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db(), arriving);
        QVERIFY(p.rt().isSaved);
        QVERIFY(p.session.key.has_value());
        QCOMPARE(p.window().noticeLine().notice(), loadedNotice(p));
        QCOMPARE(p.bytes(QStringLiteral("korvo.dat")), arrived); // nothing written
        QCOMPARE(p.tree().nodeCount(), arriving.folderCount());
        const std::optional<SavedForm> form = lastSavedForm(p.session);
        QVERIFY(form.has_value());
        QVERIFY(form->encrypted);
        QVERIFY(p.window().changesElsewhere().savesRefusedFor().isEmpty());

        p.db().folder(1).name = fitText("Renamed here");
        p.markUnsaved();
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
        const std::optional<Database> saved =
            openWith(p.file(QStringLiteral("korvo.dat")), kTheirs);
        QVERIFY(saved.has_value());
        QCOMPARE(saved->folder(1).name, fitText("Renamed here"));
        QVERIFY(!openWith(p.file(QStringLiteral("korvo.dat")), kOurs).has_value());
    }

    // Locked, the window asks nothing: the changed file's login comes only once the owner is
    // back in through the lock's own login.
    void aLockedWindowAsksOnlyAfterTheOwnersLogin() {
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, ours(kOurs), true));
        p.window().lockWindow();
        QTRY_VERIFY(p.window().windowLock().isLocked() && !p.window().windowShown());
        const Database arriving = theirs(kTheirs);
        arriveEncrypted(p, arriving, kTheirs);
        noFurtherLogin(600);

        QStringList order;
        ModalRun<frmLogin> run;
        run.run(
            [&] {
                p.window().onTrayActivated(QSystemTrayIcon::Trigger);
                (void)QTest::qWaitFor([&] { return p.db() == arriving; }, 15000);
            },
            [&](frmLogin& login) {
                const bool changed = login.showNote != nullptr;
                order.append(changed ? QStringLiteral("changed file") : QStringLiteral("lock"));
                (void)tryLogin(login, kOwner, QString::fromStdString(changed ? kTheirs : kOurs));
            });
        QCOMPARE(order, QStringList({QStringLiteral("lock"), QStringLiteral("changed file")}));
        QVERIFY(p.db() == arriving);
        QVERIFY(!p.window().windowLock().isLocked());
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Cancel (the login's Exit while the program runs) or Escape leaves the program running on
    // its own database, unsaved; no save replaces the file until a readable one is there, and
    // the same file is not asked about again.
    void leavingTheRunningLoginKeepsTheDatabase_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void leavingTheRunningLoginKeepsTheDatabase() {
        QFETCH(bool, escape);
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, ours(kOurs), true));
        const Database before = p.db();
        arriveEncrypted(p, theirs(kTheirs), kTheirs);
        const QByteArray arrived = p.bytes(QStringLiteral("korvo.dat"));
        const int logins = atTheRunningLogin([&](frmLogin& login) {
            if (escape) {
                QTest::keyClick(&login, Qt::Key_Escape);
            } else {
                QTest::mouseClick(login.cmdExit, Qt::LeftButton);
            }
        });
        QCOMPARE(logins, 1);
        QCOMPARE(p.exits.calls, 0);
        QVERIFY(!p.window().hasEnded());
        QVERIFY(p.window().isVisible());
        QCOMPARE(p.db(), before);
        QVERIFY(!p.rt().isSaved);
        const QString refusal =
            cannotBeRead(QStringLiteral("it is encrypted with a password Korvo was not given"));
        QCOMPARE(p.window().noticeLine().notice(), refusal);
        noFurtherLogin(600);

        p.boxes.expect(kRefusedTitle, refusal, BoxAnswer::Ok);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.boxes.shown().last().buttons, BoxButtons::OkSaveOverIt);
        QCOMPARE(p.bytes(QStringLiteral("korvo.dat")), arrived);
        QVERIFY(!p.rt().isSaved);

        aReadableFileEndsTheRefusal(p, true);
    }

    // A plain korvo.dat where this run's was encrypted asks the start's question: Yes takes it
    // and the run is plain from then on; No keeps the program and its database, and saves are
    // refused until the owner chooses to save over it, sealed as before.
    void aPlainFileIsTakenOnlyOnTheOwnersWord_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void aPlainFileIsTakenOnlyOnTheOwnersWord() {
        QFETCH(bool, yes);
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, ours(kOurs), true));
        const Database before = p.db();
        const Database arriving = theirs(kOurs);
        p.boxes.expect(QStringLiteral("Database Not Encrypted"),
                       QStringLiteral("korvo.dat is no longer encrypted, but Korvo last saved it "
                                      "encrypted on ") +
                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                           QStringLiteral(". Someone may have replaced it. Open it anyway?"),
                       yes ? BoxAnswer::Yes : BoxAnswer::No);
        arrivePlain(p, arriving);
        QTRY_VERIFY_WITH_TIMEOUT(p.boxes.allShown(), 10000);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.boxes.shown().last().defaultAnswer, BoxAnswer::No);
        QCOMPARE(p.exits.calls, 0);
        if (yes) {
            QTRY_COMPARE(p.db(), arriving);
            QVERIFY(!p.session.key.has_value());
            QVERIFY(p.rt().isSaved);
            QCOMPARE(p.window().noticeLine().notice(), loadedNotice(p));
            const std::optional<SavedForm> form = lastSavedForm(p.session);
            QVERIFY(form.has_value());
            QVERIFY(!form->encrypted);
            p.db().folder(1).name = fitText("Renamed here");
            p.markUnsaved();
            KORVO_TRIGGER(p, "toolSave");
            KORVO_VERIFY_BOXES(p.boxes);
            QCOMPARE(firstByte(p.file(QStringLiteral("korvo.dat"))), 3);
            return;
        }
        QCOMPARE(p.db(), before);
        QVERIFY(p.session.key.has_value());
        QVERIFY(!p.rt().isSaved);
        const QString refusal =
            cannotBeRead(QStringLiteral("it is no longer encrypted, and was not opened"));
        QCOMPARE(p.window().noticeLine().notice(), refusal);
        noFurtherLogin(600);
        const QByteArray arrived = p.bytes(QStringLiteral("korvo.dat"));
        p.boxes.expect(kRefusedTitle, refusal, BoxAnswer::Ok);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.bytes(QStringLiteral("korvo.dat")), arrived);
        p.boxes.expect(kRefusedTitle, refusal, BoxAnswer::SaveOverIt);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(openWith(p.file(QStringLiteral("korvo.dat")), kOurs), std::optional(before));
        QVERIFY(p.window().changesElsewhere().savesRefusedFor().isEmpty());
    }

    // A save that meets an unreadable korvo.dat before the owner was told of it refuses at once,
    // in the same words, and leaves the file as it is.
    void aSaveMeetingAnUnreadableFileRefusesAtOnce() {
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, ours(kOurs), false));
        p.db().folder(1).name = fitText("Renamed here");
        p.markUnsaved();
        const Database mine = p.db();
        p.window().changesElsewhere().stop(); // unnoticed until the save
        arriveBytes(p, QByteArrayLiteral("\x03half a file"));
        const QByteArray half = p.bytes(QStringLiteral("korvo.dat"));
        QVERIFY(p.window().changesElsewhere().savesRefusedFor().isEmpty());
        p.boxes.expect(kRefusedTitle, cannotBeRead(QStringLiteral("it is damaged or not complete")),
                       BoxAnswer::Ok);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.boxes.shown().last().buttons, BoxButtons::OkSaveOverIt);
        QCOMPARE(p.bytes(QStringLiteral("korvo.dat")), half);
        QCOMPARE(p.db(), mine);
        QVERIFY(!p.rt().isSaved);
    }

    // A korvo.dat that cannot be read is not taken. Only the same content staying the set time
    // is told, and then a save is refused with the same words until a readable file is there or
    // the owner saves over it.
    void anUnreadableFileIsNotSavedOver_data() {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("then"); // "save over" or "readable"
        QTest::newRow("plain, saved over") << false << QStringLiteral("save over");
        QTest::newRow("encrypted, saved over") << true << QStringLiteral("save over");
        QTest::newRow("plain, a readable file comes") << false << QStringLiteral("readable");
        QTest::newRow("encrypted, a readable file comes") << true << QStringLiteral("readable");
    }
    void anUnreadableFileIsNotSavedOver() {
        QFETCH(bool, encrypted);
        QFETCH(QString, then);
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, ours(kOurs), encrypted));
        p.db().folder(1).name = fitText("Renamed here");
        p.markUnsaved();
        const Database mine = p.db();
        QByteArray whole;
        {
            QTemporaryDir scratch;
            if (encrypted) {
                writeEncrypted(scratch.path(), theirs(kOurs), kOurs);
            } else {
                PosixFileLayer files;
                saveDatabase(theirs(kOurs), files, scratch.path().toStdString());
            }
            whole = fileBytes(scratch.filePath(QStringLiteral("korvo.dat")));
        }
        // Still arriving: a part, then a longer part. The clock starts again with each.
        arriveBytes(p, whole.left(whole.size() / 3));
        QTest::qWait(250);
        arriveBytes(p, whole.left(whole.size() / 2));
        QElapsedTimer sinceLast;
        sinceLast.start();
        const QByteArray half = p.bytes(QStringLiteral("korvo.dat"));
        const QString refusal = cannotBeRead(QStringLiteral("it is damaged or not complete"));
        QTRY_COMPARE_WITH_TIMEOUT(p.window().noticeLine().notice(), refusal, 10000);
        QVERIFY2(sinceLast.elapsed() >= 400, qPrintable(QString::number(sinceLast.elapsed())));
        QCOMPARE(p.db(), mine); // nothing taken

        p.boxes.expect(kRefusedTitle, refusal, BoxAnswer::Ok);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.bytes(QStringLiteral("korvo.dat")), half);
        QVERIFY(!p.rt().isSaved);

        if (then == QLatin1String("readable")) {
            aReadableFileEndsTheRefusal(p, encrypted);
            return;
        }
        p.boxes.expect(kRefusedTitle, refusal, BoxAnswer::SaveOverIt);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
        std::optional<Database> saved;
        if (encrypted) {
            saved = openWith(p.file(QStringLiteral("korvo.dat")), kOurs);
        } else {
            PosixFileLayer files;
            saved = loadDatabase(files, p.session.dir);
        }
        QCOMPARE(saved, std::optional(mine));
        QCOMPARE(p.bytes(QStringLiteral("korvo.bak")), half); // kept until the save after
        QVERIFY(p.window().changesElsewhere().savesRefusedFor().isEmpty());
    }
};

QTEST_MAIN(ElsewhereKeysTest)
#include "tst_elsewherekeys.moc"
