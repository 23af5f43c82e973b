/*
 * Runs one export as a chain of steps: the options form, the choice of file, a question about the
 * unencrypted passwords, then building the CSV text and writing it. Cancelling or declining
 * returns before any text is built. The session's ended flag is read again after the form and
 * after the question, as it can change while either is open. The whole text is in memory before
 * the write begins.
 */
#include "tree/CsvExportCommand.h"

#include "db/csvexport.h"
#include "db/error.h"
#include "db/session.h"
#include "tree/frmCsvExport.h"
#include "ui/Shell.h"
#include "ui/seams.h"
#include "ui/text.h"
#include "ui/textorder.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace korvo {

namespace {
const QString kTitle = QStringLiteral("Export CSV");
} // namespace

CsvExportCommand::CsvExportCommand(Session& session, Shell& shell, SaveFileSeam& saveFiles)
    : s_(session), shell_(shell), saveFiles_(saveFiles) {}

void CsvExportCommand::exportCsv() {
    const int selected = shell_.selectedFolder();
    // Folder indexes start at 1: with 0 there is no record to look up, so the form gets an empty
    // name.
    frmCsvExport form(selected == 0 ? QString() : toScreenTrimmed(s_.db.folder(selected).name),
                      shell_.dialogOwner());
    if (shell_.runModal(form) != QDialog::Accepted || s_.rt.ended) {
        return;
    }
    // 0 stands for the whole database, so with no folder selected everything is exported, whatever
    // the form answers.
    const int from = form.wholeDatabase() ? 0 : selected;
    const FormulaCells formulas =
        form.protectFormulas() ? FormulaCells::protectedByQuote : FormulaCells::asStored;

    // Never the data folder: it may be one a sync engine copies to other machines.
    const QString path = saveFiles_.saveFileName(
        shell_.dialogOwner(), kTitle, QDir::home().filePath(QStringLiteral("korvo.csv")),
        QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const BoxRequest question{
        kTitle,
        QStringLiteral("%1 will hold every password unencrypted, the cells of hidden columns "
                       "included: anyone who can read the file can read them.\r\rExport to %1?")
            .arg(name),
        BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No};
    // An end that came while the question stood closed it: nothing is written then.
    if (shell_.messages().ask(shell_.dialogOwner(), question) != BoxAnswer::Yes || s_.rt.ended) {
        return;
    }

    // Held by reference in the lambda below, so it must outlive the call that sorts with it.
    const QCollator order = makeTextOrder();
    const CsvExport csv =
        csvExportText(s_.db, from, formulas, [&order](const std::vector<std::string_view>& texts) {
            return storedTextOrder(order, texts);
        });
    try {
        writeExportFile(*s_.files, std::filesystem::path(QFile::encodeName(path).toStdString()),
                        csv.bytes);
    } catch (const DbError& e) {
        // One arg call with both texts fills the marks in a single pass, so a file name containing
        // %2 is shown as it is.
        shell_.messages().ask(
            shell_.dialogOwner(),
            {kTitle,
             QStringLiteral("Korvo could not write %1:\r%2\rNothing was written there.")
                 .arg(name, QString::fromLocal8Bit(e.what())),
             BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
        return;
    }
    const QString count = csv.entries == 1 ? QStringLiteral("1 entry")
                                           : QStringLiteral("%1 entries").arg(csv.entries);
    // One entry gives "1 entry exported to korvo.csv", and "1 entry exported" as the form without
    // the file name.
    shell_.notify(QStringLiteral("%1 exported to %2").arg(count, name),
                  {QStringLiteral("%1 exported").arg(count)});
}

} // namespace korvo
