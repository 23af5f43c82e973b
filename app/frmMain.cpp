#include "app/frmMain.h"

#include "db/build2.h"
#include "db/build3.h"
#include "db/error.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "security/frmLogin.h"
#include "tree/FolderTree.h"
#include "ui/seams.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

#include <algorithm>

namespace korvo {

namespace {
// Layout measures, in twips.
constexpr double kMinWidth = 8835;
constexpr double kMinHeight = 5775;
constexpr double kStartWidth = 10500;
constexpr double kStartHeight = 7200;
constexpr double kToolbarGap = 40;
constexpr double kTreeShare = 0.3;
constexpr double kTreeBottom = 400;
constexpr double kListBottom = 380;
constexpr double kListRight = 100;

constexpr int kUnexpectedFailure = 1000;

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
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Korvo"));
    setWindowIcon(images_.windowIcon());
    trayAvailable_ = options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());

    commands_ = new Commands(images_, this);
    tree_ = new FolderTree(s_.db, s_.rt, images_, this);
    list_ = new EntryList(s_.db, s_.rt, *tree_, this);

    tray_ = new QSystemTrayIcon(images_.windowIcon(), this);
    tray_->setToolTip(QStringLiteral(" Korvo %1 ").arg(versionText()));
    tray_->setContextMenu(commands_->menuIcon());
    connect(tray_, &QSystemTrayIcon::activated, this, &frmMain::onTrayActivated);

    connect(tree_, &FolderTree::folderChosen, this, &frmMain::showFolder);
    connect(tree_, &FolderTree::gotFocus, this, [this] {
        if (s_.rt.searchShown) {
            showFolder(tree_->selectedIndex());
        }
    });
    connect(tree_, &FolderTree::menuRequested, this,
            [this](const QPoint& at) { commands_->menuTreeView()->popup(at); });
    connect(list_, &EntryList::menuRequested, this,
            [this](const QPoint& at) { commands_->menuListView()->popup(at); });
    connect(list_, &EntryList::focusGained, this, &frmMain::updateCommandState);
    connect(list_, &EntryList::focusLost, this, [this] {
        list_->loseFocus(windowEnabled());
        updateCommandState();
    });
    connectCommands();

    setMinimumSize(twipsToPxX(this, kMinWidth), twipsToPxY(this, kMinHeight));
    resize(twipsToPxX(this, kStartWidth), twipsToPxY(this, kStartHeight));
}

frmMain::~frmMain() = default;

void frmMain::connectCommands() {
    Commands& c = *commands_;
    // Commands whose operations come with the folder, entry, search and settings work stay
    // unconnected until those exist: a button that pretends to work is worse than one that waits.
    connect(c.action(QStringLiteral("toolSave")), &QAction::triggered, this, &frmMain::saveCommand);
    connect(c.action(QStringLiteral("toolHide")), &QAction::triggered, this,
            &frmMain::hideMainWindow);
    connect(c.action(QStringLiteral("menuIconHide")), &QAction::triggered, this,
            &frmMain::hideMainWindow);
    connect(c.action(QStringLiteral("menuIconShow")), &QAction::triggered, this,
            &frmMain::showMainWindow);
    connect(c.action(QStringLiteral("toolExit")), &QAction::triggered, this,
            &frmMain::requestClose);
    connect(c.action(QStringLiteral("menuIconClose")), &QAction::triggered, this,
            &frmMain::requestClose);
}

bool frmMain::startup() {
    s_.rt.isSaved = true;
    s_.rt.entriesActive = false;
    s_.rt.clipboardFull = false;
    s_.rt.searchShown = false;
    s_.rt.shownFolder = 1;

    if (!openDatabase()) {
        return false;
    }
    setWindowTitle(captionFor(toScreenTrimmed(s_.db.ownerName)));
    if (s_.db.lockStartup != 0 && !runLogin()) {
        return false;
    }
    if (trayAvailable_) {
        tray_->show();
    }
    try {
        list_->setupListColumns();
        buildFolderTree();
    } catch (const DbError& e) {
        reportError(e, true);
        return false;
    } catch (const std::exception& e) {
        reportError(kUnexpectedFailure, QString::fromLocal8Bit(e.what()), true);
        return false;
    }
    enabled_ = true;
    updateCommandState();
    commands_->action(QStringLiteral("menuIconShow"))->setEnabled(false);
    centreWindow();
    return true;
}

