#pragma once

#include "db/charset.h"
#include "db/csv.h"
#include "db/csvimport.h"
#include "ui/ModalForm.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
class QTableWidget;

namespace korvo {

struct Database;
class PreviewModel;

// How the rows of a CSV file are to be read and where they go: the encoding and the separator
// (guessed, switchable), the header, one choice per CSV column, the target folder, and a preview
// of the first rows as they will be stored with the counts of what an import would do. OK stays
// off, with the reason shown, while nothing would be imported.
class frmImportCsv : public ModalForm {
    Q_OBJECT
public:
    // `bytes`: the whole file, read once, which must outlive the dialog. `selectedFolder`: the
    // folder offered as the target, 0 for none; `newFolderName`: the stored name of the new
    // top-level folder offered instead.
    frmImportCsv(std::string_view bytes, const Database& db, TextStorage storage,
                 int selectedFolder, std::string newFolderName, QWidget* owner);
    ~frmImportCsv() override;

    QComboBox* cboEncoding = nullptr;
    QComboBox* cboSeparator = nullptr;
    QCheckBox* chkHeader = nullptr;
    QTableWidget* tblMapping = nullptr; // CSV column, what it becomes, a note
    QRadioButton* optSelectedFolder = nullptr;
    QRadioButton* optNewFolder = nullptr;
    QLabel* lblTarget = nullptr; // why the selected folder cannot take the rows, where it cannot
    QTableView* lstPreview = nullptr;
    QLabel* lblSummary = nullptr; // "N rows will be imported into M folders; ..."
    QLabel* lblReason = nullptr;  // why OK is off
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The choice box of a CSV column's mapping row (from 0); nullptr beyond the columns.
    QComboBox* mappingChoice(int csvColumn) const;
    // The note beside a mapping row: that most of its cells would be cut.
    QString mappingNote(int csvColumn) const;

    // What OK was pressed on.
    const CsvTable& table() const { return table_; }
    const CsvMapping& mapping() const { return mapping_; }
    const CsvTarget& target() const { return target_; }
    // The plan as the preview shows it: long texts cut, unstorable characters replaced.
    const CsvPlan& plan() const { return plan_; }

private:
    // Reads the bytes again with the options chosen and starts the mapping over.
    void reread();
    void fillMapping();
    void choiceChanged(int csvColumn);
    void targetChanged();
    // The plan, the preview, the counts and OK, after any change.
    void replan();

    std::string_view bytes_;
    const Database& db_;
    TextStorage storage_;
    int selectedFolder_;
    std::string newFolderName_;

    CsvOptions options_;
    bool separatorChosen_ = false; // by the user: kept when the encoding changes
    QString readError_;            // the bytes are no text in the encoding chosen
    CsvTable table_;
    CsvMapping mapping_;
    CsvTarget target_;
    CsvPlan plan_;
    PreviewModel* preview_ = nullptr;
    bool filling_ = false;
    std::vector<QMetaObject::Connection> ownConnections_;
    std::vector<QMetaObject::Connection> choiceConnections_;
};

// What a problem list is for: the question before the import, or the report after it.
enum class ProblemsList { beforeImport, afterImport };

// The texts of a CSV file that do not fit where they would be stored, by row and column (a
// hidden column's by its reason alone). Before the import it asks what to do with their rows;
// after it lists the cells that were cut or replaced and the rows that were skipped.
class frmImportProblems : public ModalForm {
    Q_OBJECT
public:
    enum class Choice { cancel, cutAndReplace, skipRows };

    // beforeImport: `problems`, with the counts an import would reach each way. afterImport:
    // `problems` are the cells changed, `skipped` those whose rows were left out.
    frmImportProblems(ProblemsList kind, const std::vector<CsvProblem>& problems,
                      const std::vector<CsvProblem>& skipped, const QString& summary,
                      QWidget* owner);
    ~frmImportProblems() override;

    QLabel* lblIntro = nullptr;
    QTableView* lstProblems = nullptr;
    QPushButton* cmdCutReplace = nullptr; // before the import only
    QPushButton* cmdSkipRows = nullptr;   // before the import only
    QPushButton* cmdCancel = nullptr;     // Close after the import

    Choice choice() const { return choice_; }

private:
    void choose(Choice c);

    Choice choice_ = Choice::cancel;
    std::vector<QMetaObject::Connection> ownConnections_;
};

} // namespace korvo
