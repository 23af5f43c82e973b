#include "app/frmMain.h"

#include "app/ChangesElsewhere.h"
#include "app/ConflictCopies.h"
#include "app/IdleLock.h"
#include "app/SingleInstance.h"
#include "app/StartUp.h"
#include "app/UndoCommands.h"
#include "app/UnsavedWork.h"
#include "app/accessibility.h"
#include "db/build3.h"
#include "db/error.h"
#include "db/pending.h"
#include "db/session.h"
#include "db/state.h"
#include "entries/EntryCommands.h"
#include "entries/EntryList.h"
#include "entries/FindAsYouType.h"
#include "security/LoginCommand.h"
#include "security/PlainCopies.h"
#include "security/SettingsCommand.h"
#include "tree/FolderCommands.h"
#include "tree/FolderTree.h"
#include "ui/ClearingClipboard.h"
#include "ui/Concealment.h"
#include "ui/ModalForm.h"
#include "ui/NoticeLine.h"
#include "ui/seams.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <utility>

namespace korvo {

namespace {
// Layout measures, in twips.
constexpr double kMinWidth = 8835;
constexpr double kMinHeight = 5775;
constexpr double kStartWidth = 10500;
constexpr double kStartHeight = 7200;
constexpr double kToolbarGap = 40;
constexpr double kTreeShare = 0.3;

QString supportUrl() {
    return QStringLiteral(KORVO_SUPPORT_URL);
}
QString versionText() {
    return QStringLiteral("%1.%2").arg(kBuild).arg(kRevision);
}
} // namespace

QString captionFor(const QString& trimmedOwnerName) {
    if (!trimmedOwnerName.isEmpty() && trimmedOwnerName.back().toLower() == QLatin1Char('s')) {
        return trimmedOwnerName + QStringLiteral("' Korvo");
    }
    return trimmedOwnerName + QStringLiteral("'s Korvo");
}

frmMain::frmMain(Session& session, MessageSeam& boxes, ExitSeam& exits, MainOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint),
      s_(session), boxes_(boxes), exits_(exits) {
    installAccessibility();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Korvo"));
    setWindowIcon(images_.windowIcon());
    trayAvailable_ = options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());

    commands_ = new Commands(images_, this);
    tree_ = new FolderTree(s_.db, s_.rt, images_, this);
    list_ = new EntryList(s_.db, s_.rt, *tree_, this);
    commands_->scopeKeys(tree_, list_);
    commands_->toolbar()->setAccessibleName(QStringLiteral("Commands"));
    tree_->setAccessibleName(QStringLiteral("Folders"));
    list_->setAccessibleName(QStringLiteral("Entries"));
    clipboard_ = new ClearingClipboard(s_.db, this, options.clipboardSecond);
    notice_ = new NoticeLine(*clipboard_, commands_->toolbar());
    find_ = new FindAsYouType(s_, *list_, *this, commands_->toolbar());
    // Asked for as the toolbar changes, which it still does while this window is destroyed.
    notice_->keepLeftOf(find_->box(), [find = QPointer<FindAsYouType>(find_)] {
        return find.isNull() ? NoticeLine::Room{} : find->room();
    });
    find_->keepRightOf(notice_);
    connect(find_, &FindAsYouType::roomChanged, notice_, &NoticeLine::roomChanged);
    folderCommands_ = std::make_unique<FolderCommands>(s_, *tree_, *this);
    entryCommands_ = std::make_unique<EntryCommands>(s_, *list_, *this, *clipboard_);
    settingsCommand_ = std::make_unique<SettingsCommand>(s_, *this);
    undo_ = std::make_unique<UndoCommands>(s_, *tree_, *list_, *this);
    const auto endAtStart = [this] {
        shutdown();
        hide();
        endProgram(0);
    };
    login_ = std::make_unique<LoginCommand>(
        s_, *this, LoginWindow{endAtStart, [this] { return s_.rt.ended; }, trayAvailable_});
    showing_ = std::make_unique<WindowShowing>(*this, s_, *login_);