bool frmMain::openDatabase() {
    try {
        switch (probeDatabaseBuild(*s_.files, s_.dir)) {
        case 0:
            s_.db = createNewDatabase(s_.ids, defaultOwnerName(currentLoginName()));
            saveDatabase(s_.db, *s_.files, s_.dir);
            return true;
        case 2:
            s_.db = importBuild2(*s_.files, s_.dir, s_.ids);
            saveDatabase(s_.db, *s_.files, s_.dir);
            return true;
        case 3:
            s_.db = loadDatabase(*s_.files, s_.dir);
            return true;
        default:
            break;
        }
    } catch (const DbError& e) {
        reportError(e, true);
        return false;
    } catch (const std::exception& e) {
        reportError(kUnexpectedFailure, QString::fromLocal8Bit(e.what()), true);
        return false;
    }
    boxes_.ask(this, {QStringLiteral("Cannot read database"),
                      QStringLiteral("Korvo (Build %1) is too old to read the database file.\r"
                                     "Please update your copy at %2")
                          .arg(kBuild)
                          .arg(supportUrl()),
                      BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
    endProgram(1);
    return false;
}

void frmMain::buildFolderTree() {
    tree_->buildFolderTree();
    list_->fillEntryList(1);
}

void frmMain::showFolder(int index) {
    if (index < 1 || index > s_.db.folderCount()) {
        return;
    }
    list_->fillEntryList(index);
    updateCommandState();
}

bool frmMain::runLogin() {
    loggingIn_ = true;
    frmLogin login(
        s_.db, boxes_, [this] { loginExit(); }, this);
    runModal(login);
    loggingIn_ = false;
    return !ended_;
}

void frmMain::loginExit() {
    s_.rt.isSaved = true; // no save question: leaving the login discards what is unsaved
    shutdown();
    hide();
    endProgram(0);
}

int frmMain::runModal(QDialog& dialog) {
    openDialogs_.emplace_back(&dialog);
    const bool wasEnabled = enabled_;
    enabled_ = false;
    updateCommandState();
    const int result = dialog.exec();
    std::erase_if(openDialogs_, [&](const QPointer<QDialog>& d) { return d == &dialog; });
    if (!ended_) {
        enabled_ = wasEnabled;
        updateCommandState();
    }
    return result;
}

bool frmMain::windowShown() const {
    return isVisible() && !hidden_;
}

void frmMain::updateCommandState() {
    CommandInputs in;
    in.isSaved = s_.rt.isSaved;
    in.clipboardFull = s_.rt.clipboardFull;
    in.searchShown = s_.rt.searchShown;
    in.folderCount = s_.db.folderCount();
    const int selected = tree_->selectedIndex();
    in.selectedEntryCount = selected >= 1 ? s_.db.folder(selected).entryCount() : 0;
    in.selectedHasSubfolders = tree_->nodeHasChildren(selected);
    in.windowVisible = windowShown();
    in.windowEnabled = windowEnabled();
    commands_->updateCommandState(in, s_.rt.entriesActive);
}

bool frmMain::trySave() {
    try {
        saveDatabase(s_.db, *s_.files, s_.dir);
        return true;
    } catch (const DbError& e) {
        reportError(e, false);
    } catch (const std::exception& e) {
        reportError(kUnexpectedFailure, QString::fromLocal8Bit(e.what()), false);
    }
    return false;
}

void frmMain::saveCommand() {
    // A failed save keeps the program and its changes, so the user can free space and try again.
    if (trySave()) {
        s_.rt.isSaved = true;
    }
    updateCommandState();
}

void frmMain::reportError(const DbError& e, bool endsProgram) {
    reportError(e.number(), QString::fromStdString(e.description()), endsProgram);
}

void frmMain::reportError(int number, const QString& description, bool endsProgram) {
    const QString text = QStringLiteral("An error has occurred in Korvo %1:\r\r%2:  %3\r\r"
                                        "If the error persists, visit %4 for details.")
                             .arg(versionText())
                             .arg(number)
                             .arg(description, supportUrl());
    boxes_.ask(this,
               {QStringLiteral("Korvo Error"), text, BoxIcon::None, BoxButtons::Ok, BoxAnswer::Ok});
    if (endsProgram) {
        tray_->hide();
        endProgram(1);
    }
}

void frmMain::endProgram(int code) {
    if (ended_) {
        return;
    }
    ended_ = true;
    enabled_ = false;
    exits_.endProgram(code);
}

void frmMain::hideMainWindow() {
    if (hidden_) {
        return;
    }
    enabled_ = false;
    hidden_ = true;
    if (trayAvailable_) {
        hide();
    } else {
        // Without a notification area the task bar is the way back; keep the secrets off it.
        setContentVisible(false);
        showMinimized();
    }
    updateCommandState();
}

void frmMain::showMainWindow() {
    if (!hidden_) {
        raise();
        activateWindow();
        return;
    }
    if (loggingIn_) {
        return;
    }
    if (s_.db.lockMinimized != 0 && !runLogin()) {
        return;
    }
    hidden_ = false;
    setContentVisible(true);
    if (trayAvailable_) {
        show();
    } else {
        showNormal();
    }
    enabled_ = true;
    raise();
    activateWindow();
    updateCommandState();
}

void frmMain::setContentVisible(bool visible) {
    commands_->toolbar()->setVisible(visible);
    tree_->setVisible(visible);
    list_->setVisible(visible);
}

void frmMain::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) {
        return; // the menu opens by itself; other clicks mean nothing here
    }
    if (windowShown()) {
        raise();
        activateWindow();
    } else {
        showMainWindow();
    }
}

