// Another machine's save arriving while this run has unsaved work: merged with it as soon as the
// user is not in the way (or by the save that finds it), shown in a report that leads to each
// entry, and left unsaved until the owner saves. Where the two do not fit one file, theirs is kept
// beside korvo.dat in the run's own form and ours saves as usual.

#include "apptest.h"

#include "app/ChangesElsewhere.h"
#include "db/unsaved.h"
#include "entries/frmMergeReport.h"
#include "security/frmSettings.h"
#include "tests/support/encryptedfile.h"
#include "ui/NoticeLine.h"
#include "ui/text.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kOwner = QStringLiteral("Keeper");
const std::string kPassword = "merge-pw";
const QString kQuestionTitle = QStringLiteral("Changed Elsewhere");
const QString kQuestion = QStringLiteral(
    "korvo.dat was changed elsewhere since Korvo last read it. Save the merged database?");

// Mail: work, home; Bank: bank. The first column hides its texts where asked.
Database startDatabase(bool firstColumnHidden = false) {
    Database db = makeDatabase({{"Mail", 0, {{"work", "me", "pw1"}, {"home", "me", "pw2"}}},
                                {"Bank", 0, {{"bank", "me", "pw3"}}}},
                               {{"Name", 33}, {"User", 35}, {"Password", 32}}, "Keeper");
    db.ownerPassword = fitText(kPassword);
    if (firstColumnHidden) {
        db.columns.front().hideTexts = true;
    }
    return db;
}

// The other machine's version: "came in" added to Mail, "home" still there.
Database theirsOf(Database db) {
    db.folder(1).entries.appendEntry({"came in", "them", "pw4"});
    return db;
}

// What the merge must give: ours' deletion of "home" holds, theirs' "came in" arrives.
Database mergedOf(Database db) {
    CellTable& mail = db.folder(1).entries;
    mail.removeMarked({false, true});
    mail.appendEntry({"came in", "them", "pw4"});
    return db;
}

bool holdsSite(const Database& db, int folder, const char* site) {
    const CellTable& t = db.folder(folder).entries;
    for (int n = 1; n <= t.entryCount(); ++n) {
        if (trimBlanks(t.cell(n, 1)) == site) {
            return true;
        }
    }
    return false;
}

// The database a file holds, as the next start would read it.
std::optional<Database> databaseIn(const QString& path, bool encrypted) {
    if (encrypted) {
        return openWith(path, kPassword);
    }
    try {
        return decodeBuild3(fileBytes(path).toStdString(), TextStorage::scrambled);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

// Starts on `db`, plain or encrypted (logged in), and shows the window.
bool startOn(Program& p, const Database& db, bool encrypted, MainOptions options) {
    if (encrypted) {
        writeEncrypted(p.wd.path(), db, kPassword);
    } else {
        p.writeDatabase(db);
    }
    p.make(options);
    ModalRun<frmLogin> login;
    bool started = false;
    login.run([&] { started = p.startShown(options); },
              [&](frmLogin& l) { tryLogin(l, kOwner, QString::fromStdString(kPassword)); });
    return started && login.opened == (encrypted ? 1 : 0) && activate(p.window());
}

MainOptions quickChecks() {
    MainOptions options{.trayAvailable = true};
    options.fileCheck = std::chrono::milliseconds(100);
    return options;
}

// "home" deleted in Mail as the user deletes it, then Bank clicked: unsaved work, another folder
// shown.
bool deleteHomeThenShowBank(Program& p) {
    p.clickNode(1);
    if (!QTest::qWaitFor([&] { return p.tree().selectedIndex() == 1; }, 2000)) {
        return false;
    }
    EntryList& l = p.list();
    l.setFocus(Qt::TabFocusReason);
    const int home = p.listTexts().indexOf(QStringLiteral("home")) + 1;
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, home));
    if (!QTest::qWaitFor([&] { return p.rt().entriesActive; }, 2000) ||
        !p.trigger(QStringLiteral("toolDelEntry")).isEmpty()) {
        return false;
    }
    p.clickNode(2);
    return QTest::qWaitFor([&] { return p.tree().selectedIndex() == 2; }, 2000) && !p.rt().isSaved;
}

