#include "security/ColumnStructurePage.h"

#include "db/model.h"
#include "db/pending.h"
#include "db/session.h"
#include "security/StorableBox.h"
#include "ui/Shell.h"
#include "ui/StorableText.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <initializer_list>
#include <numeric>
#include <string>
#include <utility>

namespace korvo {

namespace {

const char* const kNewColumnTitle = "New Column";
const QString kPermanent = QStringLiteral("This change is permanent.\r");

// Gives a column the title another took; its texts stay hidden or shown as they were.
void giveTitle(Column& column, const std::string& title) {
    if (column.title != title) {
        column.rename(title);
    }
}

} // namespace

// The in-place editor of the column titles. Enter and Escape reach the editor's own handling,
// which ends and cancels the edit, before anything of the dialog sees them.
class TitleDelegate : public QStyledItemDelegate {
public:
    using Made = std::function<void(QLineEdit*, int row)>;
    using Edited = std::function<void(int row, const QString& text)>;
    using Ended = std::function<void()>;

    TitleDelegate(QObject* parent, Made made, Edited edited, Ended ended)
        : QStyledItemDelegate(parent), made_(std::move(made)), edited_(std::move(edited)),
          ended_(std::move(ended)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            editor_ = line;
            made_(line, index.row());
        }
        return w;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // The list holds such an edit open; nothing of it is stored.
        if (held(editor)) {
            return;
        }
        const QString before = index.data(Qt::EditRole).toString();
        QStyledItemDelegate::setModelData(editor, model, index);
        const QString after = index.data(Qt::EditRole).toString();
        // An edit that ends with the text it began with changes nothing, blanks included.
        if (after != before) {
            edited_(index.row(), after);
        }
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (editor == editor_) {
            editor_ = nullptr;
        }
        QStyledItemDelegate::destroyEditor(editor, index);
        ended_();
    }

    // The editor while an edit is open, else nullptr.
    QLineEdit* editor() const { return editor_; }

