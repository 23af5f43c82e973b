#include "app/WindowShowing.h"

#include "app/frmMain.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "entries/FindAsYouType.h"
#include "security/LoginCommand.h"
#include "tree/FolderTree.h"
#include "ui/ClearingClipboard.h"
#include "ui/Concealment.h"

#include <QApplication>
#include <QDialog>
#include <QToolBar>

namespace korvo {

WindowShowing::WindowShowing(frmMain& window, Session& session, LoginCommand& login)
    : w_(window), s_(session), login_(login) {}

void WindowShowing::hideMainWindow() {
    if (hidden_) {
        return;
    }
    w_.enabled_ = false;
    hidden_ = true;
    w_.clipboard().clearNow();
    // What the find box holds may be part of a password: it does not wait for the window's return.
    w_.findAsYouType().empty();
    if (w_.trayAvailable()) {
        w_.hide();
    } else {
        // Without a notification area the task bar is the way back; keep the secrets off it.
        setContentVisible(false);
        w_.showMinimized();
    }
    w_.updateCommandState();
}

void WindowShowing::showMainWindow() {
    if (!hidden_) {
        w_.raise();
        w_.activateWindow();
        return;
    }
    if (login_.running()) {
        return;
    }
    WindowLock& lock = w_.windowLock();
    const bool asks = s_.db.lockMinimized != 0 || lock.isLocked();
    if (asks && (login_.overHiddenWindow() != QDialog::Accepted || w_.hasEnded())) {
        return; // still hidden and locked, or ended
    }
    lock.lift();
    hidden_ = false;
    setContentVisible(true);
    if (w_.trayAvailable()) {
        // Hidden from a minimise, it would otherwise come back iconic.
        w_.setWindowState(w_.windowState() & ~Qt::WindowMinimized);
        w_.show();
    } else {
        w_.showNormal();
    }
    w_.raise();
    w_.activateWindow();
    // What the lock hid comes back over the window, still waiting for its answer.
    const bool covered = dialogsConcealed();
    w_.enabled_ = !covered;
    w_.updateCommandState();
    if (covered) {
        revealDialogs();
    }
}

void WindowShowing::lockWindow() {
    if (w_.hasEnded() || w_.closing_ || !w_.windowLock().engage()) {
        return;
    }
    if (hidden_) {
        return; // hidden already: its next showing asks for the login
    }
    // Unlike a hide of the user's, this one does not wait for an open dialog to be answered.
    concealDialogs();
    hideMainWindow();
    // A window that vanishes without a word looks like a crash: the first lock of a run says
    // where it went. Without a tray the task bar shows it, and there is no icon to speak.
    if (!lockTold_ && w_.trayAvailable() && w_.trayIcon()->isVisible()) {
        lockTold_ = true;
        w_.desktop().trayMessage(
            *w_.trayIcon(), QStringLiteral("Korvo"),
            QStringLiteral("Korvo is locked. Click its icon to log in again."));
    }
}

void WindowShowing::setContentVisible(bool visible) {
    w_.commands().toolbar()->setVisible(visible);
    w_.TreeView()->setVisible(visible);
    w_.ListView()->setVisible(visible);
}

void WindowShowing::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) {
        return; // the menu opens by itself; other clicks mean nothing here
    }
    if (w_.windowShown()) {
        w_.raise();
        w_.activateWindow();
    } else {
        showMainWindow();
    }
}

void WindowShowing::bringBack() {
    // A later start asked for the window; it keeps its login and gets no more than that.
    if (w_.hasEnded() || w_.closing_) {
        return;
    }
    // What the user has to answer first comes forward: a dialog or box open over the window,
    // the login over the hidden window, or the login and boxes of start-up, which have no window
    // under them yet.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (w_.windowShown()) {
            w_.raise();
        }
        modal->raise();
        modal->activateWindow();
        return;
    }
    showMainWindow();
}

bool WindowShowing::minimisedStaysKnown() {
    // A Wayland compositor never tells a program that its window is minimised: Qt asks for the
    // minimise and takes the state back to normal at once, the window still iconic. The user
    // bringing it back shows only as its activation.
    return QGuiApplication::platformName() != QLatin1String("wayland");
}

void WindowShowing::activationChanged() {
    if (minimisedStaysKnown() || w_.hasEnded() || login_.running() || !w_.everShown_ || !hidden_ ||
        w_.trayAvailable() || !w_.isActiveWindow()) {
        return;
    }
    QMetaObject::invokeMethod(
        &w_, [this] { guarded(w_, true, [this] { showMainWindow(); }); }, Qt::QueuedConnection);
}

void WindowShowing::stateChanged() {
    if (w_.hasEnded() || login_.running() || !w_.everShown_) {
        return;
    }
    const bool minimised = (w_.windowState() & Qt::WindowMinimized) != 0;
    if (minimised && !hidden_) {
        // Window managers offer a minimise the window does not have. Going iconic is hiding:
        // otherwise the task bar would bring the window back past the login.
        QMetaObject::invokeMethod(
            &w_, [this] { guarded(w_, true, [this] { hideIfMinimised(); }); },
            Qt::QueuedConnection);
    } else if (!minimised && hidden_ && !w_.trayAvailable() && minimisedStaysKnown()) {
        QMetaObject::invokeMethod(
            &w_, [this] { guarded(w_, true, [this] { showMainWindow(); }); }, Qt::QueuedConnection);
    }
}

void WindowShowing::hideIfMinimised() {
    // Where the state does not stay minimised, the minimise asked for is all there is to go by.
    if (w_.hasEnded() || hidden_ || login_.running() ||
        (minimisedStaysKnown() && !(w_.windowState() & Qt::WindowMinimized))) {
        return;
    }
    // A dialog open over the window finishes first; its caller still expects the window there.
    if (!w_.openDialogs_.empty()) {
        return;
    }
    hideMainWindow();
}

} // namespace korvo
