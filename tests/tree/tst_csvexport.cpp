#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/tree/treetest.h"
#include "tree/frmCsvExport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <sys/stat.h>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kTitle = QStringLiteral("Export CSV");

QString question(const QString& name) {
    return QStringLiteral("%1 will hold every password unencrypted, the cells of hidden columns "
                          "included: anyone who can read the file can read them.\r\rExport to %1?")
        .arg(name);
}

// 1 Web holds 2 Shops (entries) and 3 Empty; 4 Mail holds entries. On screen: Mail, Web (Empty,
// Shops), and Shops' entries Art, zoo: the export keeps them as stored, zoo first.
FolderTable webAndMail() {
    return {{"Web", 0, {}},
            {"Shops", 1, {{"zoo", "me", "-1"}, {"Art", "you", "=A1"}}},
            {"Empty", 1, {}},
            {"Mail", 0, {{"work", "me", "p\"w"}}}};
}

const QByteArray kHeader = "\"Folder\",\"Name\",\"User\",\"Password\"\r\n";

// How the user answers each step of the export: the dialog (whole or folder, the tick), the file
// dialog, the question.
enum class Step { dialogCancelled, fileCancelled, questionNo, questionYes };

class CsvExportTest : public QObject {
    Q_OBJECT

    // Runs Export CSV from the tree's menu item with the steps answered so, folder `select`
    // selected first; the dialog's choices as given. `failure`: the error box expected after Yes.
    static void runExport(Program& p, int select, bool folderOnly, bool protect, Step step,
                          const QString& failure = {}) {
        if (QTreeWidgetItem* parent = p.tree().node(select)->parent()) {
            parent->setExpanded(true);
        }
        p.clickNode(select);
        QTRY_COMPARE(p.tree().selectedIndex(), select);
        if (step != Step::dialogCancelled) {
            p.saveFiles.expect(kTitle, step == Step::fileCancelled ? QString() : p.file("out.csv"));
        }
        if (step == Step::questionNo || step == Step::questionYes) {
            p.boxes.expect(kTitle, question(QStringLiteral("out.csv")),
                           step == Step::questionYes ? BoxAnswer::Yes : BoxAnswer::No);
        }
        if (!failure.isEmpty()) {
            p.boxes.expect(kTitle, failure);
        }
        ModalRun<frmCsvExport> run;
        run.run([&] { KORVO_TRIGGER(p, "menuFolderExportCsv"); },
                [&](frmCsvExport& form) {
                    QVERIFY(form.optWhole->isChecked());
                    QVERIFY(!form.chkFormulas->isChecked());
                    if (folderOnly) {
                        QTest::mouseClick(form.optFolder, Qt::LeftButton);
                    }
                    if (protect) {
                        QTest::mouseClick(form.chkFormulas, Qt::LeftButton);
                    }
                    QPushButton* button = form.buttons->button(step == Step::dialogCancelled
                                                                   ? QDialogButtonBox::Cancel
                                                                   : QDialogButtonBox::Ok);
                    QTest::mouseClick(button, Qt::LeftButton);
                });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        QVERIFY2(run.others.isEmpty(), qPrintable(run.others.join(',')));
    }

private slots:
    void initTestCase() { initResources(); }

