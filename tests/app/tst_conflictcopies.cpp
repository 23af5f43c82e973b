// Two machines that saved at once leave one version as a conflict copy beside korvo.dat, named as
// the sync engine names it. Korvo offers each, oldest first, at start and when one arrives while
// it runs, and merges it two-way: nothing of either version is lost. Kept work from another
// machine, or older than korvo.dat, is merged the same way rather than taken in its place.

#include "apptest.h"
#include "db/recovery.h"
#include "db/unsaved.h"
#include "security/frmLogin.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/userinput.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kTitle = QStringLiteral("Conflict Copy");
const std::string kRunPassword = "run-pw";
const std::string kOtherPassword = "other-pw";

QString question(const QString& name, const QString& date) {
    return QStringLiteral("One of two versions saved at the same time was kept as %1 (%2). "
                          "Merge it into this database?")
        .arg(name, date);
}

// Ours added an entry and deleted one since the two machines parted; theirs still has it, under
// another owner's name and password.
Database ours() {
    Database db = makeDatabase({{"Mail", 0, {{"work", "me", "pw"}, {"added here", "a", "b"}}}});
    db.ownerName = fitText("Otis");
    db.ownerPassword = fitText(kRunPassword);
    return db;
}
Database theirs(const char* added = "deleted here") {
    Database db = makeDatabase({{"Mail", 0, {{"work", "me", "pw"}, {added, "c", "d"}}}});
    db.ownerName = fitText("Elsewhere");
    db.ownerPassword = fitText(kOtherPassword);
    return db;
}

QStringList firstCells(const Database& db) {
    QStringList cells;
    const CellTable& t = db.folder(1).entries;
    for (int e = 1; e <= t.entryCount(); ++e) {
        cells.append(QString::fromStdString(std::string(trimBlanks(t.cell(e, 1)))));
    }
    cells.sort();
    return cells;
}
const QStringList kMerged = {"added here", "deleted here", "work"};

// A file of the program's data folder, which a next start shares with the one before.
QString inFolder(const Program& p, const QString& name) {
    return QDir(QString::fromStdString(p.session.dir.string())).filePath(name);
}

// A copy as an engine puts it in place: written elsewhere, renamed into the folder. Plain where
// `key` is not set, else sealed with it.
void engineWrites(const Program& p, const QString& name, const Database& db,
                  const FileKey* key = nullptr) {
    QTemporaryDir engine;
    PosixFileLayer files;
    FolderIdGenerator ids(5);
    const KeptUnsaved written =
        keepUnsaved(db, CellTable(), {key ? TextStorage::plain : TextStorage::scrambled, key},
                    files, engine.path().toStdString(), "20200101-000000", ids);
    QFile::remove(inFolder(p, name));
    QVERIFY(QFile::rename(QString::fromStdString(written.path.string()), inFolder(p, name)));
}

void dateFile(const QString& path, const QDateTime& at) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(at, QFileDevice::FileModificationTime));
}

// Each engine's name, oldest first by the time it gives (the OneDrive client's by the file's).
struct Pattern {
    const char* engine;
    QString name;
    QString date;
};
const Pattern kPatterns[] = {
    {"OneDrive", "korvo-laptop-safeBackup-0001.dat", "2026-12-21 08:30"},
    {"Dropbox", "korvo (Anna's conflicted copy 2026-12-22).dat", "2026-12-22 00:00"},
    {"Nextcloud", "korvo (conflicted copy anna 2026-12-23 090000).dat", "2026-12-23 09:00"},
    {"Syncthing", "korvo.sync-conflict-20261224-101500-ABCDEF7.dat", "2026-12-24 10:15"},
    {"Korvo", "korvo.dat.conflict-20261225-070000", "2026-12-25 07:00"},
};

void writeEveryPattern(const Program& p) {
    for (const Pattern& c : kPatterns) {
        engineWrites(p, c.name, theirs());
    }
    dateFile(p.file(kPatterns[0].name), QDateTime(QDate(2026, 12, 21), QTime(8, 30)));
}

