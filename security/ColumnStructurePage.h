#pragma once

#include "db/columns.h"

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class MessageSeam;
class Shell;
class TitleDelegate;
struct Session;

// The settings' column structure: the list of column titles, renamed in place, and the commands
// that insert, remove and swap columns. Each change goes to the database at once; the dialog asks
// at Close whether the major ones stay.
class ColumnStructurePage : public QWidget {
    Q_OBJECT
public:
    ColumnStructurePage(Session& session, Shell& shell, MessageSeam& boxes, QWidget* parent);
    ~ColumnStructurePage() override;

    // The last column selected and the focus in the list, as the page comes to the front.
    void shown();
    // Ends an open title edit as Enter would. False when the edit stays open because the file
    // cannot store its title; the user has been told, and the title stays as typed.
    bool commitOpenEdit();
    // A column inserted, removed or swapped since the page was made.
    bool hasMajorChanges() const { return majorChanges_; }
    // The columns, their cells and the clipboard's put back as the page found them. A rename is
    // no major change and stays: each column the page found keeps the title it was last given,
    // in its own place, also when it was moved or removed since; the columns inserted here go,
    // renamed or not. Whether a column hides its texts goes back as the page found it.
    void undoMajorChanges();
    // The in-place editor of a column title while one is open.
    QLineEdit* titleEditor() const;
    // Enter reaching `watched` while the column list has the focus belongs to the list: it starts
    // the rename of the selected title, as F2 does, and is no Close. True when it was the list's.
    bool takeEnter(const QObject* watched);

    QTreeWidget* showCols = nullptr;
    QLabel* showNumCols = nullptr;
    QPushButton* cmdInsert = nullptr;
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdSwapSel = nullptr;
    QLineEdit* selSwap1 = nullptr;
    QLabel* selSwapLabel = nullptr;
    QLineEdit* selSwap2 = nullptr;
    QPushButton* cmdSwapYes = nullptr;
    QPushButton* cmdSwapNo = nullptr;
    // Whether the selected column hides its texts behind dots.
    QCheckBox* chkHideTexts = nullptr;
    // The line that tells what an edited title holds that the file cannot store, hidden while
    // nothing.
    QLabel* storableNotice = nullptr;
    // What is wrong with a column number in the swap selector, hidden while nothing.
    QLabel* swapNotice = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void layOut();
    void connectControls();
    void load();
    // Every column taken as the one in its place when the page was made.
    void followFromOpening();

    // What a row of the list shows of column `k` (from 1): every row is filled here.
    void showColumn(QTreeWidgetItem* row, int k);
    QTreeWidgetItem* newRow(int k);
    // The row's mark of whether column `k` hides its texts, in its own list column and in what
    // a screen reader reads of its title.
    void markHidden(QTreeWidgetItem* row, int k);
    void refreshNumCols();
    void startTitleEdit();
    // Mirrors what is typed into the title editor of row `row` (from 0) into the session, for an
    // end that can use no window.
    void mirrorTitle(QLineEdit& editor, int row);
    void titleEdited(int row, const QString& text);
    void insertClicked();
    void removeClicked();
    void openSwapSelector();
    void closeSwapSelector();
    void swapClicked();
    // Tells in `swapNotice` what keeps the numbers from a swap: a number that names no column,
    // and, when `forSwap`, an empty box too. True when both name a column.
    bool checkSwapBoxes(bool forSwap);
    // Up, Down, PgUp, PgDn and the wheel: the number `steps` further on, kept to the columns.
    void stepSwapBox(QLineEdit* box, int steps);
    // The box's number, 0 for an empty box, -1 for a text that is no plain number; past the most
    // columns a database holds reads as one more than that.
    int swapBoxValue(const QLineEdit* box) const;
    bool swapBoxEvent(QLineEdit* box, QEvent* event);
    void columnsChanged();
    // The selected column, from 1; 0 for none.
    int selectedColumn() const;
    void showHideTick();
    void hideTicked(bool on);

    template <class Work> void safely(Work&& work);

    Session& s_;
    Shell& shell_;
    MessageSeam& boxes_;
    TitleDelegate* titles_ = nullptr;
    ColumnSnapshot opened_; // the column structure as the page found it
    // For each column now, by position: its position in `opened_`, or -1 for one inserted here.
    std::vector<int> origins_;
    bool majorChanges_ = false;
};

} // namespace korvo
