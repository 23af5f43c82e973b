#include "security/frmSettings.h"

#include "db/charset.h"
#include "db/model.h"
#include "db/session.h"
#include "ui/Shell.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvo {

namespace {

const char* const kNewColumnTitle = "New Column";
const QString kPermanent = QStringLiteral("This change is permanent.\r");

QString supportWebsite() {
    return QStringLiteral(KORVO_SUPPORT_URL);
}
QString supportEmail() {
    return QStringLiteral("mailto:") + QStringLiteral(KORVO_SUPPORT_EMAIL);
}

// The characters of a text that reach a field: the first 30, counted as the file counts them,
// one per code point.
std::u32string fieldCharacters(const QString& text) {
    const QList<uint> codes = text.toUcs4();
    std::u32string out;
    for (qsizetype i = 0; i < codes.size() && out.size() < kTextWidth; ++i) {
        out.push_back(static_cast<char32_t>(codes[i]));
    }
    return out;
}

struct Unstorable {
    int place = 0; // from 1; 0 when every character can be stored where it stands
    QString character;
};

// The first character of those that reach the field that the file cannot store at its place.
Unstorable firstUnstorable(const QString& text) {
    const std::u32string chars = fieldCharacters(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const int place = static_cast<int>(i) + 1;
        const int code = charsetCode(chars[i]);
        if (code < 0 || code > highestStorableCode(place)) {
            return {place, QString::fromUcs4(&chars[i], 1)};
        }
    }
    return {};
}

// The field a text is stored as: its first 30 characters in the file's character set.
std::string storedBytes(const QString& text) {
    const std::optional<std::string> bytes = encodeCharset(fieldCharacters(text));
    if (!bytes) {
        // The boxes refuse such characters as they are typed.
        throw std::invalid_argument("a text holds a character outside the file's character set");
    }
    return fitText(*bytes);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QLabel* picture(const QString& resource, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(QIcon(resource).pixmap(32, 32));
    l->setFixedSize(32, 32);
    return l;
}

QLabel* bold(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// The in-place editor of the column titles. Enter and Escape reach the editor's own handling,
// which ends and cancels the edit, before anything of the dialog sees them.
class TitleDelegate : public QStyledItemDelegate {
public:
    using Made = std::function<void(QLineEdit*)>;
    using Edited = std::function<void(int row, const QString& text)>;

    TitleDelegate(QObject* parent, Made made, Edited edited)
        : QStyledItemDelegate(parent), made_(std::move(made)), edited_(std::move(edited)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            editor_ = line;
            made_(line);
        }
        return w;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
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
    }

    // The editor while an edit is open, else nullptr.
    QLineEdit* editor() const { return editor_; }

    // Ends an open edit as Enter would.
    void commitOpen() {
        if (QLineEdit* e = editor_) {
            emit commitData(e);
            emit closeEditor(e, QAbstractItemDelegate::NoHint);
        }
    }

private:
    Made made_;
    Edited edited_;
    mutable QPointer<QLineEdit> editor_;
};

template <class Work> void frmSettings::safely(Work&& work) {
    guarded(shell_, true, std::forward<Work>(work));
}

frmSettings::frmSettings(Session& session, Shell& shell, MessageSeam& boxes, QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), s_(session),
      shell_(shell), boxes_(boxes), opened_(takeColumnSnapshot(session.db, session.rt.clipboard)) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Korvo Settings"));
    setModal(true);

    TabStrip = new QTabBar(this);
    TabStrip->setObjectName(QStringLiteral("TabStrip"));
    TabStrip->setExpanding(false);
    const std::pair<const char*, const char*> tabs[] = {{"About", "tabAbout"},
                                                        {"Database Structure", "tabStructure"},
                                                        {"Security", "tabSecurity"},
                                                        {"Contact Us", "tabContact"}};
    for (const auto& [caption, id] : tabs) {
        const int i = TabStrip->addTab(QString::fromLatin1(caption));
        TabStrip->setTabData(i, QString::fromLatin1(id));
    }

    auto* page = new QFrame(this);
    page->setFrameShape(QFrame::StyledPanel);
    auto* pages = new QGridLayout(page);
    winAbout = new QWidget(page);
    winStructure = new QWidget(page);
    winSecurity = new QWidget(page);
    winContact = new QWidget(page);
    const std::pair<QWidget*, const char*> frames[] = {{winAbout, "winAbout"},
                                                       {winStructure, "winStructure"},
                                                       {winSecurity, "winSecurity"},
                                                       {winContact, "winContact"}};
    for (const auto& [frame, name] : frames) {
        frame->setObjectName(QString::fromLatin1(name));
        // The dialog keeps one size whichever frame shows.
        QSizePolicy policy = frame->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        frame->setSizePolicy(policy);
        pages->addWidget(frame, 0, 0);
    }
    buildAbout();
    buildStructure();
    buildSecurity();
    buildContact();

    DBInfo = new QLabel(this);
    DBInfo->setObjectName(QStringLiteral("DBInfo"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->addWidget(TabStrip);
    outer->addWidget(page);
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 8, 0, 0);
    bottom->addWidget(DBInfo);
    bottom->addStretch();
    bottom->addWidget(cmdClose);
    outer->addLayout(bottom);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(TabStrip, &QTabBar::currentChanged, this,
            [this](int) { safely([this] { switchTab(); }); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { safely([this] { closeSettings(); }); });

    // The dialog sees every key before the control that has the focus; Enter presses no button.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->installEventFilter(this);
    }
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    load();
}

frmSettings::~frmSettings() {
    // ~QWidget deletes the children after this body has run, and they move the focus and send
    // their last signals on the way: none of it may reach this half-destroyed dialog.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
        child->removeEventFilter(this);
    }
}

void frmSettings::buildAbout() {
    auto* grid = new QGridLayout(winAbout);
    showCardBox = picture(QStringLiteral(":/icons/cardbox.svg"), winAbout);
    showCardBox->setObjectName(QStringLiteral("showCardBox"));
    showBuild = bold(QString(), winAbout);
    showBuild->setObjectName(QStringLiteral("showBuild"));
    showRevision = bold(QString(), winAbout);
    showRevision->setObjectName(QStringLiteral("showRevision"));
    grid->addWidget(showCardBox, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QStringLiteral("Build"), winAbout), 0, 1);
    grid->addWidget(showBuild, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Revision"), winAbout), 1, 1);
    grid->addWidget(showRevision, 1, 2);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(2, 1);
    grid->setHorizontalSpacing(12);
}

void frmSettings::buildStructure() {
    showCols = new QTreeWidget(winStructure);
    showCols->setObjectName(QStringLiteral("showCols"));
    showCols->setColumnCount(1);
    showCols->setHeaderLabels({QStringLiteral("Title")});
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
        [this](QLineEdit* editor) {
            safely([&] { guardStorable(editor, QStringLiteral("a column title"), false); });
        },
        [this](int row, const QString& text) { safely([&] { titleEdited(row, text); }); });
    showCols->setItemDelegate(titles_);

