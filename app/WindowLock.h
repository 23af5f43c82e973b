#pragma once

#include "app/ScreenLockWatcher.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace korvo {

class IdleLock;
struct Database;

// How the locks of a run are set up. Tests make a minute short and give buses of their own.
struct LockOptions {
    std::chrono::milliseconds minute = std::chrono::minutes(1);
    // Empty: the user's own buses.
    std::optional<LockBuses> buses;
};

// The locks that come without the user's word: the time without use running out, the desktop
// locking its screen, the machine going to sleep. Once locked, the window's next showing asks for
// the login whatever `lockMinimized` says, until a login lifts the lock.
class WindowLock : public QObject {
    Q_OBJECT
public:
    WindowLock(const Database& db, LockOptions options, QObject* parent = nullptr);
    ~WindowLock() override;
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

    // Watches from now on: after start-up, so nothing locks before the window is there.
    void start();
    // Watches no more: the program is ending.
    void stop();
    bool isLocked() const { return locked_; }
    // Locks, and tells `locked`; false when it was locked already or is not watching.
    bool engage();
    // A login let the owner in: the count starts again.
    void lift();

    IdleLock& idle() { return *idle_; }
    ScreenLockWatcher& screen() { return *screen_; }

signals:
    // One of the locks came: the window is to be locked.
    void due();
    // The lock has come: whatever holds secrets outside the window (the system clipboard) is to
    // let go of them now. The window hides right after.
    void locked();

private:
    IdleLock* idle_ = nullptr;
    ScreenLockWatcher* screen_ = nullptr;
    bool watching_ = false;
    bool locked_ = false;
};

} // namespace korvo
