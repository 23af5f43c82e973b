// Work kept at an unexpected end, taken up at the next start: in the form of the database it
// keeps, offered only after the login, opened with the run's key or with a login of its own, and
// saved afterwards under the key of the password the database then holds.

#include "apptest.h"
#include "db/unsaved.h"
#include "security/frmLogin.h"
#include "tests/support/encryptedfile.h"
#include "tests/support/userinput.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <string>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kOfferTitle = QStringLiteral("Open Unsaved Changes");
const QString kOfferText =
    QStringLiteral("Korvo ended with unsaved changes on 2026-12-24 at 10:15:00; open them?");
const QString kRefusedTitle = QStringLiteral("Unsuccessful Login");
const QString kRefusedText = QStringLiteral("Incorrect username or password.");
const std::string kStamp = "20261224-101500";
const QString kKeptName = QStringLiteral("korvo.dat.unsaved-20261224-101500");

// The run's password, and an earlier one only an encrypted file can hold (ü at place 3, ø).
const std::string kRunPassword = "current";
const std::string kEarlierPassword = "Gr\xFC\xDF"
                                     "e-\xF8";
QString typed(const std::string& password) {
    return QString::fromLatin1(password.data(), qsizetype(password.size()));
}

Database database(const char* firstCell, const std::string& password, std::int16_t lock) {
    Database db = makeDatabase({{"Mail", 0, {{firstCell, "me", "pw"}}}},
                               {{"Name", 33}, {"User", 35}, {"Password", 32}}, "Otis");
    db.ownerPassword = fitText(password);
    db.lockStartup = lock;
    return db;
}

// A kept file as an end writes it: plain where `password` is empty, else sealed with the key of
// `password`: korvo.dat's own key where korvo.dat is encrypted with it, as a run seals it.
void keep(Program& h, const Database& db, const std::string& password) {
    PosixFileLayer files;
    FolderIdGenerator ids(9);
    if (password.empty()) {
        keepUnsaved(db, CellTable(), {TextStorage::scrambled, nullptr}, files, h.session.dir,
                    kStamp, ids);
        return;
    }
    const FileKey key = firstByte(h.file("korvo.dat")) == kEncryptedFirstByte
                            ? deriveFileKey(password, headerOf(h.file("korvo.dat")))
                            : newFileKey(password, leastKdfParams());
    keepUnsaved(db, CellTable(), {TextStorage::plain, &key}, files, h.session.dir, kStamp, ids);
}

bool tryLogin(frmLogin& login, const QString& password) {
    return korvo::test::tryLogin(login, QStringLiteral("Otis"), password);
}

QStringList filesIn(const Program& h) {
    return QDir(h.wd.path()).entryList(QDir::Files, QDir::Name);
}

} // namespace

class KeptWorkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // The offer waits for the login, plain or encrypted: a file put in the folder never stands in
    // for the database before the owner has logged in. Leaving at the login leaves everything.
    void offeredOnlyAfterTheLogin_data() {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("logIn");
        QTest::newRow("plain, logged in") << false << true;
        QTest::newRow("plain, Exit at the login") << false << false;
        QTest::newRow("encrypted, logged in") << true << true;
        QTest::newRow("encrypted, Exit at the login") << true << false;
    }
    void offeredOnlyAfterTheLogin() {
        QFETCH(bool, encrypted);
        QFETCH(bool, logIn);
        SmallestKdf smallest;
        Program h;
        const Database saved = database("saved", kRunPassword, kTrue);
        Database kept = database("kept", kRunPassword, kTrue);
        if (encrypted) {
            writeEncrypted(h.wd.path(), saved, kRunPassword);
        } else {
            h.writeDatabase(saved);
        }
        keep(h, kept, encrypted ? kRunPassword : std::string());
        const QStringList files = filesIn(h);
        const QByteArray datBefore = h.bytes("korvo.dat");
        const QByteArray keptBefore = h.bytes(kKeptName);
        h.make();
        if (logIn) {
            h.boxes.expect(kOfferTitle, kOfferText, BoxAnswer::Yes);
        }
        int boxesAtTheLogin = -1;
        ModalRun<frmLogin> logins;
        bool started = false;
        logins.run([&] { started = h.start(); },
                   [&](frmLogin& login) {
                       boxesAtTheLogin = int(h.boxes.shown().size());
                       if (logIn) {
                           tryLogin(login, typed(kRunPassword));
                       } else {
                           QTest::mouseClick(login.cmdExit, Qt::LeftButton);
                       }
                   });
        KORVO_VERIFY_BOXES(h.boxes);
        QCOMPARE(logins.opened, 1);
        QCOMPARE(boxesAtTheLogin, 0);
        QCOMPARE(started, logIn);
        QCOMPARE(h.bytes("korvo.dat"), datBefore);
        QCOMPARE(h.bytes(kKeptName), keptBefore);
        QCOMPARE(filesIn(h), files);
        if (logIn) {
            QCOMPARE(h.db(), kept);
            QVERIFY(!h.rt().isSaved);
        }
    }

    // Whose key opens the copy, and whose key the next save uses: always the key of the password
    // the database then holds, so the file opens with the password the owner logs in with.
    void keyFollowsThePassword_data() {
        QTest::addColumn<bool>("runEncrypted");
        QTest::addColumn<QString>("keptUnder");  // empty: a plain copy
        QTest::addColumn<QStringList>("typing"); // at the copy's own login; "Cancel" leaves it
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("savedUnder"); // the password korvo.dat then opens with

        const QString run = typed(kRunPassword);
        const QString earlier = typed(kEarlierPassword);
        QTest::newRow("encrypted run, copy under its key")
            << true << run << QStringList() << true << run;
        QTest::newRow("encrypted run, copy under an earlier password")
            << true << earlier << QStringList{"wrong", earlier} << true << earlier;
        QTest::newRow("encrypted run, copy's login cancelled")
            << true << earlier << QStringList{"Cancel"} << false << run;
        QTest::newRow("plain run, encrypted copy")
            << false << earlier << QStringList{earlier} << true << earlier;
        // A plain copy (kept before encryption was on) keeps the run's password, the key's own.
        QTest::newRow("encrypted run, plain copy")
            << true << QString() << QStringList() << true << run;
    }
    void keyFollowsThePassword() {
        QFETCH(bool, runEncrypted);
        QFETCH(QString, keptUnder);
        QFETCH(QStringList, typing);
        QFETCH(bool, taken);
        QFETCH(QString, savedUnder);
        SmallestKdf smallest;
        Program h;
        const Database saved = database("saved", kRunPassword, kFalse);
        const std::string keptPassword =
            keptUnder.isEmpty() ? std::string("plain-old") : keptUnder.toLatin1().toStdString();
        Database kept = database("kept", keptPassword, kFalse);
        if (!keptUnder.isEmpty()) {
            // Only an encrypted file holds it: ÿ at place 30.
            kept.folder(1).entries.setCell(1, 2, fitText(std::string(29, 'y') + "\xFF"));
        }
        if (runEncrypted) {
            writeEncrypted(h.wd.path(), saved, kRunPassword);
        } else {
            h.writeDatabase(saved);
        }
        keep(h, kept, keptUnder.toLatin1().toStdString());
        const QByteArray datBefore = h.bytes("korvo.dat");
        h.make();
        int offerBeforeCopyLogin = -1;
        bool noteShown = false;
        QString cancelText;
        h.boxes.expect(kOfferTitle, kOfferText, BoxAnswer::Yes);
        for (qsizetype i = 0; i + 1 < typing.size(); ++i) {
            h.boxes.expect(kRefusedTitle, kRefusedText); // every try but the last is wrong
        }
        ModalRun<frmLogin> logins;
        bool started = false;
        logins.run([&] { started = h.start(); },
                   [&](frmLogin& login) {
                       if (login.showNote == nullptr) { // the start's own login
                           tryLogin(login, typed(kRunPassword));
                           return;
                       }
                       offerBeforeCopyLogin = int(h.boxes.shown().size());
                       noteShown = login.showNote->isVisible();
                       cancelText = login.cmdExit->text();
                       for (const QString& t : typing) {
                           if (t == QStringLiteral("Cancel")) {
                               QTest::mouseClick(login.cmdExit, Qt::LeftButton);
                           } else {
                               tryLogin(login, t);
                           }
                       }
                   });
        QVERIFY(started);
        KORVO_VERIFY_BOXES(h.boxes);
        const bool ownLogin = !typing.isEmpty();
        QCOMPARE(logins.opened, (runEncrypted ? 1 : 0) + (ownLogin ? 1 : 0));
        QVERIFY(!logins.leftOpen);
        if (ownLogin) {
            QCOMPARE(offerBeforeCopyLogin, 1);
            QVERIFY(noteShown);
            QCOMPARE(cancelText, QStringLiteral("Cancel"));
        }
        QCOMPARE(h.bytes("korvo.dat"), datBefore); // nothing written before the owner saves
        QVERIFY(QFile::exists(h.file(kKeptName)));
        if (!taken) {
            QCOMPARE(h.db(), saved);
            QVERIFY(h.rt().isSaved);
            QCOMPARE(h.session.key.has_value(), runEncrypted);
            return;
        }
        Database expected = kept;
        if (keptUnder.isEmpty()) {
            expected.ownerPassword = saved.ownerPassword;
        }
        QCOMPARE(h.db(), expected);
        QVERIFY(!h.rt().isSaved);

        KORVO_TRIGGER(h, "toolSave");
        KORVO_VERIFY_BOXES(h.boxes);
        QVERIFY(h.rt().isSaved);
        QCOMPARE(firstByte(h.file("korvo.dat")), int(kEncryptedFirstByte));
        QCOMPARE(firstByte(h.file("korvo.bak")), int(kEncryptedFirstByte));
        const std::optional<Database> opened =
            openWith(h.file("korvo.dat"), savedUnder.toLatin1().toStdString());
        QVERIFY(opened);
        QCOMPARE(*opened, expected);
        if (savedUnder != typed(kRunPassword)) {
            QVERIFY(!openWith(h.file("korvo.dat"), kRunPassword));
        }
        QVERIFY(!QFile::exists(h.file(kKeptName))); // safe in korvo.dat now
    }
};

QTEST_MAIN(KeptWorkTest)
#include "tst_keptwork.moc"