    showNumCols = new QLabel(winStructure);
    showNumCols->setObjectName(QStringLiteral("showNumCols"));
    cmdInsert = new QPushButton(QStringLiteral("Insert Column"), winStructure);
    cmdInsert->setObjectName(QStringLiteral("cmdInsert"));
    cmdRemove = new QPushButton(QStringLiteral("Remove Column"), winStructure);
    cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    cmdSwapSel = new QPushButton(QStringLiteral("Swap Columns"), winStructure);
    cmdSwapSel->setObjectName(QStringLiteral("cmdSwapSel"));

    selSwap1 = new QLineEdit(QStringLiteral("1"), winStructure);
    selSwap1->setObjectName(QStringLiteral("selSwap1"));
    selSwapLabel = new QLabel(QStringLiteral(" with"), winStructure);
    selSwapLabel->setObjectName(QStringLiteral("selSwapLabel"));
    selSwap2 = new QLineEdit(QStringLiteral("2"), winStructure);
    selSwap2->setObjectName(QStringLiteral("selSwap2"));
    selSwap1->setAccessibleName(QStringLiteral("Swap column"));
    selSwap2->setAccessibleName(QStringLiteral("with column"));
    cmdSwapYes = new QPushButton(QStringLiteral("Y"), winStructure);
    cmdSwapYes->setObjectName(QStringLiteral("cmdSwapYes"));
    cmdSwapNo = new QPushButton(QStringLiteral("N"), winStructure);
    cmdSwapNo->setObjectName(QStringLiteral("cmdSwapNo"));
    const int small = selSwap1->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 10;
    for (QLineEdit* box : {selSwap1, selSwap2}) {
        box->setFixedWidth(small);
        box->setAlignment(Qt::AlignRight);
    }
    const int button = cmdSwapYes->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 10;
    cmdSwapYes->setFixedWidth(button);
    cmdSwapNo->setFixedWidth(button);

