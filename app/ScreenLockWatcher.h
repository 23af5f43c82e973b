#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace korvo {

// The buses the desktop tells on. Missing or unconnected, a bus is simply not listened to.
struct LockBuses {
    std::optional<QDBusConnection> session; // the screen saver's
    std::optional<QDBusConnection> system;  // the login manager's
    // The user's own buses, where there are any.
    static LockBuses desktop();
};

// Tells when the desktop locks its screen or the machine goes to sleep: the screen saver's
// ActiveChanged(true) on the session bus, and on the system bus the login manager's Lock of this
// program's session, that session's LockedHint turning true, and PrepareForSleep(true).
class ScreenLockWatcher : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockWatcher(LockBuses buses, QObject* parent = nullptr);
    ~ScreenLockWatcher() override;
    ScreenLockWatcher(const ScreenLockWatcher&) = delete;
    ScreenLockWatcher& operator=(const ScreenLockWatcher&) = delete;

    // The login manager's object of this program's session, once it has told it; empty before,
    // and where there is none.
    const QString& sessionPath() const { return sessionPath_; }

signals:
    void screenLocked();
    // The session's own signals are listened to from now on.
    void sessionFound();

private:
    void askForSession();
    void sessionAnswered(QDBusPendingCallWatcher* call);
    void received(const QDBusMessage& message);

    LockBuses buses_;
    QObject* bridge_ = nullptr;
    QString sessionPath_;
};

} // namespace korvo
