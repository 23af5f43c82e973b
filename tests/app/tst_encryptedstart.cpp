// Start-up on an encrypted korvo.dat: the login first, whatever the database says, with the
// owner's name from the header; the key derived off the GUI thread; a wrong password refused as
// at any login; a damaged file reported with nothing written; an encrypted saved copy opened
// with its password. Later logins compare in memory.

#include "apptest.h"
#include "security/OffThread.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/userinput.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <string>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kRefusedTitle = QStringLiteral("Unsuccessful Login");
const QString kRefusedText = QStringLiteral("Incorrect username or password.");

Database ownersDatabase(const std::string& password, std::int16_t lockStartup = kFalse) {
    Database db = makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}, {"bank", "you", "pw2"}}},
                                {"Work", 0, {{"vpn", "admin", "pw3"}}}},
                               {{"Name", 33}, {"User", 35}, {"Password", 32}}, "Otis Smith");
    db.ownerPassword = fitText(password);
    db.lockStartup = lockStartup;
    return db;
}

// korvo.dat gone and korvo.bak encrypted, last written at `written`.
void leaveEncryptedBackup(Program& h, const QDateTime& written) {
    writeEncrypted(h.wd.path(), ownersDatabase("secret"), "secret");
    QVERIFY(QFile::rename(h.file("korvo.dat"), h.file("korvo.bak")));
    QFile f(h.file("korvo.bak"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(written, QFileDevice::FileModificationTime));
}

// The question that offers an encrypted korvo.bak: by its date and size, not by what it holds.
void expectOffer(Program& h, const QDateTime& written, BoxAnswer answer) {
    const qint64 size = QFileInfo(h.file("korvo.bak")).size();
    h.boxes.expect(
        QStringLiteral("Open Saved Copy"),
        QStringLiteral("Korvo found no database in korvo.dat, but korvo.bak, saved on ") +
            written.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" at ") +
            written.toString(QStringLiteral("HH:mm:ss")) +
            QStringLiteral(", holds a complete encrypted database of ") + QString::number(size) +
            QStringLiteral(" bytes.\rWould you like to open it? Korvo asks for its "
                           "password.\r\rIf you choose No, Korvo starts a new database and "
                           "keeps korvo.bak beside it under a name of its own."),
        answer);
}

QStringList filesIn(const Program& h) {
    return QDir(h.wd.path()).entryList(QDir::Files);
}

// Starts the made program and leaves every login it shows with Exit; `logins` gets how many it
// showed. Returns whether the program started all the same.
bool startAndExitAtTheLogin(Program& h, int& logins) {
    ModalRun<frmLogin> run;
    bool started = true;
    run.run([&] { started = h.start(); },
            [&](frmLogin& login) { QTest::mouseClick(login.cmdExit, Qt::LeftButton); });
    logins = run.opened;
    return started;
}

} // namespace

class EncryptedStartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }
    void cleanup() { OffThread::slowDown() = std::chrono::milliseconds(0); }

    // Each try: the name and the password typed, whether the login stays after it, and how many
    // keys it derives.
    void loginFirst_data() {
        QTest::addColumn<int>("lockStartup");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("firstPassword");
        QTest::addColumn<int>("firstDerives");
        QTest::addColumn<int>("secondDerives");
        QTest::newRow("unlocked start, wrong password") << int(kFalse) << "Otis Smith"
                                                        << "Secret" << 1 << 1;
        QTest::newRow("locked start, wrong password") << int(kTrue) << "Otis Smith"
                                                      << "secre" << 1 << 1;
        // The file opens at the first try; the name check alone refuses it, and the second try
        // compares in memory.
        QTest::newRow("right password, wrong name") << int(kFalse) << "Otis"
                                                    << "secret" << 1 << 0;
    }
    void loginFirst() {
        QFETCH(int, lockStartup);
        QFETCH(QString, firstName);
        QFETCH(QString, firstPassword);
        QFETCH(int, firstDerives);
        QFETCH(int, secondDerives);
        Program h;
        writeEncrypted(h.wd.path(), ownersDatabase("secret", std::int16_t(lockStartup)), "secret");
        const QByteArray before = h.bytes("korvo.dat");
        h.make();
        h.boxes.expect(kRefusedTitle, kRefusedText);
        QString prefilled;
        bool hiddenDuringLogin = false;
        bool stayedAfterRefusal = false;
        std::uint64_t firstCount = 0;
        std::uint64_t secondCount = 0;
        ModalRun<frmLogin> logins;
        bool started = false;
        logins.run([&] { started = h.start(); },
                   [&](frmLogin& login) {
                       prefilled = login.inUserName->text();
                       hiddenDuringLogin = !h.window().isVisible();
                       std::uint64_t at = kdfDerivations();
                       tryLogin(login, firstName, firstPassword);
                       firstCount = kdfDerivations() - at;
                       stayedAfterRefusal = login.isVisible() && h.boxes.allShown();
                       at = kdfDerivations();
                       tryLogin(login, QStringLiteral("Otis Smith"), QStringLiteral("secret"));
                       secondCount = kdfDerivations() - at;
                   });
        QVERIFY(started);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(logins.opened, 1); // no second login for lockStartup
        QVERIFY(!logins.leftOpen);
        QCOMPARE(prefilled, QStringLiteral("Otis Smith"));
        QVERIFY(hiddenDuringLogin);
        QVERIFY(stayedAfterRefusal);
        QCOMPARE(firstCount, std::uint64_t(firstDerives));
        QCOMPARE(secondCount, std::uint64_t(secondDerives));
        QCOMPARE(h.db().folderCount(), 2);
        QCOMPARE(totalEntryCount(h.db()), 3);
        QVERIFY(h.session.key);
        QCOMPARE(h.window().windowTitle(), QStringLiteral("Otis Smith's Korvo"));
        QCOMPARE(h.bytes("korvo.dat"), before); // opening writes nothing
    }

    // A password an older build's import stored with letters replaced: the key was made of the
    // stored text, and the owner may type either form.
    void replacedPasswordBothWays_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("derives");
        QTest::newRow("as stored") << "pwxyu" << 1;
        QTest::newRow("as first typed") << "pwxy\xc3\xb9" << 2;
    }
    void replacedPasswordBothWays() {
        QFETCH(QString, typed);
        QFETCH(int, derives);
        Program h;
        writeEncrypted(h.wd.path(), ownersDatabase("pwxyu"), "pwxyu");
        h.make();
        std::uint64_t count = 0;
        ModalRun<frmLogin> logins;
        bool started = false;
        logins.run([&] { started = h.start(); },
                   [&](frmLogin& login) {
                       const std::uint64_t at = kdfDerivations();
                       tryLogin(login, QStringLiteral("Otis Smith"), typed);
                       count = kdfDerivations() - at;
                   });
        QVERIFY(started);
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(!logins.leftOpen);
        QCOMPARE(count, std::uint64_t(derives));
    }

    // The key is derived off the GUI thread: the event loop runs on, the buttons are off and the
    // cursor is busy until it is done.
    void derivedOffTheGuiThread() {
        Program h;
        writeEncrypted(h.wd.path(), ownersDatabase("secret"), "secret");
        h.make();
        OffThread::slowDown() = std::chrono::milliseconds(400);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        bool offWhileDeriving = false;
        bool busyCursor = false;
        ModalRun<frmLogin> logins;
        bool started = false;
        logins.run([&] { started = h.start(); },
                   [&](frmLogin& login) {
                       retype(login.inPassword, QStringLiteral("secret"));
                       timer.start();
                       QTest::mouseClick(login.cmdLogin, Qt::LeftButton);
                       offWhileDeriving = login.isVisible() && !login.cmdLogin->isEnabled() &&
                                          !login.cmdExit->isEnabled() &&
                                          !login.inPassword->isEnabled();
                       busyCursor = QApplication::overrideCursor() != nullptr &&
                                    QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                       // Escape while deriving neither exits nor tries again.
                       QTest::keyClick(&login, Qt::Key_Escape);
                       QTest::qWaitFor([&] { return !login.isVisible(); }, 10000);
                       timer.stop();
                   });
        QVERIFY(started);
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(offWhileDeriving);
        QVERIFY(busyCursor);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(h.exits.calls, 0);
    }

    // Showing the window again asks for the password and compares it in memory.
    void laterLoginsDeriveNothing() {
        Program h;
        Database db = ownersDatabase("secret");
        db.lockMinimized = kTrue;
        writeEncrypted(h.wd.path(), db, "secret");
        h.make();
        ModalRun<frmLogin> first;
        bool started = false;
        first.run([&] { started = h.startShown(); },
                  [&](frmLogin& login) {
                      tryLogin(login, QStringLiteral("Otis Smith"), QStringLiteral("secret"));
                  });
        QVERIFY(started);
        const std::uint64_t at = kdfDerivations();
        h.window().hideMainWindow();
        h.boxes.expect(kRefusedTitle, kRefusedText);
        ModalRun<frmLogin> later;
        bool stayed = false;
        later.run([&] { h.window().showMainWindow(); },
                  [&](frmLogin& login) {
                      tryLogin(login, QStringLiteral("Otis Smith"), QStringLiteral("wrong"));
                      stayed = login.isVisible();
                      tryLogin(login, QStringLiteral("Otis Smith"), QStringLiteral("secret"));
                  });
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(later.opened, 1);
        QVERIFY(stayed);
        QVERIFY(h.window().windowShown());
        QCOMPARE(kdfDerivations(), at);
    }

    // Exit at the first login ends the program with every file as it was.
    void exitAtTheLogin() {
        Program h;
        writeEncrypted(h.wd.path(), ownersDatabase("secret"), "secret");
        const QByteArray before = h.bytes("korvo.dat");
        h.make();
        int logins = 0;
        QVERIFY(!startAndExitAtTheLogin(h, logins));
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(logins, 1);
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.exits.lastCode, 0);
        QCOMPARE(h.bytes("korvo.dat"), before);
        QCOMPARE(filesIn(h), QStringList{"korvo.dat"});
    }

    // A file whose checksum fails is the error report before any login, and nothing is written.
    void damagedFile_data() {
        QTest::addColumn<int>("at"); // the byte flipped; -1 cuts the last byte off
        QTest::newRow("in the header") << 20;
        QTest::newRow("in the ciphertext") << 120;
        QTest::newRow("truncated") << -1;
    }
    void damagedFile() {
        QFETCH(int, at);
        Program h;
        writeEncrypted(h.wd.path(), ownersDatabase("secret"), "secret");
        QByteArray bytes = h.bytes("korvo.dat");
        if (at < 0) {
            bytes.chop(1);
        } else {
            bytes[at] = char(bytes[at] ^ 0x01);
        }
        writeFile(h.file("korvo.dat"), bytes);
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        QString description;
        try {
            readEnvelopeHeader(std::string(bytes.constData(), std::size_t(bytes.size())));
        } catch (const DbError& e) {
            QCOMPARE(e.number(), int(kErrDamagedFile));
            description = QString::fromStdString(e.description());
        }
        QVERIFY(!description.isEmpty());
        h.boxes.expect(QStringLiteral("Korvo Error"),
                       errorReportText(kErrDamagedFile, description));
        h.make();
        ModalRun<frmLogin> logins;
        bool started = true;
        logins.run([&] { started = h.start(); }, [](frmLogin&) {});
        QVERIFY(!started);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(logins.opened, 0);
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.bytes("korvo.dat"), bytes);
        QCOMPARE(modified(h.file("korvo.dat")), mtime);
        QCOMPARE(filesIn(h), QStringList{"korvo.dat"});
    }

    // Sound files this build cannot read: a later header version is the error report before
    // the login; a sealed database of a later build is one after the login, not its refusal.
    // Either way nothing is written.
    void laterEncryptedFile_data() {
        QTest::addColumn<bool>("laterHeader");
        QTest::newRow("a later header version") << true;
        QTest::newRow("a later database inside") << false;
    }
    void laterEncryptedFile() {
        QFETCH(bool, laterHeader);
        Program h;
        FileKey key = newFileKey("secret", leastKdfParams());
        std::string file;
        if (laterHeader) {
            EnvelopeHeader header;
            header.version = kEnvelopeVersion + 1;
            header.params = leastKdfParams();
            header.ownerName = fitText("Otis Smith");
            file = encodeEnvelopeHeader(header) + std::string(kTagBytes, '\0');
            file += envelopeChecksum(file);
        } else {
            file = sealEnvelope(std::string(1, char(kBuild + 1)) + "later", key,
                                fitText("Otis Smith"));
        }
        const QByteArray bytes = asBytes(file);
        writeFile(h.file("korvo.dat"), bytes);
        ageFile(h.file("korvo.dat"));
        const QDateTime mtime = modified(h.file("korvo.dat"));
        h.make();
        ModalRun<frmLogin> logins;
        bool started = true;
        logins.run([&] { started = h.start(); },
                   [&](frmLogin& login) {
                       tryLogin(login, QStringLiteral("Otis Smith"), QStringLiteral("secret"));
                   });
        QVERIFY(!started);
        QCOMPARE(logins.opened, laterHeader ? 0 : 1);
        QVERIFY(!logins.leftOpen);
        QCOMPARE(h.boxes.shown().size(), 1);
        QCOMPARE(h.boxes.shown().front().title, QStringLiteral("Korvo Error"));
        QVERIFY(h.boxes.shown().front().text.contains(QString::number(kErrUnknownEncryption)));
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.bytes("korvo.dat"), bytes);
        QCOMPARE(modified(h.file("korvo.dat")), mtime);
        QCOMPARE(filesIn(h), QStringList{"korvo.dat"});
    }

    // With korvo.dat gone, an encrypted korvo.bak is offered by its date and size, and opening it
    // asks for its password; the database it holds is then saved as korvo.dat, encrypted.
    void recoveringAnEncryptedCopy() {
        Program h;
        const QDateTime written = QDateTime::currentDateTime().addDays(-2);
        leaveEncryptedBackup(h, written);
        expectOffer(h, written, BoxAnswer::Yes);
        h.boxes.expect(kRefusedTitle, kRefusedText);
        h.make();
        ModalRun<frmLogin> logins;
        bool started = false;
        QString prefilled;
        bool stayed = false;
        logins.run([&] { started = h.start(); },
                   [&](frmLogin& login) {
                       prefilled = login.inUserName->text();
                       tryLogin(login, prefilled, QStringLiteral("wrong"));
                       stayed = login.isVisible();
                       tryLogin(login, prefilled, QStringLiteral("secret"));
                   });
        QVERIFY(started);
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(logins.opened, 1);
        QVERIFY(stayed);
        QCOMPARE(prefilled, QStringLiteral("Otis Smith"));
        QCOMPARE(totalEntryCount(h.db()), 3);
        QCOMPARE(firstByte(h.file("korvo.dat")), int(kEncryptedFirstByte));
        const std::optional<Database> saved = openWith(h.file("korvo.dat"), "secret");
        QVERIFY(saved.has_value());
        QCOMPARE(saved->folders, ownersDatabase("secret").folders);
    }

    // Leaving the copy's login ends the program before any file is moved or written.
    void recoveryLoginLeftWritesNothing() {
        Program h;
        const QDateTime written = QDateTime::currentDateTime().addDays(-1);
        leaveEncryptedBackup(h, written);
        expectOffer(h, written, BoxAnswer::Yes);
        const QByteArray before = h.bytes("korvo.bak");
        h.make();
        int logins = 0;
        QVERIFY(!startAndExitAtTheLogin(h, logins));
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(logins, 1);
        QCOMPARE(h.exits.calls, 1);
        QCOMPARE(h.bytes("korvo.bak"), before);
        QCOMPARE(filesIn(h), QStringList{"korvo.bak"});
    }

private:
    SmallestKdf smallest_;
};

QTEST_MAIN(EncryptedStartTest)
#include "tst_encryptedstart.moc"