bool frmMain::shutdown() {
    if (closing_) {
        return true;
    }
    if (!s_.rt.isSaved) {
        const BoxAnswer answer = boxes_.ask(
            this,
            {QStringLiteral("Save Database"),
             QStringLiteral("You have not saved your changes. Would you like to save them now?"),
             BoxIcon::None, BoxButtons::YesNoCancel, BoxAnswer::Yes});
        if (answer == BoxAnswer::Cancel) {
            return false;
        }
        if (answer == BoxAnswer::Yes && !trySave()) {
            updateCommandState();
            return false;
        }
    }
    closing_ = true;
    for (const QPointer<QDialog>& d : std::vector<QPointer<QDialog>>(openDialogs_)) {
        if (d.isNull()) {
            continue;
        }
        if (auto* login = qobject_cast<frmLogin*>(d.data())) {
            login->closeQuietly();
        } else {
            d->done(QDialog::Rejected);
        }
    }
    tray_->hide();
    return true;
}

void frmMain::requestClose() {
    if (ended_ || !shutdown()) {
        return;
    }
    hide();
    endProgram(0);
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    requestClose();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int minW = twipsToPxX(this, kMinWidth);
    const int minH = twipsToPxY(this, kMinHeight);
    if (width() < minW || height() < minH) {
        resize(std::max(width(), minW), std::max(height(), minH));
    }
    layoutMainWindow();
}

void frmMain::layoutMainWindow() {
    QToolBar* bar = commands_->toolbar();
    const int barHeight = bar->sizeHint().height();
    bar->setGeometry(0, 0, width(), barHeight);

    const double w = pxToTwipsX(this, width());
    const double h = pxToTwipsY(this, height());
    const double treeTop = pxToTwipsY(this, barHeight) + kToolbarGap;
    const int topPx = twipsToPxY(this, treeTop);
    tree_->setGeometry(0, topPx, twipsToPxX(this, w * kTreeShare),
                       std::max(0, twipsToPxY(this, h - treeTop - kTreeBottom)));
    const double treeWidth = pxToTwipsX(this, tree_->width());
    list_->setGeometry(tree_->width(), topPx,
                       std::max(0, twipsToPxX(this, w - treeWidth - kListRight)),
                       std::max(0, twipsToPxY(this, h - treeTop - kListBottom)));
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
        updateCommandState();
    }
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !trayAvailable_ && hidden_ && !loggingIn_ &&
        !(windowState() & Qt::WindowMinimized)) {
        QMetaObject::invokeMethod(this, &frmMain::showMainWindow, Qt::QueuedConnection);
    }
}

} // namespace korvo
