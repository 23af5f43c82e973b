#include "entries/frmEntryEdit.h"

#include "db/model.h"
#include "ui/ClearingClipboard.h"
#include "ui/StorableText.h"
#include "ui/focus.h"
#include "ui/seams.h"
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

namespace {

// What a paste into a row lost to the field's width, told under the rows until the row is edited
// again.
constexpr int kCutRole = Qt::UserRole + 1;
// Whether the row's column hides its texts.
constexpr int kHiddenRole = Qt::UserRole + 2;

// Ctrl+R, the Show toggle's key, wherever the focus is in the editor.
bool isShowKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_R && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// What a hidden row shows instead of its value: always as long, so the length is not told either.
const QString kDots(8, QChar(0x2022));

// A row whose value the file cannot store is marked, so that the user finds it among the others.
QVariant markOf(const QString& value, const StoredText& how) {
    return firstRefused(value, how) ? QVariant(QBrush(refusedTint())) : QVariant();
}

} // namespace

// Edits a row's value in place. Enter and Escape end that edit alone; Tab is the form's, so the
// edit hands it on instead of moving to the next cell itself. The edit takes whatever is typed;
// a value the file cannot store stays in its row, marked, and OK refuses it.
class ValueDelegate : public QStyledItemDelegate {
public:
    ValueDelegate(const RunTime& rt, StoredText how, QObject* parent)
        : QStyledItemDelegate(parent), rt_(rt), how_(std::move(how)) {}

    std::function<void()> onTab;
    // What the open edit has to tell changed, or the edit ended.
    std::function<void()> onNotice;
    // Whether row `row` (from 0) shows dots instead of its value just now.
    std::function<bool(int)> masked;

    bool editing() const { return !editor_.isNull(); }
    QLineEdit* editor() const { return editor_; }
    // The row being edited, from 0; -1 for none.
    int editedRow() const { return editing() ? editedRow_ : -1; }
    const StoredText& how() const { return how_; }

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
        if (masked && masked(index.row())) {
            edit->setEchoMode(QLineEdit::Password);
        }
        auto* watch = new StorableEdit(*edit, how_);
        connect(watch, &StorableEdit::noticeChanged, this, [this] { notice(); });
        (void)option;
        editor_ = edit;
        editedRow_ = index.row();
        return edit;
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (editor == editor_) {
            editor_ = nullptr;
        }
        QStyledItemDelegate::destroyEditor(editor, index);
        notice();
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // Only while the entry list is active does an edit count; otherwise the row keeps its text.
        if (!rt_.entriesActive) {
            return;
        }
        const QString before = index.data().toString();
        QStyledItemDelegate::setModelData(editor, model, index);
        const StorableEdit* watch = StorableEdit::of(editor);
        const QString cut = watch != nullptr ? watch->cutNote() : QString();
        if (!cut.isEmpty()) {
            model->setData(index, cut, kCutRole);
        } else if (index.data().toString() != before) {
            model->setData(index, QVariant(), kCutRole);
        }
        model->setData(index, markOf(index.data().toString(), how_), Qt::BackgroundRole);
        if (onValueChanged) {
            onValueChanged(index.row());
        }
    }

    // Ctrl+R was pressed in the open edit.
    std::function<void()> onShowKey;
    // A row's value was set by an edit.
    std::function<void(int)> onValueChanged;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == 0 && !option->text.isEmpty() && masked && masked(index.row())) {
            option->text = kDots;
        }
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            if (isShowKey(*static_cast<QKeyEvent*>(event)) && onShowKey) {
                onShowKey();
                return true;
            }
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
    void notice() const {
        if (onNotice) {
            onNotice();
        }
    }

    const RunTime& rt_;
    StoredText how_;
    mutable QPointer<QLineEdit> editor_;
    mutable int editedRow_ = -1;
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
constexpr double kFormWidth = 3960;
constexpr double kFormHeight = 3000;
constexpr double kButtonsTop = 2640;
// The row of controls between the values and the buttons.
constexpr double kShowTop = 2295;
} // namespace

