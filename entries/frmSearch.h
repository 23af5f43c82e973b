#pragma once

#include "db/charset.h"
#include "ui/ModalForm.h"

#include <array>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvo {

struct Database;
struct RunTime;

// Asks for the text to search for and the column to search. It leaves them in `searchText` (empty
// for no search) and `searchColumn` (0 for every column) and remembers nothing itself.
class frmSearch : public ModalForm {
    Q_OBJECT
public:
    frmSearch(const Database& db, RunTime& rt, TextStorage storage, QWidget* owner);
    ~frmSearch() override;

    QLabel* Label1 = nullptr;
    QLineEdit* inSearchText = nullptr;
    // Index 0 searches every column, index 1 the column in inSearchColValue.
    std::array<QRadioButton*, 2> inSearchCol{};
    QLineEdit* inSearchColValue = nullptr;
    QPushButton* cmdSearch = nullptr;
    QPushButton* cmdCancel = nullptr;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The controls at the form's measures, each grown where its text needs more room in the
    // current font, what stands right of it moved along, and the form grown with them.
    void placeControls();
    void columnOptionChosen(int index);
    void columnValueChanged();
    void searchClicked();
    void cancelClicked();

    const Database& db_;
    RunTime& rt_;
    std::vector<QMetaObject::Connection> ownConnections_;
};

} // namespace korvo
