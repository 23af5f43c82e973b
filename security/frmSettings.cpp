#include "security/frmSettings.h"

#include "db/model.h"
#include "db/session.h"
#include "security/ColumnStructurePage.h"
#include "security/ContactPage.h"
#include "security/EncryptionOption.h"
#include "security/SecurityPage.h"
#include "ui/Shell.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <utility>

namespace korvo {

namespace {

QLabel* bold(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

template <class Work> void frmSettings::safely(Work&& work) {
    guarded(shell_, true, std::forward<Work>(work));
}

frmSettings::frmSettings(Session& session, Shell& shell, MessageSeam& boxes, QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), s_(session),
      shell_(shell), boxes_(boxes) {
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
    structure_ = new ColumnStructurePage(s_, shell_, boxes_, page);
    security_ = new SecurityPage(s_, shell_, boxes_, page);
    contact_ = new ContactPage(shell_, page);
    winStructure = structure_;
    winSecurity = security_;
    winContact = contact_;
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

    showCols = structure_->showCols;
    showNumCols = structure_->showNumCols;
    cmdInsert = structure_->cmdInsert;
    cmdRemove = structure_->cmdRemove;
    cmdSwapSel = structure_->cmdSwapSel;
    selSwap1 = structure_->selSwap1;
    selSwapLabel = structure_->selSwapLabel;
    selSwap2 = structure_->selSwap2;
    cmdSwapYes = structure_->cmdSwapYes;
    cmdSwapNo = structure_->cmdSwapNo;
    inUserName = security_->inUserName;
    inPassword1 = security_->inPassword1;
    inPassword2 = security_->inPassword2;
    selLockStartup = security_->selLockStartup;
    selLockMinimized = security_->selLockMinimized;
    showPadlock = security_->showPadlock;
    linkWebsite = contact_->linkWebsite;
    linkEmail = contact_->linkEmail;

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

    connect(TabStrip, &QTabBar::currentChanged, this, [this](int) {
        safely([this] {
            // A title edit whose title cannot be stored stays in front, open.
            if (!structure_->isVisible() || structure_->commitOpenEdit()) {
                switchTab();
                return;
            }
            const QSignalBlocker quiet(TabStrip);
            for (int i = 0; i < TabStrip->count(); ++i) {
                if (TabStrip->tabData(i).toString() == QLatin1String("tabStructure")) {
                    TabStrip->setCurrentIndex(i);
                }
            }
        });
    });
    connect(cmdClose, &QPushButton::clicked, this, [this] { safely([this] { closeSettings(); }); });
    connect(security_, &SecurityPage::retypeLeft, this,
            [this](Qt::FocusReason reason) { safely([&] { retypeLeft(reason); }); });

    // The dialog sees every key before the control that has the focus, and before the pages;
    // Enter presses no button.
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
    showCardBox = new QLabel(winAbout);
    showCardBox->setObjectName(QStringLiteral("showCardBox"));
    showCardBox->setPixmap(QIcon(QStringLiteral(":/icons/cardbox.svg")).pixmap(32, 32));
    showCardBox->setFixedSize(32, 32);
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

void frmSettings::load() {
    showBuild->setText(QString::number(kBuild));
    showRevision->setText(QString::number(kRevision));
    DBInfo->setText(QStringLiteral("You have %1 entries in %2 folders.")
                        .arg(totalEntryCount(s_.db))
                        .arg(s_.db.folderCount()));
    TabStrip->setCurrentIndex(0);
    switchTab();
}

bool frmSettings::hasMajorChanges() const {
    return structure_->hasMajorChanges();
}

QLineEdit* frmSettings::titleEditor() const {
    return structure_->titleEditor();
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
        focusFirstControl(winAbout);
    } else if (id == QLatin1String("tabStructure")) {
        winStructure->show();
        structure_->shown();
        showFocusFrame();
    } else if (id == QLatin1String("tabSecurity")) {
        winSecurity->show();
        focusFirstControl(winSecurity);
    } else if (id == QLatin1String("tabContact")) {
        winContact->show();
        focusFirstControl(winContact);
    }
}

void frmSettings::focusFirstControl(QWidget* frame) {
    QWidget* first = TabStrip;
    for (QWidget* w = frame->nextInFocusChain(); w != frame; w = w->nextInFocusChain()) {
        if (frame->isAncestorOf(w) && w->isVisibleTo(frame) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) != 0) {
            first = w;
            break;
        }
    }
    first->setFocus(Qt::TabFocusReason);
    showFocusFrame();
}

void frmSettings::showFocusFrame() {
    // Styles draw the focus frame only after a move by the keyboard: a tab opened with the mouse
    // would otherwise leave the user looking for where the keys now go.
    setAttribute(Qt::WA_KeyboardFocusChange);
    update();
}

int frmSettings::tabStep(const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if ((mods & Qt::ControlModifier) == 0 || (mods & (Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return 0;
    }
    const bool shift = (mods & Qt::ShiftModifier) != 0;
    switch (key.key()) {
    case Qt::Key_Tab:
        return shift ? -1 : 1;
    case Qt::Key_Backtab:
        return -1;
    case Qt::Key_PageDown:
        return shift ? 0 : 1;
    case Qt::Key_PageUp:
        return shift ? 0 : -1;
    default:
        return 0;
    }
}

void frmSettings::stepTab(int step) {
    const int count = TabStrip->count();
    // Round the ends, as a tab strip's keys go.
    TabStrip->setCurrentIndex((TabStrip->currentIndex() + step + count) % count);
}

void frmSettings::retypeLeft(Qt::FocusReason reason) {
    // A press on Close, or the dialog closing, leaves the check to Close, which runs it once:
    // checking on the way would empty the boxes of a mismatch and let the same click close with
    // no password.
    const bool pressOnClose =
        reason == Qt::MouseFocusReason && QApplication::focusWidget() == cmdClose;
    if (pressOnClose || closing_ || finished_ || waiting_) {
        return;
    }
    // After the focus has settled, so that the click that moved it is done with.
    QMetaObject::invokeMethod(
        this,
        [this] {
            safely([this] {
                if (!security_->checking() && !closing_ && !finished_ && !waiting_) {
                    security_->checkPasswords();
                }
            });
        },
        Qt::QueuedConnection);
}

void frmSettings::closeSettings() {
    if (closing_ || finished_ || waiting_) {
        return;
    }
    const QScopedValueRollback inClose(closing_, true);
    // A text the file cannot store keeps the dialog open, whichever way it was to close, with
    // the text as typed: Escape too, since the dialog has no Cancel.
    if (!structure_->commitOpenEdit() || !security_->storable()) {
        return;
    }
    if (!security_->checkPasswords() ||
        !security_->encryption->allowsClose(trimBlanks(inPassword1->text()))) {
        return;
    }
    security_->apply();
    bool declined = false;
    if (structure_->hasMajorChanges()) {
        const BoxAnswer keep =
            boxes_.ask(this, {QStringLiteral("Confirm major changes"),
                              QStringLiteral("You have made major changes to the database. "
                                             "Are you sure you want to save them?"),
                              BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes});
        if (keep == BoxAnswer::No) {
            // Only the column changes were asked about: they go, and everything else is kept
            // and saved, the changes made before the dialog opened among them.
            structure_->undoMajorChanges();
            declined = true;
        }
    }
    // The password and the lock options are unsaved until the save has gone through, and the
    // Save command marks the database saved only then.
    s_.rt.isSaved = false;
    EncryptionOption& encryption = *security_->encryption;
    if (!encryption.needsKey()) {
        encryption.prepareSave([](std::exception_ptr) {});
        save(declined);
        return;
    }
    // The key takes a while to make: the dialog waits for it with its controls off, and the
    // program's windows go on being drawn meanwhile.
    setWaiting(true);
    encryption.prepareSave([this, declined](std::exception_ptr failed) {
        setWaiting(false);
        safely([&] {
            if (failed) {
                std::rethrow_exception(failed);
            }
            save(declined);
        });
    });
}

void frmSettings::setWaiting(bool waiting) {
    waiting_ = waiting;
    setEnabled(!waiting);
    if (waiting) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void frmSettings::save(bool declined) {
    // Applied: what the pages held is in the database now, and an end from here on keeps it.
    s_.pending.settingsChanged = false;
    shell_.saveCommand();
    outcome_ = !s_.rt.isSaved ? SettingsOutcome::saveFailed
               : declined     ? SettingsOutcome::declined
                              : SettingsOutcome::saved;
    EncryptionOption& encryption = *security_->encryption;
    encryption.afterSave(s_.rt.isSaved);
    if (const QStringList told = encryption.confirmation(); s_.rt.isSaved && !told.isEmpty()) {
        shell_.notify(told.front(), told.mid(1));
    }
    finished_ = true;
    QDialog::done(QDialog::Accepted);
}

void frmSettings::closeQuietly() {
    if (waiting_) {
        security_->encryption->abandon(); // the key goes with the dialog, unused
        setWaiting(false);
    }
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
    if (const int step = tabStep(*event); step != 0) {
        safely([this, step] { stepTab(step); });
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        if (structure_->titleEditor() == nullptr) {
            safely([this] { closeSettings(); });
        }
        return;
    }
    ModalForm::keyPressEvent(event);
}

bool frmSettings::eventFilter(QObject* watched, QEvent* event) {
    bool taken = false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (const int step = tabStep(*key); step != 0) {
            safely([this, step] { stepTab(step); });
            taken = true;
        } else if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) {
            // While a title is edited in place the keys end or cancel that edit only: the editor
            // takes Escape, and lets Enter on to the list once it has ended the edit. Enter on
            // the column list is the list's own.
            if (structure_->titleEditor() == nullptr) {
                safely([this, k, watched] {
                    if (k == Qt::Key_Escape || !structure_->takeEnter(watched)) {
                        closeSettings();
                    }
                });
            }
            taken = true;
        }
    }
    return taken || ModalForm::eventFilter(watched, event);
}

} // namespace korvo
