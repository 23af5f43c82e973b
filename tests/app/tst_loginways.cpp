// Every way into the program asks the same login, and each lets its owner in with the name and
// password the file holds, however they were set: in plain letters, with characters only an
// encrypted file can hold, or converted from the older build with letters replaced (typed as
// stored or as first typed). A wrong name or password is refused, and no login writes a file.

#include "apptest.h"
#include "db/build2.h"
#include "db/charset.h"
#include "db/entries.h"
#include "db/folders.h"
#include "db/state.h"
#include "db/storable.h"
#include "db/unsaved.h"
#include "tests/support/build2_writer.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/userinput.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <map>
#include <string>

using namespace korvo;
using namespace korvo::test;
using namespace std::chrono_literals;

namespace {

const QString kRefusedTitle = QStringLiteral("Unsuccessful Login");
const QString kRefusedText = QStringLiteral("Incorrect username or password.");

// A minute of the time-out lock, long enough that the way back is not locked again at once.
constexpr auto kShortMinute = 200ms;

// The logins a user meets.
enum class Way {
    start,         // lockStartup, or the login that opens an encrypted file
    tray,          // hidden, then back with the tray icon, with lockMinimized
    idleLock,      // the time without use ran out, then back with the tray icon
    recoveredCopy, // no korvo.dat; korvo.bak opened from the question that offers it
    keptCopy,      // work kept at an end under the owner's password, which korvo.dat no longer has
    changedElsewhere, // while it runs, korvo.dat saved elsewhere under the owner's password
    conflictCopy,     // a sync engine's conflict copy sealed with a key the run does not hold
    keptElsewhere,    // work kept at an end on another machine, sealed with a key of its own
};

const char* nameOf(Way way) {
    switch (way) {
    case Way::start:
        return "start";
    case Way::tray:
        return "tray";
    case Way::idleLock:
        return "idle lock";
    case Way::recoveredCopy:
        return "recovered copy";
    case Way::keptCopy:
        return "kept unsaved copy";
    case Way::changedElsewhere:
        return "changed elsewhere";
    case Way::conflictCopy:
        return "conflict copy";
    case Way::keptElsewhere:
        return "kept on another machine";
    }
    return "?";
}

// What the owner set, what they type, and near misses that must not let them in.
struct Owner {
    const char* what;
    QString name;     // as set; for an import, as the older build stored it
    QString password; // likewise
    bool imported;    // converted from the older build, which replaces letters it cannot store
    QString typedName;
    QString typedPassword;
    QString wrongName;
    QString wrongPassword;
    bool onlyEncrypted; // a scrambled file cannot hold it
};

const QString kThirtyEndingInY = QStringLiteral("correct horse battery staple \u00FF");
const QString kNameEndingInY = QStringLiteral("Maximiliane Oberhauser-Kleins\u00FF");

const Owner kOwners[] = {
    {"ASCII", "Otis Smith", "secret", false, "Otis Smith", "secret", "Otis Smyth", "Secret", false},
    // The wrong tries are what the old conversion would make of them: nothing replaced them.
    {"u diaeresis at place 3 and o stroke", QStringLiteral("J\u00FCrgen M\u00F8ller"),
     QStringLiteral("Gr\u00FC\u00DFe-\u00F8"), false, QStringLiteral("J\u00FCrgen M\u00F8ller"),
     QStringLiteral("Gr\u00FC\u00DFe-\u00F8"), QStringLiteral("Jurgen Moller"),
     QStringLiteral("Gru\u00DFe-o"), true},
    {"o stroke at place 8", "Otis Smith", QStringLiteral("Tr0ub4d\u00F8r"), false, "Otis Smith",
     QStringLiteral("Tr0ub4d\u00F8r"), "Otis Smyth", "Tr0ub4dor", true},
    // The wrong password holds a character outside the file's set in the last place.
    {"30 characters ending in y diaeresis", kNameEndingInY, kThirtyEndingInY, false, kNameEndingInY,
     kThirtyEndingInY, kNameEndingInY.chopped(1) + QStringLiteral("y"),
     kThirtyEndingInY.chopped(1) + QStringLiteral("\u0177"), true},
    // Stored "Jörg Muller" and "Tr0ub4dor": the o diaeresis fits where it stands and stays.
    {"imported, typed as stored", QStringLiteral("J\u00F6rg M\u00FCller"),
     QStringLiteral("Tr0ub4d\u00F8r"), true, QStringLiteral("J\u00F6rg Muller"), "Tr0ub4dor",
     "Jorg Muller", "Tr0ub4d0r", false},
    {"imported, typed as first typed", QStringLiteral("J\u00F6rg M\u00FCller"),
     QStringLiteral("Tr0ub4d\u00F8r"), true, QStringLiteral("J\u00F6rg M\u00FCller"),
     QStringLiteral("Tr0ub4d\u00F8r"), "Jorg M\u00FCller", "Tr0ub4d0r", false},
};

std::string asStored(const QString& text) {
    std::optional<std::string> bytes = encodeCharset(text.toStdU32String());
    return bytes ? *bytes : std::string("not in the character set");
}

// The database of the owner, with the setting the way needs. An imported owner's texts are
// converted as the import converts them.
Database ownersDatabase(const Owner& owner, Way way) {
    Database db;
    if (owner.imported) {
        Build2File old;
        old.ownerName = asStored(owner.name);
        old.ownerPassword = asStored(owner.password);
        old.folders = {{"", "WEBFOLDER1", "Web", {{"mail", "me", "pw"}, {"shop", "you", "pw2"}}}};
        FolderIdGenerator ids(1);
        db = decodeBuild2(writeBuild2(old), ids);
        makeStorable(db, TextStorage::scrambled);
    } else {
        db = makeDatabase({{"Web", 0, {{"mail", "me", "pw"}, {"shop", "you", "pw2"}}}});
        db.ownerName = fitText(asStored(owner.name));
        db.ownerPassword = fitText(asStored(owner.password));
    }
    db.lockStartup = way == Way::start || way == Way::recoveredCopy ? kTrue : kFalse;
    db.lockMinimized = way == Way::tray ? kTrue : kFalse;
    db.lockAfterMinutes = way == Way::idleLock ? 1 : 0;
    return db;
}

using Files = FolderFiles;

Files filesOf(const Program& h) {
    return folderFiles(h);
}

QString namesOf(const Files& files) {
    QStringList names;
    for (const auto& [name, bytes] : files) {
        names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

using Play = std::function<void(frmLogin&)>;

// What a way in starts from: korvo.dat written, the program not made yet.
struct Start {
    Program& h;
    const Owner& owner;
    const Database& db;
    bool encrypted;
    Files before = {}; // the folder as the program starts on it, once the way has laid it out
};

// The question that offers korvo.bak while korvo.dat is missing.
void expectOffer(Start& s, const QDateTime& written) {
    const qint64 size = QFileInfo(s.h.file("korvo.bak")).size();
    const QString holds =
        s.encrypted
            ? QStringLiteral("holds a complete encrypted database of %1 bytes.\rWould you like to "
                             "open it? Korvo asks for its password.")
                  .arg(size)
            : QStringLiteral("holds a complete database with %1 folders and %2 entries.\rWould "
                             "you like to open it?")
                  .arg(s.db.folderCount())
                  .arg(totalEntryCount(s.db));
    s.h.boxes.expect(
        QStringLiteral("Open Saved Copy"),
        QStringLiteral("Korvo found no database in korvo.dat, but korvo.bak, saved on ") +
            written.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" at ") +
            written.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(", ") + holds +
            QStringLiteral("\r\rIf you choose No, Korvo starts a new database and "
                           "keeps korvo.bak beside it under a name of its own."),
        BoxAnswer::Yes);
}

QString cameBack(Program& h, const ModalRun<frmLogin>& run) {
    if (run.leftOpen) {
        return QStringLiteral("the login stayed open after the right name and password");
    }
    if (run.opened != 1) {
        return QStringLiteral("%1 logins under test instead of one").arg(run.opened);
    }
    if (!QTest::qWaitFor([&] { return h.window().windowShown(); }, 5000)) {
        return QStringLiteral("the window stayed hidden after the login");
    }
    return {};
}

// The start, whose one login is the one under test.
QString startsAtTheLogin(Program& h, const Play& play) {
    ModalRun<frmLogin> run;
    bool started = false;
    run.run([&] { started = h.startShown(); }, play);
    if (!started && !run.leftOpen) {
        return QStringLiteral("the program did not start");
    }
    return cameBack(h, run);
}

// Started and shown, through the login that opens an encrypted file.
QString startThrough(Start& s) {
    ModalRun<frmLogin> opening;
    bool started = false;
    opening.run(
        [&] { started = s.h.startShown(); },
        [&](frmLogin& login) { (void)tryLogin(login, s.owner.typedName, s.owner.typedPassword); });
    if (!started) {
        return opening.leftOpen
                   ? QStringLiteral("the login at the start refused the right name and password")
                   : QStringLiteral("the program did not start");
    }
    const int expected = s.encrypted ? 1 : 0;
    if (opening.opened != expected) {
        return QStringLiteral("%1 logins at the start instead of %2")
            .arg(opening.opened)
            .arg(expected);
    }
    return {};
}

// Each way lays out the folder it needs, makes and starts the program, brings up the login under
// test and hands it to `play`. Returns what kept the way from running as it should: empty when
// the login under test came once and the window was back after it.

QString startLogin(Start& s, const Play& play) {
    s.before = filesOf(s.h);
    s.h.make();
    return startsAtTheLogin(s.h, play);
}

QString trayLogin(Start& s, const Play& play) {
    s.before = filesOf(s.h);
    s.h.make();
    if (QString problem = startThrough(s); !problem.isEmpty()) {
        return problem;
    }
    if (QString problem = s.h.trigger(QStringLiteral("toolHide")); !problem.isEmpty()) {
        return problem;
    }
    ModalRun<frmLogin> run;
    run.run([&] { s.h.window().onTrayActivated(QSystemTrayIcon::Trigger); }, play);
    return cameBack(s.h, run);
}

QString idleLockLogin(Start& s, const Play& play) {
    s.before = filesOf(s.h);
    MainOptions options;
    options.trayAvailable = true;
    options.locks.minute = kShortMinute;
    s.h.make(options);
    if (QString problem = startThrough(s); !problem.isEmpty()) {
        return problem;
    }
    frmMain& w = s.h.window();
    if (!QTest::qWaitFor([&] { return w.windowLock().isLocked() && !w.windowShown(); }, 5000)) {
        return QStringLiteral("the time without use did not lock the window");
    }
    ModalRun<frmLogin> run;
    run.run([&] { w.onTrayActivated(QSystemTrayIcon::Trigger); }, play);
    return cameBack(s.h, run);
}

QString recoveredCopyLogin(Start& s, const Play& play) {
    const QDateTime written = QDateTime::currentDateTime().addDays(-1);
    if (!QFile::rename(s.h.file("korvo.dat"), s.h.file("korvo.bak"))) {
        return QStringLiteral("korvo.dat could not be made korvo.bak");
    }
    QFile copy(s.h.file("korvo.bak"));
    if (!copy.open(QIODevice::ReadWrite) ||
        !copy.setFileTime(written, QFileDevice::FileModificationTime)) {
        return QStringLiteral("korvo.bak could not be dated");
    }
    copy.close();
    expectOffer(s, written);
    s.before = filesOf(s.h);
    s.h.make();
    return startsAtTheLogin(s.h, play);
}

// The start, through the run's own login where korvo.dat is encrypted, up to the login of a copy
// in the folder, which is the one under test.
QString copysOwnLogin(Start& s, const Play& play, const QString& runName,
                      const QString& runPassword) {
    ModalRun<frmLogin> logins;
    bool started = false;
    int underTest = 0;
    bool leftOpen = false;
    logins.run([&] { started = s.h.startShown(); },
               [&](frmLogin& login) {
                   if (login.showNote == nullptr) {
                       (void)tryLogin(login, runName, runPassword);
                       return;
                   }
                   ++underTest;
                   play(login);
                   leftOpen = login.isVisible();
               });
    if (!started) {
        return QStringLiteral("the program did not start");
    }
    if (leftOpen) {
        return QStringLiteral("the copy's login stayed open after the right name and password");
    }
    if (underTest != 1) {
        return QStringLiteral("%1 logins of the copy instead of one").arg(underTest);
    }
    return {};
}

// korvo.dat holds another database under another password, plain or encrypted as the row says;
// the owner's database was kept sealed under the owner's password at an end. Yes to the offer
// brings up the copy's own login, after korvo.dat's where that is encrypted.
QString keptCopyLogin(Start& s, const Play& play) {
    const std::string runPassword = "run-pw";
    Database run = makeDatabase({{"Run", 0, {{"other", "x", "y"}}}});
    run.ownerName = fitText("Otis Smith");
    run.ownerPassword = fitText(runPassword);
    PosixFileLayer files;
    if (s.encrypted) {
        writeEncrypted(s.h.wd.path(), run, runPassword);
    } else {
        s.h.writeDatabase(run);
    }
    FolderIdGenerator ids(4);
    const FileKey key = newFileKey(trimBlanks(s.db.ownerPassword), leastKdfParams());
    keepUnsaved(s.db, CellTable(), {TextStorage::plain, &key}, files, s.h.session.dir,
                "20261224-101500", ids);
    s.h.boxes.expect(
        QStringLiteral("Open Unsaved Changes"),
        QStringLiteral("Korvo ended with unsaved changes on 2026-12-24 at 10:15:00; open them?"),
        BoxAnswer::Yes);
    s.before = filesOf(s.h);
    s.h.make();
    return copysOwnLogin(s, play, QStringLiteral("Otis Smith"),
                         QString::fromStdString(runPassword));
}

// The owner's database is korvo.dat, plain or encrypted, and another machine's save of it is a
// conflict copy sealed with a key of the same password but of its own salt, which the run's key
// does not open. Yes to the offer brings up the copy's login; the merge keeps the entries as
// they are, which both versions hold.
QString conflictCopyLogin(Start& s, const Play& play) {
    QTemporaryDir engine;
    PosixFileLayer files;
    FolderIdGenerator ids(4);
    const FileKey key = newFileKey(trimBlanks(s.db.ownerPassword), leastKdfParams());
    const KeptUnsaved sealed = keepUnsaved(s.db, CellTable(), {TextStorage::plain, &key}, files,
                                           engine.path().toStdString(), "20200101-000000", ids);
    const QString name = QStringLiteral("korvo.sync-conflict-20261224-101500-ABCDEF7.dat");
    if (!QFile::rename(QString::fromStdString(sealed.path.string()), s.h.file(name))) {
        return QStringLiteral("the conflict copy could not be put in place");
    }
    s.h.boxes.expect(QStringLiteral("Conflict Copy"),
                     QStringLiteral("One of two versions saved at the same time was kept as %1 "
                                    "(2026-12-24 10:15). Merge it into this database?")
                         .arg(name),
                     BoxAnswer::Yes);
    s.before = filesOf(s.h);
    s.h.make();
    return copysOwnLogin(s, play, s.owner.typedName, s.owner.typedPassword);
}

// The owner's database is korvo.dat, plain or encrypted, and the owner's unsaved work was kept at
// an end on another machine of the synced folder, sealed with a key of the same password but of
// its own salt: a folder added there, and an entry korvo.dat holds not in it. Yes to the offer to
// merge it brings up the copy's login; the two-way merge brings the folder in and keeps both
// entries, where taking the copy in place of korvo.dat would lose one.
QString keptElsewhereLogin(Start& s, const Play& play) {
    PosixFileLayer files;
    FolderIdGenerator ids(4);
    const FileKey key = newFileKey(trimBlanks(s.db.ownerPassword), leastKdfParams());
    Database kept = s.db;
    removeMarkedEntries(kept.folder(1), markEntries(kept.folder(1).entryCount(), {2}));
    const int added = appendFolder(kept, fitText("", kIdWidth), "F000000099");
    kept.folder(added).name = fitText("Kept elsewhere");
    keepUnsaved(kept, CellTable(), {TextStorage::plain, &key}, files, s.h.session.dir,
                "other-machine-20261224-101500", ids);
    s.h.boxes.expect(QStringLiteral("Open Unsaved Changes"),
                     QStringLiteral("Korvo on the machine other-machine ended with unsaved changes "
                                    "on 2026-12-24 at 10:15:00; merge them into this database?"),
                     BoxAnswer::Yes);
    s.before = filesOf(s.h);
    s.h.make();
    return copysOwnLogin(s, play, s.owner.typedName, s.owner.typedPassword);
}

// korvo.dat is the run's, plain or encrypted as the row says, under a password of its own; while
// the program runs, another machine saves the owner's database over it under the owner's
// password, which the run's key does not open. That login comes while the window is shown, and
// the file is taken in place once it lets the owner in.
QString changedElsewhereLogin(Start& s, const Play& play) {
    const std::string runPassword = "run-pw";
    Database run = makeDatabase({{"Run", 0, {{"other", "x", "y"}}}});
    run.ownerName = fitText("Otis Smith");
    run.ownerPassword = fitText(runPassword);
    if (s.encrypted) {
        writeEncrypted(s.h.wd.path(), run, runPassword);
    } else {
        s.h.writeDatabase(run);
    }
    MainOptions options{.trayAvailable = true};
    options.fileCheck = 100ms;
    s.h.make(options);
    ModalRun<frmLogin> opening;
    bool started = false;
    opening.run([&] { started = s.h.startShown(); },
                [&](frmLogin& login) {
                    (void)tryLogin(login, QStringLiteral("Otis Smith"),
                                   QString::fromStdString(runPassword));
                });
    if (!started) {
        return QStringLiteral("the program did not start");
    }
    if (QString problem = arriveAsEnginesDo(
            s.h,
            [&](const QString& dir) {
                writeEncrypted(dir, s.db, std::string(trimBlanks(s.db.ownerPassword)));
            });
        !problem.isEmpty()) {
        return problem;
    }
    s.before = filesOf(s.h);
    ModalRun<frmLogin> changed;
    untilALoginCameAndWent(changed, play);
    return cameBack(s.h, changed);
}

// Opening a saved copy writes korvo.dat of it, after the login where the copy is encrypted.
bool restoresAfterTheLogin(Way way) {
    return way == Way::recoveredCopy;
}

QString comeIn(Way way, Start& s, const Play& play) {
    switch (way) {
    case Way::start:
        return startLogin(s, play);
    case Way::tray:
        return trayLogin(s, play);
    case Way::idleLock:
        return idleLockLogin(s, play);
    case Way::recoveredCopy:
        return recoveredCopyLogin(s, play);
    case Way::keptCopy:
        return keptCopyLogin(s, play);
    case Way::changedElsewhere:
        return changedElsewhereLogin(s, play);
    case Way::conflictCopy:
        return conflictCopyLogin(s, play);
    case Way::keptElsewhere:
        return keptElsewhereLogin(s, play);
    }
    return QStringLiteral("no such way in");
}

} // namespace

class LoginWaysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Each row: a wrong password, then a wrong name with the right password, are refused and
    // leave the login open; the right pair lets the owner in. No try writes anything.
    void rightOneInWrongOnesOut_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("owner"); // in kOwners
        for (const Way way :
             {Way::start, Way::tray, Way::idleLock, Way::recoveredCopy, Way::keptCopy,
              Way::conflictCopy, Way::keptElsewhere, Way::changedElsewhere}) {
            for (const bool encrypted : {false, true}) {
                for (int i = 0; i < int(std::size(kOwners)); ++i) {
                    // A kept copy, or a file whose password was changed elsewhere, is encrypted
                    // whatever korvo.dat was: it holds every kind.
                    const bool sealedAnyway = way == Way::keptCopy || way == Way::changedElsewhere;
                    if (kOwners[i].onlyEncrypted && !encrypted && !sealedAnyway) {
                        continue;
                    }
                    QTest::addRow("%s, %s, %s", nameOf(way), encrypted ? "encrypted" : "plain",
                                  kOwners[i].what)
                        << int(way) << encrypted << i;
                }
            }
        }
    }
    void rightOneInWrongOnesOut() {
        QFETCH(int, way);
        QFETCH(bool, encrypted);
        QFETCH(int, owner);
        const Way in = static_cast<Way>(way);
        const Owner& o = kOwners[owner];
        const Database db = ownersDatabase(o, in);
        // The fixture holds what the row is about.
        const bool scrambledHoldsIt = isStorableBytes(db.ownerName, TextStorage::scrambled) &&
                                      isStorableBytes(db.ownerPassword, TextStorage::scrambled);
        QCOMPARE(scrambledHoldsIt, !o.onlyEncrypted);
        if (o.imported) {
            QVERIFY(db.ownerName != fitText(asStored(o.name)));
            QVERIFY(db.ownerPassword != fitText(asStored(o.password)));
        }

        Program h;
        const std::string keyPassword(trimBlanks(db.ownerPassword));
        if (in == Way::keptCopy || in == Way::changedElsewhere) {
            // The way lays out korvo.dat, and the copy or the file saved elsewhere itself.
        } else if (encrypted) {
            writeEncrypted(h.wd.path(), db, keyPassword);
        } else {
            h.writeDatabase(db);
        }
        Start start{h, o, db, encrypted};
        Files atLogin;
        Files afterWrongPassword;
        Files afterWrongName;
        bool answered = true;
        bool stayedAfterWrongPassword = false;
        bool stayedAfterWrongName = false;
        bool closedAfterRight = false;
        const QString problem = comeIn(in, start, [&](frmLogin& login) {
            atLogin = filesOf(h);
            h.boxes.expect(kRefusedTitle, kRefusedText);
            answered = tryLogin(login, o.typedName, o.wrongPassword) && answered;
            stayedAfterWrongPassword = login.isVisible();
            afterWrongPassword = filesOf(h);
            h.boxes.expect(kRefusedTitle, kRefusedText);
            answered = tryLogin(login, o.wrongName, o.typedPassword) && answered;
            stayedAfterWrongName = login.isVisible();
            afterWrongName = filesOf(h);
            answered = tryLogin(login, o.typedName, o.typedPassword) && answered;
            closedAfterRight = !login.isVisible();
        });
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(answered);
        QVERIFY(stayedAfterWrongPassword);
        QVERIFY(stayedAfterWrongName);
        QVERIFY(closedAfterRight);
        QCOMPARE(h.exits.calls, 0);
        QCOMPARE(h.db().ownerName, db.ownerName);
        QCOMPARE(h.db().ownerPassword, db.ownerPassword);
        QCOMPARE(totalEntryCount(h.db()), 2);
        if (in == Way::keptElsewhere) {
            QCOMPARE(h.db().folderCount(), 2); // merged, not taken in place
        }
        if (in == Way::changedElsewhere) {
            // Taken in place with the key of the password it was saved under.
            QVERIFY(h.session.key.has_value());
            QVERIFY(h.rt().isSaved);
        }

        // A refusal writes nothing, wherever the way in stands.
        QCOMPARE(namesOf(afterWrongPassword), namesOf(atLogin));
        QVERIFY(afterWrongPassword == atLogin);
        QVERIFY(afterWrongName == atLogin);
        if (!restoresAfterTheLogin(in)) {
            QCOMPARE(namesOf(filesOf(h)), namesOf(start.before));
            QVERIFY(filesOf(h) == start.before);
            return;
        }
        // The copy itself stays as it was; the korvo.dat made of it holds the owner's texts
        // unchanged.
        QCOMPARE(h.bytes("korvo.bak"), start.before.at(QStringLiteral("korvo.bak")));
        if (encrypted) {
            // An encrypted copy is opened before anything is moved.
            QVERIFY(atLogin == start.before);
            const std::optional<Database> saved = openWith(h.file("korvo.dat"), keyPassword);
            QVERIFY(saved.has_value());
            QCOMPARE(saved->ownerName, db.ownerName);
            QCOMPARE(saved->ownerPassword, db.ownerPassword);
        } else {
            PosixFileLayer files;
            const Database saved = loadDatabase(files, h.session.dir);
            QCOMPARE(saved.ownerName, db.ownerName);
            QCOMPARE(saved.ownerPassword, db.ownerPassword);
        }
    }

    // The window as the last run left it (its place and size, the folder selected) comes back
    // after the login of each way in, on a plain and on an encrypted file; while the login
    // stands the window is not shown at all.
    void keptWindowAfterTheLogin_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("encrypted");
        for (const Way way : {Way::start, Way::tray, Way::idleLock, Way::recoveredCopy}) {
            for (const bool encrypted : {false, true}) {
                QTest::addRow("%s, %s", nameOf(way), encrypted ? "encrypted" : "plain")
                    << int(way) << encrypted;
            }
        }
    }
    void keptWindowAfterTheLogin() {
        QFETCH(int, way);
        QFETCH(bool, encrypted);
        const Way in = static_cast<Way>(way);
        const Owner& o = kOwners[0];
        Database db = ownersDatabase(o, in);
        Folder notes;
        notes.folderID = "NOTESFOLDR";
        notes.name = fitText("Notes");
        notes.entries = CellTable(db.columnCount());
        notes.entries.appendEntry({"todo", "me", "pw3"});
        db.folders.push_back(notes);
        Program h;
        if (encrypted) {
            writeEncrypted(h.wd.path(), db, std::string(trimBlanks(db.ownerPassword)));
        } else {
            h.writeDatabase(db);
        }
        const QRect place(31, 23, 620, 420);
        WindowState kept = placedAt(place);
        kept.selected = notes.folderID;
        rememberWindowState(h.session, kept);

        Start start{h, o, db, encrypted};
        bool shownAtLogin = false;
        const QString problem = comeIn(in, start, [&](frmLogin& login) {
            shownAtLogin = h.window().isVisible();
            (void)tryLogin(login, o.typedName, o.typedPassword);
        });
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(!shownAtLogin);
        QTRY_COMPARE(h.window().geometry(), place);
        QCOMPARE(h.tree().selectedIndex(), 2);
        QCOMPARE(h.listTexts(), QStringList{"todo"});
    }

private:
    SmallestKdf smallest_;
};

QTEST_MAIN(LoginWaysTest)
#include "tst_loginways.moc"
