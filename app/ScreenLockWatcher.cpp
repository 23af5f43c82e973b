#include "app/ScreenLockWatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaMethod>
#include <QVariantMap>

#include <unistd.h>

namespace korvo {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kScreenSavers[] = {QStringLiteral("org.freedesktop.ScreenSaver"),
                                 QStringLiteral("org.gnome.ScreenSaver")};

bool firstArgumentTrue(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    return !args.isEmpty() && args.front().toBool();
}

} // namespace

// QtDBus hands a bus signal only to a member named in text; this one takes them all, and its
// name is taken from the signal itself, so that a typo cannot pass the compiler.
class BusSignalBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static QByteArray member() {
        return QByteArray("2") +
               QMetaMethod::fromSignal(&BusSignalBridge::arrived).methodSignature();
    }
signals:
    void arrived(const QDBusMessage& message);
};

LockBuses LockBuses::desktop() {
    return {QDBusConnection::sessionBus(), QDBusConnection::systemBus()};
}

ScreenLockWatcher::ScreenLockWatcher(LockBuses buses, QObject* parent)
    : QObject(parent), buses_(std::move(buses)) {
    auto* bridge = new BusSignalBridge(this);
    bridge_ = bridge;
    connect(bridge, &BusSignalBridge::arrived, this, &ScreenLockWatcher::received);
    const QByteArray member = BusSignalBridge::member();
    if (buses_.session && buses_.session->isConnected()) {
        // Screen savers differ in their names and paths; the interface is what they share.
        for (const QString& saver : kScreenSavers) {
            buses_.session->connect(QString(), QString(), saver, QStringLiteral("ActiveChanged"),
                                    bridge_, member.constData());
        }
    }
    if (buses_.system && buses_.system->isConnected()) {
        buses_.system->connect(kLogin1, kManagerPath, kManager, QStringLiteral("PrepareForSleep"),
                               bridge_, member.constData());
        askForSession();
    }
}

ScreenLockWatcher::~ScreenLockWatcher() {
    // The buses drop the bridge's hooks as it goes; nothing of them reaches this half-destroyed
    // watcher.
    bridge_->disconnect(this);
    delete bridge_;
}

void ScreenLockWatcher::askForSession() {
    QDBusMessage ask = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager,
                                                      QStringLiteral("GetSessionByPID"));
    ask << static_cast<uint>(::getpid());
    // Asked without waiting: a slow or missing login manager must not hold up the window.
    auto* call = new QDBusPendingCallWatcher(buses_.system->asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &ScreenLockWatcher::sessionAnswered);
}

void ScreenLockWatcher::sessionAnswered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        return; // not in a session of the login manager: nothing of it to follow
    }
    sessionPath_ = reply.value().path();
    const QByteArray member = BusSignalBridge::member();
    buses_.system->connect(kLogin1, sessionPath_, kSession, QStringLiteral("Lock"), bridge_,
                           member.constData());
    buses_.system->connect(kLogin1, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"),
                           bridge_, member.constData());
    emit sessionFound();
}

void ScreenLockWatcher::received(const QDBusMessage& message) {
    const QString member = message.member();
    const QString interface = message.interface();
    bool locks = false;
    if (member == QLatin1String("ActiveChanged")) {
        locks = firstArgumentTrue(message);
    } else if (member == QLatin1String("PrepareForSleep") && interface == kManager) {
        locks = firstArgumentTrue(message);
    } else if (message.path() != sessionPath_ || sessionPath_.isEmpty()) {
        locks = false;
    } else if (member == QLatin1String("Lock") && interface == kSession) {
        locks = true;
    } else if (member == QLatin1String("PropertiesChanged") && interface == kProperties) {
        const QList<QVariant> args = message.arguments();
        if (args.size() >= 2 && args.at(0).toString() == kSession) {
            const auto changed = qdbus_cast<QVariantMap>(args.at(1));
            const auto hint = changed.constFind(QStringLiteral("LockedHint"));
            locks = hint != changed.constEnd() && hint->toBool();
        }
    }
    if (locks) {
        emit screenLocked();
    }
}

} // namespace korvo

#include "ScreenLockWatcher.moc"