    // The selector takes the place of its button while it is open, and the place keeps its size.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdSwapSel, selSwap1, selSwapLabel, selSwap2,
                                                      cmdSwapYes, cmdSwapNo}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    auto* swapRow = new QHBoxLayout();
    swapRow->setSpacing(2);
    swapRow->addWidget(selSwap1);
    swapRow->addWidget(selSwapLabel);
    swapRow->addWidget(selSwap2);
    swapRow->addWidget(cmdSwapYes);
    swapRow->addWidget(cmdSwapNo);
    auto* swapPlace = new QGridLayout();
    swapPlace->addWidget(cmdSwapSel, 0, 0);
    swapPlace->addLayout(swapRow, 0, 0);

    auto* buttons = new QVBoxLayout();
    buttons->addWidget(cmdInsert);
    buttons->addWidget(cmdRemove);
    buttons->addLayout(swapPlace);
    buttons->addStretch();

    auto* grid = new QGridLayout(winStructure);
    grid->addWidget(showCols, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(showNumCols, 1, 0, 1, 2);
    showCols->setMinimumSize(220, 150);

    connect(cmdInsert, &QPushButton::clicked, this,
            [this] { safely([this] { insertClicked(); }); });
    connect(cmdRemove, &QPushButton::clicked, this,
            [this] { safely([this] { removeClicked(); }); });
    connect(cmdSwapSel, &QPushButton::clicked, this,
            [this] { safely([this] { openSwapSelector(); }); });
    connect(cmdSwapNo, &QPushButton::clicked, this,
            [this] { safely([this] { closeSwapSelector(); }); });
    connect(cmdSwapYes, &QPushButton::clicked, this, [this] { safely([this] { swapClicked(); }); });
    for (QLineEdit* box : {selSwap1, selSwap2}) {
        connect(box, &QLineEdit::textChanged, this,
                [this, box](const QString&) { safely([this, box] { swapBoxChanged(box); }); });
    }
}

void frmSettings::buildSecurity() {
    inUserName = new QLineEdit(winSecurity);
    inUserName->setObjectName(QStringLiteral("inUserName"));
    inUserName->setReadOnly(true);
    QPalette face = inUserName->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    inUserName->setPalette(face);
    inPassword1 = new QLineEdit(winSecurity);
    inPassword1->setObjectName(QStringLiteral("inPassword1"));
    inPassword2 = new QLineEdit(winSecurity);
    inPassword2->setObjectName(QStringLiteral("inPassword2"));
    for (QLineEdit* box : {inPassword1, inPassword2}) {
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        guardStorable(box, QStringLiteral("a password"), true);
    }
    selLockStartup = new QCheckBox(QStringLiteral("Lock program startup"), winSecurity);
    selLockStartup->setObjectName(QStringLiteral("selLockStartup"));
    selLockMinimized = new QCheckBox(QStringLiteral("Lock minimized window"), winSecurity);
    selLockMinimized->setObjectName(QStringLiteral("selLockMinimized"));
    showPadlock = picture(QStringLiteral(":/icons/padlock.svg"), winSecurity);
    showPadlock->setObjectName(QStringLiteral("showPadlock"));

    auto* grid = new QGridLayout(winSecurity);
    grid->addWidget(new QLabel(QStringLiteral("Login Information:"), winSecurity), 0, 0, 1, 2);
    // Each box is named by the label beside it, for a screen reader.
    const std::pair<QLineEdit*, const char*> labelled[] = {
        {inUserName, "User"}, {inPassword1, "Password"}, {inPassword2, "Retype Pwd"}};
    int row = 1;
    for (const auto& [box, text] : labelled) {
        auto* label = new QLabel(QString::fromLatin1(text), winSecurity);
        label->setBuddy(box);
        grid->addWidget(box, row, 0);
        grid->addWidget(label, row, 1);
        ++row;
    }
    grid->addWidget(selLockStartup, 4, 0, 1, 2);
    grid->addWidget(selLockMinimized, 5, 0, 1, 2);
    grid->addWidget(showPadlock, 4, 2, 2, 1, Qt::AlignRight | Qt::AlignBottom);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);

    // Leaving the retype box runs the password check; see eventFilter for when it does not.
}

