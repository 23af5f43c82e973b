#include "entries/frmEntryEdit.h"

#include "db/generator.h"
#include "db/model.h"
#include "ui/ClearingClipboard.h"
#include "ui/StorableText.h"
#include "ui/fit.h"
#include "ui/focus.h"
#include "ui/seams.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

namespace korvo {

namespace {

// What a paste into a row lost to the field's width, told under the rows until the row is edited
// again.
constexpr int kCutRole = Qt::UserRole + 1;
// Whether the row's column hides its texts.
constexpr int kHiddenRole = Qt::UserRole + 2;
// The password Generate put into the row, and its strength in bits: drawn from a set that
// may leave out the look-alikes, which its characters alone would not tell.
constexpr int kGeneratedRole = Qt::UserRole + 3;
constexpr int kGeneratedBitsRole = Qt::UserRole + 4;

// Ctrl+R, the Show toggle's key, wherever the focus is in the editor.
bool isShowKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_R && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Ctrl+G, Generate's key, wherever the focus is in the editor.
bool isGenerateKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_G && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Ctrl+Shift+G, the key of Generate's options, wherever the focus is in the editor: the rows keep
// the keyboard and the button takes none, so its arrow has a key of its own.
bool isOptionsKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_G &&
           (key.modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
}

// A typed value's strength: its length times log2 of the size of the kinds of characters found
// in it (lower case, upper case, digits, symbols), where any other character counts as a symbol.
double typedStrength(const QString& value) {
    std::string kinds;
    for (const char32_t c : value.toUcs4()) {
        kinds += c < 0x80 ? static_cast<char>(c) : '~';
    }
    return strengthBits(kinds);
}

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
    // Only while the entry list is active does an edit count; otherwise the row keeps its text.
    bool editsCount() const { return rt_.entriesActive; }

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
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (onTextChanged) {
                onTextChanged();
            }
        });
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
        valueTaken(*model, index, before, watch != nullptr ? watch->cutNote() : QString());
    }

    // Gives a row a value as an ended edit gives it, under the same rule; false when the row
    // keeps its text.
    bool setValue(QAbstractItemModel& model, const QModelIndex& index, const QString& value) const {
        if (!editsCount()) {
            return false;
        }
        const QString before = index.data().toString();
        model.setData(index, value);
        valueTaken(model, index, before, QString());
        return true;
    }

    // Ctrl+R was pressed in the open edit.
    std::function<void()> onShowKey;
    // Ctrl+G was pressed in the open edit.
    std::function<void()> onGenerateKey;
    // Ctrl+Shift+G was pressed in the open edit.
    std::function<void()> onOptionsKey;
    // The open edit's text changed.
    std::function<void()> onTextChanged;
    // A row's value was set by an edit.
    std::function<void(int)> onValueChanged;

private:
    void valueTaken(QAbstractItemModel& model, const QModelIndex& index, const QString& before,
                    const QString& cut) const {
        if (!cut.isEmpty()) {
            model.setData(index, cut, kCutRole);
        } else if (index.data().toString() != before) {
            model.setData(index, QVariant(), kCutRole);
        }
        model.setData(index, markOf(index.data().toString(), how_), Qt::BackgroundRole);
        if (onValueChanged) {
            onValueChanged(index.row());
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == 0 && !option->text.isEmpty() && masked && masked(index.row())) {
            option->text = kHiddenDots;
        }
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            if (isShowKey(*static_cast<QKeyEvent*>(event)) && onShowKey) {
                onShowKey();
                return true;
            }
            if (isGenerateKey(*static_cast<QKeyEvent*>(event)) && onGenerateKey) {
                onGenerateKey();
                return true;
            }
            if (isOptionsKey(*static_cast<QKeyEvent*>(event)) && onOptionsKey) {
                onOptionsKey();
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

// The generator's options. A click or Space on a choice toggles it and leaves the menu open, so
// that several choices are made in one go; the menu closes as menus do otherwise.
class OptionsMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (toggle(actionAt(event->position().toPoint()))) {
            return;
        }
        QMenu::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Space || isEnterKey(event->key())) && toggle(activeAction())) {
            return;
        }
        QMenu::keyPressEvent(event);
    }

private:
    static bool toggle(QAction* choice) {
        if (choice == nullptr || !choice->isCheckable() || !choice->isEnabled()) {
            return false;
        }
        choice->trigger();
        return true;
    }
};