// What a merge report showed, row by row ("change | folder | entry"), closed with Close or left
// through Go to on the row whose entry cell is `goTo`.
struct ReportSeen {
    int opened = 0;
    QStringList rows;
};
bool handleReport(QWidget* modal, ReportSeen& seen, const QString& goTo = {}) {
    auto* form = qobject_cast<frmMergeReport*>(modal);
    if (form == nullptr) {
        return false;
    }
    ++seen.opened;
    const QAbstractItemModel& m = *form->lstChanges->model();
    int target = -1;
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m.columnCount(); ++c) {
            cells.append(m.index(r, c).data().toString());
        }
        seen.rows.append(cells.join(QStringLiteral(" | ")));
        if (!goTo.isEmpty() && cells.last() == goTo) {
            target = r;
        }
    }
    if (target >= 0) {
        const QRect row = form->lstChanges->visualRect(m.index(target, 0));
        QTest::mouseClick(form->lstChanges->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseClick(form->cmdGoTo, Qt::LeftButton);
    } else {
        QTest::mouseClick(form->cmdClose, Qt::LeftButton);
    }
    return true;
}

const QString kCameInRow = QStringLiteral("Came in | Mail | came in");

QStringList conflictCopies(const Program& p) {
    return QDir(p.wd.path()).entryList({QStringLiteral("korvo.dat.conflict-*")}, QDir::Files);
}

QString noticeTime(const Program& p) {
    return modified(p.file(QStringLiteral("korvo.dat"))).toString(QStringLiteral("HH:mm"));
}

} // namespace

class MergingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Unsaved work here and a change noticed: merged once nothing the user does is in the way,
    // the folder shown kept, the report shown, nothing written; the next save goes over the
    // merged file without a question, and the report is then no longer offered.
    void mergedOnceTheUserIsNotInTheWay_data() {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<bool>("encrypted");
        for (const bool encrypted : {false, true}) {
            for (const char* busy : {"idle", "dialog", "rename", "typing", "locked"}) {
                QTest::addRow("%s, %s", busy, encrypted ? "encrypted" : "plain")
                    << QString::fromLatin1(busy) << encrypted;
            }
        }
    }
    void mergedOnceTheUserIsNotInTheWay() {
        QFETCH(QString, busy);
        QFETCH(bool, encrypted);
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, startDatabase(), encrypted, quickChecks()));
        QVERIFY(deleteHomeThenShowBank(p));
        QVERIFY(!isEnabled(p, "menuShowLastMerge"));

        ReportSeen seen;
        bool mergedUnderIt = false;
        QByteArray arrived;
        const auto arriveAndWait = [&] {
            arrived = arriveFromElsewhere(p, theirsOf(startDatabase()));
            QTest::qWait(700);
            mergedUnderIt = mergedUnderIt || holdsSite(p.db(), 1, "came in") || seen.opened > 0;
        };
        ModalWatch watch([&](QWidget* modal) {
            if (handleReport(modal, seen)) {
                return;
            }
            if (qobject_cast<frmSettings*>(modal) != nullptr) {
                arriveAndWait();
                letOut(modal);
                return;
            }
            if (auto* login = qobject_cast<frmLogin*>(modal)) {
                QVERIFY(tryLogin(*login, kOwner, QString::fromStdString(kPassword)));
            }
        });
        if (busy == QLatin1String("idle")) {
            arrived = arriveFromElsewhere(p, theirsOf(startDatabase()));
        } else if (busy == QLatin1String("dialog")) {
            KORVO_TRIGGER(p, "toolSettings");
        } else if (busy == QLatin1String("rename")) {
            p.tree().setFocus(Qt::OtherFocusReason);
            KORVO_TRIGGER(p, "menuFolderRename");
            QTRY_VERIFY(labelEditor(p.tree()) != nullptr);
            arriveAndWait();
            QTest::keyClick(labelEditor(p.tree()), Qt::Key_Escape);
        } else if (busy == QLatin1String("typing")) {
            arrived = arriveFromElsewhere(p, theirsOf(startDatabase()));
            for (int i = 0; i < 6; ++i) { // a key every 300 ms keeps it off
                QTest::keyClick(&p.list(), Qt::Key_Down);
                QTest::qWait(300);
                mergedUnderIt = mergedUnderIt || holdsSite(p.db(), 1, "came in");
            }
        } else if (busy == QLatin1String("locked")) {
            p.window().lockWindow();
            QTRY_VERIFY(!p.window().windowShown());
            arriveAndWait();
            p.window().onTrayActivated(QSystemTrayIcon::Trigger);
        }
        QVERIFY2(!mergedUnderIt, "merged while the user was in the way");
        QTRY_COMPARE_WITH_TIMEOUT(seen.opened, 1, 10000);
        QCOMPARE(seen.rows, QStringList{kCameInRow});
        QCOMPARE(p.db(), mergedOf(startDatabase()));
        QVERIFY(!p.rt().isSaved);
        QVERIFY(isEnabled(p, "toolSave"));
        QVERIFY(isEnabled(p, "menuShowLastMerge"));
        QCOMPARE(p.tree().node(p.tree().selectedIndex())->text(0), QStringLiteral("Bank"));
        QCOMPARE(p.window().noticeLine().notice(),
                 QStringLiteral("Merged the changes saved elsewhere (korvo.dat of %1) with "
                                "yours; not saved yet.")
                     .arg(noticeTime(p)));
        QCOMPARE(p.bytes("korvo.dat"), arrived); // nothing written

        KORVO_TRIGGER(p, "toolSave"); // over the merged file: no question
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(databaseIn(p.file("korvo.dat"), encrypted), mergedOf(startDatabase()));
        QCOMPARE(p.bytes("korvo.bak"), arrived);
        QVERIFY(!isEnabled(p, "menuShowLastMerge"));
        QCOMPARE(seen.opened, 1);
    }

    // A save that finds korvo.dat changed writes nothing, merges, shows the report and asks. Yes
    // saves the merged database; No leaves it unsaved in memory, an Exit that asked for the save
    // does not end, and the Settings dialog's Close closes it all the same.
    void theSaveMergesAndAsks_data() {
        QTest::addColumn<QString>("by");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("atLastStep"); // it arrives as the save's last step begins
        for (const bool encrypted : {false, true}) {
            const char* kind = encrypted ? "encrypted" : "plain";
            for (const char* by : {"Save", "Exit", "Settings Close"}) {
                QTest::addRow("%s, Yes, %s", by, kind)
                    << QString::fromLatin1(by) << true << encrypted << false;
                QTest::addRow("%s, No, %s", by, kind)
                    << QString::fromLatin1(by) << false << encrypted << false;
            }
            QTest::addRow("Save, No, %s, arriving at its last step", kind)
                << QStringLiteral("Save") << false << encrypted << true;
            QTest::addRow("Exit, Yes, %s, arriving at its last step", kind)
                << QStringLiteral("Exit") << true << encrypted << true;
        }
    }
    void theSaveMergesAndAsks() {
        QFETCH(QString, by);
        QFETCH(bool, yes);
        QFETCH(bool, encrypted);
        QFETCH(bool, atLastStep);
        const bool byExit = by == QLatin1String("Exit");
        const bool bySettings = by == QLatin1String("Settings Close");
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, startDatabase(), encrypted, {.trayAvailable = true}));
        QVERIFY(deleteHomeThenShowBank(p));
        // Unnoticed until the save: it arrives between two looks.
        p.window().changesElsewhere().stop();
        QByteArray theirs;
        if (atLastStep) {
            const std::filesystem::path ready = readyElsewhere(p, theirsOf(startDatabase()));
            theirs = fileBytes(QString::fromStdString(ready.string()));
            p.session.files =
                std::make_unique<ArrivesAtLastStep>(ready, p.session.dir / "korvo.dat");
        } else {
            theirs = arriveFromElsewhere(p, theirsOf(startDatabase()));
        }

        if (byExit) {
            p.boxes.expect(kSaveTitle, kSaveText, BoxAnswer::Yes);
        }
        p.boxes.expect(kQuestionTitle, kQuestion, yes ? BoxAnswer::Yes : BoxAnswer::No);
        ReportSeen seen;
        int settingsOpened = 0;
        {
            ModalWatch watch([&](QWidget* modal) {
                if (auto* settings = qobject_cast<frmSettings*>(modal)) {
                    // The Close runs the save, whose report opens over the dialog meanwhile.
                    ++settingsOpened;
                    ModalWatch overIt(
                        [&](QWidget* report) { QVERIFY(handleReport(report, seen)); });
                    QTest::mouseClick(settings->cmdClose, Qt::LeftButton);
                    QVERIFY(!settings->isVisible());
                    return;
                }
                QVERIFY(handleReport(modal, seen));
            });
            KORVO_TRIGGER(p, byExit ? "toolExit" : bySettings ? "toolSettings" : "toolSave");
        }
        QCOMPARE(settingsOpened, bySettings ? 1 : 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(seen.opened, 1);
        QCOMPARE(seen.rows, QStringList{kCameInRow});
        QCOMPARE(p.exits.calls, byExit && yes ? 1 : 0);
        if (yes) {
            QCOMPARE(databaseIn(p.file("korvo.dat"), encrypted), mergedOf(startDatabase()));
            QCOMPARE(p.bytes("korvo.bak"), theirs);
            if (!byExit) {
                QTRY_VERIFY(p.rt().isSaved);
                // The report of the merge just saved stays until the next save.
                QVERIFY(isEnabled(p, "menuShowLastMerge"));
                p.markUnsaved();
                KORVO_TRIGGER(p, "toolSave");
                QVERIFY(!isEnabled(p, "menuShowLastMerge"));
            }
            return;
        }
        // No: the merged database stays in memory, unsaved, and korvo.dat is theirs still.
        QCOMPARE(p.bytes("korvo.dat"), theirs);
        QCOMPARE(p.db(), mergedOf(startDatabase()));
        QVERIFY(!p.rt().isSaved);
        QVERIFY(p.window().isVisible());
        QVERIFY(isEnabled(p, "toolSave"));
        QCOMPARE(p.tree().node(p.tree().selectedIndex())->text(0), QStringLiteral("Bank"));
        // What was merged has been seen: the next save goes over it without a question.
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(databaseIn(p.file("korvo.dat"), encrypted), mergedOf(startDatabase()));
    }

    // A change this run cannot read with its key (the password changed elsewhere) is neither
    // merged nor saved over: the save is refused and the work stays unsaved in memory.
    void aChangeSealedWithAnotherKeyIsNotSavedOver() {
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, startDatabase(), true, quickChecks()));
        QVERIFY(deleteHomeThenShowBank(p));
        const Database ours = p.db();
        QVERIFY(QDir(p.wd.path()).mkdir(QStringLiteral("engine")));
        writeEncrypted(p.file(QStringLiteral("engine")), theirsOf(startDatabase()), "other-pw");
        QVERIFY(
            QFile::rename(p.file(QStringLiteral("engine/korvo.dat")), p.file("korvo.dat.part")));
        QVERIFY(QFile::remove(p.file("korvo.dat")));
        QVERIFY(QFile::rename(p.file("korvo.dat.part"), p.file("korvo.dat")));
        const QByteArray theirs = p.bytes("korvo.dat");
        QTest::qWait(500); // looked at, and left alone
        QCOMPARE(p.db(), ours);
        p.boxes.expect(QStringLiteral("Korvo Error"),
                       errorReportText(kErrChangedElsewhere,
                                       QStringLiteral("korvo.dat was changed elsewhere since "
                                                      "Korvo last read it.")),
                       BoxAnswer::Ok);
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.bytes("korvo.dat"), theirs);
        QCOMPARE(p.db(), ours);
        QVERIFY(!p.rt().isSaved);
        QCOMPARE(p.exits.calls, 0);
        QVERIFY(conflictCopies(p).isEmpty());
    }

    // The report by folder path and first cell (dots where that column hides its texts); Go to
    // on a row shows its entry in its folder; Show Last Merge opens it again until the next save.
    void theReportLeadsToItsEntries_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("first column shown") << false;
        QTest::newRow("first column hidden") << true;
    }
    void theReportLeadsToItsEntries() {
        QFETCH(bool, hidden);
        Program p;
        QVERIFY(startOn(p, startDatabase(hidden), false, quickChecks()));
        QVERIFY(deleteHomeThenShowBank(p));
        ReportSeen first;
        {
            ModalWatch watch([&](QWidget* modal) { QVERIFY(handleReport(modal, first)); });
            arriveFromElsewhere(p, theirsOf(startDatabase(hidden)));
            QTRY_COMPARE_WITH_TIMEOUT(first.opened, 1, 10000);
        }
        const QString shownCell = hidden ? kHiddenDots : QStringLiteral("came in");
        QCOMPARE(first.rows, QStringList{QStringLiteral("Came in | Mail | ") + shownCell});
        QCOMPARE(p.tree().selectedIndex(), 2);

        ReportSeen again;
        {
            ModalWatch watch(
                [&](QWidget* modal) { QVERIFY(handleReport(modal, again, shownCell)); });
            KORVO_TRIGGER(p, "menuShowLastMerge");
        }
        QCOMPARE(again.rows, first.rows);
        QCOMPARE(p.tree().selectedIndex(), 1);
        const int current = p.list().currentPosition();
        QVERIFY(current >= 1);
        QCOMPARE(p.list().cellText(current, 1), QStringLiteral("came in"));
        QCOMPARE(p.list().cellText(current, 2), QStringLiteral("them"));

        KORVO_TRIGGER(p, "toolSave");
        QVERIFY(!isEnabled(p, "menuShowLastMerge"));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // Where ours and theirs together would not fit one file, nothing is merged: theirs is kept as
    // korvo.dat.conflict-STAMP (sealed when the database is encrypted), the notice line says
    // why, and ours saves over korvo.dat as usual, without a question.
    void whatDoesNotFitIsKeptBeside_data() {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("bySave"); // else noticed while idle
        QTest::newRow("plain, noticed") << false << false;
        QTest::newRow("plain, by the save") << false << true;
        QTest::newRow("encrypted, noticed") << true << false;
        QTest::newRow("encrypted, by the save") << true << true;
    }
    void whatDoesNotFitIsKeptBeside() {
        QFETCH(bool, encrypted);
        QFETCH(bool, bySave);
        SmallestKdf smallest;
        Program p;
        QVERIFY(startOn(p, startDatabase(), encrypted, quickChecks()));
        if (bySave) {
            p.window().changesElsewhere().stop();
        }
        // 5,460 entries of 3 cells on each side: together more texts than the file holds.
        const auto addEntries = [](Database& db, const char* prefix) {
            for (int i = 0; i < 5460; ++i) {
                db.folder(2).entries.appendEntry({prefix + std::to_string(i), "u", "p"});
            }
        };
        addEntries(p.db(), "ours ");
        p.markUnsaved();
        const Database ours = p.db();
        Database theirs = theirsOf(startDatabase());
        addEntries(theirs, "theirs ");
        ReportSeen seen;
        ModalWatch watch([&](QWidget* modal) { QVERIFY(handleReport(modal, seen)); });
        arriveFromElsewhere(p, theirs);
        if (bySave) {
            KORVO_TRIGGER(p, "toolSave");
            QVERIFY(p.rt().isSaved);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(conflictCopies(p).size(), 1, 10000);
            QCOMPARE(p.db(), ours);
            QVERIFY(!p.rt().isSaved);
        }
        const QStringList copies = conflictCopies(p);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(seen.opened, 0);
        QVERIFY(!isEnabled(p, "menuShowLastMerge"));
        QVERIFY2(p.window().noticeLine().notice().contains(
                     QStringLiteral("could not be merged with yours: The merged database would "
                                    "hold")) &&
                     p.window().noticeLine().notice().endsWith(
                         QStringLiteral("They are kept as %1.").arg(copies.front())),
                 qPrintable(p.window().noticeLine().notice()));
        const QString copy = p.file(copies.front());
        QCOMPARE(firstByte(copy) == kEncryptedFirstByte, encrypted);
        if (encrypted) {
            QVERIFY(!databaseIn(copy, false).has_value()); // not readable without the password
        }
        QCOMPARE(databaseIn(copy, encrypted), theirs);
        if (!bySave) {
            KORVO_TRIGGER(p, "toolSave");
            QVERIFY(p.rt().isSaved);
        }
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(databaseIn(p.file("korvo.dat"), encrypted), ours);
        QCOMPARE(conflictCopies(p), copies);
    }
};

QTEST_MAIN(MergingTest)
#include "tst_merging.moc"
