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
#include "db/folders.h"
#include "db/pending.h"
#include "db/session.h"
#include "db/state.h"
#include "entries/EntryCommands.h"
#include "entries/EntryList.h"
#include "entries/FindAsYouType.h"
#include "entries/ImportCommand.h"
#include "security/LoginCommand.h"
#include "security/PlainCopies.h"
#include "security/SettingsCommand.h"
#include "tree/CsvExportCommand.h"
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
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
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
constexpr int kTreeShare = 300; // thousandths of the window's width, unless a drag moved it
// The least the tree and the list keep of the width, however far the boundary is dragged.
constexpr double kLeastTree = 1440;
constexpr double kLeastList = 2880;
// Half the width of the strip at the boundary that a drag takes, in pixels.
constexpr int kEdgeHalf = 3;

// The boundary between the tree and the list; a drag with the left button moves it, telling
// `dragTo` where it is, in the window's coordinates.
class TreeEdge : public QWidget {
public:
    TreeEdge(QWidget* parent, std::function<void(int)> dragTo)
        : QWidget(parent), dragTo_(std::move(dragTo)) {
        setObjectName(QStringLiteral("treeEdge"));
        setAccessibleName(QStringLiteral("Boundary between folders and entries"));
        setCursor(Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        dragging_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragging_) {
            dragTo_(mapToParent(event->position().toPoint()).x());
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        dragging_ = false;
        event->accept();
    }

private:
    std::function<void(int)> dragTo_;
    bool dragging_ = false;
};

// Where a program cannot place its own window (a Wayland compositor places every window
// itself), only the size is kept.
bool platformPlacesWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The frame `outer` moved, and made smaller where it must, onto the screen area it overlaps most,
// or onto `fallback` where it overlaps none.
QRect keptOnScreen(const QRect& outer, const QRect& fallback) {
    QRect area = fallback;
    long best = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect a = screen->availableGeometry();
        const QRect common = a.intersected(outer);
        const long overlap = common.isEmpty() ? 0 : long(common.width()) * common.height();
        if (overlap > best) {
            best = overlap;
            area = a;
        }
    }
    const int w = std::min(outer.width(), area.width());
    const int h = std::min(outer.height(), area.height());
    const int x = std::clamp(outer.x(), area.left(), area.left() + area.width() - w);
    const int y = std::clamp(outer.y(), area.top(), area.top() + area.height() - h);
    return {x, y, w, h};
}

QString versionText() {
    return QStringLiteral("%1.%2").arg(kBuild).arg(kRevision);
}
} // namespace

// Only the last letter counts and its case does not, so "JAMES" gives "JAMES' Korvo". The empty
// test has to come first, since back() needs at least one character.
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
      s_(session), boxes_(boxes), exits_(exits),
      desktop_(options.desktop != nullptr ? *options.desktop : ownDesktop_),
      support_(options.support) {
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
    entryCommands_ = std::make_unique<EntryCommands>(s_, *list_, *this, *clipboard_, desktop_);
    settingsCommand_ = std::make_unique<SettingsCommand>(s_, *this);
    undo_ = std::make_unique<UndoCommands>(s_, *tree_, *list_, *this);
    csvExport_ = std::make_unique<CsvExportCommand>(
        s_, *this, options.saveFiles != nullptr ? *options.saveFiles : qtSaveFiles_);
    import_ = std::make_unique<ImportCommand>(s_, *tree_, *list_, *this,
                                              options.openFiles != nullptr ? *options.openFiles
                                                                           : qtOpenFiles_);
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
    edge_ = new TreeEdge(this, [this](int x) {
        guarded(*this, true, [this, x] {
            if (width() > 0) {
                setTreeShare(static_cast<int>(std::lround(x * 1000.0 / width())));
            }
        });
    });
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
    csvExport_.reset();
    import_.reset();
}