// Places and sizes in twips.
constexpr double kFormWidth = 3960;
constexpr double kFormHeight = 3000;
constexpr double kButtonsTop = 2640;
// The row of controls between the values and the buttons.
constexpr double kShowTop = 2295;
constexpr double kGenerateWidth = 1215;
} // namespace

frmEntryEdit::frmEntryEdit(const Database& db, RunTime& rt, TextStorage storage, MessageSeam& boxes,
                           QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), db_(db),
      rt_(rt), storage_(storage), boxes_(boxes) {
    setObjectName(QStringLiteral("frmEntryEdit"));
    setWindowTitle(QStringLiteral("Entry Details"));
    setModal(true);
    resize(twipsToPxX(this, kFormWidth), twipsToPxY(this, kFormHeight));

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
    makeGenerator();
    // The controls' measures reach past the form's by a little; the form holds them whole. That
    // is its least size; a larger one goes to the rows.
    least_ = sizeToHold(*this, size());
    setMinimumSize(least_);
    rowsAt_ = EntryValues->geometry();
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmdOK, cmdCancel, cmdShow, cmdGenerate, showStrength}) {
        underRows_.emplace_back(w, w->geometry());
    }

    notice_ = makeNoticeLine(*this);
    delegate_ = new ValueDelegate(rt_, {storage_, QStringLiteral("a value")}, this);
    EntryValues->setItemDelegate(delegate_);
    delegate_->onTab = [this] { tabKey(); };
    // The edit's end, whichever way, comes with its notice.
    delegate_->onNotice = [this] {
        updateNotice();
        emit rowsTyped();
    };
    values->onRelease = [this](QTreeWidgetItem* row) { editRow(row); };
    delegate_->masked = [this](int row) { return rowMasked(row); };
    delegate_->onShowKey = [this] { toggleShow(); };
    delegate_->onValueChanged = [this](int row) {
        if (QTreeWidgetItem* item = EntryValues->topLevelItem(row)) {
            maskRow(*item);
        }
        updateStrength();
        emit rowsTyped();
    };
    delegate_->onGenerateKey = [this] { generate(); };
    delegate_->onOptionsKey = [this] { openOptions(); };
    delegate_->onTextChanged = [this] {
        updateStrength();
        emit rowsTyped();
    };

    // Key preview: the form sees the keys before its controls do.
    for (QObject* o : std::initializer_list<QObject*>{this, EntryValues, cmdOK, cmdCancel}) {
        o->installEventFilter(this);
    }
    ownConnections_ = {
        connect(cmdOK, &QPushButton::clicked, this, &frmEntryEdit::okClicked),
        connect(cmdCancel, &QPushButton::clicked, this, &frmEntryEdit::cancelClicked),
        connect(cmdShow, &QPushButton::toggled, this, &frmEntryEdit::showToggled),
        connect(cmdGenerate, &QToolButton::clicked, this, &frmEntryEdit::generate),
        connect(length_, &QSpinBox::valueChanged, this, &frmEntryEdit::optionsChosen),
        connect(EntryValues, &QTreeWidget::currentItemChanged, this,
                &frmEntryEdit::currentRowChanged),
    };
    // The length is typed where the keys reach it: in its box, whose text is taken whole, while
    // its row is the active one, and the menu's own keys again on the choices.
    ownConnections_.push_back(connect(generateMenu_, &QMenu::hovered, this, [this](QAction* a) {
        if (qobject_cast<QWidgetAction*>(a) != nullptr) {
            length_->setFocus(Qt::TabFocusReason);
            length_->selectAll();
        } else if (length_->hasFocus()) {
            generateMenu_->setFocus(Qt::TabFocusReason);
        }
    }));
    for (QAction* choice : {lower_, upper_, digits_, symbols_, noLookAlikes_}) {
        ownConnections_.push_back(
            connect(choice, &QAction::toggled, this, &frmEntryEdit::optionsChosen));
    }
    fillRows();
    // The size the user gave an earlier editor of this run.
    resize(least_.expandedTo(QSize(rt_.entryEditWidth, rt_.entryEditHeight + noticeHeight_)));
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
    delegate_->onGenerateKey = nullptr;
    delegate_->onOptionsKey = nullptr;
    delegate_->onTextChanged = nullptr;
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
    opened_ = shownTexts();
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
    row.setData(0, Qt::AccessibleTextRole, masked ? QVariant(kHiddenDots) : QVariant());
    row.setData(0, Qt::ToolTipRole, masked ? QVariant(kHiddenDots) : QVariant());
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
    cmdGenerate->setEnabled(current != nullptr);
    updateStrength();
    updateNotice(); // the line tells of the selected row
}

