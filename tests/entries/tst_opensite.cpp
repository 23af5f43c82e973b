/*
 * Drives a whole Program through its Open URL command and checks two things: what the command
 * makes of a cell's text, and when it is enabled. Each data row builds a one-folder, one-entry
 * database, shows the window, gives the list the focus and selects the entry where the row asks
 * for it. The outcome is read from the addresses collected in the Program's desktop object and
 * from the message boxes it met. A fresh Program per row keeps addresses from carrying over.
 */
#include "entrytest.h"

#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// Expected where the text has no scheme to blame: a command with blanks, a file path, or https
// with no host after it.
const QString kNoAddress =
    QStringLiteral("This entry's URL is not a web address, and Korvo has not opened it.");

// Pass the scheme in lower case, as the message shows it: "JavaScript:" in a cell is reported as
// "javascript:".
QString refusedScheme(const char* scheme) {
    return QStringLiteral("This entry's URL is a %1: address. Korvo opens only web addresses "
                          "(http: and https:) and has not opened it.")
        .arg(QLatin1String(scheme));
}

// One folder whose one entry has the given cells under the given titles.
Database siteDatabase(const std::vector<std::string>& titles,
                      const std::vector<std::string>& cells) {
    std::vector<ColumnRow> columns;
    for (const std::string& t : titles) {
        // Each title gets an equal share of 100, rounded down: three titles get 33 each, 99 in
        // all. With no titles the loop body, and so the division, is not reached.
        columns.push_back({t, 100 / static_cast<int>(titles.size())});
    }
    // The braces around cells make a list of one entry; its cells belong to the titles by
    // position.
    return makeDatabase({{"Home", 0, {cells}}}, columns);
}

} // namespace

class OpenSiteTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // What Open URL makes of the cell of a "Web Site" column: the address the browser gets, or
    // the message that refuses it and opens nothing.
    void cellOpenedOrRefused_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("opened");  // empty: refused
        QTest::addColumn<QString>("refusal"); // empty: opened
        QTest::newRow("host alone gets https") << "bank.example.org"
                                               << "https://bank.example.org"
                                               << "";
        // A cell holds at most 30 characters.
        QTest::newRow("https kept") << "https://b.example/in?n=%2Fhome"
                                    << "https://b.example/in?n=%2Fhome"
                                    << "";
        QTest::newRow("no scheme, with a path") << "b.example/in?n=1"
                                                << "https://b.example/in?n=1"
                                                << "";
        // Scheme and host come out in lower case, while the path keeps its capitals because case
        // can matter there.
        QTest::newRow("http kept, any case") << "HTTP://Shop.Example.org/Cart"
                                             << "http://shop.example.org/Cart"
                                             << "";
        // The text before the colon could pass for a scheme, since dots are legal in one; the port
        // number after it must make it a host.
        QTest::newRow("host and port gets https") << "router.example:8443/admin"
                                                  << "https://router.example:8443/admin"
                                                  << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "" << refusedScheme("file");
        QTest::newRow("file without slashes") << "file:/home/me/.ssh/id_ed25519"
                                              << "" << refusedScheme("file");
        QTest::newRow("javascript") << "javascript:alert(document.cookie)"
                                    << "" << refusedScheme("javascript");
        // The slashes make the rest look like a host, so this row shows that the scheme alone
        // decides.
        QTest::newRow("javascript with slashes") << "JavaScript://%0Aalert(1)"
                                                 << "" << refusedScheme("javascript");
        QTest::newRow("mail") << "mailto:me@example.org"
                              << "" << refusedScheme("mailto");
        QTest::newRow("ftp") << "ftp://files.example.org"
                             << "" << refusedScheme("ftp");
        // A drive letter before a colon reads as a one-letter scheme, hence "c" in the message.
        QTest::newRow("a drive's program") << "C:\\Windows\\calc.exe"
                                           << "" << refusedScheme("c");
        QTest::newRow("a command") << "xterm -e sh"
                                   << "" << kNoAddress;
        QTest::newRow("a path") << "/usr/bin/xterm"
                                << "" << kNoAddress;
        // The scheme is allowed, but without "//" the rest is a path and the host is empty, so the
        // general message applies.
        QTest::newRow("https without a host") << "https:bank.example.org"
                                              << "" << kNoAddress;
    }
    void cellOpenedOrRefused() {
        QFETCH(QString, cell);
        QFETCH(QString, opened);
        QFETCH(QString, refusal);
        // The title's small letters and outer blanks make every row depend on a match that ignores
        // both.
        Program p(
            siteDatabase({"Name", " web site ", "Password"}, {"Bank", cell.toStdString(), "pw"}));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        clickItem(p, 1);
        QTRY_VERIFY(isEnabled(p, "menuEntryOpenUrl"));
        if (!refusal.isEmpty()) {
            // The expected box must be announced before the trigger, because it appears while the
            // command runs.
            p.boxes.expect(QStringLiteral("Open URL"), refusal);
        }
        KORVO_TRIGGER(p, "menuEntryOpenUrl");
        KORVO_VERIFY_BOXES(p.boxes);
        // A refused row expects an empty list, not a list holding one empty QUrl.
        QCOMPARE(p.desktop.opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }

    // Lit only where the selected row has a web address, the first of its columns that has one;
    // Ctrl+U on the list and the list's menu item open it.
    void litOnlyWhereThereIsAnAddress_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("opened"); // empty: off
        const QStringList three = {"Name", "URL", "Password"};
        QTest::newRow("URL") << three << QStringList{"a", "a.example", "pw"} << true
                             << "https://a.example";
        QTest::newRow("URL empty") << three << QStringList{"a", "", "pw"} << true << "";
        QTest::newRow("nothing selected")
            << three << QStringList{"a", "a.example", "pw"} << false << "";
        QTest::newRow("Link, any case and blanks")
            << QStringList{"Name", "  lInK  "} << QStringList{"a", "b.example"} << true
            << "https://b.example";
        QTest::newRow("Website") << QStringList{"Website", "Name"} << QStringList{"c.example", "a"}
                                 << true << "https://c.example";
        // An empty cell under a matching title does not end the lookup; the next matching column
        // supplies the address.
        QTest::newRow("first empty, second taken")
            << QStringList{"URL", "Name", "Web Site"} << QStringList{"", "a", "d.example"} << true
            << "https://d.example";
        // The cells look like hosts, yet the command stays off: the title decides, not the
        // content.
        QTest::newRow("no such title") << QStringList{"Name", "Address", "Site"}
                                       << QStringList{"a", "e.example", "f.example"} << true << "";
    }
    void litOnlyWhereThereIsAnAddress() {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, cells);
        QFETCH(bool, select);
        QFETCH(QString, opened);
        std::vector<std::string> t;
        std::vector<std::string> c;
        for (const QString& s : titles) {
            t.push_back(s.toStdString());
        }
        for (const QString& s : cells) {
            c.push_back(s.toStdString());
        }
        Program p(siteDatabase(t, c));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QVERIFY(focusList(p));
        // Clearing first gives every row the same start, so the command is seen off before any
        // selection turns it on.
        p.list().clearSelection();
        QTRY_VERIFY(!p.list().hasSelectedRow());
        QVERIFY(!isEnabled(p, "menuEntryOpenUrl"));
        if (select) {
            clickItem(p, 1);
            QTRY_VERIFY(p.list().hasSelectedRow());
        }
        QCOMPARE(isEnabled(p, "menuEntryOpenUrl"), !opened.isEmpty());
        if (opened.isEmpty()) {
            // The shortcut must do nothing while the command is off, so the key is pressed here
            // too.
            QTest::keyClick(&p.list(), Qt::Key_U, Qt::ControlModifier);
            QCOMPARE(p.desktop.opened, QList<QUrl>{});
            return;
        }
        QTest::keyClick(&p.list(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(p.desktop.opened, QList<QUrl>{QUrl(opened)});
        KORVO_TRIGGER(p, "menuEntryOpenUrl");
        // The list accumulates: one address from Ctrl+U, then the same one again from the menu
        // item. The outer parentheses keep the comma inside one macro argument.
        QCOMPARE(p.desktop.opened, (QList<QUrl>{QUrl(opened), QUrl(opened)}));
        KORVO_VERIFY_BOXES(p.boxes);
    }
};

// Supplies main() with an application object; the moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(OpenSiteTest)
#include "tst_opensite.moc"