    bool eventFilter(QObject* object, QEvent* event) override {
        // Ctrl+Tab and Ctrl+Shift+Tab go on to the dialog, which steps through its tabs with them
        // from every control; the editor's own handling would take them as Tab, the next title.
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (tab && (key->modifiers() & Qt::ControlModifier) != 0) {
                return false;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

    // Whether `editor`, the open one, holds a title the file cannot store.
    bool held(const QWidget* editor) const {
        const StorableEdit* watch = StorableEdit::of(editor);
        return editor != nullptr && editor == editor_ && watch != nullptr && watch->refused();
    }

    // Ends an open edit as Enter would. False when the edit stays open, its title refused.
    bool commitOpen() {
        QLineEdit* e = editor_;
        if (e == nullptr) {
            return true;
        }
        if (held(e)) {
            StorableEdit::of(e)->refuseEnd();
            return false;
        }
        emit commitData(e);
        emit closeEditor(e, QAbstractItemDelegate::NoHint);
        return true;
    }

private:
    Made made_;
    Edited edited_;
    Ended ended_;
    mutable QPointer<QLineEdit> editor_;
};

namespace {

// The column list. An in-place edit of a title that the file cannot store does not end, whatever
// ends it (Enter, the keyboard going elsewhere, the current row moving), except Escape.
class TitleList : public QTreeWidget {
public:
    explicit TitleList(QWidget* parent) : QTreeWidget(parent) {}
    TitleDelegate* titles = nullptr;

protected:
    void commitData(QWidget* editor) override {
        if (titles == nullptr || !titles->held(editor)) {
            QTreeWidget::commitData(editor);
        }
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        if (hint != QAbstractItemDelegate::RevertModelCache && titles != nullptr &&
            titles->held(editor)) {
            StorableEdit::of(editor)->endHeld();
            return;
        }
        QTreeWidget::closeEditor(editor, hint);
    }
};

} // namespace

template <class Work> void ColumnStructurePage::safely(Work&& work) {
    guarded(shell_, true, std::forward<Work>(work));
}

ColumnStructurePage::ColumnStructurePage(Session& session, Shell& shell, MessageSeam& boxes,
                                         QWidget* parent)
    : QWidget(parent), s_(session), shell_(shell), boxes_(boxes),
      opened_(takeColumnSnapshot(session.db, session.rt.clipboard)) {
    followFromOpening();
    build();
    layOut();
    connectControls();
    load();
}

ColumnStructurePage::~ColumnStructurePage() {
    // ~QWidget deletes the children after this body has run, and they move the focus and send
    // their last signals on the way: none of it may reach this half-destroyed page.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
        child->removeEventFilter(this);
    }
    s_.pending.columnTitle.reset();
}

void ColumnStructurePage::mirrorTitle(QLineEdit& editor, int row) {
    const QTreeWidgetItem* item = showCols->topLevelItem(row);
    const QString before = item != nullptr ? item->text(0) : QString();
    // An edit that ends with the text it began with changes nothing, blanks included.
    connect(&editor, &QLineEdit::textChanged, this, [this, before, row](const QString& text) {
        safely([&] {
            if (text == before) {
                s_.pending.columnTitle.reset();
            } else {
                s_.pending.columnTitle = PendingColumnTitle{row + 1, fieldBytes(text)};
            }
        });
    });
}

void ColumnStructurePage::build() {
    auto* list = new TitleList(this);
    showCols = list;
    showCols->setObjectName(QStringLiteral("showCols"));
    // One list column for each thing a row shows of its column; showColumn fills them.
    showCols->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Texts")});
    // The titles take the room; the mark of a hidden column only what it needs.
    showCols->header()->setStretchLastSection(false);
    showCols->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    showCols->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    showCols->setRootIsDecorated(false);
    showCols->setItemsExpandable(false);
    showCols->setUniformRowHeights(true);
    showCols->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts on a mouse release over a row, and nowhere else.
    showCols->setEditTriggers(QAbstractItemView::NoEditTriggers);
    showCols->header()->setSectionsMovable(false);
    titles_ = new TitleDelegate(
        this,
        // Called from inside the list's own editing, where nothing may be thrown.
        [this](QLineEdit* editor, int row) {
            safely([&] {
                const StorableEdit* watch = watchStorable(
                    *editor, {s_.storage, QStringLiteral("a column title"), false, false},
                    QStringLiteral("Cannot rename column"),
                    QStringLiteral("Please choose another title."), this, shell_, boxes_);
                connect(watch, &StorableEdit::noticeChanged, this,
                        [this](const QString& notice) { showNotice(*storableNotice, notice); });
                mirrorTitle(*editor, row);
            });
        },
        [this](int row, const QString& text) { safely([&] { titleEdited(row, text); }); },
        [this] {
            showNotice(*storableNotice, QString());
            s_.pending.columnTitle.reset();
        });
    list->titles = titles_;
    showCols->setItemDelegate(titles_);

    showNumCols = new QLabel(this);
    showNumCols->setObjectName(QStringLiteral("showNumCols"));
    storableNotice = makeNoticeLine(*this);
    cmdInsert = new QPushButton(QStringLiteral("Insert Column"), this);
    cmdInsert->setObjectName(QStringLiteral("cmdInsert"));
    cmdRemove = new QPushButton(QStringLiteral("Remove Column"), this);
    cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    cmdSwapSel = new QPushButton(QStringLiteral("Swap Columns"), this);
    cmdSwapSel->setObjectName(QStringLiteral("cmdSwapSel"));
    chkHideTexts = new QCheckBox(QStringLiteral("Hide its texts"), this);
    chkHideTexts->setObjectName(QStringLiteral("chkHideTexts"));
    chkHideTexts->setToolTip(
        QStringLiteral("The selected column's texts show as dots in the list and the editor"));

    selSwap1 = new QLineEdit(QStringLiteral("1"), this);
    selSwap1->setObjectName(QStringLiteral("selSwap1"));
    selSwapLabel = new QLabel(QStringLiteral(" with"), this);
    selSwapLabel->setObjectName(QStringLiteral("selSwapLabel"));
    selSwap2 = new QLineEdit(QStringLiteral("2"), this);
    selSwap2->setObjectName(QStringLiteral("selSwap2"));
    selSwap1->setAccessibleName(QStringLiteral("Swap column"));
    selSwap2->setAccessibleName(QStringLiteral("with column"));
    cmdSwapYes = new QPushButton(QStringLiteral("Y"), this);
    cmdSwapYes->setObjectName(QStringLiteral("cmdSwapYes"));
    cmdSwapNo = new QPushButton(QStringLiteral("N"), this);
    cmdSwapNo->setObjectName(QStringLiteral("cmdSwapNo"));
    const int small = selSwap1->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 10;
    for (QLineEdit* box : {selSwap1, selSwap2}) {
        box->setFixedWidth(small);
        box->setAlignment(Qt::AlignRight);
        // Only digits can be typed.
        box->installEventFilter(this);
    }
    const int button = cmdSwapYes->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 10;
    cmdSwapYes->setFixedWidth(button);
    cmdSwapNo->setFixedWidth(button);
    // A release over a row starts the edit of its title, and so does F2.
    showCols->viewport()->installEventFilter(this);
    showCols->installEventFilter(this);
}

void ColumnStructurePage::layOut() {
    // The selector takes the place of its button while it is open, and the place keeps its size.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdSwapSel, selSwap1, selSwapLabel, selSwap2,
                                                      cmdSwapYes, cmdSwapNo}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    auto* swapRow = new QHBoxLayout();
    swapRow->setSpacing(2);
    for (QWidget* w :
         std::initializer_list<QWidget*>{selSwap1, selSwapLabel, selSwap2, cmdSwapYes, cmdSwapNo}) {
        swapRow->addWidget(w);
    }
    auto* swapPlace = new QGridLayout();
    swapPlace->addWidget(cmdSwapSel, 0, 0);
    swapPlace->addLayout(swapRow, 0, 0);