void frmEntryEdit::makeGenerator() {
    cmdGenerate = new QToolButton(this);
    cmdGenerate->setObjectName(QStringLiteral("cmdGenerate"));
    cmdGenerate->setText(QStringLiteral("Generate"));
    cmdGenerate->setToolTip(QStringLiteral(
        "Fill the selected value with a new password (Ctrl+G); its options: Ctrl+Shift+G"));
    cmdGenerate->setFocusPolicy(Qt::NoFocus); // the keys stay with the rows
    cmdGenerate->setPopupMode(QToolButton::MenuButtonPopup);
    placeInTwips(cmdGenerate, 0, kShowTop, kGenerateWidth, 345);

    generateMenu_ = new OptionsMenu(cmdGenerate);
    generateMenu_->setObjectName(QStringLiteral("menuGenerate"));
    auto* lengthRow = new QWidget(generateMenu_);
    auto* lengthLabel = new QLabel(QStringLiteral("Length"), lengthRow);
    length_ = new QSpinBox(lengthRow);
    length_->setObjectName(QStringLiteral("inLength"));
    length_->setAccessibleName(QStringLiteral("Length"));
    length_->setRange(kMinPasswordLength, kMaxPasswordLength);
    lengthLabel->setBuddy(length_);
    auto* lengthLayout = new QHBoxLayout(lengthRow);
    lengthLayout->setContentsMargins(8, 2, 8, 2);
    lengthLayout->addWidget(lengthLabel);
    lengthLayout->addStretch();
    lengthLayout->addWidget(length_);
    auto* lengthAction = new QWidgetAction(generateMenu_);
    lengthAction->setDefaultWidget(lengthRow);
    generateMenu_->addAction(lengthAction);
    generateMenu_->addSeparator();
    const auto choice = [this](const char* name, const QString& text) {
        QAction* a = generateMenu_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        return a;
    };
    lower_ = choice("menuGenerateLower", QStringLiteral("Lower case (a-z)"));
    upper_ = choice("menuGenerateUpper", QStringLiteral("Upper case (A-Z)"));
    digits_ = choice("menuGenerateDigits", QStringLiteral("Digits (0-9)"));
    symbols_ = choice("menuGenerateSymbols", QStringLiteral("Symbols (!#$%...)"));
    generateMenu_->addSeparator();
    QStringList lookAlikes;
    for (const char c : kLookAlikes) {
        lookAlikes.append(QString(QLatin1Char(c)));
    }
    noLookAlikes_ =
        choice("menuGenerateNoLookAlikes",
               QStringLiteral("Leave out look-alikes (%1)").arg(lookAlikes.join(QLatin1Char(' '))));
    cmdGenerate->setMenu(generateMenu_);

    // The choices of an earlier editor of this run.
    const PasswordOptions& o = rt_.passwordOptions;
    length_->setValue(std::clamp(o.length, kMinPasswordLength, kMaxPasswordLength));
    lower_->setChecked(o.lower);
    upper_->setChecked(o.upper);
    digits_->setChecked(o.digits);
    symbols_->setChecked(o.symbols);
    noLookAlikes_->setChecked(o.noLookAlikes);
    if (!(o.lower || o.upper || o.digits || o.symbols)) {
        lower_->setChecked(true);
    }
    optionsChosen();

    showStrength = new QLabel(this);
    showStrength->setObjectName(QStringLiteral("showStrength"));
    showStrength->setAccessibleName(QStringLiteral("Strength"));
    showStrength->setToolTip(QStringLiteral("The strength of the selected value: its length times "
                                            "log2 of the size of the set of its characters"));
    showStrength->setAlignment(Qt::AlignCenter);
    placeInTwips(showStrength, kGenerateWidth + 45, kShowTop, 2040 - kGenerateWidth - 60, 345);
}

void frmEntryEdit::openOptions() {
    if (!cmdGenerate->isEnabled()) {
        return; // as its arrow is then
    }
    // What is typed into an open edit is kept, and the keys come back to the rows afterwards.
    delegate_->commitOpenEdit();
    // Once the key is handled: the options run their own loop, as after a click on the arrow.
    QMetaObject::invokeMethod(cmdGenerate, &QToolButton::showMenu, Qt::QueuedConnection);
}

