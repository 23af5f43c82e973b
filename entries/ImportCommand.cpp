/*
 * Runs a CSV import as one sequence of modal steps, with an early return wherever the user cancels
 * or the data is refused. The file's bytes feed the import dialog, whose table, mapping, target
 * and plan then drive the problems list and applyCsvImport, the step that brings the rows in. The
 * session can end while a dialog is open, so s_.rt.ended is tested after each one that comes
 * before the change. What undo needs is copied before that change and recorded right after it, and
 * only then are list and tree refreshed.
 */
#include "entries/ImportCommand.h"

#include "db/csv.h"
#include "db/csvimport.h"
#include "db/envelope.h"
#include "db/session.h"
#include "db/undo.h"
#include "entries/EntryList.h"
#include "entries/frmImportCsv.h"
#include "tree/FolderTree.h"
#include "ui/Shell.h"
#include "ui/seams.h"

#include <QDate>
#include <QDialog>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvo {

namespace {

const QString kTitle = QStringLiteral("Import CSV");

// The file's bytes hold its passwords in the clear: none is left in freed memory.
struct WipedBytes {
    std::string bytes;
    // Runs on each return from importCsv and when an exception unwinds it, so no exit needs its
    // own wipe.
    ~WipedBytes() { wipe(bytes); }
};

// Only 1 takes the singular: 0 gives "0 rows", as the closing notice says when nothing was
// skipped.
QString rowsText(int n) {
    return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n);
}

} // namespace

void ImportCommand::refuse(const QString& text) {
    shell_.messages().ask(shell_.dialogOwner(),
                          {kTitle, text, BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
}

void ImportCommand::importCsv() {
    // A label edit that does not end stops the import before any file is chosen.
    if (!tree_.endLabelEdit()) {
        return;
    }
    const QString path = files_.openFileName(
        shell_.dialogOwner(), kTitle, QStringLiteral("CSV files (*.csv *.txt);;All files (*)"));
    if (path.isEmpty() || s_.rt.ended) {
        return;
    }
    // Declared before the form and so destroyed after it: the bytes handed to the form outlive it.
    WipedBytes file;
    try {
        file.bytes = readCsvFile(path.toStdString());
        // A file that no encoding reads as text is refused here, before any dialog.
        (void)parseCsv(file.bytes, CsvOptions{});
    } catch (const CsvError& e) {
        refuse(QStringLiteral("%1 cannot be imported: %2")
                   .arg(QFileInfo(path).fileName(), QString::fromUtf8(e.what())));
        return;
    }

    const QDate today = QDate::currentDate();
    const int selected = shell_.selectedFolder();
    frmImportCsv form(file.bytes, s_.db, s_.storage, selected,
                      importedFolderName(today.year(), today.month(), today.day()),
                      shell_.dialogOwner());
    if (shell_.runModal(form) != QDialog::Accepted || s_.rt.ended) {
        return;
    }
    // These refer into the form, which must therefore live until the rows are applied.
    const CsvTable& table = form.table();
    const CsvMapping& mapping = form.mapping();
    const CsvTarget& target = form.target();

    // Stays in force when the plan has no problems, since the user is then asked nothing.
    CsvFit fit = CsvFit::cutAndReplace;
    if (!form.plan().problems.empty()) {
        // The same import planned again with the other fit, for its row count alone: if 10 rows
        // come in cut and 8 when skipping, the summary sets "10 rows" against "8 rows".
        const CsvPlan skipping =
            planCsvImport(table, mapping, s_.db, target, s_.storage, CsvFit::skipRows);
        const QString summary =
            QStringLiteral("These texts of the file do not fit where they would be stored. "
                           "Imported cut to 30 characters and with the characters replaced, "
                           "%1 are imported (a hidden column's text is never changed: its row "
                           "is skipped); skipping every row that holds one, %2 are.")
                .arg(rowsText(form.plan().rows), rowsText(skipping.rows));
        const std::vector<CsvProblem> none;
        frmImportProblems ask(ProblemsList::beforeImport, form.plan().problems, none, summary,
                              shell_.dialogOwner());
        shell_.runModal(ask);
        if (s_.rt.ended || ask.choice() == frmImportProblems::Choice::cancel) {
            return;
        }
        fit = ask.choice() == frmImportProblems::Choice::skipRows ? CsvFit::skipRows
                                                                  : CsvFit::cutAndReplace;
    }

    // New columns reshape the entry clipboard too: taking the import back gives it back. Which
    // columns there will be depends on the mapping alone, not on how texts are fitted.
    const bool reshapes = static_cast<int>(form.plan().columnTitles.size()) != s_.db.columnCount();
    // Stays empty when the column count is unchanged. It must be filled before applyCsvImport,
    // which is handed the live clipboard.
    std::optional<UndoClipboard> clipboardBefore;
    if (reshapes) {
        clipboardBefore = clipboardOf(s_.rt);
    }
    // A whole copy from before the change: moved into the undo step on success, wiped on refusal.
    Database before = s_.db;
    CsvImported done;
    try {
        done =
            applyCsvImport(s_.db, s_.rt.clipboard, s_.ids, table, mapping, target, s_.storage, fit);
    } catch (const std::invalid_argument& e) {
        // Refused as a whole: the database is as it was.
        wipeDatabase(before);
        refuse(QStringLiteral("Nothing was imported: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    recordStep(s_, "Import", std::move(before), {selected, {}}, {done.targetFolder, {}},
               std::move(clipboardBefore));

    // The new columns are set up before showFolder puts rows into the list.
    if (reshapes) {
        list_.setupListColumns();
    }
    tree_.rebuildKeepingShown();
    tree_.selectNode(done.targetFolder);
    shell_.showFolder(done.targetFolder);
    shell_.notify(QStringLiteral("Imported %1 into %2; %3 skipped. Not saved yet.")
                      .arg(rowsText(done.rows),
                           done.folders == 1 ? QStringLiteral("1 folder")
                                             : QStringLiteral("%1 folders").arg(done.folders),
                           rowsText(done.skipped)),
                  {QStringLiteral("Imported %1").arg(rowsText(done.rows))});

    // Built from what the import did, not from the plan; with both lists empty the notice alone
    // ends the command.
    if (!done.changed.empty() || !done.skippedFor.empty()) {
        frmImportProblems report(
            ProblemsList::afterImport, done.changed, done.skippedFor,
            QStringLiteral("The import changed these texts, and left out these rows."),
            shell_.dialogOwner());
        shell_.runModal(report);
    }
}

} // namespace korvo