template <class Sender, class Signal, class Work>
void frmMain::wire(Sender* sender, Signal signal, Work work) {
    // The work is handed all arguments of the signal and must accept them, even those it has no
    // use for. Naming this window as the context ends the connection with the window and lets the
    // destructor cut it early.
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
        {Command::importCsv, [this] { import_->importCsv(); }},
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
        {Command::openUrl, [&entries] { entries.openSite(); }},
        {Command::find, [this] { find_->focusBox(); }},
        {Command::settings,
         [this, &settings] {
             const auto minutes = s_.db.lockAfterMinutes;
             settings.run();
             if (!s_.rt.ended && s_.db.lockAfterMinutes != minutes) {
                 lock_->idle().settingChanged();
             }
         }},
        {Command::exportCsv, [this] { csvExport_->exportCsv(); }},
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
    // The window state is noted once the event loop is free again: a rebuild opens folders by
    // the thousand, and each would otherwise go over every folder.
    noteSoon_ = new QTimer(this);
    noteSoon_->setSingleShot(true);
    noteSoon_->setInterval(0);
    connect(noteSoon_, &QTimer::timeout, this,
            [this] { guarded(*this, true, [this] { noteWindowState(); }); });
    for (auto signal : {&QTreeWidget::itemExpanded, &QTreeWidget::itemCollapsed}) {
        connect(tree_, signal, noteSoon_, qOverload<>(&QTimer::start));
    }
    connect(tree_, &QTreeWidget::currentItemChanged, noteSoon_, qOverload<>(&QTimer::start));

    wire(list_, &EntryList::itemSelectionChanged, [this, &entries] {
        commands_->updateCopyColumns(list_->hasSelectedRow(), s_.db.columnCount());
        commands_->updateOpenUrl(entries.siteSelected());
    });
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
        copyMerging(), support_);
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
    if (const std::optional<WindowState> kept = lastWindowState(s_)) {
        restoreWindowState(*kept);
    } else {
        centreWindow();
        centrePending_ = true;
    }
    stateNoted_ = true;
    noteWindowState();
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

// Folders count from 1: with five of them, 0 and 6 are ignored and the list keeps what it shows.
// Unlike fillEntryList, this also refreshes the commands.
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
    // With no valid folder selected the list is not refilled, but the commands are still updated,
    // as the columns may have changed.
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
    // isVisible() alone is not enough, since Qt counts a minimised window as visible.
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
    in.siteSelected = entryCommands_ != nullptr && entryCommands_->siteSelected();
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
        // Set only on success, so after a failed save shutdown still asks about the changes.
        s_.rt.isSaved = true;
    }
    updateCommandState();
}