void frmEntryEdit::optionsChosen() {
    PasswordOptions& o = rt_.passwordOptions;
    o.length = length_->value();
    o.lower = lower_->isChecked();
    o.upper = upper_->isChecked();
    o.digits = digits_->isChecked();
    o.symbols = symbols_->isChecked();
    o.noLookAlikes = noLookAlikes_->isChecked();
    // One kind at least stays chosen: the last one cannot be taken away.
    const int kinds = int(o.lower) + int(o.upper) + int(o.digits) + int(o.symbols);
    for (QAction* kind : {lower_, upper_, digits_, symbols_}) {
        kind->setEnabled(!(kinds == 1 && kind->isChecked()));
    }
}

void frmEntryEdit::generate() {
    QTreeWidgetItem* row = EntryValues->currentItem();
    if (row == nullptr || !delegate_->editsCount()) {
        return;
    }
    // What is typed into an open edit is kept, as any other way out of it keeps it.
    delegate_->commitOpenEdit();
    const PasswordOptions options = rt_.passwordOptions;
    std::string password;
    try {
        if (random_ == nullptr) {
            sodium_ = std::make_unique<SodiumRandomSource>();
            random_ = sodium_.get();
        }
        password = generatePassword(options, *random_, storage_);
    } catch (const std::exception& e) {
        boxes_.ask(this, {QStringLiteral("Cannot generate password"), QString::fromUtf8(e.what()),
                          BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
        return;
    }
    const QString value = toScreen(password);
    const QModelIndex index = EntryValues->model()->index(EntryValues->indexOfTopLevelItem(row), 0);
    if (!delegate_->setValue(*EntryValues->model(), index, value)) {
        return;
    }
    row->setData(0, kGeneratedRole, value);
    row->setData(0, kGeneratedBitsRole, strengthBits(options));
    updateNotice();
    updateStrength();
}

void frmEntryEdit::updateStrength() {
    QTreeWidgetItem* row = EntryValues->currentItem();
    // A value seen in the clear is judged by the eye; the number is for the one behind dots.
    if (row == nullptr || !row->data(0, kHiddenRole).toBool()) {
        showStrength->clear();
        return;
    }
    const bool edited = EntryValues->indexOfTopLevelItem(row) == delegate_->editedRow();
    const QString value =
        edited && delegate_->editor() != nullptr ? delegate_->editor()->text() : row->text(0);
    const bool generated = row->data(0, kGeneratedRole).toString() == value && !value.isEmpty();
    const double bits =
        generated ? row->data(0, kGeneratedBitsRole).toDouble() : typedStrength(value);
    // Rounded down, so that a value is never told stronger than it is; the margin keeps a whole
    // number from falling one short through rounding on the way.
    showStrength->setText(QStringLiteral("%1 bits").arg(static_cast<int>(std::floor(bits + 1e-9))));
}

bool frmEntryEdit::editing() const {
    return delegate_->editing();
}

std::vector<std::optional<std::string>> frmEntryEdit::typedRows() const {
    std::vector<std::optional<std::string>> rows;
    for (const QString& text : shownTexts()) {
        rows.push_back(fieldBytes(text));
    }
    return rows;
}

QStringList frmEntryEdit::shownTexts() const {
    QStringList texts;
    const QLineEdit* open = delegate_->editsCount() ? delegate_->editor() : nullptr;
    for (int i = 0; i < EntryValues->topLevelItemCount(); ++i) {
        const bool edited = open != nullptr && i == delegate_->editedRow();
        texts.append(edited ? open->text() : EntryValues->topLevelItem(i)->text(0));
    }
    return texts;
}

bool frmEntryEdit::changed() const {
    return shownTexts() != opened_;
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
    if (event->type() == QEvent::KeyPress && isGenerateKey(*static_cast<QKeyEvent*>(event))) {
        generate();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isOptionsKey(*static_cast<QKeyEvent*>(event))) {
        openOptions();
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
        if (watched == EntryValues && openByKey(*static_cast<QKeyEvent*>(event))) {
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

bool frmEntryEdit::openByKey(const QKeyEvent& key) {
    QTreeWidgetItem* row = EntryValues->currentItem();
    if (row == nullptr) {
        return false;
    }
    if (key.key() == Qt::Key_F2 && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        editRow(row);
        return true;
    }
    const QString text = key.text();
    const bool printable =
        !text.isEmpty() && text.at(0).isPrint() &&
        (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
            Qt::NoModifier;
    if (!printable) {
        return false;
    }
    editRow(row);
    QLineEdit* edit = delegate_->editor();
    if (edit == nullptr) {
        return true;
    }
    // The key replaces the value, as typing over a selected cell does; it reaches the edit as a
    // key, so that the edit's own rules for what is typed see it.
    edit->clear();
    QKeyEvent again(QEvent::KeyPress, key.key(), key.modifiers(), text, key.isAutoRepeat(),
                    static_cast<ushort>(key.count()));
    QCoreApplication::sendEvent(edit, &again);
    return true;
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

void frmEntryEdit::reject() {
    if (!changed()) {
        ModalForm::reject();
        return;
    }
    // The box may take the focus, which ends the open edit; No gives it back as it stood.
    const int editedRow = delegate_->editedRow();
    const QLineEdit* edit = delegate_->editor();
    const QString editText = edit != nullptr ? edit->text() : QString();
    const int cursor = edit != nullptr ? edit->cursorPosition() : 0;
    // The row under the edit, which the edit's end would give the edit's text: Escape in the
    // edit given back must still return to it.
    QTreeWidgetItem* edited = EntryValues->topLevelItem(editedRow);
    const QString rowText = edited != nullptr ? edited->text(0) : QString();
    const QVariant rowMark = edited != nullptr ? edited->data(0, Qt::BackgroundRole) : QVariant();
    const QVariant rowCut = edited != nullptr ? edited->data(0, kCutRole) : QVariant();
    const BoxAnswer answer = boxes_.ask(this, {QStringLiteral("Discard Changes"),
                                               QStringLiteral("Discard the changes to this entry?"),
                                               BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No});
    // An end of the program meanwhile has closed the editor already, keeping what was typed.
    if (!isVisible() || rt_.ended) {
        return;
    }
    if (answer == BoxAnswer::Yes) {
        ModalForm::reject();
        return;
    }
    if (edited != nullptr && !delegate_->editing()) {
        edited->setText(0, rowText);
        edited->setData(0, Qt::BackgroundRole, rowMark);
        edited->setData(0, kCutRole, rowCut);
        editRow(edited);
        if (QLineEdit* again = delegate_->editor()) {
            again->setText(editText);
            again->setCursorPosition(cursor);
        }
    }
}

QString frmEntryEdit::currentNotice() const {
    if (const StorableEdit* watch = StorableEdit::of(delegate_->editor())) {
        if (!watch->notice().isEmpty()) {
            return watch->notice();
        }
    }
    if (QTreeWidgetItem* row = EntryValues->currentItem();
        row != nullptr && EntryValues->indexOfTopLevelItem(row) != delegate_->editedRow()) {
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
    // The line goes above the buttons. A dialog at its least size grows by it (and shrinks back
    // when it goes); a larger one takes it from the rows.
    const int before = noticeHeight_;
    noticeHeight_ = text.isEmpty() ? 0 : notice_->heightForWidth(least_.width() - 8) + 4;
    const bool atLeast = height() <= least_.height() + before;
    setMinimumSize(least_ + QSize(0, noticeHeight_));
    if (atLeast) {
        resize(width(), least_.height() + noticeHeight_);
    }
    placeControls();
}

void frmEntryEdit::placeControls() {
    if (least_.isEmpty()) {
        return; // still being built
    }
    const int wider = std::max(width() - least_.width(), 0);
    const int taller = std::max(height() - least_.height() - noticeHeight_, 0);
    EntryValues->setGeometry(rowsAt_.adjusted(0, 0, wider, taller));
    for (const auto& [w, at] : underRows_) {
        const bool button = w == cmdOK || w == cmdCancel;
        w->setGeometry(at.translated(0, taller + (button ? noticeHeight_ : 0)));
    }
    const int top = twipsToPxY(this, kButtonsTop) + taller;
    notice_->setGeometry(4, top + 2, width() - 8, std::max(noticeHeight_ - 4, 0));
}

void frmEntryEdit::resizeEvent(QResizeEvent* event) {
    ModalForm::resizeEvent(event);
    placeControls();
    if (isVisible()) {
        // Kept without the notice line, which belongs to the row, not to the size chosen.
        rt_.entryEditWidth = width();
        rt_.entryEditHeight = height() - noticeHeight_;
    }
}

} // namespace korvo
