#pragma once

#include "db/merge.h"
#include "ui/ModalForm.h"

#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace korvo {

struct Database;

// Where a row of a merge report leads in the database as it is now: the folder by its
// identifier, and the entry whose cells are the row's, where one is; 0 for none. A folder or entry
// changed or deleted since the merge is not mistaken for another.
struct ReportPlace {
    int folder = 0;
    int entry = 0;
};
ReportPlace placeOf(const MergeItem& item, const Database& db);

// What a row of the report says the change was ("Came in", "Went", ...).
QString changeText(const MergeItem& item);

// What a merge brought in, took away and found changed on both sides, one row for each, by folder
// path and first cell. Go to on a row closes it and leaves the row in `chosenRow`, for the caller
// to show its entry in its folder.
class frmMergeReport : public ModalForm {
    Q_OBJECT
public:
    frmMergeReport(const MergeReport& report, const Database& db, QWidget* owner);
    ~frmMergeReport() override;

    QLabel* lblSummary = nullptr;
    QTableView* lstChanges = nullptr;
    QPushButton* cmdGoTo = nullptr;
    QPushButton* cmdClose = nullptr;

    // The item of the report chosen with Go to; nothing when the report was closed.
    std::optional<int> chosenRow() const { return chosen_; }

private:
    void currentChanged();
    void goTo();

    const MergeReport& report_;
    const Database& db_;
    std::optional<int> chosen_;
    std::vector<QMetaObject::Connection> ownConnections_;
};

} // namespace korvo
