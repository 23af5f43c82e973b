/*
 * Shows what a merge changed, one row per item of its report, and lets the user pick a row to be
 * taken to. ReportModel builds the texts from the items as the view asks, while placeOf() looks up
 * where an item now is in the database. Go to is on when that lookup finds a folder for the
 * current row; goTo() then stores the row's number and accepts the dialog, and moving there is
 * left to the caller. The model keeps references, so the report and database it is given must
 * outlive it.
 */
#include "entries/frmMergeReport.h"

#include "db/model.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QAbstractTableModel>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace korvo {

namespace {

// These kinds carry an entry's cells; the rest are described by their subject. An entry kind left
// out here would be listed by its subject, and placeOf() would stop at its folder.
bool isEntryKind(MergeKind kind) {
    return kind == MergeKind::entryCameIn || kind == MergeKind::entryWent ||
           kind == MergeKind::entryConflict || kind == MergeKind::entryCheck;
}

// Whether entry n of the table holds exactly the item's texts. The item keeps its cells in one run
// of kTextWidth per column, so a different total means that the number of columns has changed
// since; that is tested first, and the loop then compares cells that both sides have.
bool sameCells(const MergeItem& item, const CellTable& table, int n) {
    if (item.cells.size() != static_cast<std::size_t>(table.columnCount()) * kTextWidth) {
        return false;
    }
    for (int k = 1; k <= table.columnCount(); ++k) {
        if (item.cell(k) != table.cell(n, k)) {
            return false;
        }
    }
    return true;
}

// The folders "Mail" and "Work" read "Mail / Work"; an item without a path gives an empty text.
QString pathText(const MergeItem& item) {
    QStringList names;
    for (const std::string& name : item.folderPath) {
        names.append(toScreen(name));
    }
    return names.join(QStringLiteral(" / "));
}

// The rows of the report, read from its items as the view asks.
class ReportModel : public QAbstractTableModel {
public:
    ReportModel(const MergeReport& report, const Database& db, QObject* parent)
        : QAbstractTableModel(parent), report_(report), db_(db) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(report_.items.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 3;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The tooltip repeats the cell's text, which helps where a column is too narrow for it.
        if (!index.isValid() || index.row() >= rowCount() ||
            (role != Qt::DisplayRole && role != Qt::AccessibleTextRole &&
             role != Qt::ToolTipRole)) {
            return {};
        }
        const MergeItem& item = report_.items[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case 0:
            return changeText(item);
        case 1:
            return pathText(item);
        default:
            return whatText(item);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        switch (section) {
        case 0:
            return QStringLiteral("Change");
        case 1:
            return QStringLiteral("Folder");
        default:
            return QStringLiteral("Entry");
        }
    }

    // The rows can be selected but not edited, and the view is told that no cell has children.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

private:
    // An entry by its first cell, dots where that column hides its texts; a setting or column by
    // its name.
    QString whatText(const MergeItem& item) const {
        // For the other kinds the cells are not looked at.
        if (!isEntryKind(item.kind)) {
            return toScreenTrimmed(item.subject);
        }
        const QString first = toScreenTrimmed(item.cell(1));
        // The test for an empty list has to come before front(). data() takes the tooltip and the
        // accessible text from here as well, so they get the dots too. An empty first cell stays
        // empty.
        const bool hidden = !db_.columns.empty() && db_.columns.front().textsHidden();
        return hidden && !first.isEmpty() ? kHiddenDots : first;
    }

    const MergeReport& report_;
    const Database& db_;
};

} // namespace

// Finds the folder by its ID, then the entry within it by number or by its cells. The result may
// be nothing, a folder alone, or a folder and an entry, so callers test place.folder before they
// use it.
ReportPlace placeOf(const MergeItem& item, const Database& db) {
    ReportPlace place;
    // Without this test an empty ID would match a folder whose own ID is empty.
    if (item.folderID.empty()) {
        return place;
    }
    // The condition on place.folder ends the search at the first match.
    for (int f = 1; f <= db.folderCount() && place.folder == 0; ++f) {
        if (db.folder(f).folderID == item.folderID) {
            place.folder = f;
        }
    }
    // An entry that went leads to its folder: a copy of it left there is another entry.
    if (place.folder == 0 || !isEntryKind(item.kind) || item.kind == MergeKind::entryWent) {
        return place;
    }
    const CellTable& table = db.folder(place.folder).entries;
    // The number the merge gave it first: where edits since moved it, its cells find it.
    if (item.entry >= 1 && item.entry <= table.entryCount() && sameCells(item, table, item.entry)) {
        // The number decides between equal entries: if entries 2 and 5 hold the same texts and the
        // item says 5, this gives 5, where the search below would stop at 2.
        place.entry = item.entry;
        return place;
    }
    // The first entry with the same texts is taken. One edited since the merge matches none, and
    // the place is then the folder alone.
    for (int n = 1; n <= table.entryCount(); ++n) {
        if (sameCells(item, table, n)) {
            place.entry = n;
            break;
        }
    }
    return place;
}

// The text for the first column. The side matters for folderKept and columnKept, where it tells
// which side had deleted or removed the thing that was kept; the other kinds read the same for
// both.
QString changeText(const MergeItem& item) {
    const bool here = item.side == MergeSide::ours;
    switch (item.kind) {
    case MergeKind::entryCameIn:
        return QStringLiteral("Came in");
    case MergeKind::entryWent:
        return QStringLiteral("Went");
    case MergeKind::entryConflict:
        return QStringLiteral("Changed on both sides: both kept");
    case MergeKind::entryCheck:
        return QStringLiteral("Check: two versions of one entry?");
    case MergeKind::folderCameIn:
        return QStringLiteral("Folder came in");
    case MergeKind::folderWent:
        return QStringLiteral("Folder went");
    case MergeKind::folderRenamed:
        return QStringLiteral("Folder renamed");
    case MergeKind::folderMoved:
        return QStringLiteral("Folder moved");
    case MergeKind::folderKept:
        return here ? QStringLiteral("Folder kept: deleted here, changed elsewhere")
                    : QStringLiteral("Folder kept: deleted elsewhere, changed here");
    case MergeKind::folderBothChanged:
        return QStringLiteral("Folder changed on both sides: theirs taken");
    case MergeKind::entriesIntoSubfolder:
        return QStringLiteral("Entries moved into a subfolder");
    case MergeKind::settingChanged:
        return QStringLiteral("Setting changed elsewhere");
    case MergeKind::settingBothChanged:
        return QStringLiteral("Setting changed on both sides: theirs taken");
    case MergeKind::columnCameIn:
        return QStringLiteral("Column came in");
    case MergeKind::columnWent:
        return QStringLiteral("Column went");
    case MergeKind::columnRenamed:
        return QStringLiteral("Column renamed");
    case MergeKind::columnKept:
        return here ? QStringLiteral("Column kept: removed here, holds texts elsewhere")
                    : QStringLiteral("Column kept: removed elsewhere, holds texts here");
    case MergeKind::columnBothChanged:
        return QStringLiteral("Column changed on both sides: theirs taken");
    case MergeKind::deletionsComeBack:
        return QStringLiteral("Deletions made on one side only came back");
    }
    // Reached by a kind that has no case above, which then shows as an empty cell.
    return {};
}

// Sets the model before anything touches the selection, and fixes the state of Go to last, once
// the first row is current.
frmMergeReport::frmMergeReport(const MergeReport& report, const Database& db, QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      report_(report), db_(db) {
    setObjectName(QStringLiteral("frmMergeReport"));
    setWindowTitle(QStringLiteral("Merged Changes"));
    setModal(true);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    // Counts three kinds of entry changes; changes to folders, columns and settings appear in the
    // list alone.
    lblSummary->setText(
        QStringLiteral("The changes saved elsewhere were merged with this database: %1 came "
                       "in, %2 went, %3 changed on both sides.")
            .arg(report.count(MergeKind::entryCameIn))
            .arg(report.count(MergeKind::entryWent))
            .arg(report.count(MergeKind::entryConflict)));

    lstChanges = new QTableView(this);
    lstChanges->setObjectName(QStringLiteral("lstChanges"));
    lstChanges->setAccessibleName(QStringLiteral("Changes"));
    lstChanges->setModel(new ReportModel(report_, db_, lstChanges));
    lstChanges->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstChanges->setSelectionMode(QAbstractItemView::SingleSelection);
    lstChanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstChanges->setShowGrid(false);
    lstChanges->verticalHeader()->hide();
    lstChanges->horizontalHeader()->setStretchLastSection(true);
    lstChanges->resizeColumnsToContents();

    cmdGoTo = new QPushButton(QStringLiteral("Go to"), this);
    cmdGoTo->setObjectName(QStringLiteral("cmdGoTo"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    // Enter stays with Close, even when the focus is on Go to.
    cmdGoTo->setAutoDefault(false);
    cmdClose->setAutoDefault(false);
    cmdClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdGoTo);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(lstChanges, 1);
    layout->addLayout(buttons);
    resize(twipsToPxX(this, 9000), twipsToPxY(this, 5400));

    // setModel() gives the view a new selection model, so this connection has to come after it;
    // setting another model later would leave it on the old one.
    ownConnections_ = {
        connect(lstChanges->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &frmMergeReport::currentChanged),
        connect(lstChanges, &QTableView::doubleClicked, this, &frmMergeReport::goTo),
        connect(cmdGoTo, &QPushButton::clicked, this, &frmMergeReport::goTo),
        connect(cmdClose, &QPushButton::clicked, this, &frmMergeReport::reject),
    };
    // An empty report has no row 0, and the current index stays invalid.
    if (!report_.items.empty()) {
        lstChanges->setCurrentIndex(lstChanges->model()->index(0, 0));
    }
    // With an empty report no signal comes, and Go to would keep the enabled state a new button
    // has.
    currentChanged();
}

frmMergeReport::~frmMergeReport() {
    // The view and its selection model are deleted after this class's members, and a late change
    // of the current row must not reach currentChanged().
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
}

void frmMergeReport::currentChanged() {
    // Only a row whose folder is still there leads anywhere.
    const QModelIndex current = lstChanges->currentIndex();
    // isValid() has to be tested first: an invalid index has row -1, which as a std::size_t would
    // lie far beyond the items. The place is looked up again for each new current row.
    cmdGoTo->setEnabled(
        current.isValid() &&
        placeOf(report_.items[static_cast<std::size_t>(current.row())], db_).folder > 0);
}

void frmMergeReport::goTo() {
    // A double click comes here whatever the state of the button, so a row that leads nowhere is
    // turned away.
    if (!cmdGoTo->isEnabled()) {
        return;
    }
    // Rows and items match one to one, so row 3 is items[3]. It is stored before accept() ends the
    // dialog.
    chosen_ = lstChanges->currentIndex().row();
    accept();
}

} // namespace korvo
