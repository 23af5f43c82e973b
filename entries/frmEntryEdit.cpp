#include "entries/frmEntryEdit.h"

#include "db/model.h"
#include "ui/StorableText.h"
#include "ui/focus.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <functional>

namespace korvo {

// Edits a row's value in place. Enter and Escape end that edit alone; Tab is the form's, so the
// edit hands it on instead of moving to the next cell itself.
class ValueDelegate : public QStyledItemDelegate {
public:
    ValueDelegate(const RunTime& rt, TextStorage storage, QLabel& note, QObject* parent)
        : QStyledItemDelegate(parent), rt_(rt), storage_(storage), note_(note) {}

    std::function<void()> onTab;

    bool editing() const { return !editor_.isNull(); }

    // Ends the open edit as Enter would, so that what was typed is kept.
    void commitOpenEdit() {
        if (QWidget* e = editor_) {
            emit commitData(e);
            emit closeEditor(e, QAbstractItemDelegate::NoHint);
        }
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() != 0) {
            return nullptr; // only the value is edited
        }
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("valueEdit"));
        // Named by the row's column title, as the row shows it beside the value.
        edit->setAccessibleName(index.sibling(index.row(), 1).data().toString());
        edit->setFrame(false);
        edit->setValidator(new StorableTextValidator(TextRule::storedField, storage_,
                                                     QStringLiteral("a value"), *edit, note_));
        (void)option;
        editor_ = edit;
        return edit;
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (editor == editor_) {
            editor_ = nullptr;
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // Only while the entry list is active does an edit count; otherwise the row keeps its text.
        if (!rt_.entriesActive) {
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab) {
                if (onTab) {
                    onTab();
                }
                return true;
            }
            if (key == Qt::Key_Backtab) {
                return true; // no other way through the rows than the form's Tab
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    const RunTime& rt_;
    TextStorage storage_;
    QLabel& note_;
    mutable QPointer<QWidget> editor_;
};

namespace {

// The rows, which open the clicked row for editing when any mouse button is released over it.
class ValuesView : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    std::function<void(QTreeWidgetItem*)> onRelease;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QTreeWidget::mouseReleaseEvent(event);
        QTreeWidgetItem* row = itemAt(event->position().toPoint());
        if (row != nullptr && onRelease) {
            onRelease(row);
        }
    }
};

// Places and sizes in twips.
} // namespace

frmEntryEdit::frmEntryEdit(const Database& db, RunTime& rt, TextStorage storage, QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), db_(db),
      rt_(rt), storage_(storage) {
    setObjectName(QStringLiteral("frmEntryEdit"));
    setWindowTitle(QStringLiteral("Entry Details"));
    setModal(true);
    setFixedSize(twipsToPxX(this, 3960), twipsToPxY(this, 2640));

    auto* values = new ValuesView(this);
    EntryValues = values;
    EntryValues->setObjectName(QStringLiteral("EntryValues"));
    EntryValues->setColumnCount(2);
    EntryValues->setHeaderLabels({QStringLiteral("Value"), QStringLiteral("Column Title")});
    EntryValues->setRootIsDecorated(false);
    EntryValues->setItemsExpandable(false);
    EntryValues->setUniformRowHeights(true);
    EntryValues->setAllColumnsShowFocus(true);
    EntryValues->setSelectionMode(QAbstractItemView::SingleSelection);
    EntryValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    placeInTwips(EntryValues, 0, 0, 3975, 2295);
    EntryValues->header()->setStretchLastSection(true);
    EntryValues->header()->resizeSection(0, EntryValues->width() * 11 / 20);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    placeInTwips(cmdOK, 0, 2280, 2055, 375);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    placeInTwips(cmdCancel, 2040, 2280, 1935, 375);
    // Enter belongs to the form's key rule; a default button would take it first.
    for (QPushButton* b : {cmdOK, cmdCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    note_ = makeRefusalNote(*this);
    delegate_ = new ValueDelegate(rt_, storage_, *note_, this);
    EntryValues->setItemDelegate(delegate_);
    delegate_->onTab = [this] { tabKey(); };
    values->onRelease = [this](QTreeWidgetItem* row) { editRow(row); };

    // Key preview: the form sees the keys before its controls do.
    for (QObject* o : std::initializer_list<QObject*>{this, EntryValues, cmdOK, cmdCancel}) {
        o->installEventFilter(this);
    }
    ownConnections_ = {
        connect(cmdOK, &QPushButton::clicked, this, &frmEntryEdit::okClicked),
        connect(cmdCancel, &QPushButton::clicked, this, &frmEntryEdit::cancelClicked),
    };
    fillRows();
}

frmEntryEdit::~frmEntryEdit() {
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
    delegate_->onTab = nullptr;
    static_cast<ValuesView*>(EntryValues)->onRelease = nullptr;
}

void frmEntryEdit::fillRows() {
    tabRow_ = 1;
    const CellTable& cells = rt_.editCells;
    const int columns = std::min(db_.columnCount(), cells.columnCount());
    if (cells.entryCount() < 1) {
        return;
    }
    for (int i = 1; i <= columns; ++i) {
        auto* row = new QTreeWidgetItem(EntryValues);
        row->setText(0, toScreenTrimmed(cells.cell(1, i)));
        row->setText(1, toScreenTrimmed(db_.columns[static_cast<std::size_t>(i - 1)].title));
        row->setFlags(row->flags() | Qt::ItemIsEditable);
    }
}

bool frmEntryEdit::editing() const {
    return delegate_->editing();
}

void frmEntryEdit::showEvent(QShowEvent* event) {
    ModalForm::showEvent(event);
    if (const QWidget* owner = parentWidget()) {
        move(owner->frameGeometry().center() -
             QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    EntryValues->setFocus(Qt::OtherFocusReason);
}

bool frmEntryEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !editing()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab) {
            tabKey();
            return true;
        }
        if (isEnterKey(key)) {
            okClicked();
            return true;
        }
        if (key == Qt::Key_Escape) {
            cancelClicked();
            return true;
        }
    }
    return ModalForm::eventFilter(watched, event);
}

void frmEntryEdit::tabKey() {
    const int rows = EntryValues->topLevelItemCount();
    if (rows == 0) {
        return;
    }
    QTreeWidgetItem* row = EntryValues->topLevelItem(std::min<int>(tabRow_, rows) - 1);
    tabRow_ = static_cast<std::int16_t>(tabRow_ + 1);
    if (tabRow_ > rows) {
        tabRow_ = 1;
    }
    editRow(row);
}

void frmEntryEdit::editRow(QTreeWidgetItem* row) {
    // An edit still open elsewhere ends as Enter would end it: nothing typed is lost.
    delegate_->commitOpenEdit();
    EntryValues->setCurrentItem(row, 0);
    EntryValues->editItem(row, 0);
}

void frmEntryEdit::okClicked() {
    delegate_->commitOpenEdit();
    const int rows = std::min(EntryValues->topLevelItemCount(), rt_.editCells.columnCount());
    if (rt_.editCells.entryCount() >= 1) {
        for (int i = 1; i <= rows; ++i) {
            // Every typed character was checked as it came; a row that cannot be stored after
            // all keeps the cell it had.
            if (const auto bytes = fieldBytes(EntryValues->topLevelItem(i - 1)->text(0))) {
                rt_.editCells.setCell(1, i, *bytes);
            }
        }
    }
    accept();
}

void frmEntryEdit::cancelClicked() {
    reject();
}

} // namespace korvo