void frmSettings::buildContact() {
    linkWebsite = new QLabel(supportWebsite(), winContact);
    linkWebsite->setObjectName(QStringLiteral("linkWebsite"));
    linkEmail = new QLabel(supportEmail(), winContact);
    linkEmail->setObjectName(QStringLiteral("linkEmail"));
    winContact->setMouseTracking(true);
    for (QLabel* link : {linkWebsite, linkEmail}) {
        link->setMouseTracking(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setTextFormat(Qt::PlainText);
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
        setTextColour(link, Qt::black);
    }
    auto* column = new QVBoxLayout(winContact);
    column->addWidget(linkWebsite, 0, Qt::AlignLeft);
    column->addWidget(linkEmail, 0, Qt::AlignLeft);
    column->addStretch();
}

void frmSettings::load() {
    showBuild->setText(QString::number(kBuild));
    showRevision->setText(QString::number(kRevision));
    fillColumnList();
    inUserName->setText(toScreenTrimmed(s_.db.ownerName));
    inPassword1->setText(toScreenTrimmed(s_.db.ownerPassword));
    inPassword1->setMaxLength(static_cast<int>(kTextWidth));
    inPassword2->clear();
    inPassword2->setMaxLength(static_cast<int>(kTextWidth));
    selLockStartup->setChecked(s_.db.lockStartup != 0);
    selLockMinimized->setChecked(s_.db.lockMinimized != 0);
    majorChanges = false;
    DBInfo->setText(QStringLiteral("You have %1 entries in %2 folders.")
                        .arg(totalEntryCount(s_.db))
                        .arg(s_.db.folderCount()));
    closeSwapSelector();
    TabStrip->setCurrentIndex(0);
    switchTab();
}

void frmSettings::showEvent(QShowEvent* event) {
    ModalForm::showEvent(event);
    if (const QWidget* owner = parentWidget()) {
        const QRect around = owner->window()->frameGeometry();
        move(around.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

void frmSettings::switchTab() {
    for (QWidget* frame : {winAbout, winStructure, winSecurity, winContact}) {
        frame->hide();
    }
    const QString id = TabStrip->tabData(TabStrip->currentIndex()).toString();
    if (id == QLatin1String("tabAbout")) {
        winAbout->show();
    } else if (id == QLatin1String("tabStructure")) {
        winStructure->show();
        if (const int rows = showCols->topLevelItemCount(); rows > 0) {
            showCols->setCurrentItem(showCols->topLevelItem(rows - 1));
        }
        showCols->setFocus(Qt::OtherFocusReason);
    } else if (id == QLatin1String("tabSecurity")) {
        winSecurity->show();
    } else if (id == QLatin1String("tabContact")) {
        winContact->show();
    }
}

bool frmSettings::checkPasswords() {
    const QString typed = trimBlanks(inPassword1->text());
    const QString retyped = trimBlanks(inPassword2->text());
    if (typed == toScreenTrimmed(s_.db.ownerPassword) || retyped == typed) {
        return true;
    }
    // The box takes the focus, and emptying the boxes and moving the focus move it again: none
    // of that is the user leaving the retype box.
    const QScopedValueRollback busy(checking_, true);
    boxes_.ask(this, {QStringLiteral("Cannot change password"),
                      QStringLiteral("The passwords do not match. Try again."),
                      BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
    inPassword1->clear();
    inPassword2->clear();
    inPassword1->setFocus(Qt::OtherFocusReason);
    return false;
}

void frmSettings::closeSettings() {
    if (closing_ || finished_) {
        return;
    }
    const QScopedValueRollback inClose(closing_, true);
    titles_->commitOpen();
    if (!checkPasswords()) {
        return;
    }
    s_.db.ownerPassword = storedBytes(trimBlanks(inPassword1->text()));
    s_.db.lockStartup = selLockStartup->checkState() != Qt::Unchecked ? kTrue : kFalse;
    s_.db.lockMinimized = selLockMinimized->checkState() != Qt::Unchecked ? kTrue : kFalse;
    bool declined = false;
    if (majorChanges) {
        const BoxAnswer keep =
            boxes_.ask(this, {QStringLiteral("Confirm major changes"),
                              QStringLiteral("You have made major changes to the database. "
                                             "Are you sure you want to save them?"),
                              BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes});
        if (keep == BoxAnswer::No) {
            // Only the column changes were asked about: they go, and everything else is kept
            // and saved, the changes made before the dialog opened among them.
            restoreColumnSnapshot(s_.db, s_.rt.clipboard, std::move(opened_));
            declined = true;
        }
    }
    // The password and the lock options are unsaved until the save has gone through, and the
    // Save command marks the database saved only then.
    s_.rt.isSaved = false;
    shell_.saveCommand();
    outcome_ = !s_.rt.isSaved ? SettingsOutcome::saveFailed
               : declined     ? SettingsOutcome::declined
                              : SettingsOutcome::saved;
    finished_ = true;
    QDialog::done(QDialog::Accepted);
}

void frmSettings::closeQuietly() {
    finished_ = true;
    outcome_ = SettingsOutcome::none;
    QDialog::done(QDialog::Rejected);
}

void frmSettings::reject() {
    if (finished_) {
        QDialog::reject();
        return;
    }
    safely([this] { closeSettings(); });
}

void frmSettings::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
        return;
    }
    // There is no close box; a close from the window manager is Close, as Escape is.
    event->ignore();
    safely([this] { closeSettings(); });
}

void frmSettings::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        if (titles_->editor() == nullptr) {
            safely([this] { closeSettings(); });
        }
        return;
    }
    ModalForm::keyPressEvent(event);
}

bool frmSettings::eventFilter(QObject* watched, QEvent* event) {
    bool taken = false;
    safely([&] {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) {
                // While a title is edited in place the keys end or cancel that edit only: the
                // editor takes Escape, and lets Enter on to the list once it has ended the edit.
                if (titles_->editor() == nullptr) {
                    closeSettings();
                }
                taken = true;
            } else if ((watched == selSwap1 || watched == selSwap2) && k != Qt::Key_Tab &&
                       k != Qt::Key_Backtab && k != Qt::Key_Delete && !key->text().isEmpty()) {
                // Only digits can be typed; Backspace is a character below "0" too.
                const QChar c = key->text().front();
                taken = c < QLatin1Char('0') || c > QLatin1Char('9');
            }
            break;
        }
        case QEvent::FocusOut: {
            if (watched != inPassword2) {
                break;
            }
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Another window taking the focus (the check's own message box among them) leaves
            // it in the box within this one. A press on Close, or the dialog closing, leaves the
            // check to Close, which runs it once: checking on the way would empty the boxes of
            // a mismatch and let the same click close with no password.
            const bool pressOnClose =
                reason == Qt::MouseFocusReason && QApplication::focusWidget() == cmdClose;
            const bool leaves = reason != Qt::ActiveWindowFocusReason &&
                                reason != Qt::PopupFocusReason && !pressOnClose;
            if (leaves && !checking_ && !closing_ && !finished_) {
                // After the focus has settled, so that the click that moved it is done with.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        safely([this] {
                            if (!checking_ && !closing_ && !finished_) {
                                checkPasswords();
                            }
                        });
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
        case QEvent::MouseMove:
            if (watched == linkWebsite || watched == linkEmail) {
                linkHovered(static_cast<QLabel*>(watched));
                taken = true; // not the frame's background
            } else if (watched == winContact) {
                linkHovered(nullptr);
            }
            break;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (watched == linkWebsite || watched == linkEmail) {
                auto* link = static_cast<QLabel*>(watched);
                if (mouse->button() == Qt::LeftButton &&
                    link->rect().contains(mouse->position().toPoint())) {
                    openLink(link);
                }
                taken = true;
            } else if (watched == showCols->viewport() &&
                       showCols->itemAt(mouse->position().toPoint()) != nullptr) {
                // Once the list has finished with the release itself.
                QMetaObject::invokeMethod(
                    this, [this] { safely([this] { startTitleEdit(); }); }, Qt::QueuedConnection);
            }
            break;
        }
        default:
            break;
        }
    });
    return taken || ModalForm::eventFilter(watched, event);
}