    tray_ = new QSystemTrayIcon(images_.windowIcon(), this);
    tray_->setToolTip(QStringLiteral(" Korvo %1 ").arg(versionText()));
    tray_->setContextMenu(commands_->menuIcon());
    instance_ = new SingleInstance(this);
    lock_ = new WindowLock(s_.db, options.locks, this);
    elsewhere_ = new ChangesElsewhere(s_, *this, *login_, options.fileCheck, options.unreadableFor);
    conflicts_ = new ConflictCopies(s_, *this, elsewhere_->watch(), copyMerging());
    connectCommands();

    applyMinimumSize();
    resize(twipsToPxX(this, kStartWidth), twipsToPxY(this, kStartHeight));
}

frmMain::~frmMain() {
    // ~QWidget deletes the children after this body has run, and closing the views moves the
    // focus and resets their models on the way: nothing of that may reach this half-destroyed
    // window or the command owners that call it.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
    folderCommands_.reset();
    entryCommands_.reset();
    settingsCommand_.reset();
    undo_.reset();
}

template <class Sender, class Signal, class Work>
void frmMain::wire(Sender* sender, Signal signal, Work work) {
    connect(sender, signal, this, [this, work](auto&&... args) {
        guarded(*this, true, [&] { work(std::forward<decltype(args)>(args)...); });
    });
}

void frmMain::connectCommands() {
    // Every command goes straight to the owner of its work; the window's own are the save and
    // the hiding, showing and closing of the window.
    FolderCommands& folders = *folderCommands_;
    EntryCommands& entries = *entryCommands_;
    SettingsCommand& settings = *settingsCommand_;
    // A notice stands until the next command: connected first, so that a command's own notice
    // outlives its start.
    for (std::size_t c = 0; c < kCommandCount; ++c) {
        connect(commands_->action(static_cast<Command>(c)), &QAction::triggered, notice_,
                &NoticeLine::clearNotice);
    }
    connect(commands_, &Commands::copyColumnRequested, notice_, &NoticeLine::clearNotice);
    const std::pair<Command, std::function<void()>> owners[] = {
        {Command::save, [this] { saveCommand(); }},
        {Command::hide, [this] { hideMainWindow(); }},
        {Command::hideWindow, [this] { hideMainWindow(); }},
        {Command::showWindow, [this] { showMainWindow(); }},
        {Command::exit, [this] { requestClose(); }},
        {Command::closeProgram, [this] { requestClose(); }},
        {Command::showLastMerge, [this] { elsewhere_->showLastMerge(); }},
        {Command::undo, [this] { undo_->undo(); }},
        {Command::redo, [this] { undo_->redo(); }},
        {Command::newFolder, [&folders] { folders.newSiblingFolder(); }},
        {Command::newSiblingFolder, [&folders] { folders.newSiblingFolder(); }},
        {Command::newChildFolder, [&folders] { folders.newChildFolder(); }},
        {Command::renameFolder, [&folders] { folders.renameFolder(); }},
        {Command::deleteFolder, [&folders] { folders.deleteFolder(); }},
        {Command::treeDeleteFolder, [&folders] { folders.deleteFolder(); }},
        {Command::newEntry, [&entries] { entries.newEntry(); }},
        {Command::editEntry, [&entries] { entries.editEntry(); }},
        {Command::deleteEntries, [&entries] { entries.deleteEntries(); }},
        {Command::cutEntries, [&entries] { entries.cutEntries(); }},
        {Command::copyEntries, [&entries] { entries.copyEntries(); }},
        {Command::pasteEntries, [&entries] { entries.pasteEntries(); }},
        {Command::search, [&entries] { entries.searchEntries(); }},
        {Command::find, [this] { find_->focusBox(); }},
        {Command::settings,
         [this, &settings] {
             const auto minutes = s_.db.lockAfterMinutes;
             settings.run();
             if (!s_.rt.ended && s_.db.lockAfterMinutes != minutes) {
                 lock_->idle().settingChanged();
             }
         }},
    };
    for (const auto& [command, work] : owners) {
        // The commands of the hidden window's way back and out keep their own rules; every other
        // one waits while a dialog or message box of Korvo is open, even one not yet active,
        // whose keys still reach the window under it.
        const bool underDialogs = command == Command::showWindow ||
                                  command == Command::hideWindow ||
                                  command == Command::closeProgram;
        wire(commands_->action(command), &QAction::triggered,
             [this, work = work, underDialogs](bool) {
                 if (underDialogs || !dialogOpen()) {
                     work();
                 }
             });
    }

    wire(tray_, &QSystemTrayIcon::activated,
         [this](QSystemTrayIcon::ActivationReason reason) { showing_->onTrayActivated(reason); });
    wire(instance_, &SingleInstance::bringBackRequested, [this] { showing_->bringBack(); });

    wire(lock_, &WindowLock::due, [this] { showing_->lockWindow(); });
    wire(elsewhere_, &ChangesElsewhere::keptBeside,
         [this](const std::filesystem::path& copy) { conflicts_->keptThisRun(copy); });

    // The folder commands take their tree's own signals; the menus are the window's.
    wire(tree_, &FolderTree::menuRequested,
         [this](const QPoint& at) { commands_->menuTreeView()->popup(at); });

    wire(list_, &EntryList::editRequested, [this, &entries] {
        if (!dialogOpen()) {
            entries.rowChosen();
        }
    });
    wire(list_, &EntryList::focusGained, [&entries] { entries.listGotFocus(); });
    wire(list_, &EntryList::focusLost, [&entries] { entries.listLostFocus(); });
    wire(list_, &EntryList::menuRequested,
         [this](const QPoint& at) { commands_->menuListView()->popup(at); });
    wire(commands_, &Commands::copyColumnRequested, [this, &entries](int k) {
        if (!dialogOpen()) {
            entries.copyColumn(k);
        }
    });
    wire(list_, &EntryList::itemSelectionChanged,
         [this] { commands_->updateCopyColumns(list_->hasSelectedRow(), s_.db.columnCount()); });
}