void frmMain::reportError(const Failure& failure, bool endsProgram) {
    const QString text = QStringLiteral("An error has occurred in Korvo %1:\r\r%2:  %3\r\r%4")
                             .arg(versionText())
                             .arg(failure.number)
                             .arg(failure.description, errorReportHelp(support_));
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
    if (stateNoted_) {
        noteWindowState();
        rememberWindowState(s_, *s_.windowState);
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
    // Set before the dialogs close, so a shutdown called on the way returns true without asking
    // anything again.
    closing_ = true;
    // Walks a copy, because runModal erases from openDialogs_ as its dialogs finish.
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
    if (noteSoon_ != nullptr) {
        noteSoon_->start();
    }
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
    if (noteSoon_ != nullptr) {
        noteSoon_->start();
    }
    guarded(*this, true, [this] { frameChanged(); });
}

void frmMain::frameChanged() {
    const QSize extra = frameExtra();
    // knownFrame_ starts as an invalid size, so the first call always goes on, even with no frame
    // yet.
    if (extra == knownFrame_) {
        return;
    }
    // Stored before the steps below, since they can resize or move the window and so come back
    // here; the test above then returns.
    knownFrame_ = extra;
    applyMinimumSize();
    layoutMainWindow();
    // A window manager frames the window only once it is shown: centred before that, it sits
    // off centre by the frame.
    if (centrePending_) {
        // Cleared first, because the move sends another moveEvent. Later frame changes leave the
        // window where the user put it.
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
    const int share = twipsToPxX(this, pxToTwipsX(this, width()) * treeShare_ / 1000.0);
    const int treeWidth = std::max(twipsToPxX(this, kLeastTree),
                                   std::min(share, width() - twipsToPxX(this, kLeastList)));
    tree_->setGeometry(0, topPx, treeWidth, areaHeight);
    list_->setGeometry(treeWidth, topPx, std::max(0, width() - treeWidth), areaHeight);
    edge_->setGeometry(treeWidth - kEdgeHalf, topPx, 2 * kEdgeHalf, areaHeight);
    edge_->raise();
    list_->setLaidOut();
    list_->setColumnWidths();
}

void frmMain::setTreeShare(int thousandths) {
    treeShare_ = std::clamp(thousandths, 1, 999);
    layoutMainWindow();
    if (stateNoted_) {
        noteWindowState();
    }
}

WindowState frmMain::keptWindowState() const {
    WindowState state;
    const QRect client = isMaximized() ? normalGeometry() : geometry();
    state.width = client.width();
    state.height = client.height();
    state.placed = platformPlacesWindows();
    if (state.placed) {
        state.x = client.x();
        state.y = client.y();
    }
    state.maximised = isMaximized();
    state.treeShare = treeShare_;
    // Node i stands for folder i; a folder just added or removed may not have its node yet.
    const int folders = std::min(tree_->nodeCount(), s_.db.folderCount());
    for (int i = 1; i <= folders; ++i) {
        if (tree_->node(i)->isExpanded()) {
            state.open.push_back(s_.db.folder(i).folderID);
        }
    }
    const int selected = tree_->selectedIndex();
    if (selected >= 1 && selected <= folders) {
        state.selected = s_.db.folder(selected).folderID;
    }
    return state;
}

void frmMain::noteWindowState() {
    if (stateNoted_ && !s_.rt.ended) {
        s_.windowState = keptWindowState();
    }
}

void frmMain::restoreWindowState(const WindowState& state) {
    treeShare_ = state.treeShare > 0 ? std::clamp(state.treeShare, 1, 999) : kTreeShare;
    // By identifier: the folders may have been moved, added or deleted since, on this machine or
    // another; a folder no longer there, or with nothing left to show open, is passed over.
    const FolderIdIndex index = checkFolderOrder(s_.db);
    for (const std::string& id : state.open) {
        const int i = id.size() == kIdWidth ? index.find(id) : 0;
        if (i >= 1 && tree_->nodeHasChildren(i)) {
            tree_->node(i)->setExpanded(true);
        }
    }
    const int selected = state.selected.size() == kIdWidth ? index.find(state.selected) : 0;
    if (selected >= 1 && selected <= tree_->nodeCount()) {
        tree_->selectNode(selected);
        list_->fillEntryList(selected);
        updateCommandState();
    }

    (void)winId(); // the frame counts in what must stay on a screen
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect fallback = primary != nullptr ? primary->availableGeometry() : QRect();
    const QRect outerNow = frameGeometry();
    const QMargins frame(geometry().left() - outerNow.left(), geometry().top() - outerNow.top(),
                         outerNow.right() - geometry().right(),
                         outerNow.bottom() - geometry().bottom());
    if (state.placed && platformPlacesWindows() && !fallback.isEmpty()) {
        const QRect outer = keptOnScreen(
            QRect(state.x, state.y, state.width, state.height).marginsAdded(frame), fallback);
        setGeometry(outer.marginsRemoved(frame));
    } else {
        const QSize most = fallback.isEmpty()
                               ? QSize(state.width, state.height)
                               : fallback.size().shrunkBy(frame).expandedTo(QSize(1, 1));
        resize(QSize(state.width, state.height).boundedTo(most));
        centreWindow();
        centrePending_ = true;
    }
    // The least size stays the least, whatever the record says.
    resize(size().expandedTo(minimumSize()));
    if (state.maximised) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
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
    // The screen's own origin is added, as a second screen may start at x = 1920. On a screen 1920
    // wide, a window of 716 sits 602 from its left edge.
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!everShown_) {
        // Start-up computed the state while the window was still invisible.
        everShown_ = true;
        // isVisible() is true by now, so windowShown() can give the commands their real state.
        guarded(*this, true, [this] { updateCommandState(); });
    }
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // A window manager tells the frame it drew around the window only after mapping it,
        // without moving or resizing the client area; it has done so by the time it activates it.
        guarded(*this, true, [this] { frameChanged(); });
        showing_->activationChanged();
        return;
    }
    if (event->type() == QEvent::WindowStateChange) {
        showing_->stateChanged();
    }
}

} // namespace korvo