void frmSettings::fillColumnList() {
    showCols->clear();
    QList<QTreeWidgetItem*> rows;
    for (const Column& c : s_.db.columns) {
        auto* row = new QTreeWidgetItem({toScreenTrimmed(c.title)});
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        rows.append(row);
    }
    showCols->addTopLevelItems(rows);
    cmdRemove->setEnabled(s_.db.columnCount() > 1);
    refreshNumCols();
}

void frmSettings::refreshNumCols() {
    showNumCols->setText(QStringLiteral("* There are currently %1 columns in the database")
                             .arg(s_.db.columnCount()));
}

QLineEdit* frmSettings::titleEditor() const {
    return titles_->editor();
}

void frmSettings::startTitleEdit() {
    if (finished_ || titles_->editor() != nullptr) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = showCols->selectedItems();
    if (!selected.isEmpty()) {
        showCols->editItem(selected.front(), 0);
    }
}

void frmSettings::titleEdited(int row, const QString& text) {
    if (row < 0 || row >= s_.db.columnCount()) {
        return;
    }
    s_.db.columns[static_cast<std::size_t>(row)].title = storedBytes(text);
    s_.rt.isSaved = false;
}

void frmSettings::columnsChanged() {
    majorChanges = true;
    s_.rt.isSaved = false;
}

