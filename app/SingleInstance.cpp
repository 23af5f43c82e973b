#include "app/SingleInstance.h"

#include "db/build3.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <algorithm>
#include <system_error>

#include <unistd.h>

namespace korvo {

namespace {
constexpr char kLockFile[] = ".korvo.lock";
constexpr QByteArrayView kRequest = "show\n";
constexpr QByteArrayView kAnswer = "shown\n";
// Between two knocks: the running program may still be starting, or just ending.
constexpr std::chrono::milliseconds kKnockPause{100};

int msLeft(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

// In a folder that takes no file, whether no save can write either: only then may two programs
// share it without a lock. A save writes its new file beside korvo.dat, so it fails there too,
// unless korvo.dat is a link, which may be saved beside its target in another folder.
bool savesFailToo(const std::filesystem::path& dir) {
    std::error_code error;
    return std::filesystem::symlink_status(dir / kDataFile, error).type() !=
           std::filesystem::file_type::symlink;
}

// A program writes who holds the lock the moment it makes the file; one that says nothing and
// is older than any start's wait was left by a program killed in between, which nothing else
// would ever take away.
bool isLeftover(const QLockFile& lock, const std::filesystem::path& path) {
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock.getLockInfo(&pid, &host, &app)) {
        return false;
    }
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    return !error && std::filesystem::file_time_type::clock::now() - written >
                         2 * SingleInstance::kAnswerWait;
}
} // namespace

QString SingleInstance::socketName(const std::filesystem::path& dir) {
    // One name per user and folder, so that only a second start on the same database finds it.
    const QString folder = QDir(QString::fromStdString(dir.string())).canonicalPath();
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("korvo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        for (QObject* child : server_->children()) {
            child->disconnect(this);
        }
        server_->disconnect(this);
    }
}

SingleInstance::Claim SingleInstance::claim(const std::filesystem::path& dir) {
    // Two programs on one folder would each save over the other's changes without a word.
    const auto path = dir / kLockFile;
    const QString name = socketName(dir);
    const QDeadlineTimer deadline(kAnswerWait);
    for (;;) {
        auto lock = std::make_unique<QLockFile>(QString::fromStdString(path.string()));
        // Held for the whole run, however long: only a lock whose program has ended is stale.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            listen(dir);
            return Claim::ours;
        }
        switch (lock->error()) {
        case QLockFile::LockFailedError:
            break;
        case QLockFile::PermissionError:
            // No file can be made in the folder, so neither program can save there.
            return savesFailToo(dir) ? Claim::ours : Claim::unguarded;
        default:
            return Claim::unguarded;
        }
        // A directory or a link there would look locked for ever, with nobody to answer.
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
            return Claim::notALockFile;
        }
        if (askRunning(name, std::chrono::milliseconds(msLeft(deadline)))) {
            return Claim::broughtBack;
        }
        if (isLeftover(*lock, path) && lock->removeStaleLockFile()) {
            continue;
        }
        if (deadline.hasExpired()) {
            return Claim::heldElsewhere;
        }
        // Not listening yet, or ending: the lock or the socket is there at the next knock.
        pause();
    }
}

void SingleInstance::release() {
    released_ = true;
    if (server_ != nullptr) {
        server_->close();
    }
    lock_.reset();
}

void SingleInstance::listen(const std::filesystem::path& dir) {
    const QString name = socketName(dir);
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
        connect(other, &QLocalSocket::disconnected, other, &QObject::deleteLater);
        connect(other, &QLocalSocket::readyRead, this, [this, other] { answer(other); });
        // A knock that never says what it wants is dropped.
        QTimer::singleShot(kAnswerWait, other, &QLocalSocket::abort);
        answer(other); // it may have spoken already
    }
}

void SingleInstance::answer(QLocalSocket* other) {
    if (!other->canReadLine()) {
        return;
    }
    const QByteArray request = other->readLine();
    if (released_ || request != kRequest) {
        other->abort();
        return;
    }
    // Answered before the window comes back: the login it may bring up waits for the owner,
    // and the later start need not.
    other->write(kAnswer.data(), kAnswer.size());
    other->disconnectFromServer();
    QMetaObject::invokeMethod(this, &SingleInstance::bringBackRequested, Qt::QueuedConnection);
}

bool SingleInstance::askRunning(const QString& name, std::chrono::milliseconds within) {
    // Waits in an event loop rather than in the socket: the running program may be one that
    // shares this thread, as a test runs two.
    QLocalSocket running;
    QEventLoop wait;
    QByteArray reply;
    const auto read = [&] {
        reply += running.readAll();
        if (reply.contains('\n')) {
            wait.quit();
        }
    };
    connect(&running, &QLocalSocket::readyRead, &wait, read);
    connect(&running, &QLocalSocket::disconnected, &wait, [&] {
        read();
        wait.quit();
    });
    connect(&running, &QLocalSocket::errorOccurred, &wait, [&] { wait.quit(); });
    bool sent = false;
    const auto send = [&] {
        if (!sent) {
            sent = true;
            running.write(kRequest.data(), kRequest.size());
        }
    };
    connect(&running, &QLocalSocket::connected, &wait, send);
    QTimer::singleShot(within, &wait, &QEventLoop::quit);
    running.connectToServer(name);
    if (running.state() == QLocalSocket::UnconnectedState) {
        return false; // nobody listens (yet, or any more)
    }
    if (running.state() == QLocalSocket::ConnectedState) {
        send();
    }
    if (!reply.contains('\n')) {
        wait.exec();
    }
    reply += running.readAll(); // what came with the hang-up
    return reply == kAnswer;
}

void SingleInstance::pause() {
    QEventLoop wait;
    QTimer::singleShot(kKnockPause, &wait, &QEventLoop::quit);
    wait.exec();
}

} // namespace korvo
