/*
 * Builds the two dialogs of a CSV import: one maps a file's columns onto a database and previews
 * the outcome, the other lists the texts that do not fit. In the first, control runs one way:
 * reread() parses the bytes and guesses a mapping, fillMapping() rebuilds the choice boxes,
 * targetChanged() sets the target, and replan() makes the plan that the preview, notes, messages
 * and OK are drawn from. A change by the user enters that chain at the step it affects and runs to
 * its end. The table models keep pointers or references, not copies, so what they are given must
 * outlive them.
 */
#include "entries/frmImportCsv.h"

#include "db/model.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QAbstractTableModel>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>
#include <exception>

namespace korvo {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString fromU32(std::u32string_view text) {
    return fromUtf8(u32ToUtf8(text));
}

// What each choice box item stands for: a Korvo column from 1, or one of these.
constexpr int kNotImported = 0;
// The special codes stay below 1, so they can never meet the number of a Korvo column.
constexpr int kFolderPath = -1;
constexpr int kNewColumn = -2;

// Turns a choice into the integer its box item carries, the inverse of choiceOf(). Column 3 gives
// 3, a folder path -1, and a kind that returns nothing in the switch falls through to
// kNotImported.
int codeOf(const CsvChoice& choice) {
    switch (choice.kind) {
    case CsvChoice::Kind::column:
        return choice.column;
    case CsvChoice::Kind::folderPath:
        return kFolderPath;
    case CsvChoice::Kind::newColumn:
        return kNewColumn;
    case CsvChoice::Kind::notImported:
        break;
    }
    return kNotImported;
}

// Takes an item's code back to a choice: 3 becomes into(3), -1 folder(), -2 added(). 0 and any
// other negative number become skip(), so an unknown code imports nothing.
CsvChoice choiceOf(int code) {
    if (code >= 1) {
        return CsvChoice::into(code);
    }
    if (code == kFolderPath) {
        return CsvChoice::folder();
    }
    if (code == kNewColumn) {
        return CsvChoice::added();
    }
    return CsvChoice::skip();
}

// The order here is the order in the box. Items are found again by their data, not their position,
// so the order may change freely; a value absent from the list makes findData() give -1 and leaves
// the box blank.
constexpr CsvEncoding kEncodings[] = {CsvEncoding::utf8, CsvEncoding::utf16le, CsvEncoding::utf16be,
                                      CsvEncoding::windows1252};
constexpr char32_t kSeparators[] = {U',', U';', U'\t'};

// Problems count rows so that 0 is the header line: 0 reads "Header", 7 reads "7".
QString rowText(int row) {
    return row == 0 ? QStringLiteral("Header") : QString::number(row);
}

// The table a problem list shows, read from the problems as the view asks.
class ProblemModel : public QAbstractTableModel {
public:
    // Both vectors are kept by reference and must stay alive and unchanged while the view shows
    // them.
    ProblemModel(ProblemsList kind, const std::vector<CsvProblem>& problems,
                 const std::vector<CsvProblem>& skipped, QObject* parent)
        : QAbstractTableModel(parent), kind_(kind), problems_(problems), skipped_(skipped) {}

    // The two vectors are shown as one list, the problems first and the skipped rows after them. A
    // cell has no children, so a valid parent has no rows.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(problems_.size() + skipped_.size());
    }
    // What was done to a text can be told only after the import, so the fourth column is left out
    // before it.
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : (kind_ == ProblemsList::afterImport ? 4 : 3);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Screen readers ask by the accessible role and get the same text as the screen; other
        // roles get an empty value, which leaves the view its defaults.
        if (!index.isValid() || index.row() >= rowCount() ||
            (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
            return {};
        }
        const auto at = static_cast<std::size_t>(index.row());
        const bool wasSkipped = at >= problems_.size();
        // With 5 problems and 2 skipped, row 4 is problems_[4], row 5 is skipped_[0] and row 6 is
        // skipped_[1].
        const CsvProblem& p = wasSkipped ? skipped_[at - problems_.size()] : problems_[at];
        switch (index.column()) {
        case 0:
            return rowText(p.row);
        case 1:
            return fromUtf8(p.title);
        case 2:
            return fromUtf8(p.reasonText());
        default:
            // Asked before the reason: a skipped row may also hold a text that was too long, but
            // nothing of it was cut.
            if (wasSkipped) {
                return QStringLiteral("Row skipped");
            }
            // Any reason other than tooLong reads as a replacement, so a new reason needs its own
            // case here.
            return p.reason == CsvProblem::Reason::tooLong ? QStringLiteral("Cut to 30")
                                                           : QStringLiteral("Replaced");
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        static const char* const titles[] = {"Row", "Column", "Reason", "Done"};
        // Without std::min() a section above 3 would read past the end of the array.
        return QString::fromLatin1(titles[std::min(section, 3)]);
    }

private:
    ProblemsList kind_;
    const std::vector<CsvProblem>& problems_;
    const std::vector<CsvProblem>& skipped_;
};

} // namespace