    // Nothing is written until the user has said Yes to the file of clear passwords, and No is
    // what the question offers first.
    void nothingWrittenWithoutYes_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("dialog cancelled") << int(Step::dialogCancelled);
        QTest::newRow("file dialog cancelled") << int(Step::fileCancelled);
        QTest::newRow("question answered No") << int(Step::questionNo);
    }
    void nothingWrittenWithoutYes() {
        QFETCH(int, step);
        Program p(makeDatabase(webAndMail()));
        QVERIFY(p.startShown());
        const QStringList before = QDir(p.wd.path()).entryList(QDir::Files | QDir::Hidden);
        runExport(p, 4, false, false, static_cast<Step>(step));
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY2(p.saveFiles.problems().isEmpty(), qPrintable(p.saveFiles.problems()));
        QCOMPARE(QDir(p.wd.path()).entryList(QDir::Files | QDir::Hidden), before);
        if (static_cast<Step>(step) == Step::questionNo) {
            const BoxRequest& asked = p.boxes.shown().last();
            QCOMPARE(asked.buttons, BoxButtons::YesNo);
            QCOMPARE(asked.defaultAnswer, BoxAnswer::No);
        }
    }

    // Yes writes what was chosen: the whole database whichever folder is selected, or the
    // selected folder with its subfolders, cells as stored or guarded against formulas.
    void yesWritesWhatWasChosen_data() {
        QTest::addColumn<int>("select");
        QTest::addColumn<bool>("folderOnly");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QByteArray>("csv");
        const QByteArray mail = "\"Mail\",\"work\",\"me\",\"p\"\"w\"\r\n";
        const QByteArray shops = "\"Web/Shops\",\"zoo\",\"me\",\"-1\"\r\n"
                                 "\"Web/Shops\",\"Art\",\"you\",\"=A1\"\r\n";
        QTest::newRow("whole, from a subfolder") << 2 << false << false << kHeader + mail + shops;
        QTest::newRow("the folder Web") << 1 << true << false << kHeader + shops;
        QTest::newRow("the folder Mail") << 4 << true << false << kHeader + mail;
        QTest::newRow("whole, formulas guarded")
            << 4 << false << true
            << kHeader + mail +
                   "\"Web/Shops\",\"zoo\",\"me\",\"'-1\"\r\n"
                   "\"Web/Shops\",\"Art\",\"you\",\"'=A1\"\r\n";
    }
    void yesWritesWhatWasChosen() {
        QFETCH(int, select);
        QFETCH(bool, folderOnly);
        QFETCH(bool, protect);
        QFETCH(QByteArray, csv);
        Program p(makeDatabase(webAndMail()));
        QVERIFY(p.startShown());
        const Database before = p.db();
        runExport(p, select, folderOnly, protect, Step::questionYes);
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY2(p.saveFiles.problems().isEmpty(), qPrintable(p.saveFiles.problems()));
        QVERIFY(!p.saveFiles.lastSuggested.startsWith(p.wd.path()));
        QCOMPARE(p.bytes(QStringLiteral("out.csv")), csv);
        struct stat st {};
        QCOMPARE(::stat(p.file(QStringLiteral("out.csv")).toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0600u);
        // An export changes nothing in the database and leaves nothing beside the file.
        QVERIFY(p.db() == before);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(
            QDir(p.wd.path()).entryList({QStringLiteral("*out.csv*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("out.csv")});
    }

    void aFailedWriteIsToldAndLeavesTheOldFile() {
        Program p(makeDatabase(webAndMail()));
        QVERIFY(p.startShown());
        writeFile(p.file(QStringLiteral("out.csv")), "the last export");
        auto disk = std::make_unique<FullDiskFiles>();
        disk->full = true;
        FullDiskFiles& full = *disk;
        p.session.files = std::move(disk);
        runExport(p, 4, false, false, Step::questionYes,
                  QStringLiteral("Korvo could not write out.csv:\rNo space left on device\r"
                                 "Nothing was written there."));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(full.failedWrites, 1);
        QCOMPARE(p.bytes(QStringLiteral("out.csv")), QByteArray("the last export"));
    }

    // The selected folder's choice is there only while a folder is selected.
    void theFolderChoiceNamesTheSelectedFolder() {
        frmCsvExport named(QStringLiteral("Mail"), nullptr);
        QVERIFY(named.optFolder->isEnabled());
        QVERIFY(named.optFolder->text().contains(QStringLiteral("\u201CMail\u201D")));
        frmCsvExport none(QString(), nullptr);
        QVERIFY(!none.optFolder->isEnabled());
        QVERIFY(none.wholeDatabase());
    }
};

} // namespace

QTEST_MAIN(CsvExportTest)
#include "tst_csvexport.moc"