    // The commands, top down beside the list.
    auto* buttons = new QVBoxLayout();
    buttons->addWidget(cmdInsert);
    buttons->addWidget(cmdRemove);
    buttons->addLayout(swapPlace);
    buttons->addWidget(chkHideTexts);
    buttons->addStretch();

    auto* grid = new QGridLayout(this);
    grid->addWidget(showCols, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(showNumCols, 1, 0, 1, 2);
    grid->addWidget(storableNotice, 2, 0, 1, 2);
    showCols->setMinimumSize(220, 150);
}

void ColumnStructurePage::connectControls() {
    // Each command first ends an open title edit; one whose title is refused keeps it open, and
    // the command does nothing.
    const std::pair<QPushButton*, void (ColumnStructurePage::*)()> commands[] = {
        {cmdInsert, &ColumnStructurePage::insertClicked},
        {cmdRemove, &ColumnStructurePage::removeClicked},
        {cmdSwapSel, &ColumnStructurePage::openSwapSelector},
        {cmdSwapNo, &ColumnStructurePage::closeSwapSelector},
        {cmdSwapYes, &ColumnStructurePage::swapClicked}};
    for (const auto& [button, command] : commands) {
        connect(button, &QPushButton::clicked, this, [this, command] {
            safely([this, command] {
                if (commitOpenEdit()) {
                    (this->*command)();
                }
                showHideTick();
            });
        });
    }
    // The tick follows the selected column: after a command too, which may move it.
    connect(showCols, &QTreeWidget::currentItemChanged, this,
            [this] { safely([this] { showHideTick(); }); });
    connect(chkHideTexts, &QCheckBox::clicked, this,
            [this](bool on) { safely([this, on] { hideTicked(on); }); });
    for (QLineEdit* box : {selSwap1, selSwap2}) {
        connect(box, &QLineEdit::textChanged, this,
                [this, box](const QString&) { safely([this, box] { swapBoxChanged(box); }); });
    }
}

void ColumnStructurePage::load() {
    showCols->clear();
    QList<QTreeWidgetItem*> rows;
    for (int k = 1; k <= s_.db.columnCount(); ++k) {
        rows.append(newRow(k));
    }
    showCols->addTopLevelItems(rows);
    cmdRemove->setEnabled(s_.db.columnCount() > 1);
    refreshNumCols();
    majorChanges_ = false;
    closeSwapSelector();
    showHideTick();
}

int ColumnStructurePage::selectedColumn() const {
    QTreeWidgetItem* current = showCols->currentItem();
    const int k = current == nullptr ? 0 : showCols->indexOfTopLevelItem(current) + 1;
    return k >= 1 && k <= s_.db.columnCount() ? k : 0;
}

void ColumnStructurePage::showHideTick() {
    const int k = selectedColumn();
    chkHideTexts->setEnabled(k > 0);
    chkHideTexts->setChecked(k > 0 && s_.db.columns[static_cast<std::size_t>(k - 1)].textsHidden());
}

void ColumnStructurePage::hideTicked(bool on) {
    const int k = selectedColumn();
    if (k == 0) {
        showHideTick();
        return;
    }
    Column& c = s_.db.columns[static_cast<std::size_t>(k - 1)];
    if (c.textsHidden() != on) {
        c.hideTexts = on;
        s_.rt.isSaved = false;
    }
    markHidden(showCols->topLevelItem(k - 1), k);
}

void ColumnStructurePage::showColumn(QTreeWidgetItem* row, int k) {
    const Column& c = s_.db.columns[static_cast<std::size_t>(k - 1)];
    row->setText(0, toScreenTrimmed(c.title));
    markHidden(row, k);
}

void ColumnStructurePage::markHidden(QTreeWidgetItem* row, int k) {
    if (row == nullptr) {
        return;
    }
    const Column& c = s_.db.columns[static_cast<std::size_t>(k - 1)];
    const bool hidden = c.textsHidden();
    row->setText(1, hidden ? QStringLiteral("Hidden") : QString());
    // A screen reader reading the title alone learns it too.
    row->setData(0, Qt::AccessibleTextRole,
                 hidden ? QStringLiteral("%1, texts hidden").arg(toScreenTrimmed(c.title))
                        : QVariant());
}

QTreeWidgetItem* ColumnStructurePage::newRow(int k) {
    auto* row = new QTreeWidgetItem();
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    showColumn(row, k);
    return row;
}

void ColumnStructurePage::refreshNumCols() {
    showNumCols->setText(QStringLiteral("* There are currently %1 columns in the database")
                             .arg(s_.db.columnCount()));
}

void ColumnStructurePage::shown() {
    if (QLineEdit* editor = titles_->editor()) {
        // An edit left open, its title refused, is where the user goes on.
        editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (const int rows = showCols->topLevelItemCount(); rows > 0) {
        showCols->setCurrentItem(showCols->topLevelItem(rows - 1));
    }
    showCols->setFocus(Qt::OtherFocusReason);
}

bool ColumnStructurePage::commitOpenEdit() {
    return titles_->commitOpen();
}

void ColumnStructurePage::followFromOpening() {
    origins_.resize(opened_.columns.size());
    std::iota(origins_.begin(), origins_.end(), 0);
}

void ColumnStructurePage::undoMajorChanges() {
    if (!majorChanges_) {
        return;
    }
    for (std::size_t k = 0; k < origins_.size(); ++k) {
        if (const int o = origins_[k]; o >= 0) {
            giveTitle(opened_.columns[static_cast<std::size_t>(o)], s_.db.columns[k].title);
        }
    }
    restoreColumnSnapshot(s_.db, s_.rt.clipboard, std::move(opened_));
    // The page goes on from the columns as they now are, as though it had just been made.
    opened_ = takeColumnSnapshot(s_.db, s_.rt.clipboard);
    followFromOpening();
    load();
}

QLineEdit* ColumnStructurePage::titleEditor() const {
    return titles_->editor();
}

bool ColumnStructurePage::takeEnter(const QObject* watched) {
    // Without this no title could be renamed from the keyboard. Enter anywhere else still closes.
    if (watched != showCols || !showCols->hasFocus() || titles_->editor() != nullptr) {
        return false;
    }
    startTitleEdit();
    return true;
}

bool ColumnStructurePage::eventFilter(QObject* watched, QEvent* event) {
    bool taken = false;
    safely([&] {
        if (event->type() == QEvent::KeyPress && (watched == selSwap1 || watched == selSwap2)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            // Tab and Delete keep their work, and Enter and Escape are the dialog's; of the rest
            // only digits are typed. Backspace is a character below "0" too.
            const bool passes = k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Delete ||
                                k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape ||
                                key->text().isEmpty();
            if (!passes) {
                const QChar c = key->text().front();
                taken = c < QLatin1Char('0') || c > QLatin1Char('9');
            }
        } else if (watched == showCols && event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 &&
                   static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            startTitleEdit();
            taken = true;
        } else if (watched == showCols->viewport() && titles_->held(titles_->editor()) &&
                   (event->type() == QEvent::MouseButtonPress ||
                    event->type() == QEvent::MouseButtonRelease ||
                    event->type() == QEvent::MouseButtonDblClick)) {
            // A click that would leave an edit whose title cannot be stored does nothing else:
            // the edit stays, and the user is told.
            taken = true;
        } else if (event->type() == QEvent::MouseButtonRelease && watched == showCols->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (showCols->itemAt(mouse->position().toPoint()) != nullptr) {
                // Once the list has finished with the release itself.
                QMetaObject::invokeMethod(
                    this, [this] { safely([this] { startTitleEdit(); }); }, Qt::QueuedConnection);
            }
        }
    });
    return taken || QWidget::eventFilter(watched, event);
}

void ColumnStructurePage::startTitleEdit() {
    // Not once the dialog has closed, nor while an edit is open.
    if (!isVisible() || titles_->editor() != nullptr) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = showCols->selectedItems();
    if (!selected.isEmpty()) {
        showCols->editItem(selected.front(), 0);
    }
}

void ColumnStructurePage::titleEdited(int row, const QString& text) {
    if (row < 0 || row >= s_.db.columnCount()) {
        return;
    }
    giveTitle(s_.db.columns[static_cast<std::size_t>(row)], storedBytes(text));
    s_.rt.isSaved = false;
    // A column without a choice of its own is hidden by its title, which has just changed.
    markHidden(showCols->topLevelItem(row), row + 1);
    showHideTick();
}

void ColumnStructurePage::columnsChanged() {
    majorChanges_ = true;
    s_.rt.isSaved = false;
}

void ColumnStructurePage::insertClicked() {
    const ColumnChange room = roomForColumn(s_.db);
    if (room != ColumnChange::done) {
        const QString why =
            room == ColumnChange::columnsFull
                ? QStringLiteral("The database already has %1 columns, the most it can hold.")
                      .arg(kMaxColumns)
                : QStringLiteral("Another column would give every entry one more cell, and the "
                                 "database file cannot hold more than 32,767 texts.");
        boxes_.ask(window(), {QStringLiteral("Cannot insert column"),
                              why + QStringLiteral("\rNothing has been changed."),
                              BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
        return;
    }
    if (boxes_.ask(window(),
                   {QStringLiteral("Confirm column insert"),
                    kPermanent + QStringLiteral("Are you sure you wish to insert a column?"),
                    BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) != BoxAnswer::Yes) {
        return;
    }
    if (insertColumn(s_.db, s_.rt.clipboard, kNewColumnTitle) != ColumnChange::done) {
        return;
    }
    origins_.push_back(-1);
    showCols->addTopLevelItem(newRow(s_.db.columnCount()));
    columnsChanged();
    cmdRemove->setEnabled(true);
    refreshNumCols();
}

void ColumnStructurePage::removeClicked() {
    const QList<QTreeWidgetItem*> selected = showCols->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const int s = showCols->indexOfTopLevelItem(selected.front()) + 1;
    if (s < 1 || s > s_.db.columnCount()) {
        return;
    }
    const QString title = toScreenTrimmed(s_.db.columns[static_cast<std::size_t>(s - 1)].title);
    if (boxes_.ask(window(),
                   {QStringLiteral("Confirm column delete"),
                    kPermanent + QStringLiteral("Are you sure you wish to delete %1?").arg(title),
                    BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) != BoxAnswer::Yes) {
        return;
    }
    const std::string lastTitle = s_.db.columns[static_cast<std::size_t>(s - 1)].title;
    if (removeColumn(s_.db, s_.rt.clipboard, s) != ColumnChange::done) {
        return;
    }
    // A column the page found comes back at an undo with the title it had when it went.
    const auto gone = origins_.begin() + (s - 1);
    if (*gone >= 0) {
        giveTitle(opened_.columns[static_cast<std::size_t>(*gone)], lastTitle);
    }
    origins_.erase(gone);
    delete showCols->takeTopLevelItem(s - 1);
    columnsChanged();
    if (showCols->topLevelItemCount() == 1) {
        cmdRemove->setEnabled(false);
    }
    refreshNumCols();
}

void ColumnStructurePage::openSwapSelector() {
    cmdSwapSel->hide();
    for (QWidget* w :
         std::initializer_list<QWidget*>{selSwap1, selSwapLabel, selSwap2, cmdSwapYes, cmdSwapNo}) {
        w->show();
    }
}

void ColumnStructurePage::closeSwapSelector() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{selSwap1, selSwapLabel, selSwap2, cmdSwapYes, cmdSwapNo}) {
        w->hide();
    }
    cmdSwapSel->show();
}

int ColumnStructurePage::swapBoxValue(const QLineEdit* box) const {
    const QString text = box->text();
    if (text.isEmpty()) {
        return 0;
    }
    // Whatever reached the box some other way than typing reads as no column at all unless it
    // is a plain number.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok && value <= kMaxColumns ? static_cast<int>(value) : -1;
}

void ColumnStructurePage::swapBoxChanged(QLineEdit* box) {
    const int value = swapBoxValue(box);
    if (value < 1 || value > s_.db.columnCount()) {
        box->setText(QStringLiteral("1"));
    }
}

void ColumnStructurePage::swapClicked() {
    const int a = swapBoxValue(selSwap1);
    const int b = swapBoxValue(selSwap2);
    if (a == b) {
        closeSwapSelector();
        return;
    }
    const int count = s_.db.columnCount();
    if (a < 1 || a > count || b < 1 || b > count) {
        return;
    }
    const auto titleOf = [this](int k) {
        return toScreenTrimmed(s_.db.columns[static_cast<std::size_t>(k - 1)].title);
    };
    if (boxes_.ask(window(),
                   {QStringLiteral("Confirm column swap"),
                    kPermanent + QStringLiteral("Are you sure you wish to swap %1 with %2?")
                                     .arg(titleOf(a), titleOf(b)),
                    BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) != BoxAnswer::Yes) {
        return;
    }
    if (swapColumns(s_.db, s_.rt.clipboard, a, b) != ColumnChange::done) {
        return;
    }
    std::swap(origins_[static_cast<std::size_t>(a - 1)], origins_[static_cast<std::size_t>(b - 1)]);
    showColumn(showCols->topLevelItem(a - 1), a);
    showColumn(showCols->topLevelItem(b - 1), b);
    columnsChanged();
    closeSwapSelector();
}

} // namespace korvo