// Started on ours with one copy beside it, answered as given.
bool startWithOneCopy(Program& p, const Pattern& c, BoxAnswer answer) {
    p.writeDatabase(ours());
    engineWrites(p, c.name, theirs());
    p.boxes.expect(kTitle, question(c.name, c.date), answer);
    return p.startShown();
}

// The next start on the same folder, the earlier program gone.
struct NextStart {
    explicit NextStart(Program& before) {
        before.dropWindow();
        p.session.dir = before.session.dir;
    }
    Program p;
};

QStringList filesIn(const Program& p) {
    return QDir(QString::fromStdString(p.session.dir.string())).entryList(QDir::Files);
}

} // namespace

class ConflictCopiesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Every engine's copy is offered at start, oldest first, with its name and time; copies of
    // the backup and anything that is not a regular file are not, and stay. No asks again at
    // the next start, not again in this run.
    void offeredAtStartOldestFirst() {
        Program p;
        p.writeDatabase(ours());
        writeEveryPattern(p);
        engineWrites(p, QStringLiteral("korvo.sync-conflict-20261224-101500-ABCDEF7.bak"),
                     theirs());
        QVERIFY(QFile::link(p.file("korvo.dat"),
                            p.file("korvo.sync-conflict-20200101-000000-LINK123.dat")));
        const QStringList before = filesIn(p);
        for (const Pattern& c : kPatterns) {
            p.boxes.expect(kTitle, question(c.name, c.date), BoxAnswer::No);
        }
        MainOptions options{.trayAvailable = true};
        options.fileCheck = std::chrono::milliseconds(100);
        QVERIFY(p.startShown(options));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.boxes.shown().first().buttons, BoxButtons::YesNoNotThisOne);
        QCOMPARE(p.db(), ours());
        QVERIFY(p.rt().isSaved);
        // The folder changes (a file of somebody else's), and the checks run: nothing is asked.
        writeFile(p.file("notes.txt"), "x");
        QTest::qWait(600);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(filesIn(p).size(), before.size() + 1);
        QVERIFY(QFileInfo(p.file("korvo.sync-conflict-20200101-000000-LINK123.dat")).isSymLink());

        NextStart next(p);
        for (const Pattern& c : kPatterns) {
            next.p.boxes.expect(kTitle, question(c.name, c.date), BoxAnswer::No);
        }
        QVERIFY(next.p.startShown());
        KORVO_VERIFY_BOXES(next.p.boxes);
    }

    // Yes merges two-way: the entries of both are there, the one deleted here is back, the
    // settings are this database's. The result is unsaved, and the copy goes with the next save,
    // not before.
    void yesMergesAndTheCopyGoesWithTheNextSave_data() {
        QTest::addColumn<int>("pattern");
        for (int i = 0; i < int(std::size(kPatterns)); ++i) {
            QTest::newRow(kPatterns[i].engine) << i;
        }
    }
    void yesMergesAndTheCopyGoesWithTheNextSave() {
        QFETCH(int, pattern);
        const Pattern& c = kPatterns[pattern];
        Program p;
        p.writeDatabase(ours());
        writeEveryPattern(p);
        const QByteArray datBefore = p.bytes("korvo.dat");
        for (const Pattern& each : kPatterns) {
            p.boxes.expect(kTitle, question(each.name, each.date),
                           &each == &c ? BoxAnswer::Yes : BoxAnswer::No);
        }
        QVERIFY(p.startShown());
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(firstCells(p.db()), kMerged);
        QCOMPARE(p.db().ownerName, ours().ownerName);
        QCOMPARE(p.db().ownerPassword, ours().ownerPassword);
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.bytes("korvo.dat"), datBefore);
        QVERIFY(QFile::exists(p.file(c.name)));

        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
        QVERIFY(!QFile::exists(p.file(c.name)));
        for (const Pattern& each : kPatterns) {
            QCOMPARE(QFile::exists(p.file(each.name)), &each != &c);
        }
        PosixFileLayer files;
        QCOMPARE(firstCells(loadDatabase(files, p.session.dir)), kMerged);
    }

    // A copy merged, then replaced under its name by a newer one before the save: the save
    // leaves the newer one, which is another copy.
    void onlyTheMergedFileGoes() {
        Program p;
        const Pattern& c = kPatterns[3];
        QVERIFY(startWithOneCopy(p, c, BoxAnswer::Yes));
        engineWrites(p, c.name, theirs("newer still"));
        const QByteArray newer = p.bytes(c.name);
        p.boxes.expect(kTitle, question(c.name, c.date), BoxAnswer::No);
        KORVO_TRIGGER(p, "toolSave");
        QTRY_VERIFY(p.boxes.allShown()); // the newer one is offered as it arrives
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.bytes(c.name), newer);
    }

    // A copy that holds no database is said so after the Yes, and stays as it is; the database
    // is left unchanged.
    void aDamagedCopyIsToldAndKept() {
        Program p;
        p.writeDatabase(ours());
        const Pattern& c = kPatterns[3];
        engineWrites(p, c.name, theirs());
        QByteArray damaged = p.bytes(c.name);
        damaged.truncate(damaged.size() / 2);
        writeFile(p.file(c.name), damaged);
        QString why;
        try {
            PosixFileLayer files;
            (void)readUnsaved(files, p.file(c.name).toStdString());
        } catch (const DbError& e) {
            why = QString::fromStdString(e.description());
        }
        QVERIFY(!why.isEmpty());
        p.boxes.expect(kTitle, question(c.name, c.date), BoxAnswer::Yes);
        p.boxes.expect(QStringLiteral("Cannot Merge"),
                       QStringLiteral("%1 cannot be merged into this database: %2\rIt stays "
                                      "where it is, as it is.")
                           .arg(c.name, why));
        QVERIFY(p.startShown());
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db(), ours());
        QVERIFY(p.rt().isSaved);
        QCOMPARE(p.bytes(c.name), damaged);
    }

    // "Not this one" never asks about that file again; a new copy under the same name is asked
    // about.
    void notThisOneNeverAgain() {
        Program p;
        const Pattern& c = kPatterns[2];
        QVERIFY(startWithOneCopy(p, c, BoxAnswer::NotThisOne));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db(), ours());
        QVERIFY(QFile::exists(p.file(c.name)));

        NextStart second(p);
        QVERIFY(second.p.startShown());
        KORVO_VERIFY_BOXES(second.p.boxes);

        engineWrites(second.p, c.name, theirs("a later conflict"));
        NextStart third(second.p);
        third.p.boxes.expect(kTitle, question(c.name, c.date), BoxAnswer::Yes);
        QVERIFY(third.p.startShown());
        KORVO_VERIFY_BOXES(third.p.boxes);
        QVERIFY(firstCells(third.p.db()).contains(QStringLiteral("a later conflict")));
    }

    // A copy that arrives while Korvo runs is offered once nothing is in the way: not under a
    // dialog, the user's typing or the lock. The merged entries are listed at once.
    void offeredWhenOneArrives_data() {
        QTest::addColumn<QString>("busy"); // what is in the way when it arrives
        QTest::newRow("idle") << QString();
        QTest::newRow("a dialog open") << QStringLiteral("dialog");
        QTest::newRow("typing") << QStringLiteral("typing");
        QTest::newRow("locked") << QStringLiteral("locked");
    }
    void offeredWhenOneArrives() {
        QFETCH(QString, busy);
        Program p;
        p.writeDatabase(ours());
        MainOptions options{.trayAvailable = true};
        options.fileCheck = std::chrono::milliseconds(100);
        QVERIFY(p.startShown(options));
        QVERIFY(activate(p.window()));
        const Pattern& c = kPatterns[3];
        bool askedUnderIt = false;
        const auto arriveAndWait = [&] {
            engineWrites(p, c.name, theirs());
            QTest::qWait(600);
            askedUnderIt = !p.boxes.shown().isEmpty();
        };
        p.boxes.expect(kTitle, question(c.name, c.date), BoxAnswer::Yes);
        if (busy == QLatin1String("dialog")) {
            ModalWatch watch([&](QWidget* modal) {
                arriveAndWait();
                letOut(modal);
            });
            KORVO_TRIGGER(p, "toolSettings");
        } else if (busy == QLatin1String("typing")) {
            engineWrites(p, c.name, theirs());
            for (int i = 0; i < 6; ++i) { // a key every 300 ms keeps it off
                QTest::keyClick(&p.list(), Qt::Key_Down);
                QTest::qWait(300);
            }
            askedUnderIt = !p.boxes.shown().isEmpty();
        } else if (busy == QLatin1String("locked")) {
            p.window().lockWindow();
            QTRY_VERIFY(!p.window().windowShown());
            arriveAndWait();
            ModalRun<frmLogin> login;
            login.run([&] { p.window().onTrayActivated(QSystemTrayIcon::Trigger); },
                      [&](frmLogin& l) {
                          (void)tryLogin(l, QStringLiteral("Otis"),
                                         QString::fromStdString(kRunPassword));
                      });
            QCOMPARE(login.opened, 1);
        } else {
            engineWrites(p, c.name, theirs());
        }
        QTRY_VERIFY(p.boxes.allShown());
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(!askedUnderIt);
        QCOMPARE(firstCells(p.db()), kMerged);
        QVERIFY(!p.rt().isSaved);
        QTRY_VERIFY(p.listTexts().contains(QStringLiteral("deleted here")));
        QVERIFY(isEnabled(p, "toolSave"));
    }

    // An encrypted copy the run's key does not open asks for its own password; the merged
    // database keeps this run's password and key. Cancel leaves the copy as it is.
    void anEncryptedCopyAsksItsPassword_data() {
        QTest::addColumn<bool>("runEncrypted");
        QTest::addColumn<bool>("runsKey"); // sealed with the run's own key
        QTest::addColumn<QStringList>("typing");
        QTest::newRow("encrypted run, the run's key") << true << true << QStringList();
        QTest::newRow("encrypted run, another password")
            << true << false << QStringList{QString::fromStdString(kOtherPassword)};
        QTest::newRow("encrypted run, cancelled") << true << false << QStringList{"Cancel"};
        QTest::newRow("plain run")
            << false << false << QStringList{QString::fromStdString(kOtherPassword)};
    }
    void anEncryptedCopyAsksItsPassword() {
        QFETCH(bool, runEncrypted);
        QFETCH(bool, runsKey);
        QFETCH(QStringList, typing);
        SmallestKdf smallest;
        Program p;
        Database run = ours();
        if (runEncrypted) {
            writeEncrypted(p.wd.path(), run, kRunPassword);
        } else {
            p.writeDatabase(run);
        }
        const FileKey key = runsKey ? deriveFileKey(kRunPassword, headerOf(p.file("korvo.dat")))
                                    : newFileKey(kOtherPassword, leastKdfParams());
        const Pattern& c = kPatterns[3];
        engineWrites(p, c.name, theirs(), &key);
        const QByteArray copyBefore = p.bytes(c.name);
        p.boxes.expect(kTitle, question(c.name, c.date), BoxAnswer::Yes);
        int copyLogins = 0;
        ModalRun<frmLogin> logins;
        bool started = false;
        logins.run([&] { started = p.startShown(); },
                   [&](frmLogin& login) {
                       if (login.showNote == nullptr) { // the start's own
                           (void)tryLogin(login, QStringLiteral("Otis"),
                                          QString::fromStdString(kRunPassword));
                           return;
                       }
                       ++copyLogins;
                       for (const QString& t : typing) {
                           if (t == QLatin1String("Cancel")) {
                               QTest::mouseClick(login.cmdExit, Qt::LeftButton);
                           } else {
                               (void)tryLogin(login, QStringLiteral("Elsewhere"), t);
                           }
                       }
                   });
        QVERIFY(started);
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(!logins.leftOpen);
        QCOMPARE(copyLogins, typing.isEmpty() ? 0 : 1);
        QCOMPARE(p.bytes(c.name), copyBefore);
        QCOMPARE(p.session.key.has_value(), runEncrypted);
        if (typing == QStringList{"Cancel"}) {
            QCOMPARE(p.db(), run);
            QVERIFY(p.rt().isSaved);
            return;
        }
        QCOMPARE(firstCells(p.db()), kMerged);
        QCOMPARE(p.db().ownerPassword, run.ownerPassword);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(!QFile::exists(p.file(c.name)));
        if (runEncrypted) {
            const std::optional<Database> saved = openWith(p.file("korvo.dat"), kRunPassword);
            QVERIFY(saved);
            QCOMPARE(firstCells(*saved), kMerged);
        }
    }

    // Work kept at an end on another machine, or before korvo.dat was last saved, is merged, so
    // that what korvo.dat holds since stays; only this machine's newer work is taken whole.
    void keptWorkFromElsewhereIsMerged_data() {
        QTest::addColumn<QString>("host"); // empty: this machine's
        QTest::addColumn<bool>("older");   // kept before korvo.dat was written
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("merged");
        QTest::newRow("another machine")
            << QStringLiteral("otherbox") << false
            << QStringLiteral("Korvo on the machine otherbox ended with unsaved changes on "
                              "2026-12-24 at 10:15:00; merge them into this database?")
            << true;
        QTest::newRow("this machine, before korvo.dat's save")
            << QString() << true
            << QStringLiteral("Korvo ended with unsaved changes on 2026-12-24 at 10:15:00; "
                              "korvo.dat was saved since; merge them into this database?")
            << true;
        QTest::newRow("this machine, after korvo.dat's save")
            << QString() << false
            << QStringLiteral("Korvo ended with unsaved changes on 2026-12-24 at 10:15:00; "
                              "open them?")
            << false;
    }
    void keptWorkFromElsewhereIsMerged() {
        QFETCH(QString, host);
        QFETCH(bool, older);
        QFETCH(QString, text);
        QFETCH(bool, merged);
        Program p;
        p.writeDatabase(ours());
        ageFile(p.file("korvo.dat"));
        const std::string machine = host.isEmpty() ? thisHostName() : host.toStdString();
        PosixFileLayer files;
        FolderIdGenerator ids(5);
        const KeptUnsaved kept =
            keepUnsaved(theirs(), CellTable(), {TextStorage::scrambled, nullptr}, files,
                        p.session.dir, machine + "-20261224-101500", ids);
        const QString keptFile = QString::fromStdString(kept.path.string());
        if (older) {
            dateFile(keptFile, QDateTime::currentDateTime().addDays(-4));
        }
        const QByteArray datBefore = p.bytes("korvo.dat");
        p.boxes.expect(QStringLiteral("Open Unsaved Changes"), text, BoxAnswer::Yes);
        QVERIFY(p.startShown());
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.bytes("korvo.dat"), datBefore);
        if (!merged) {
            QCOMPARE(p.db(), theirs());
            return;
        }
        QCOMPARE(firstCells(p.db()), kMerged);
        QCOMPARE(p.db().ownerName, ours().ownerName);
        QVERIFY(QFile::exists(keptFile));
        KORVO_TRIGGER(p, "toolSave");
        QVERIFY(!QFile::exists(keptFile)); // safe in korvo.dat now
    }
};

QTEST_MAIN(ConflictCopiesTest)
#include "tst_conflictcopies.moc"
