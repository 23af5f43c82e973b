// Where a user of the build turns for help: the addresses its maker gave it, or, for a build
// given none, a plain word that it names none, never a made-up address.

#include "apptest.h"
#include "security/frmSettings.h"
#include "tests/support/settingsrun.h"

#include <QLabel>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

Q_DECLARE_METATYPE(korvo::SupportAddresses)

class SupportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // The addresses of each kind of build, with the error report's last sentence, the too-old
    // message's and what the Contact page shows.
    void addresses_data() {
        QTest::addColumn<SupportAddresses>("support");
        QTest::addColumn<QString>("errorHelp");
        QTest::addColumn<QString>("updateHelp");
        QTest::addColumn<QStringList>("contact"); // the page's texts that show, in order
        const QString web = QStringLiteral("https://help.example.net/korvo");
        const QString mail = QStringLiteral("help@example.net");
        const QString none = QStringLiteral("This build names no support address.");
        QTest::newRow("both") << SupportAddresses{web, mail}
                              << "If the error persists, visit " + web + " for details."
                              << "Please update your copy at " + web
                              << QStringList{web, "mailto:" + mail};
        QTest::newRow("web only") << SupportAddresses{web, {}}
                                  << "If the error persists, visit " + web + " for details."
                                  << "Please update your copy at " + web << QStringList{web};
        QTest::newRow("mail only")
            << SupportAddresses{{}, mail} << "If the error persists, write to " + mail + "."
            << "Please ask " + mail + " for a newer copy." << QStringList{"mailto:" + mail};
        QTest::newRow("none") << SupportAddresses{} << none << "Please update your copy. " + none
                              << QStringList{none};
    }
    void addresses() {
        QFETCH(SupportAddresses, support);
        QFETCH(QString, errorHelp);
        QFETCH(QString, updateHelp);
        QFETCH(QStringList, contact);
        const MainOptions options{.trayAvailable = true, .support = support};

        // The too-old message, at the start on a file of a later build.
        {
            Program h;
            QByteArray bytes =
                asBytes(encodeBuild3(makeDatabase({{"Home"}}), TextStorage::scrambled));
            bytes[0] = 4;
            writeFile(h.file("korvo.dat"), bytes);
            h.boxes.expect(QStringLiteral("Cannot read database"),
                           QStringLiteral("Korvo (Build 3) is too old to read the database "
                                          "file.\r") +
                               updateHelp);
            QVERIFY(!h.start(options));
            KORVO_VERIFY_BOXES(h.boxes);
        }

        // The error report, after a save the disk had no room for.
        SettingsRun r(makeDatabase({{"Home", 0, {{"site", "me", "pw"}}}}), options);
        QVERIFY(r.p.startShown());
        auto disk = std::make_unique<FullDiskFiles>();
        disk->full = true;
        r.p.session.files = std::move(disk);
        r.p.session.db.folder(1).name = fitText("Changed"); // something for the save to write
        r.p.markUnsaved();
        r.p.boxes.expect(QStringLiteral("Korvo Error"),
                         QStringLiteral("An error has occurred in Korvo 3.1:\r\r28:  No space left "
                                        "on device\r\r") +
                             errorHelp);
        KORVO_TRIGGER(r.p, "toolSave");
        KORVO_VERIFY_BOXES(r.p.boxes);

        // The Contact page: the links of the addresses there are, or the word that there are none.
        QStringList shown;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 3);
            QTRY_VERIFY(d.winContact->isVisible());
            for (QLabel* label : d.winContact->findChildren<QLabel*>()) {
                if (label->isVisible()) {
                    shown.append(label->text());
                }
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        shown.sort();
        contact.sort();
        QCOMPARE(shown, contact);
        for (const QString& text : shown) {
            QVERIFY2(!text.contains(QLatin1String("example.org")), qPrintable(text));
        }
    }

    // This build's own: empty unless its maker gave addresses, never a placeholder.
    void theBuildNamesNoPlaceholder() {
        const SupportAddresses built = builtSupportAddresses();
        QVERIFY2(!built.web.contains(QLatin1String("korvo.example.org")), qPrintable(built.web));
        QVERIFY2(!built.mail.contains(QLatin1String("korvo.example.org")), qPrintable(built.mail));
    }
};

QTEST_MAIN(SupportTest)
#include "tst_support.moc"
