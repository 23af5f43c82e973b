#pragma once

#include "db/charset.h"
#include "db/generator.h"
#include "ui/ModalForm.h"

#include <QRect>
#include <QSize>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QKeyEvent;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class ClearingClipboard;
class MessageSeam;
class ValueDelegate;
struct Database;
struct RunTime;

// The entry editor: one row per column, the value edited in place beside the column's title. It
// works on `editCells` alone: OK writes the rows back into it, Cancel leaves it as it was.
class frmEntryEdit : public ModalForm {
    Q_OBJECT
public:
    // A value OK refuses is told through `boxes`.
    frmEntryEdit(const Database& db, RunTime& rt, TextStorage storage, MessageSeam& boxes,
                 QWidget* owner);
    ~frmEntryEdit() override;

    QTreeWidget* EntryValues = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    // Shows the selected row's value while on, where its column hides its texts (Ctrl+R).
    QPushButton* cmdShow = nullptr;
    // Fills the selected row with a new password (Ctrl+G); its arrow opens the generator's
    // options, which are kept in the run-time values for the next editor.
    QToolButton* cmdGenerate = nullptr;
    // The strength of the selected row's value, in bits, where its column hides its texts; empty
    // for any other row.
    QLabel* showStrength = nullptr;

    // Where Generate takes its randomness from; libsodium unless another is given.
    void setRandomSource(RandomSource& source) { random_ = &source; }

    // Where Ctrl+C on a row puts the row's value; without one the key does nothing.
    void setClipboard(ClearingClipboard* clipboard) { clipboard_ = clipboard; }

    // The row the next Tab opens, from 1.
    int tabRow() const { return tabRow_; }
    // Whether a row is being edited in place.
    bool editing() const;
    // The line under the rows that tells what the selected row's value cannot store, shown while
    // there is something to tell; the rows make room for it.
    QLabel* notice() const { return notice_; }
    // What OK would take now, row by row, the open edit's text in its row: the field each text
    // is stored as, or nothing where a character lies outside the file's character set. Whether
    // the file can store it where it stands is not judged here.
    std::vector<std::optional<std::string>> typedRows() const;
    // Whether any row, the open edit's text in its row, differs from what the editor opened with.
    bool changed() const;

    // Cancel, Escape and the window manager's close: what was typed, pasted or generated goes
    // only once the user says so.
    void reject() override;

signals:
    // What typedRows gives may have changed: a key in the open edit, an edit ended, a value
    // generated.
    void rowsTyped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillRows();
    void tabKey();
    void editRow(QTreeWidgetItem* row);
    void okClicked();
    void cancelClicked();
    // What the line under the rows tells: the open edit's notice, else the selected row's.
    QString currentNotice() const;
    void updateNotice();
    // Places the controls for the dialog's size: the rows take what the dialog has beyond its
    // least size; the controls under them keep their places from the bottom edge.
    void placeControls();
    // What the rows show, the open edit's text in its row.
    QStringList shownTexts() const;
    // The keys that open the selected row: F2, and a printable character, which the edit starts
    // with.
    bool openByKey(const QKeyEvent& key);
    // Whether row `row` (from 0) shows dots: its column hides its texts and Show is off for it.
    bool rowMasked(int row) const;
    // Gives the row's accessible text and tooltip the dots while it is masked.
    void maskRow(QTreeWidgetItem& row);
    void showToggled(bool on);
    void toggleShow();
    void currentRowChanged();
    void makeGenerator();
    void generate();
    // Opens Generate's options from the keyboard.
    void openOptions();
    void optionsChosen();
    void updateStrength();

    const Database& db_;
    RunTime& rt_;
    TextStorage storage_;
    MessageSeam& boxes_;
    ValueDelegate* delegate_ = nullptr;
    QLabel* notice_ = nullptr;
    // The rows' texts as the editor opened with them.
    QStringList opened_;
    // The least size, without the notice line, and the notice line's height while shown.
    QSize least_;
    int noticeHeight_ = 0;
    // The controls under the rows, where they stand at the least size.
    std::vector<std::pair<QWidget*, QRect>> underRows_;
    QRect rowsAt_;
    std::int16_t tabRow_ = 1;
    int revealedRow_ = -1; // the row Show shows, from 0; -1 for none
    ClearingClipboard* clipboard_ = nullptr;
    std::vector<QMetaObject::Connection> ownConnections_;

    QMenu* generateMenu_ = nullptr;
    QSpinBox* length_ = nullptr;
    QAction* lower_ = nullptr;
    QAction* upper_ = nullptr;
    QAction* digits_ = nullptr;
    QAction* symbols_ = nullptr;
    QAction* noLookAlikes_ = nullptr;
    RandomSource* random_ = nullptr;
    std::unique_ptr<SodiumRandomSource> sodium_; // made at the first Generate
};

} // namespace korvo
