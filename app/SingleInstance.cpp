#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace korvo {

namespace {
// One name per user and folder, so that only a second start on the same database finds it.
QString instanceName(const std::filesystem::path& dir) {
    const QString folder = QDir(QString::fromStdString(dir.string())).canonicalPath();
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("korvo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}
} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        server_->disconnect(this);
    }
}

SingleInstance::Claim SingleInstance::claim(const std::filesystem::path& dir) {
    // Two programs on one folder would each save over the other's changes without a word.
    const auto path = dir / ".korvo.lock";
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(path.string()));
    // Held for the whole run, however long: only a lock whose program has ended is stale.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        listen(dir);
        return Claim::ours;
    }
    const bool heldByAnother = lock_->error() == QLockFile::LockFailedError;
    lock_.reset();
    if (!heldByAnother) {
        // A folder that takes no lock file takes no save either; the save will say so.
        return Claim::ours;
    }
    return knock(dir) ? Claim::broughtBack : Claim::heldElsewhere;
}

void SingleInstance::release() {
    if (server_ != nullptr) {
        server_->close();
    }
    lock_.reset();
}

void SingleInstance::listen(const std::filesystem::path& dir) {
    const QString name = instanceName(dir);
    server_ = new QLocalServer(this);
    // Nobody but the owner may make the window come back (even through its login).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // The lock is ours, so a socket of that name was left by a program that ended.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) {
            delete server_;
            server_ = nullptr;
            return;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answerKnocks);
}

void SingleInstance::answerKnocks() {
    while (QLocalSocket* other = server_->nextPendingConnection()) {
        other->disconnectFromServer();
        other->deleteLater();
    }
    emit bringBackRequested();
}

bool SingleInstance::knock(const std::filesystem::path& dir) {
    QLocalSocket running;
    running.connectToServer(instanceName(dir));
    if (!running.waitForConnected(2000)) {
        return false;
    }
    running.write("show\n");
    const bool sent = running.waitForBytesWritten(2000);
    running.disconnectFromServer();
    return sent;
}

} // namespace korvo