void frmSettings::insertClicked() {
    const ColumnChange room = roomForColumn(s_.db);
    if (room != ColumnChange::done) {
        const QString why =
            room == ColumnChange::columnsFull
                ? QStringLiteral("The database already has %1 columns, the most it can hold.")
                      .arg(kMaxColumns)
                : QStringLiteral("Another column would give every entry one more cell, and the "
                                 "database file cannot hold more than 32,767 texts.");
        boxes_.ask(this, {QStringLiteral("Cannot insert column"),
                          why + QStringLiteral("\rNothing has been changed."), BoxIcon::Information,
                          BoxButtons::Ok, BoxAnswer::Ok});
        return;
    }
    if (boxes_.ask(this, {QStringLiteral("Confirm column insert"),
                          kPermanent + QStringLiteral("Are you sure you wish to insert a column?"),
                          BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) != BoxAnswer::Yes) {
        return;
    }
    if (insertColumn(s_.db, s_.rt.clipboard, kNewColumnTitle) != ColumnChange::done) {
        return;
    }
    auto* row = new QTreeWidgetItem({QString::fromLatin1(kNewColumnTitle)});
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    showCols->addTopLevelItem(row);
    columnsChanged();
    cmdRemove->setEnabled(true);
    refreshNumCols();
}

void frmSettings::removeClicked() {
    const QList<QTreeWidgetItem*> selected = showCols->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const int s = showCols->indexOfTopLevelItem(selected.front()) + 1;
    if (s < 1 || s > s_.db.columnCount()) {
        return;
    }
    const QString title = toScreenTrimmed(s_.db.columns[static_cast<std::size_t>(s - 1)].title);
    if (boxes_.ask(this,
                   {QStringLiteral("Confirm column delete"),
                    kPermanent + QStringLiteral("Are you sure you wish to delete %1?").arg(title),
                    BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) != BoxAnswer::Yes) {
        return;
    }
    if (removeColumn(s_.db, s_.rt.clipboard, s) != ColumnChange::done) {
        return;
    }
    delete showCols->takeTopLevelItem(s - 1);
    columnsChanged();
    if (showCols->topLevelItemCount() == 1) {
        cmdRemove->setEnabled(false);
    }
    refreshNumCols();
}

void frmSettings::openSwapSelector() {
    cmdSwapSel->hide();
    for (QWidget* w :
         std::initializer_list<QWidget*>{selSwap1, selSwapLabel, selSwap2, cmdSwapYes, cmdSwapNo}) {
        w->show();
    }
}

void frmSettings::closeSwapSelector() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{selSwap1, selSwapLabel, selSwap2, cmdSwapYes, cmdSwapNo}) {
        w->hide();
    }
    cmdSwapSel->show();
}