// The first rows as they will be stored: the record's number, the folder path below the target,
// then every column of the result, a hidden column's texts as dots.
class PreviewModel : public QAbstractTableModel {
public:
    explicit PreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

    // Keeps the pointer, not a copy. replan() passes the same address each time, so the reset is
    // what tells the view that the rows, and even the number of columns, may have changed.
    void show(const CsvPlan* plan) {
        beginResetModel();
        plan_ = plan;
        endResetModel();
    }

    // Until the first show() there is no plan, and the table is empty.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || plan_ == nullptr ? 0 : static_cast<int>(plan_->preview.size());
    }
    // "Row" and "Folder" come before the columns of the result: 3 titles make 5 columns.
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || plan_ == nullptr
                   ? 0
                   : 2 + static_cast<int>(plan_->columnTitles.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() ||
            (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
            return {};
        }
        const CsvPreviewRow& row = plan_->preview[static_cast<std::size_t>(index.row())];
        if (index.column() == 0) {
            return QString::number(row.row);
        }
        if (index.column() == 1) {
            // The folders "Mail" and "Work" read "Mail / Work"; a row without a path gets an empty
            // text.
            QStringList names;
            for (const std::string& name : row.folders) {
                names.append(toScreenTrimmed(name));
            }
            return names.join(QStringLiteral(" / "));
        }
        // Takes off the two fixed columns: view column 4 is cells[2].
        const auto k = static_cast<std::size_t>(index.column() - 2);
        // A row may have fewer cells than there are titles; the rest of it stays blank.
        if (k >= row.cells.size()) {
            return {};
        }
        const QString text = toScreenTrimmed(row.cells[k]);
        // A column beyond the end of columnHidden counts as visible. An empty cell of a hidden
        // column stays empty, so dots always mean that there is a text.
        const bool hidden = k < plan_->columnHidden.size() && plan_->columnHidden[k];
        return hidden && !text.isEmpty() ? kHiddenDots : text;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || plan_ == nullptr) {
            return {};
        }
        if (section == 0) {
            return QStringLiteral("Row");
        }
        if (section == 1) {
            return QStringLiteral("Folder");
        }
        const auto k = static_cast<std::size_t>(section - 2);
        return k < plan_->columnTitles.size() ? toScreenTrimmed(plan_->columnTitles[k]) : QString();
    }

private:
    // Not owned: it points at the dialog's own plan_.
    const CsvPlan* plan_ = nullptr;
};