frmEntryEdit::frmEntryEdit(const Database& db, RunTime& rt, TextStorage storage, MessageSeam& boxes,
                           QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), db_(db),
      rt_(rt), storage_(storage), boxes_(boxes) {
    setObjectName(QStringLiteral("frmEntryEdit"));
    setWindowTitle(QStringLiteral("Entry Details"));
    setModal(true);
    setFixedSize(twipsToPxX(this, kFormWidth), twipsToPxY(this, kFormHeight));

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
    placeInTwips(cmdOK, 0, kButtonsTop, 2055, 375);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    placeInTwips(cmdCancel, 2040, kButtonsTop, 1935, 375);
    // Enter belongs to the form's key rule; a default button would take it first.
    for (QPushButton* b : {cmdOK, cmdCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    cmdShow = new QPushButton(QStringLiteral("Show"), this);
    cmdShow->setObjectName(QStringLiteral("cmdShow"));
    cmdShow->setCheckable(true);
    cmdShow->setToolTip(QStringLiteral("Show the selected value (Ctrl+R)"));
    cmdShow->setAutoDefault(false);
    cmdShow->setFocusPolicy(Qt::NoFocus); // the keys stay with the rows
    placeInTwips(cmdShow, 2040, kShowTop, 1935, 345);

    notice_ = makeNoticeLine(*this);
    delegate_ = new ValueDelegate(rt_, {storage_, QStringLiteral("a value")}, this);
    EntryValues->setItemDelegate(delegate_);
    delegate_->onTab = [this] { tabKey(); };
    delegate_->onNotice = [this] { updateNotice(); };
    values->onRelease = [this](QTreeWidgetItem* row) { editRow(row); };
    delegate_->masked = [this](int row) { return rowMasked(row); };
    delegate_->onShowKey = [this] { toggleShow(); };
    delegate_->onValueChanged = [this](int row) {
        if (QTreeWidgetItem* item = EntryValues->topLevelItem(row)) {
            maskRow(*item);
        }
    };

    // Key preview: the form sees the keys before its controls do.
    for (QObject* o : std::initializer_list<QObject*>{this, EntryValues, cmdOK, cmdCancel}) {
        o->installEventFilter(this);
    }
    ownConnections_ = {
        connect(cmdOK, &QPushButton::clicked, this, &frmEntryEdit::okClicked),
        connect(cmdCancel, &QPushButton::clicked, this, &frmEntryEdit::cancelClicked),
        connect(cmdShow, &QPushButton::toggled, this, &frmEntryEdit::showToggled),
        connect(EntryValues, &QTreeWidget::currentItemChanged, this,
                &frmEntryEdit::currentRowChanged),
    };
    fillRows();
}

frmEntryEdit::~frmEntryEdit() {
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
    delegate_->onTab = nullptr;
    delegate_->onNotice = nullptr;
    delegate_->masked = nullptr;
    delegate_->onValueChanged = nullptr;
    delegate_->onShowKey = nullptr;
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
        row->setData(0, Qt::BackgroundRole, markOf(row->text(0), delegate_->how()));
        row->setData(0, kHiddenRole, db_.columns[static_cast<std::size_t>(i - 1)].textsHidden());
        maskRow(*row);
    }
    currentRowChanged();
    updateNotice();
}

bool frmEntryEdit::rowMasked(int row) const {
    const QTreeWidgetItem* item = EntryValues->topLevelItem(row);
    return item != nullptr && item->data(0, kHiddenRole).toBool() && row != revealedRow_;
}

void frmEntryEdit::maskRow(QTreeWidgetItem& row) {
    const int index = EntryValues->indexOfTopLevelItem(&row);
    // A change to the row's data would put its value back into the open edit over what is
    // typed there; the row is brought up to date when the edit ends.
    if (index == delegate_->editedRow()) {
        return;
    }
    // A screen reader is read by other programs too: it gets the dots the eye gets.
    const bool masked = rowMasked(index) && !row.text(0).isEmpty();
    row.setData(0, Qt::AccessibleTextRole, masked ? QVariant(kDots) : QVariant());
    row.setData(0, Qt::ToolTipRole, masked ? QVariant(kDots) : QVariant());
}

void frmEntryEdit::toggleShow() {
    if (cmdShow->isEnabled()) {
        cmdShow->toggle();
    }
}

void frmEntryEdit::showToggled(bool on) {
    QTreeWidgetItem* current = EntryValues->currentItem();
    const int before = revealedRow_;
    revealedRow_ = on && current != nullptr ? EntryValues->indexOfTopLevelItem(current) : -1;
    if (before == revealedRow_) {
        return;
    }
    for (int row : {before, revealedRow_}) {
        if (QTreeWidgetItem* item = EntryValues->topLevelItem(row)) {
            maskRow(*item);
        }
    }
    if (QLineEdit* e = delegate_->editor()) {
        e->setEchoMode(rowMasked(delegate_->editedRow()) ? QLineEdit::Password : QLineEdit::Normal);
    }
    EntryValues->viewport()->update();
}

void frmEntryEdit::currentRowChanged() {
    // The toggle shows one row: moving on hides it again.
    QTreeWidgetItem* current = EntryValues->currentItem();
    const bool hidden = current != nullptr && current->data(0, kHiddenRole).toBool();
    if (current == nullptr || EntryValues->indexOfTopLevelItem(current) != revealedRow_) {
        cmdShow->setChecked(false);
    }
    cmdShow->setEnabled(hidden);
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
    if (event->type() == QEvent::KeyPress && isShowKey(*static_cast<QKeyEvent*>(event))) {
        toggleShow();
        return true;
    }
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
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            // The row's value, not its dots; and never through the view's own copy, which would
            // leave it on the clipboard without the hint or the clearing.
            if (const QTreeWidgetItem* row = EntryValues->currentItem();
                row != nullptr && clipboard_ != nullptr) {
                clipboard_->copy(trimBlanks(row->text(0)));
            }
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
    // Nothing goes back while one value cannot be stored: the rows stay as typed, to be mended.
    for (int i = 1; i <= rows; ++i) {
        QTreeWidgetItem* row = EntryValues->topLevelItem(i - 1);
        if (const auto bad = firstRefused(row->text(0), delegate_->how())) {
            boxes_.ask(this, {QStringLiteral("Cannot change entry"),
                              refusalText(*bad, delegate_->how().what) +
                                  QStringLiteral("\rPlease change the value."),
                              BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
            if (isVisible()) {
                editRow(row);
            }
            return;
        }
    }
    if (rt_.editCells.entryCount() >= 1) {
        for (int i = 1; i <= rows; ++i) {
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

QString frmEntryEdit::currentNotice() const {
    if (const StorableEdit* watch = StorableEdit::of(delegate_->editor())) {
        if (!watch->notice().isEmpty()) {
            return watch->notice();
        }
    }
    for (int i = 0; i < EntryValues->topLevelItemCount(); ++i) {
        if (i == delegate_->editedRow()) {
            continue; // the open edit tells its own
        }
        const QTreeWidgetItem* row = EntryValues->topLevelItem(i);
        QStringList parts;
        if (const auto bad = firstRefused(row->text(0), delegate_->how())) {
            parts.append(refusalText(*bad, delegate_->how().what));
        }
        if (const QString cut = row->data(0, kCutRole).toString(); !cut.isEmpty()) {
            parts.append(cut);
        }
        if (!parts.isEmpty()) {
            return parts.join(QLatin1Char(' '));
        }
    }
    return {};
}

void frmEntryEdit::updateNotice() {
    for (int i = 0; i < EntryValues->topLevelItemCount(); ++i) {
        maskRow(*EntryValues->topLevelItem(i));
    }
    const QString text = currentNotice();
    if (text == notice_->text() && notice_->isVisible() == !text.isEmpty()) {
        return;
    }
    showNotice(*notice_, text);
    // The line goes under the rows, and the buttons and the dialog's edge move down by it.
    const int width = twipsToPxX(this, kFormWidth);
    const int line = text.isEmpty() ? 0 : notice_->heightForWidth(width - 8) + 4;
    const int top = twipsToPxY(this, kButtonsTop);
    notice_->setGeometry(4, top + 2, width - 8, std::max(line - 4, 0));
    for (QPushButton* b : {cmdOK, cmdCancel}) {
        b->move(b->x(), top + line);
    }
    setFixedSize(width, twipsToPxY(this, kFormHeight) + line);
}

} // namespace korvo
