/*
 * Joins the idle count and the desktop's signals into one `due` signal. `due` locks nothing by
 * itself: its receiver has to call engage(), which works only between start() and stop().
 */
#include "app/WindowLock.h"

#include "app/IdleLock.h"

namespace korvo {

WindowLock::WindowLock(const Database& db, LockOptions options, QObject* parent) : QObject(parent) {
    idle_ = new IdleLock(db, options.minute, this);
    screen_ = new ScreenLockWatcher(options.buses ? *options.buses : LockBuses::desktop(), this);
    connect(idle_, &IdleLock::ranOut, this, &WindowLock::due);
    connect(screen_, &ScreenLockWatcher::screenLocked, this, &WindowLock::due);
}

WindowLock::~WindowLock() {
    // The children are deleted only after this destructor has run, so their signals are cut before
    // that.
    idle_->disconnect(this);
    screen_->disconnect(this);
}

void WindowLock::start() {
    watching_ = true;
    if (!locked_) {
        idle_->start();
    }
}

void WindowLock::stop() {
    watching_ = false;
    idle_->stop();
}

bool WindowLock::engage() {
    if (!watching_ || locked_) {
        return false;
    }
    // Set before the signal, so a slot that calls engage() again gets false.
    locked_ = true;
    idle_->stop(); // locked already: nothing more to count
    emit locked();
    return true;
}

void WindowLock::lift() {
    locked_ = false;
    if (watching_) {
        idle_->start();
    }
}

} // namespace korvo