bool frmMain::startup() {
    StartUp start(
        s_, *instance_, boxes_, this,
        [this](const Failure& failure) { reportError(failure, false); },
        [this](std::string file, const EnvelopeHeader& header, OpenedFile opened) {
            return login_->unlockAtStart(std::move(file), header, opened);
        },
        [this](const std::string& file, const EnvelopeHeader& header) {
            return login_->unlockKeptCopy(file, header);
        },
        copyMerging());
    if (!start.run()) {
        endProgram(start.exitCode());
        return false;
    }
    if (s_.db.lockStartup != 0 && !start.loggedIn()) {
        login_->atStart(start.createdNew());
        if (s_.rt.ended) {
            return false;
        }
    }
    if (!start.offerUnsaved()) {
        endProgram(start.exitCode());
        return false;
    }
    s_.rt.openedUnsaved = start.openedUnsaved();
    setWindowTitle(captionFor(toScreenTrimmed(s_.db.ownerName)));
    // A failure here costs the offer, not the start.
    guarded(*this, false, [this] { conflicts_->offerAtStart(); });
    // Last of the start's questions: the copies that are left once everything above is settled.
    offerToDeletePlainCopiesAtStart(s_, boxes_, this, s_.rt.openedUnsaved);
    if (trayAvailable_) {
        tray_->show();
    }
    if (!guarded(*this, true, [this] {
            list_->setupListColumns();
            buildFolderTree();
        })) {
        return false;
    }
    enabled_ = true;
    updateCommandState();
    tellRemovedFiles(); // by a save of the start's
    commands_->action(Command::showWindow)->setEnabled(false);
    centreWindow();
    centrePending_ = true;
    lock_->start();
    elsewhere_->start();
    conflicts_->start();
    return true;
}