int frmSettings::swapBoxValue(const QLineEdit* box) const {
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

void frmSettings::swapBoxChanged(QLineEdit* box) {
    const int value = swapBoxValue(box);
    if (value < 1 || value > s_.db.columnCount()) {
        box->setText(QStringLiteral("1"));
    }
}

void frmSettings::swapClicked() {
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
    if (boxes_.ask(this, {QStringLiteral("Confirm column swap"),
                          kPermanent + QStringLiteral("Are you sure you wish to swap %1 with %2?")
                                           .arg(titleOf(a), titleOf(b)),
                          BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) != BoxAnswer::Yes) {
        return;
    }
    if (swapColumns(s_.db, s_.rt.clipboard, a, b) != ColumnChange::done) {
        return;
    }
    showCols->topLevelItem(a - 1)->setText(0, titleOf(a));
    showCols->topLevelItem(b - 1)->setText(0, titleOf(b));
    columnsChanged();
    closeSwapSelector();
}

void frmSettings::linkHovered(QLabel* link) {
    if (link == nullptr) {
        setTextColour(linkWebsite, Qt::black);
        setTextColour(linkEmail, Qt::black);
        return;
    }
    setTextColour(link, Qt::blue);
}

void frmSettings::openLink(const QLabel* link) {
    // The desktop opens the web address in its browser and the mail address in its mail
    // program; what it makes of them is its own affair.
    QDesktopServices::openUrl(QUrl(link->text()));
}

void frmSettings::guardStorable(QLineEdit* box, QString what, bool trimmed) {
    auto accepted = std::make_shared<QString>(box->text());
    const auto stored = [trimmed](const QString& text) {
        return trimmed ? trimBlanks(text) : text;
    };
    connect(box, &QLineEdit::textChanged, this, [this, accepted, stored](const QString& text) {
        safely([&] {
            if (firstUnstorable(stored(text)).place == 0) {
                *accepted = text;
            }
        });
    });
    connect(box, &QLineEdit::textEdited, this,
            [this, box, accepted, stored, what](const QString& text) {
                safely([&] {
                    const Unstorable bad = firstUnstorable(stored(text));
                    // A text that was already unstorable is not made worse by an edit: the
                    // user must be able to type it away.
                    if (bad.place == 0 || firstUnstorable(stored(*accepted)).place != 0) {
                        return;
                    }
                    const auto cursor =
                        box->cursorPosition() - static_cast<int>(text.size() - accepted->size());
                    box->setText(*accepted);
                    box->setCursorPosition(
                        std::clamp(cursor, 0, static_cast<int>(accepted->size())));
                    refuseCharacter(bad.character, bad.place, what);
                });
            });
}

void frmSettings::refuseCharacter(const QString& character, int place, const QString& what) {
    const QString text =
        QStringLiteral("The character \"%1\" cannot be stored as character %2 of %3, so it was "
                       "not taken.\rEverything else you typed is kept.")
            .arg(character)
            .arg(place)
            .arg(what);
    // Told once the typing is done with: the box may take the focus and end an edit in place.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            safely([&] {
                boxes_.ask(this, {QStringLiteral("Cannot use character"), text,
                                  BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
            });
        },
        Qt::QueuedConnection);
}

} // namespace korvo
