// Import CSV through the real command: the file chosen, the import dialog's guesses and mapping,
// the reasons OK stays off, the question about texts that do not fit, and the import as one step
// that leaves the database unsaved.

#include "db/csv.h"
#include "entries/frmImportCsv.h"
#include "entrytest.h"
#include "security/frmLogin.h"
#include "tests/support/encryptedfile.h"
#include "ui/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>

#include <functional>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kTitle = QStringLiteral("Import CSV");

// Home holds an entry, so a file with folders cannot go into it.
Database homeWithAnEntry() {
    return makeDatabase({{"Home", 0, {{"kept", "me", "old"}}}});
}

QString newFolderName() {
    return QStringLiteral("Imported %1").arg(QDate::currentDate().toString(Qt::ISODate));
}

// Every entry of a table as the screen shows it, its cells trimmed: "a|b|c".
QStringList storedRows(const CellTable& t) {
    QStringList rows;
    for (int e = 1; e <= t.entryCount(); ++e) {
        QStringList cells;
        for (int k = 1; k <= t.columnCount(); ++k) {
            cells.append(toScreenTrimmed(t.cell(e, k)));
        }
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// Started shown on Home, with `csv` as in.csv in the working folder.
bool startWith(Program& p, const QByteArray& csv) {
    writeFile(p.file("in.csv"), csv);
    return p.startShown();
}

// Every entry below the folders the import made, sorted: all but the database's first.
QStringList importedRows(const Database& db) {
    QStringList rows;
    for (int f = 2; f <= db.folderCount(); ++f) {
        rows += storedRows(db.folder(f).entries);
    }
    rows.sort();
    return rows;
}

// The dialogs of one import, each played by its part; what opened is noted in order.
struct ImportDialogs {
    std::function<void(frmImportCsv&)> atImport;
    std::function<void(frmImportProblems&)> atQuestion; // the texts that do not fit, before
    std::function<void(frmImportProblems&)> atReport;   // the texts changed, after
    QStringList seen;
};

// Import CSV from the tree's menu item on the file `name` (in the working folder, unless a whole
// path), as the user runs it.
void runImport(Program& p, const QString& name, ImportDialogs& d) {
    p.openFiles.expect(kTitle, QDir::isAbsolutePath(name) ? name : p.file(name));
    ModalWatch watch([&](QWidget* modal) {
        if (auto* form = qobject_cast<frmImportCsv*>(modal)) {
            d.seen.append(QStringLiteral("import"));
            if (d.atImport) {
                d.atImport(*form);
            }
        } else if (auto* list = qobject_cast<frmImportProblems*>(modal)) {
            const bool asks = list->cmdSkipRows != nullptr;
            d.seen.append(asks ? QStringLiteral("question") : QStringLiteral("report"));
            auto& part = asks ? d.atQuestion : d.atReport;
            if (part) {
                part(*list);
            }
        } else {
            d.seen.append(modal->objectName());
        }
    });
    KORVO_TRIGGER(p, "menuFolderImportCsv");
    QVERIFY2(p.openFiles.problems().isEmpty(), qPrintable(p.openFiles.problems()));
}

// Picks an item of a choice box with the keyboard, as the user does; false where it has none.
bool choose(QComboBox* box, const QString& text) {
    const int at = box == nullptr ? -1 : box->findText(text);
    if (at < 0) {
        return false;
    }
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < at; ++i) {
        QTest::keyClick(box, Qt::Key_Down);
    }
    return box->currentText() == text;
}

// A click on a tick box or an option, on its caption as the user aims.
void clickOn(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

void clickOK(frmImportCsv& form) {
    QVERIFY(form.cmdOK->isEnabled());
    QTest::mouseClick(form.cmdOK, Qt::LeftButton);
}

// A problem list's rows, its cells joined: "3|name|length 36".
QStringList listed(const QTableView& view) {
    QStringList rows;
    const QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            cells.append(m->index(r, c).data().toString());
        }
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

QByteArray utf16le(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The folder the import made at the top level, 0 where there is none.
int folderNamed(const Database& db, const QString& name) {
    for (int f = 1; f <= db.folderCount(); ++f) {
        if (QString::fromStdString(std::string(trimBlanks(db.folder(f).name))) == name) {
            return f;
        }
    }
    return 0;
}

} // namespace

class ImportCsvTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Each file read with its guesses and the pre-filled mapping, into a new folder.
    void importsWithTheGuesses_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("browser header, CRLF")
            << QByteArray("name,url,username,password,note\r\n"
                          "site,https://a.example/,me,pw,\r\n"
                          "bank,https://b.example/,you,pin,hello\r\n")
            << "UTF-8"
            << "Comma" << QStringList{"site|me|pw", "bank|you|pin"};
        QTest::newRow("byte order mark, LF")
            << QByteArray("\xEF\xBB\xBFname,username,password\nsite,me,pw\n") << "UTF-8"
            << "Comma" << QStringList{"site|me|pw"};
        QTest::newRow("no end on the last line")
            << QByteArray("name,username,password\r\nsite,me,pw\r\nbank,you,pin") << "UTF-8"
            << "Comma" << QStringList{"site|me|pw", "bank|you|pin"};
        QTest::newRow("quoted line break")
            << QByteArray("name,username,password,note\r\n"
                          "site,me,pw,\"two\r\nlines\"\r\nbank,you,pin,\r\n")
            << "UTF-8"
            << "Comma" << QStringList{"site|me|pw", "bank|you|pin"};
        QTest::newRow("doubled quotes")
            << QByteArray(
                   "\"name\",\"username\",\"password\"\r\n\"say \"\"hi\"\"\",\"me\",\"p,w\"\r\n")
            << "UTF-8"
            << "Comma" << QStringList{"say \"hi\"|me|p,w"};
        QTest::newRow("semicolons, Windows-1252")
            << QByteArray("Account;Login Name;Password\r\ncaf\xE9;me;pw\r\n") << "Windows-1252"
            << "Semicolon" << QStringList{"caf\u00E9|me|pw"};
        QTest::newRow("tabs, UTF-16 with its mark")
            << utf16le(QStringLiteral("Title\tUsername\tPassword\r\nna\u00EFve\tme\tpw\r\n"))
            << "UTF-16 LE"
            << "Tab" << QStringList{"na\u00EFve|me|pw"};
    }
    void importsWithTheGuesses() {
        QFETCH(QByteArray, file);
        QFETCH(QString, encoding);
        QFETCH(QString, separator);
        QFETCH(QStringList, rows);
        Program p(homeWithAnEntry());
        QVERIFY(startWith(p, file));
        const Database before = p.db();
        const QStringList filesBefore = QDir(p.wd.path()).entryList(QDir::Files | QDir::Hidden);
        const QString summary =
            QStringLiteral("%1 will be imported into 1 folder; 0 rows will be "
                           "skipped.")
                .arg(rows.size() == 1 ? QStringLiteral("1 row")
                                      : QStringLiteral("%1 rows").arg(rows.size()));
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            QCOMPARE(form.cboEncoding->currentText(), encoding);
            QCOMPARE(form.cboSeparator->currentText(), separator);
            QVERIFY(form.chkHeader->isChecked());
            QCOMPARE(form.lblSummary->text(), summary);
            QVERIFY(!form.lblReason->isVisible());
            // The preview shows the first row as it will be stored: row, folder, then the cells.
            const QAbstractItemModel* preview = form.lstPreview->model();
            QCOMPARE(preview->rowCount(), rows.size());
            QCOMPARE(preview->index(0, 2).data().toString(), rows[0].section('|', 0, 0));
            QCOMPARE(preview->index(0, 4).data().toString(), kHiddenDots); // the password
            clickOn(form.optNewFolder);
            QTRY_VERIFY(form.optNewFolder->isChecked());
            clickOK(form);
        };
        runImport(p, "in.csv", d);
        QCOMPARE(d.seen, QStringList{"import"});
        KORVO_VERIFY_BOXES(p.boxes);
        const int target = folderNamed(p.db(), newFolderName());
        QVERIFY(target >= 1);
        QVERIFY(p.db().folder(target).isTopLevel());
        QCOMPARE(storedRows(p.db().folder(target).entries), rows);
        QCOMPARE(p.db().folder(1), before.folder(1)); // Home as it was
        // The list shows the target, and the database waits for its save.
        QTRY_COMPARE(p.tree().selectedIndex(), target);
        QStringList names;
        for (const QString& row : rows) {
            names.append(row.section('|', 0, 0));
        }
        QStringList shown = p.listTexts();
        shown.sort();
        names.sort();
        QCOMPARE(shown, names);
        QVERIFY(!p.rt().isSaved);
        QVERIFY(isEnabled(p, "toolSave"));
        QCOMPARE(p.bytes("korvo.dat"), p.fileBefore);
        QCOMPARE(p.bytes("in.csv"), file); // read, never written
        QCOMPARE(QDir(p.wd.path()).entryList(QDir::Files | QDir::Hidden),
                 filesBefore); // nor copied
    }

    // One file of each exporter, written by hand as it writes them, imported with the mapping
    // the dialog starts from, straight from where it lies: it is read, never written.
    void importsEachExportersFile_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("rows");     // sorted
        QTest::addColumn<QStringList>("question"); // texts that do not fit; those rows skipped
        QTest::newRow("1Password")
            << "1password.csv"
            << QStringList{"Caf\u00E9|anna|pw|https://cafe.example", "Train|anna@example.org|tr41n|"
                                                                     "https://rail.example"}
            << QStringList();
        QTest::newRow("Bitwarden") << "bitwarden.csv"
                                   << QStringList{"Chat|anna|x\"y|https://chat.example",
                                                  "Forum|anna|pa,ss|https://forum.example",
                                                  "Router|admin|admin|http://192.168.1.1"}
                                   << QStringList();
        QTest::newRow("Chrome") << "chrome.csv"
                                << QStringList{"shop.example|anna|say \"hi\"|"
                                               "https://shop.example/login",
                                               "wiki.example|bob|pw2|https://wiki.example/"}
                                << QStringList();
        QTest::newRow("Firefox") << "firefox.csv"
                                 << QStringList{"id.example|bob|pw2|https://bob@id.example:8443/x",
                                                "www.example.com|anna|pw1|https://www.example.com"}
                                 << QStringList();
        // A plain file stores no "\u00FC" at a text's second place.
        QTest::newRow("KeePass") << "keepass.csv"
                                 << QStringList{"Mail|anna@example.org|m\u20ACil|"
                                                "https://mail.example"}
                                 << QStringList{"2|Account|the character \"\u00FC\" (U+00FC)"};
        QTest::newRow("KeePassXC")
            << "keepassxc.csv"
            << QStringList{"Mailbox|anna@example.org|p\"ss,1|"
                           "https://mail.example.org",
                           "Savings|anna|s3cret|https://bank.example", "Visa|anna|1234|"}
            << QStringList();
    }
    void importsEachExportersFile() {
        QFETCH(QString, fixture);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, question);
        const QString path = QStringLiteral(KORVO_CSV_FIXTURES "/") + fixture;
        const QByteArray file = readFile(path);
        QVERIFY(!file.isEmpty());
        Program p(makeDatabase({{"Home", 0, {{"kept", "me", "old", ""}}}},
                               {{"Name", 33}, {"User", 35}, {"Password", 32}, {"URL", 40}}));
        QVERIFY(p.startShown());
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            // The browser that names no entry: its addresses' hosts name them, as the dialog says.
            QCOMPARE(form.mappingNote(0),
                     fixture == QLatin1String("firefox.csv")
                         ? QStringLiteral("Its host also goes into \u201CName\u201D")
                         : QString());
            clickOn(form.optNewFolder);
            QTRY_VERIFY(form.optNewFolder->isChecked());
            clickOK(form);
        };
        d.atQuestion = [&](frmImportProblems& q) {
            QCOMPARE(listed(*q.lstProblems), question);
            QTest::mouseClick(q.cmdSkipRows, Qt::LeftButton);
        };
        d.atReport = [&](frmImportProblems& r) { QTest::mouseClick(r.cmdCancel, Qt::LeftButton); };
        runImport(p, path, d);
        const QStringList seen = question.isEmpty() ? QStringList{"import"}
                                                    : QStringList{"import", "question", "report"};
        QCOMPARE(d.seen, seen);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(importedRows(p.db()), rows);
        QCOMPARE(readFile(path), file);
    }

    // An encrypted file stores every character of its set at every place: what a plain one asks
    // about comes in as it is, and the save keeps it encrypted.
    void anEncryptedFileTakesEveryCharacter() {
        SmallestKdf smallest;
        const std::string password = "correct horse";
        Program p;
        Database start =
            makeDatabase({{"Home", 0, {{"kept", "me", "old", ""}}}},
                         {{"Name", 33}, {"User", 35}, {"Password", 32}, {"URL", 40}}, "Keeper");
        start.ownerPassword = fitText(password);
        writeEncrypted(p.wd.path(), start, password);
        p.make();
        ModalRun<frmLogin> login;
        bool started = false;
        login.run([&] { started = p.startShown(); },
                  [&](frmLogin& l) {
                      retype(l.inUserName, QStringLiteral("Keeper"));
                      retype(l.inPassword, QString::fromStdString(password));
                      QTest::mouseClick(l.cmdLogin, Qt::LeftButton);
                      // The key is derived off the GUI thread.
                      QTRY_VERIFY_WITH_TIMEOUT(!l.isVisible(), 10000);
                  });
        QVERIFY(started);
        QCOMPARE(login.opened, 1);
        const QString path = QStringLiteral(KORVO_CSV_FIXTURES "/keepass.csv");
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            clickOn(form.optNewFolder);
            QTRY_VERIFY(form.optNewFolder->isChecked());
            clickOK(form);
        };
        runImport(p, path, d);
        QCOMPARE(d.seen, QStringList{"import"});
        const QStringList rows = {"B\u00FCcherei|anna|pw|https://lib.example",
                                  "Mail|anna@example.org|m\u20ACil|https://mail.example"};
        QCOMPARE(importedRows(p.db()), rows);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        const std::optional<Database> saved = openWith(p.file("korvo.dat"), password);
        QVERIFY(saved);
        QCOMPARE(importedRows(*saved), rows);
    }

    // While nothing would be imported, OK is off and the dialog says why; a mapping that gives
    // the rows a text turns it on.
    void okStaysOffWithTheReason_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("csvColumn"); // then mapped onto `onto`
        QTest::addColumn<QString>("onto");
        QTest::newRow("a header that matches nothing")
            << QByteArray("alpha,beta\r\nx,y\r\nz,w\r\n") << "No column is mapped" << 0 << "Name";
        QTest::newRow("a mapped column empty in every row")
            << QByteArray("name,username,other\r\n,,x\r\n, ,y\r\n")
            << "Every row is empty in the mapped columns" << 2 << "Password";
    }
    void okStaysOffWithTheReason() {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        QFETCH(int, csvColumn);
        QFETCH(QString, onto);
        Program p(homeWithAnEntry());
        QVERIFY(startWith(p, file));
        const Database before = p.db();
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            QVERIFY(!form.cmdOK->isEnabled());
            QVERIFY(form.lblReason->isVisible());
            QCOMPARE(form.lblReason->text(), reason);
            QCOMPARE(form.lblSummary->text(),
                     QStringLiteral("0 rows will be imported into 0 folders; 2 rows will be "
                                    "skipped."));
            // OK is no way round it: a click on it does nothing.
            QTest::mouseClick(form.cmdOK, Qt::LeftButton);
            QVERIFY(form.isVisible());
            QVERIFY(choose(form.mappingChoice(csvColumn), onto));
            QTRY_VERIFY(form.cmdOK->isEnabled());
            QVERIFY(!form.lblReason->isVisible());
            QCOMPARE(form.lblSummary->text(),
                     QStringLiteral("2 rows will be imported into 1 folder; 0 rows will be "
                                    "skipped."));
            QTest::mouseClick(form.cmdCancel, Qt::LeftButton);
        };
        runImport(p, "in.csv", d);
        QCOMPARE(d.seen, QStringList{"import"});
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db(), before);
        QVERIFY(p.rt().isSaved);
        QVERIFY(!isEnabled(p, "menuUndo"));
    }

    // An import the file could not hold is refused with the numbers: what it would hold, and the
    // most it holds.
    void refusesWhatTheFileCannotHold() {
        // 2 + 3 column titles + 3 for the folder + 3 cells for each of 10,918 entries: 32,762
        // texts, 5 short of the most a file holds.
        std::vector<std::vector<std::string>> many(10918, {"a", "b", "c"});
        Program p(makeDatabase({{"Home", 0, many}}));
        QVERIFY(startWith(p, "name,username,password\r\nx,y,z\r\nu,v,w\r\n"));
        const Database before = p.db();
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            QVERIFY(form.optSelectedFolder->isChecked());
            QVERIFY(!form.cmdOK->isEnabled());
            QCOMPARE(form.lblReason->text(),
                     QStringLiteral("The database would hold 32,768 texts; the file can hold at "
                                    "most 32,767."));
            // A new folder takes 3 texts more.
            clickOn(form.optNewFolder);
            QTRY_COMPARE(form.lblReason->text(),
                         QStringLiteral("The database would hold 32,771 texts; the file can hold "
                                        "at most 32,767."));
            QVERIFY(!form.cmdOK->isEnabled());
            QTest::mouseClick(form.cmdCancel, Qt::LeftButton);
        };
        runImport(p, "in.csv", d);
        QCOMPARE(d.seen, QStringList{"import"});
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db(), before);
    }

    // A file that is not text, or too long to be read, is refused with the reader's own words
    // before any dialog opens.
    void refusesWhatIsNoCsv_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("sparseSize");
        QTest::addColumn<QString>("says");
        QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20)
                                   << qint64(0) << "not a text file";
        QTest::newRow("a sparse file of 100 MB")
            << QByteArray() << qint64(100) * 1024 * 1024 << "at most 16 MB";
    }
    void refusesWhatIsNoCsv() {
        QFETCH(QByteArray, file);
        QFETCH(qint64, sparseSize);
        QFETCH(QString, says);
        Program p(homeWithAnEntry());
        QVERIFY(startWith(p, file));
        if (sparseSize > 0) {
            QFile sparse(p.file("in.csv"));
            QVERIFY(sparse.resize(sparseSize));
        }
        QString error;
        try {
            (void)parseCsv(readCsvFile(p.file("in.csv").toStdString()), CsvOptions{});
        } catch (const CsvError& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(says), qPrintable(error));
        p.boxes.expect(kTitle, QStringLiteral("in.csv cannot be imported: ") + error);
        const Database before = p.db();
        ImportDialogs d;
        runImport(p, "in.csv", d);
        QCOMPARE(d.seen, QStringList());
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db(), before);
        QVERIFY(p.rt().isSaved);
    }

    // The texts that do not fit are listed before anything changes, a hidden column's by its
    // reason alone, and the user's choice decides what comes in.
    void textsThatDoNotFitAreAskedAbout_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("report");
        const QString cut = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
        QTest::newRow("cut and replaced")
            << int(frmImportProblems::Choice::cutAndReplace)
            << QStringList{"ok|me|pw", cut + "|me|pw", "?mega|me|pw"}
            << QStringList{"3|name|length 36|Cut to 30",
                           "4|name|the character \"\u03A9\" (U+03A9)|Replaced",
                           "5|password|too long|Row skipped"};
        QTest::newRow("rows skipped")
            << int(frmImportProblems::Choice::skipRows) << QStringList{"ok|me|pw"}
            << QStringList{"3|name|length 36|Row skipped",
                           "4|name|the character \"\u03A9\" (U+03A9)|Row skipped",
                           "5|password|too long|Row skipped"};
        QTest::newRow("cancelled")
            << int(frmImportProblems::Choice::cancel) << QStringList() << QStringList();
    }
    void textsThatDoNotFitAreAskedAbout() {
        QFETCH(int, choice);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, report);
        const QByteArray secret = "s3cret-that-is-far-too-long-to-store";
        Program p(homeWithAnEntry());
        QVERIFY(startWith(p, "name,username,password\r\n"
                             "ok,me,pw\r\n"
                             "abcdefghijklmnopqrstuvwxyz0123456789,me,pw\r\n"
                             "\xCE\xA9mega,me,pw\r\n"
                             "site,me," +
                                 secret + "\r\n"));
        const Database before = p.db();
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            clickOn(form.optNewFolder);
            QTRY_VERIFY(form.optNewFolder->isChecked());
            clickOK(form);
        };
        QStringList reported;
        d.atQuestion = [&](frmImportProblems& q) {
            const QStringList shown = listed(*q.lstProblems);
            QCOMPARE(shown,
                     (QStringList{"3|name|length 36", "4|name|the character \"\u03A9\" (U+03A9)",
                                  "5|password|too long"}));
            QVERIFY(!shown.join(' ').contains(QString::fromLatin1(secret.left(6))));
            QPushButton* button =
                choice == int(frmImportProblems::Choice::cutAndReplace) ? q.cmdCutReplace
                : choice == int(frmImportProblems::Choice::skipRows)    ? q.cmdSkipRows
                                                                        : q.cmdCancel;
            QTest::mouseClick(button, Qt::LeftButton);
        };
        d.atReport = [&](frmImportProblems& r) {
            reported = listed(*r.lstProblems);
            QTest::mouseClick(r.cmdCancel, Qt::LeftButton);
        };
        runImport(p, "in.csv", d);
        KORVO_VERIFY_BOXES(p.boxes);
        if (rows.isEmpty()) {
            QCOMPARE(d.seen, (QStringList{"import", "question"}));
            QCOMPARE(p.db(), before);
            QVERIFY(p.rt().isSaved);
            return;
        }
        QCOMPARE(d.seen, (QStringList{"import", "question", "report"}));
        QCOMPARE(reported, report);
        const int target = folderNamed(p.db(), newFolderName());
        QVERIFY(target >= 1);
        QCOMPARE(storedRows(p.db().folder(target).entries), rows);
    }

    // Rows with folders cannot go into a folder that holds entries: the dialog says so and offers
    // the new folder. The import, folders and all, is then one step to take back and redo.
    void foldersGoIntoTheNewFolderAsOneStep() {
        Program p(homeWithAnEntry());
        QVERIFY(startWith(p, "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
                             "\"Root/Mail\",\"post\",\"me\",\"pw1\",\"\",\"\"\n"
                             "\"Root/Bank\",\"bank\",\"you\",\"pw2\",\"\",\"\"\n"
                             "\"Root/Mail\",\"work\",\"me\",\"pw3\",\"\",\"\"\n"));
        const Database before = p.db();
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            QVERIFY(form.optSelectedFolder->isChecked());
            QVERIFY(!form.cmdOK->isEnabled());
            QVERIFY(form.lblTarget->isVisible());
            QVERIFY(form.lblTarget->text().contains(
                QStringLiteral("\u201CHome\u201D: it holds entries")));
            clickOn(form.optNewFolder);
            QTRY_VERIFY(form.cmdOK->isEnabled());
            QVERIFY(!form.lblTarget->isVisible());
            QCOMPARE(form.lblSummary->text(),
                     QStringLiteral("3 rows will be imported into 2 folders; 0 rows will be "
                                    "skipped."));
            clickOK(form);
        };
        runImport(p, "in.csv", d);
        QCOMPARE(d.seen, QStringList{"import"});
        KORVO_VERIFY_BOXES(p.boxes);
        const Database after = p.db();
        const int target = folderNamed(after, newFolderName());
        QVERIFY(target >= 1);
        const int mail = folderNamed(after, "Mail");
        const int bank = folderNamed(after, "Bank");
        QVERIFY(mail >= 1 && bank >= 1);
        QCOMPARE(after.folder(mail).parentID, after.folder(target).folderID);
        QCOMPARE(after.folder(bank).parentID, after.folder(target).folderID);
        QCOMPARE(storedRows(after.folder(mail).entries),
                 (QStringList{"post|me|pw1", "work|me|pw3"}));
        QCOMPARE(storedRows(after.folder(bank).entries), QStringList{"bank|you|pw2"});
        QCOMPARE(p.tree().nodeCount(), after.folderCount());
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.window().commands().byTag("menuUndo")->text(), QStringLiteral("Undo Import"));

        KORVO_TRIGGER(p, "menuUndo");
        QCOMPARE(p.db(), before);
        QVERIFY(p.rt().isSaved); // back at what korvo.dat holds
        QCOMPARE(p.tree().nodeCount(), before.folderCount());
        QVERIFY(!isEnabled(p, "menuUndo"));
        KORVO_TRIGGER(p, "menuRedo");
        QCOMPARE(p.db(), after);
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.tree().nodeCount(), after.folderCount());
    }

    // The reading choices read the file again; a mapping whose cells would mostly be cut says so
    // beside it; a new column comes in with the rows.
    void choicesChangeWhatIsRead() {
        Program p(homeWithAnEntry());
        const QByteArray longUrl = "https://accounts.example.com/sign-in?next=/home";
        QVERIFY(startWith(p, "name,username,password,url\r\n"
                             "caf\xC3\xA9,me,pw," +
                                 longUrl + "\r\nbank,you,pin," + longUrl +
                                 "\r\nshop,we,pass,https://s.example/\r\n"));
        ImportDialogs d;
        d.atImport = [&](frmImportCsv& form) {
            const QAbstractItemModel* preview = form.lstPreview->model();
            QCOMPARE(form.tblMapping->rowCount(), 4);
            QCOMPARE(form.mappingChoice(0)->currentText(), QStringLiteral("Name"));
            QCOMPARE(form.mappingChoice(3)->currentText(), QStringLiteral("Not imported"));
            QCOMPARE(form.mappingNote(3), QString());
            // A Korvo column already given keeps the CSV column it was given to.
            QVERIFY(choose(form.mappingChoice(3), QStringLiteral("Name")));
            QTRY_COMPARE(form.mappingNote(3),
                         QStringLiteral("Not imported: \u201Cname\u201D comes first"));
            QCOMPARE(form.mappingChoice(0)->currentText(), QStringLiteral("Name"));
            QCOMPARE(preview->index(0, 2).data().toString(), QStringLiteral("caf\u00E9"));
            QVERIFY(choose(form.mappingChoice(3), QStringLiteral("A new column \u201Curl\u201D")));
            QTRY_COMPARE(form.mappingNote(3),
                         QStringLiteral("Cut to 30 characters in more than half the rows"));
            QCOMPARE(preview->headerData(5, Qt::Horizontal).toString(), QStringLiteral("url"));
            QCOMPARE(preview->index(0, 5).data().toString(), QString::fromLatin1(longUrl.left(30)));

            // Read as Windows-1252, the UTF-8 bytes are two characters each.
            QVERIFY(choose(form.cboEncoding, QStringLiteral("Windows-1252")));
            QTRY_COMPARE(preview->index(0, 2).data().toString(), QStringLiteral("caf\u00C3\u00A9"));
            QCOMPARE(form.mappingChoice(3)->currentText(), QStringLiteral("Not imported"));
            QVERIFY(choose(form.cboEncoding, QStringLiteral("UTF-8")));
            QTRY_COMPARE(preview->index(0, 2).data().toString(), QStringLiteral("caf\u00E9"));
            // Without the header, the titles are a row of their own, and nothing is recognised.
            clickOn(form.chkHeader);
            QTRY_VERIFY(!form.chkHeader->isChecked());
            QCOMPARE(form.mappingChoice(0)->currentText(), QStringLiteral("Not imported"));
            QVERIFY(!form.cmdOK->isEnabled());
            clickOn(form.chkHeader);
            QTRY_VERIFY(form.cmdOK->isEnabled());
            QCOMPARE(form.mappingChoice(0)->currentText(), QStringLiteral("Name"));
            QCOMPARE(preview->index(2, 2).data().toString(), QStringLiteral("shop"));
            QVERIFY(choose(form.mappingChoice(3), QStringLiteral("A new column \u201Curl\u201D")));
            QCOMPARE(form.mappingChoice(0)->currentText(), QStringLiteral("Name"));
            QCOMPARE(preview->index(2, 2).data().toString(), QStringLiteral("shop"));
            clickOn(form.optNewFolder);
            QTRY_VERIFY(form.optNewFolder->isChecked());
            clickOK(form);
        };
        d.atReport = [&](frmImportProblems& r) {
            QCOMPARE(listed(*r.lstProblems).size(), 2); // the two long addresses, cut
            QTest::mouseClick(r.cmdCancel, Qt::LeftButton);
        };
        // The cut addresses are asked about first.
        d.atQuestion = [&](frmImportProblems& q) {
            QCOMPARE(listed(*q.lstProblems).size(), 2);
            QTest::mouseClick(q.cmdCutReplace, Qt::LeftButton);
        };
        runImport(p, "in.csv", d);
        QCOMPARE(d.seen, (QStringList{"import", "question", "report"}));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db().columnCount(), 4);
        QCOMPARE(std::string(trimBlanks(p.db().columns[3].title)), std::string("url"));
        QCOMPARE(p.list().columnTitles().size(), 4);
        const int target = folderNamed(p.db(), newFolderName());
        QCOMPARE(p.db().folder(1).entries.columnCount(), 4); // Home reshaped too
        QCOMPARE(storedRows(p.db().folder(target).entries).last(),
                 QStringLiteral("shop|we|pass|https://s.example/"));
        KORVO_TRIGGER(p, "menuUndo");
        QCOMPARE(p.db().columnCount(), 3);
        QCOMPARE(p.list().columnTitles().size(), 3);
    }
};

QTEST_MAIN(ImportCsvTest)
#include "tst_importcsv.moc"