CopyMerging frmMain::copyMerging() {
    return {[this](const std::string& file, const EnvelopeHeader& header, const QString& why) {
                return login_->unlockCopyToMerge(file, header, why);
            },
            [this](MergeReport report) { elsewhere_->showMergeReport(std::move(report)); }};
}

void frmMain::buildFolderTree() {
    tree_->buildFolderTree();
    list_->fillEntryList(1);
}

int frmMain::selectedFolder() const {
    return tree_->selectedIndex();
}

void frmMain::showFolder(int index) {
    if (index < 1 || index > s_.db.folderCount()) {
        return;
    }
    list_->fillEntryList(index);
    updateCommandState();
}

void frmMain::fillEntryList(int index) {
    if (index >= 1 && index <= s_.db.folderCount()) {
        list_->fillEntryList(index);
    }
}

void frmMain::rebuildEntryList() {
    // Columns first: the refill keeps the headers' widths, which must be the new columns' own.
    list_->setupListColumns();
    const int selected = selectedFolder();
    if (selected >= 1 && selected <= s_.db.folderCount()) {
        list_->fillEntryList(selected);
    }
    updateCommandState();
}

int frmMain::runModal(ModalForm& form) {
    openDialogs_.emplace_back(&form);
    const bool wasEnabled = enabled_;
    enabled_ = false;
    updateCommandState();
    const int result = form.exec();
    std::erase_if(openDialogs_, [&](const QPointer<ModalForm>& d) { return d == &form; });
    if (!s_.rt.ended) {
        enabled_ = wasEnabled;
        updateCommandState();
        showing_->hideIfMinimised(); // minimised while the dialog was open
    }
    return result;
}

bool frmMain::dialogOpen() const {
    return QApplication::activeModalWidget() != nullptr ||
           std::any_of(openDialogs_.begin(), openDialogs_.end(),
                       [](const QPointer<ModalForm>& d) { return !d.isNull(); });
}

bool frmMain::windowShown() const {
    return isVisible() && !showing_->hidden();
}

void frmMain::updateCommandState() {
    CommandInputs in;
    in.isSaved = s_.rt.isSaved;
    in.clipboardFull = s_.rt.clipboardFull;
    in.searchShown = s_.rt.searchShown;
    in.foundShown = list_->showsFound();
    in.folderCount = s_.db.folderCount();
    const int selected = tree_->selectedIndex();
    in.selectedEntryCount = selected >= 1 ? s_.db.folder(selected).entryCount() : 0;
    in.selectedHasSubfolders = tree_->nodeHasChildren(selected);
    in.windowVisible = windowShown();
    in.windowEnabled = windowEnabled();
    in.rowSelected = list_->hasSelectedRow();
    in.columnCount = s_.db.columnCount();
    in.mergeReportKept = elsewhere_ != nullptr && elsewhere_->hasLastMerge();
    in.undoName = QString::fromStdString(s_.undo.undoName().value_or(std::string()));
    in.redoName = QString::fromStdString(s_.undo.redoName().value_or(std::string()));
    commands_->setCopyColumns(list_->columnTitles());
    commands_->updateCommandState(in, s_.rt.entriesActive);
}

void frmMain::tellRemovedFiles() {
    // Links and special files at the names of korvo.bak and a save's new files are not Korvo's
    // doing: someone put them there, and the user hears that they went.
    const std::vector<std::filesystem::path>& removed = s_.removedAtSave;
    if (removed.empty()) {
        return;
    }
    if (removed.size() == 1) {
        const QString name = QString::fromStdString(removed.front().filename().string());
        notify(QStringLiteral("%1 was a link or special file, not Korvo's: removed before the "
                              "save.")
                   .arg(name),
               {QStringLiteral("%1 removed").arg(name)});
        return;
    }
    QStringList names;
    for (const std::filesystem::path& p : removed) {
        names.append(QString::fromStdString(p.filename().string()));
    }
    notify(QStringLiteral("%1 were links or special files, not Korvo's: removed before the save.")
               .arg(names.join(QStringLiteral(", "))),
           {QStringLiteral("%1 odd files removed").arg(removed.size())});
}