// Creates every widget, then calls reread() to fill them, and connects the signals last. That
// order matters, since reread() and the steps it calls use nearly all the widgets. `db` is kept by
// reference and must outlive the dialog, like the bytes.
frmImportCsv::frmImportCsv(std::string_view bytes, const Database& db, TextStorage storage,
                           int selectedFolder, std::string newFolderName, QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      bytes_(bytes), db_(db), storage_(storage), selectedFolder_(selectedFolder),
      newFolderName_(std::move(newFolderName)) {
    setObjectName(QStringLiteral("frmImportCsv"));
    setWindowTitle(QStringLiteral("Import CSV"));
    setModal(true);

    cboEncoding = new QComboBox(this);
    cboEncoding->setObjectName(QStringLiteral("cboEncoding"));
    cboEncoding->setAccessibleName(QStringLiteral("Encoding"));
    // Each item carries its enum value as data, which the handler below reads back and reread()
    // searches for.
    for (const CsvEncoding e : kEncodings) {
        cboEncoding->addItem(fromUtf8(csvEncodingName(e)), static_cast<int>(e));
    }
    cboSeparator = new QComboBox(this);
    cboSeparator->setObjectName(QStringLiteral("cboSeparator"));
    cboSeparator->setAccessibleName(QStringLiteral("Separator"));
    for (const char32_t c : kSeparators) {
        // The character is stored as a uint, the type that reread() looks up and the handler casts
        // back.
        cboSeparator->addItem(fromUtf8(csvSeparatorName(c)), static_cast<uint>(c));
    }
    chkHeader = new QCheckBox(QStringLiteral("The first line holds the columns' titles"), this);
    chkHeader->setObjectName(QStringLiteral("chkHeader"));
    chkHeader->setChecked(true);

    tblMapping = new QTableWidget(this);
    tblMapping->setObjectName(QStringLiteral("tblMapping"));
    tblMapping->setAccessibleName(QStringLiteral("Mapping"));
    tblMapping->setColumnCount(3);
    tblMapping->setHorizontalHeaderLabels(
        {QStringLiteral("CSV column"), QStringLiteral("Imported as"), QString()});
    tblMapping->verticalHeader()->hide();
    tblMapping->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblMapping->setSelectionMode(QAbstractItemView::NoSelection);
    tblMapping->horizontalHeader()->setStretchLastSection(true);

    const QString newName = QStringLiteral("\u201C%1\u201D").arg(toScreenTrimmed(newFolderName_));
    optSelectedFolder = new QRadioButton(this);
    optSelectedFolder->setObjectName(QStringLiteral("optSelectedFolder"));
    // From here on a selectedFolder_ of 1 or more is a folder that exists. Any other number
    // becomes 0: with 5 folders, 6 or -1 turns into 0, the button is disabled and the new folder
    // is checked instead.
    if (selectedFolder_ >= 1 && selectedFolder_ <= db_.folderCount()) {
        optSelectedFolder->setText(QStringLiteral("Into the selected folder \u201C%1\u201D")
                                       .arg(toScreenTrimmed(db_.folder(selectedFolder_).name)));
    } else {
        selectedFolder_ = 0;
        optSelectedFolder->setText(QStringLiteral("Into the selected folder (none is selected)"));
        optSelectedFolder->setEnabled(false);
    }
    optNewFolder = new QRadioButton(QStringLiteral("Into a new folder %1").arg(newName), this);
    optNewFolder->setObjectName(QStringLiteral("optNewFolder"));
    // The group reports both buttons through one signal, which comes twice per switch: for the
    // button going off and for the one going on.
    auto* targets = new QButtonGroup(this);
    targets->addButton(optSelectedFolder);
    targets->addButton(optNewFolder);
    (selectedFolder_ >= 1 ? optSelectedFolder : optNewFolder)->setChecked(true);
    lblTarget = new QLabel(this);
    lblTarget->setObjectName(QStringLiteral("lblTarget"));
    lblTarget->setWordWrap(true);

    preview_ = new PreviewModel(this);
    lstPreview = new QTableView(this);
    lstPreview->setObjectName(QStringLiteral("lstPreview"));
    lstPreview->setAccessibleName(QStringLiteral("Preview"));
    lstPreview->setModel(preview_);
    lstPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstPreview->setSelectionMode(QAbstractItemView::NoSelection);
    lstPreview->verticalHeader()->hide();

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    lblReason = new QLabel(this);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setWordWrap(true);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // With autoDefault on, a button that has the focus would take Enter over from the default
    // button. Off, Enter keeps meaning OK when the focus is on Cancel.
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    cmdOK->setDefault(true);

    auto* reading = new QFormLayout;
    reading->addRow(QStringLiteral("&Encoding:"), cboEncoding);
    reading->addRow(QStringLiteral("&Separator:"), cboSeparator);
    reading->addRow(chkHeader);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(reading);
    layout->addWidget(tblMapping, 1);
    layout->addWidget(optSelectedFolder);
    layout->addWidget(optNewFolder);
    layout->addWidget(lblTarget);
    layout->addWidget(lstPreview, 1);
    layout->addWidget(lblSummary);
    layout->addWidget(lblReason);
    layout->addLayout(buttons);
    resize(twipsToPxX(this, 9600), twipsToPxY(this, 7800));

    // The guesses: the encoding by the bytes, the separator by the first lines read with it.
    bool mark = false;
    // The encoding has to be settled first, since the separator is guessed from the text it
    // yields.
    options_.encoding = detectCsvEncoding(bytes_, &mark);
    // Asks parseCsv() to find the separator; reread() then puts the one it found in place of this
    // value.
    options_.separator = kCsvGuessSeparator;
    // Runs before the connections below exist. It also sets the first target and the state of OK,
    // so neither needs a call of its own here.
    reread();

    // The connections are kept so that the destructor can cut them.
    ownConnections_ = {
        connect(cboEncoding, &QComboBox::currentIndexChanged, this,
                [this](int i) {
                    // filling_ is on while reread() sets the box itself, and the index is -1 when
                    // no item is current; neither is a choice by the user.
                    if (filling_ || i < 0) {
                        return;
                    }
                    options_.encoding = static_cast<CsvEncoding>(cboEncoding->itemData(i).toInt());
                    // Text read in another encoding may point to another separator, so it is
                    // guessed again, until the user has picked one.
                    if (!separatorChosen_) {
                        options_.separator = kCsvGuessSeparator;
                    }
                    reread();
                }),
        connect(cboSeparator, &QComboBox::currentIndexChanged, this,
                [this](int i) {
                    if (filling_ || i < 0) {
                        return;
                    }
                    separatorChosen_ = true;
                    options_.separator = static_cast<char32_t>(cboSeparator->itemData(i).toUInt());
                    reread();
                }),
        connect(chkHeader, &QCheckBox::toggled, this,
                [this](bool on) {
                    // Reading again also guesses the mapping again, so choices made in the table
                    // so far are dropped. A change of encoding or separator does the same.
                    options_.header = on;
                    reread();
                }),
        connect(targets, &QButtonGroup::buttonToggled, this,
                [this](QAbstractButton*, bool on) {
                    // Passing over the button that goes off keeps one switch from planning twice.
                    if (on) {
                        targetChanged();
                    }
                }),
        connect(cmdOK, &QPushButton::clicked, this,
                [this] {
                    // OK is on only with a plan that has rows and no block, so a caller that sees
                    // the dialog accepted through this button can rely on that.
                    if (cmdOK->isEnabled()) {
                        accept();
                    }
                }),
        connect(cmdCancel, &QPushButton::clicked, this, &frmImportCsv::reject),
    };
}

frmImportCsv::~frmImportCsv() {
    // Qt deletes the child widgets in the base class, when this class's members are already gone.
    // A signal sent by a widget on its way out would otherwise run a lambda that uses them.
    for (const QMetaObject::Connection& c : choiceConnections_) {
        disconnect(c);
    }
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
}

QComboBox* frmImportCsv::mappingChoice(int csvColumn) const {
    if (csvColumn < 0 || csvColumn >= tblMapping->rowCount()) {
        return nullptr;
    }
    return qobject_cast<QComboBox*>(tblMapping->cellWidget(csvColumn, 1));
}

// item() gives null for a row outside the table, which reads as no note.
QString frmImportCsv::mappingNote(int csvColumn) const {
    const QTableWidgetItem* note = tblMapping->item(csvColumn, 2);
    return note == nullptr ? QString() : note->text();
}

// Parses the file with options_, then brings the boxes, the mapping table and the plan into line
// with the result. A failure is kept in readError_ rather than thrown, and the later steps still
// run, so that the dialog shows it.
void frmImportCsv::reread() {
    // An empty readError_ is how the steps below and replan() know that there is a table to work
    // with.
    readError_.clear();
    try {
        table_ = parseCsv(bytes_, options_);
        mapping_ = guessCsvMapping(table_, db_);
    } catch (const std::exception& e) {
        // Another encoding may read them (CsvError): the user can switch back.
        table_ = CsvTable();
        // Table and mapping both go back to their defaults, so nothing of the previous reading
        // stays beside the error text.
        mapping_ = CsvMapping();
        readError_ = QString::fromUtf8(e.what());
    }
    // One choice per column, whatever the guess gave.
    mapping_.choices.resize(static_cast<std::size_t>(table_.columnCount()));
    // setCurrentIndex() sends currentIndexChanged. Without the flag the handlers would call
    // reread() from within itself, and the separator guessed here would pass for one the user
    // chose.
    filling_ = true;
    if (readError_.isEmpty()) {
        // Takes over what the parser really used, so a request to guess becomes the separator
        // found. After a failure the options stay as they were, and the encoding box still shows
        // the choice that failed.
        options_.encoding = table_.encoding;
        options_.separator = table_.separator;
        cboEncoding->setCurrentIndex(cboEncoding->findData(static_cast<int>(table_.encoding)));
        cboSeparator->setCurrentIndex(cboSeparator->findData(static_cast<uint>(table_.separator)));
    }
    filling_ = false;
    fillMapping();
    // Goes through targetChanged() rather than straight to replan(), because on the first call,
    // from the constructor, target_ has not been set yet.
    targetChanged();
}

// Builds one table row per CSV column, with its title, a choice box set from mapping_.choices, and
// an empty note. It needs one choice per column, which reread() ensures by resizing the list
// first.
void frmImportCsv::fillMapping() {
    // The old boxes are cut off before the table drops them, so none can report a column number
    // that no longer holds.
    for (const QMetaObject::Connection& c : choiceConnections_) {
        disconnect(c);
    }
    choiceConnections_.clear();
    // Rows removed take their choice boxes with them.
    tblMapping->setRowCount(0);
    tblMapping->setRowCount(table_.columnCount());
    for (int c = 0; c < table_.columnCount(); ++c) {
        const QString title = fromU32(table_.titles[static_cast<std::size_t>(c)]);
        auto* name = new QTableWidgetItem(title);
        tblMapping->setItem(c, 0, name);
        // The item is made empty here; replan() writes the note into it.
        tblMapping->setItem(c, 2, new QTableWidgetItem());
        auto* choice = new QComboBox(tblMapping);
        // Object names count from 1: CSV column 0 has the box cboMapping1.
        choice->setObjectName(QStringLiteral("cboMapping%1").arg(c + 1));
        choice->setAccessibleName(QStringLiteral("%1 imported as").arg(title));
        choice->addItem(QStringLiteral("Not imported"), kNotImported);
        // Korvo columns are numbered from 1 but stored from 0, so number k is columns[k - 1]. The
        // number itself becomes the item's data.
        for (int k = 1; k <= db_.columnCount(); ++k) {
            const QString korvo =
                toScreenTrimmed(db_.columns[static_cast<std::size_t>(k - 1)].title);
            // A column without a title still needs a readable item: the second one reads "Column
            // 2".
            choice->addItem(korvo.isEmpty() ? QStringLiteral("Column %1").arg(k) : korvo, k);
        }
        choice->addItem(QStringLiteral("Folder path"), kFolderPath);
        choice->addItem(QStringLiteral("A new column \u201C%1\u201D").arg(title), kNewColumn);
        // The guess is set before the signal is connected below, so filling the table does not
        // plan the import once per column.
        choice->setCurrentIndex(
            choice->findData(codeOf(mapping_.choices[static_cast<std::size_t>(c)])));
        tblMapping->setCellWidget(c, 1, choice);
        // The lambda holds the column's number, which stays right until the next fillMapping()
        // drops the connection along with the box.
        choiceConnections_.push_back(connect(choice, &QComboBox::currentIndexChanged, this,
                                             [this, c] { choiceChanged(c); }));
    }
    tblMapping->resizeColumnsToContents();
}

// Takes over one changed box and plans again. The file is not read again, so the choices in the
// other rows stay.
void frmImportCsv::choiceChanged(int csvColumn) {
    if (filling_) {
        return;
    }
    QComboBox* box = mappingChoice(csvColumn);
    const int code = box->currentData().toInt();
    mapping_.choices[static_cast<std::size_t>(csvColumn)] = choiceOf(code);
    replan();
}

// A target is either the number of an existing folder with no name, such as {4, {}}, or 0 with the
// name of the folder to create.
void frmImportCsv::targetChanged() {
    if (optSelectedFolder->isChecked() && selectedFolder_ >= 1) {
        target_ = CsvTarget{selectedFolder_, {}};
    } else {
        target_ = CsvTarget{0, newFolderName_};
    }
    replan();
}

// Makes the plan from the table, mapping and target as they now stand, then redraws everything
// that depends on it. It changes none of those three, so it can run after any change.
void frmImportCsv::replan() {
    QString planError;
    // Emptied first, so that a file that cannot be read leaves no rows or counts of an earlier
    // plan behind.
    plan_ = CsvPlan();
    if (readError_.isEmpty()) {
        // Run from the dialog's own signals: nothing may leave them, so a plan that fails keeps OK
        // off and says why.
        try {
            plan_ = planCsvImport(table_, mapping_, db_, target_, storage_, CsvFit::cutAndReplace);
        } catch (const std::exception& e) {
            plan_ = CsvPlan();
            planError = QString::fromUtf8(e.what());
        }
    }
    // Called after a failure too: the empty plan then clears the preview.
    preview_->show(&plan_);
    lstPreview->resizeColumnsToContents();

    // A Korvo column, like the folder path, takes the first CSV column mapped onto it: choosing
    // it for another takes nothing away from the first, which a walk through a box's items with
    // the arrow keys would otherwise do.
    // A file that names no entry gives its first column the host of its web address, unless a
    // CSV column is mapped onto it.
    const bool hostShown =
        mapping_.hostInto >= 1 && mapping_.hostInto <= db_.columnCount() &&
        std::none_of(mapping_.choices.begin(), mapping_.choices.end(), [this](const CsvChoice& c) {
            return c == CsvChoice::into(mapping_.hostInto);
        });
    // A row has room for one note. That it is not imported outweighs where its host goes, and that
    // outweighs the texts being cut.
    for (int c = 0; c < tblMapping->rowCount(); ++c) {
        const auto at = static_cast<std::size_t>(c);
        QString note;
        const int code = codeOf(mapping_.choices[at]);
        // Only a Korvo column or the folder path can be taken twice; "Not imported" and "A new
        // column" may repeat. If CSV columns 0, 2 and 3 are all mapped onto Korvo column 1, rows 2
        // and 3 both name column 0.
        for (int first = 0; first < c && (code >= 1 || code == kFolderPath); ++first) {
            if (codeOf(mapping_.choices[static_cast<std::size_t>(first)]) == code) {
                note = QStringLiteral("Not imported: \u201C%1\u201D comes first")
                           .arg(tblMapping->item(first, 0)->text());
                break;
            }
        }
        if (note.isEmpty() && c == mapping_.hostFrom && hostShown) {
            note = QStringLiteral("Its host also goes into \u201C%1\u201D")
                       .arg(toScreenTrimmed(
                           db_.columns[static_cast<std::size_t>(mapping_.hostInto - 1)].title));
        }
        // The list is shorter than the table when there is no plan, hence the test of its size.
        if (note.isEmpty() && at < plan_.mostlyCut.size() && plan_.mostlyCut[at]) {
            note = QStringLiteral("Cut to 30 characters in more than half the rows");
        }
        if (QTableWidgetItem* item = tblMapping->item(c, 2)) {
            item->setText(note);
        }
    }

    // The message names the folder by selectedFolder_, so it counts on this block being reported
    // only for an existing folder as the target.
    const bool blockedByTarget = plan_.block == CsvBlock::targetHoldsEntries;
    lblTarget->setText(
        blockedByTarget
            ? QStringLiteral("Rows with a folder path cannot go into \u201C%1\u201D: it holds "
                             "entries, and a folder holds either entries or subfolders. They can "
                             "go into the new folder.")
                  .arg(toScreenTrimmed(db_.folder(selectedFolder_).name))
            : QString());
    // A hidden label takes no room in the layout, where an empty one would leave a gap.
    lblTarget->setVisible(blockedByTarget);

    // The first cause that applies is shown: the reading, then the planning, then a block, and
    // last a plan without rows.
    QString reason;
    if (!readError_.isEmpty() || !planError.isEmpty()) {
        reason = readError_.isEmpty() ? planError : readError_;
    } else {
        reason = fromUtf8(plan_.blockText()); // with the numbers where over the limits
        if (reason.isEmpty() && plan_.rows == 0) {
            reason = QStringLiteral("No row would be imported");
        }
    }
    // When the file could not be read there is nothing to count, so the summary is blank.
    lblSummary->setText(readError_.isEmpty() ? fromUtf8(plan_.summary()) : QString());
    lblReason->setText(reason);
    lblReason->setVisible(!reason.isEmpty());
    // The reason alone covers most cases; the test of the block also keeps OK off for a block that
    // has no text.
    cmdOK->setEnabled(reason.isEmpty() && plan_.block == CsvBlock::none && plan_.rows > 0);
}

// The list reads both vectors in place, so they must outlive the dialog. `kind` decides the
// titles, the columns and the buttons: after the import cmdCutReplace and cmdSkipRows stay null.
frmImportProblems::frmImportProblems(ProblemsList kind, const std::vector<CsvProblem>& problems,
                                     const std::vector<CsvProblem>& skipped, const QString& summary,
                                     QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmImportProblems"));
    setModal(true);
    const bool before = kind == ProblemsList::beforeImport;
    setWindowTitle(before ? QStringLiteral("Texts That Do Not Fit")
                          : QStringLiteral("Texts Changed by the Import"));

    lblIntro = new QLabel(summary, this);
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    lblIntro->setWordWrap(true);
    lstProblems = new QTableView(this);
    lstProblems->setObjectName(QStringLiteral("lstProblems"));
    lstProblems->setAccessibleName(QStringLiteral("Texts"));
    // The view is the model's parent, so the two are deleted together.
    lstProblems->setModel(new ProblemModel(kind, problems, skipped, lstProblems));
    lstProblems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstProblems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstProblems->setShowGrid(false);
    lstProblems->verticalHeader()->hide();
    lstProblems->horizontalHeader()->setStretchLastSection(true);
    lstProblems->resizeColumnsToContents();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (before) {
        cmdCutReplace = new QPushButton(QStringLiteral("Import Them Cut or Replaced"), this);
        cmdCutReplace->setObjectName(QStringLiteral("cmdCutReplace"));
        cmdSkipRows = new QPushButton(QStringLiteral("Skip Those Rows"), this);
        cmdSkipRows->setObjectName(QStringLiteral("cmdSkipRows"));
        for (QPushButton* b : {cmdCutReplace, cmdSkipRows}) {
            b->setAutoDefault(false);
            buttons->addWidget(b);
        }
    }
    cmdCancel = new QPushButton(before ? QStringLiteral("Cancel") : QStringLiteral("Close"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    // Enter takes the choice that changes nothing; an import with cut texts or skipped rows needs
    // a button pressed on purpose.
    cmdCancel->setDefault(true);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblIntro);
    layout->addWidget(lstProblems, 1);
    layout->addLayout(buttons);
    resize(twipsToPxX(this, 8400), twipsToPxY(this, 5400));

    // Every button goes through choose(), so choice_ and the dialog's result agree. Closing the
    // window in another way leaves choice_ at its initial cancel.
    ownConnections_.push_back(
        connect(cmdCancel, &QPushButton::clicked, this, [this] { choose(Choice::cancel); }));
    if (before) {
        ownConnections_.push_back(connect(cmdCutReplace, &QPushButton::clicked, this,
                                          [this] { choose(Choice::cutAndReplace); }));
        ownConnections_.push_back(connect(cmdSkipRows, &QPushButton::clicked, this,
                                          [this] { choose(Choice::skipRows); }));
    }
}

frmImportProblems::~frmImportProblems() {
    // As in frmImportCsv, the buttons outlive this class's members and must not call into them.
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
}

// The choice is stored before the dialog ends, since the caller reads choice() once it has.
void frmImportProblems::choose(Choice c) {
    choice_ = c;
    if (c == Choice::cancel) {
        reject();
    } else {
        accept();
    }
}

} // namespace korvo
