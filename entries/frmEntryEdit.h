#pragma once

#include "db/charset.h"
#include "ui/ModalForm.h"

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class ValueDelegate;
struct Database;
struct RunTime;

// The entry editor: one row per column, the value edited in place beside the column's title. It
// works on `editCells` alone: OK writes the rows back into it, Cancel leaves it as it was.
class frmEntryEdit : public ModalForm {
    Q_OBJECT
public:
    frmEntryEdit(const Database& db, RunTime& rt, TextStorage storage, QWidget* owner);
    ~frmEntryEdit() override;

    QTreeWidget* EntryValues = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The row the next Tab opens, from 1.
    int tabRow() const { return tabRow_; }
    // Whether a row is being edited in place.
    bool editing() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillRows();
    void tabKey();
    void editRow(QTreeWidgetItem* row);
    void okClicked();
    void cancelClicked();

    const Database& db_;
    RunTime& rt_;
    TextStorage storage_;
    ValueDelegate* delegate_ = nullptr;
    QLabel* note_ = nullptr;
    std::int16_t tabRow_ = 1;
    std::vector<QMetaObject::Connection> ownConnections_;
};

} // namespace korvo