bool frmMain::trySave() {
    // A failed save keeps the program and its changes, so the user can free space and try again.
    bool changedElsewhere = false;
    bool saved = guarded(*this, false, [this, &changedElsewhere] {
        try {
            saveDatabase(s_);
        } catch (const DbError& e) {
            if (e.number() != kErrChangedElsewhere) {
                throw;
            }
            changedElsewhere = true;
        }
    });
    if (changedElsewhere) {
        saved = elsewhere_->answerRefusedSave();
    }
    tellRemovedFiles(); // a save that failed may have removed some all the same
    if (!saved) {
        return false;
    }
    elsewhere_->databaseSaved();
    rememberSavedForm(s_, QDateTime::currentSecsSinceEpoch());
    forgetUnsavedWork(s_, std::exchange(s_.rt.openedUnsaved, {}));
    conflicts_->saved();
    return true;
}

void frmMain::saveCommand() {
    if (trySave()) {
        s_.rt.isSaved = true;
    }
    updateCommandState();
}

void frmMain::reportError(const Failure& failure, bool endsProgram) {
    const QString text = QStringLiteral("An error has occurred in Korvo %1:\r\r%2:  %3\r\r"
                                        "If the error persists, visit %4 for details.")
                             .arg(versionText())
                             .arg(failure.number)
                             .arg(failure.description, supportUrl());
    boxes_.ask(this,
               {QStringLiteral("Korvo Error"), text, BoxIcon::None, BoxButtons::Ok, BoxAnswer::Ok});
    if (endsProgram) {
        tray_->hide();
        endProgram(1);
    }
}

void frmMain::endProgram(int code) {
    if (s_.rt.ended) {
        return;
    }
    s_.rt.ended = true;
    enabled_ = false;
    clipboard_->clearNow();
    lock_->stop();
    elsewhere_->stop();
    conflicts_->stop();
    // Nothing is written from here on: the folder is free for the next start.
    instance_->release();
    exits_.endProgram(code);
}

bool frmMain::shutdown() {
    if (closing_) {
        return true;
    }
    if (!entryCommands_->mayEndWithCutEntries()) {
        return false;
    }
    // A dialog the lock hid, or one open over the window at a desktop's end, is closed
    // unanswered by the end, and what was typed into it goes: the user hears so first.
    QString typingLost;
    if (dialogsConcealed()) {
        typingLost = QStringLiteral(
            "A window was open when Korvo locked: what you typed in it will be lost.");
    } else if (const DatabaseToKeep typed = databaseToKeep(s_.db, s_.pending, s_.storage);
               typed.changed || !typed.lost.empty()) {
        typingLost = QStringLiteral("A window is open: what you typed in it will be lost.");
    }
    if (s_.rt.isSaved && !typingLost.isEmpty() &&
        boxes_.ask(this, {QStringLiteral("Close Korvo"),
                          typingLost + QStringLiteral(" End Korvo anyway?"), BoxIcon::None,
                          BoxButtons::YesNo, BoxAnswer::No}) != BoxAnswer::Yes) {
        return false;
    }
    if (!s_.rt.isSaved) {
        QString question =
            QStringLiteral("You have not saved your changes. Would you like to save them now?");
        if (!typingLost.isEmpty()) {
            question += QLatin1Char('\r') + typingLost;
        }
        const BoxAnswer answer =
            boxes_.ask(this, {QStringLiteral("Save Database"), question, BoxIcon::None,
                              BoxButtons::YesNoCancel, BoxAnswer::Yes});
        if (answer == BoxAnswer::Cancel) {
            return false;
        }
        if (answer == BoxAnswer::Yes && !trySave()) {
            updateCommandState();
            return false;
        }
    }
    closeDown();
    return true;
}

void frmMain::closeDown() {
    closing_ = true;
    for (const QPointer<ModalForm>& d : std::vector<QPointer<ModalForm>>(openDialogs_)) {
        if (!d.isNull()) {
            d->closeQuietly();
        }
    }
    tray_->hide();
}

void frmMain::endUnasked(int code) {
    if (s_.rt.ended) {
        return;
    }
    closeDown();
    hide();
    endProgram(code);
}

void frmMain::requestClose() {
    if (s_.rt.ended || !shutdown()) {
        return;
    }
    hide();
    endProgram(0);
}

void frmMain::notify(const QString& whole, const QStringList& shorter) {
    notice_->notify(whole, shorter);
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (s_.rt.ended) {
        event->accept();
        return;
    }
    event->ignore();
    guarded(*this, true, [this] { requestClose(); });
}

QSize frmMain::frameExtra() const {
    // The frame and caption the platform reports around the client area; none until the window
    // has been framed.
    return frameGeometry().size() - size();
}

void frmMain::applyMinimumSize() {
    // The minimum is of the outer size, frame and caption included.
    const QSize extra = frameExtra();
    setMinimumSize(std::max(0, twipsToPxX(this, kMinWidth) - extra.width()),
                   std::max(0, twipsToPxY(this, kMinHeight) - extra.height()));
    commands_->fitToolbar(minimumWidth());
    captionSize_ = commands_->toolbar()->font().pointSizeF();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    guarded(*this, true, [this] {
        frameChanged();
        const QSize extra = frameExtra();
        const int minW = twipsToPxX(this, kMinWidth) - extra.width();
        const int minH = twipsToPxY(this, kMinHeight) - extra.height();
        if (width() < minW || height() < minH) {
            resize(std::max(width(), minW), std::max(height(), minH));
        }
        layoutMainWindow();
    });
}

void frmMain::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    guarded(*this, true, [this] { frameChanged(); });
}

void frmMain::frameChanged() {
    const QSize extra = frameExtra();
    if (extra == knownFrame_) {
        return;
    }
    knownFrame_ = extra;
    applyMinimumSize();
    layoutMainWindow();
    // A window manager frames the window only once it is shown: centred before that, it sits
    // off centre by the frame.
    if (centrePending_) {
        centrePending_ = false;
        centreWindow();
    }
}

void frmMain::layoutMainWindow() {
    // The captions that fit at the least width, smaller still where the find box would not keep
    // its least room right of the buttons.
    commands_->fitToolbar(width() - find_->leastWidth(), captionSize_);
    QToolBar* bar = commands_->toolbar();
    const int barHeight = bar->sizeHint().height();
    bar->setGeometry(0, 0, width(), barHeight);

    // The tree and the list fill the client area under the toolbar. The frame around it is
    // measured, so no allowance for it is left as a strip at the edges.
    const int topPx = twipsToPxY(this, pxToTwipsY(this, barHeight) + kToolbarGap);
    const int areaHeight = std::max(0, height() - topPx);
    const int treeWidth = twipsToPxX(this, pxToTwipsX(this, width()) * kTreeShare);
    tree_->setGeometry(0, topPx, treeWidth, areaHeight);
    list_->setGeometry(treeWidth, topPx, std::max(0, width() - treeWidth), areaHeight);
    list_->setLaidOut();
    list_->setColumnWidths();
}

void frmMain::centreWindow() {
    const QScreen* s = screen();
    if (s == nullptr) {
        return;
    }
    // The frame counts in the outer size; a platform knows it once the native window exists.
    (void)winId();
    const QRect area = s->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!everShown_) {
        // Start-up computed the state while the window was still invisible.
        everShown_ = true;
        guarded(*this, true, [this] { updateCommandState(); });
    }
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // A window manager tells the frame it drew around the window only after mapping it,
        // without moving or resizing the client area; it has done so by the time it activates it.
        guarded(*this, true, [this] { frameChanged(); });
        return;
    }
    if (event->type() == QEvent::WindowStateChange) {
        showing_->stateChanged();
    }
}

} // namespace korvo
