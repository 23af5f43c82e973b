#include "app/SingleInstance.h"

#include "db/build3.h"
#include "db/error.h"
#include "db/files.h"
#include "db/state.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvo {

namespace {
constexpr char kLockFile[] = ".korvo.lock";
constexpr QByteArrayView kRequest = "show\n";
constexpr QByteArrayView kAnswer = "shown\n";
// Between two knocks: the running program may still be starting, or just ending.
constexpr std::chrono::milliseconds kKnockPause{100};
// A lock file names a program in a few short lines; anything longer is not one.
constexpr qsizetype kMostLockBytes = 4096;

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

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

// Who a lock file names, as a lock file is written: the program's id, its name, the host's name,
// and then, where the writer knew them, the machine's and the boot's identifiers.
struct LockOwner {
    pid_t pid = 0;
    QString app;
    QString host;
    QByteArray machine;
    QByteArray boot;
};

// The data folder's lock can be put there by others (a synced folder): a link or a special file
// there is not read.
QByteArray readLockFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(kMostLockBytes);
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    return bytes;
}

std::optional<LockOwner> readLockOwner(const std::filesystem::path& path) {
    const QList<QByteArray> lines = readLockFile(path).split('\n');
    if (lines.size() < 3) {
        return std::nullopt;
    }
    bool number = false;
    const qint64 pid = lines[0].toLongLong(&number);
    LockOwner owner;
    owner.pid = static_cast<pid_t>(pid);
    owner.app = QString::fromUtf8(lines[1]);
    owner.host = QString::fromUtf8(lines[2]);
    if (!number || pid <= 0 || owner.pid != pid || owner.host.isEmpty()) {
        return std::nullopt;
    }
    if (lines.size() > 3) {
        owner.machine = lines[3];
    }
    if (lines.size() > 4) {
        owner.boot = lines[4];
    }
    return owner;
}

// Two machines may well share a host name; their identifiers tell them apart where both are known.
bool namesThisMachine(const LockOwner& owner) {
    if (owner.host != QSysInfo::machineHostName()) {
        return false;
    }
    const QByteArray machine = QSysInfo::machineUniqueId();
    return owner.machine.isEmpty() || machine.isEmpty() || owner.machine == machine;
}

// Whether the program a lock of this machine names still runs: not when the machine has started
// again since, nor when its id now belongs to a program of another name.
bool stillRuns(const LockOwner& owner) {
    const QByteArray boot = QSysInfo::bootUniqueId();
    if (!owner.boot.isEmpty() && !boot.isEmpty() && owner.boot != boot) {
        return false;
    }
    if (::kill(owner.pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    if (owner.app.isEmpty()) {
        return true;
    }
    // A program whose file was replaced by an update runs on under the old file's name.
    QString name =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(owner.pid))).fileName();
    name.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    return name.isEmpty() || name == owner.app;
}

// A program writes who holds the lock the moment it makes the file; one that says nothing and
// is older than any start's wait was left by a program killed in between, which nothing else
// would ever take away.
bool isLeftover(const std::filesystem::path& path) {
    if (readLockOwner(path)) {
        return false;
    }
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    return !error && std::filesystem::file_time_type::clock::now() - written >
                         2 * SingleInstance::kAnswerWait;
}

std::unique_ptr<QLockFile> lockFileAt(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the whole run, however long: only a lock whose program has ended is stale.
    lock->setStaleLockTime(0);
    return lock;
}

// Makes `dir` and the folders above it where missing; the ones made are the user's alone.
bool makeFolders(const std::filesystem::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
        return true; // what it is, is checked by the caller
    }
    if (errno != ENOENT) {
        return false;
    }
    if (dir.has_parent_path() && dir.parent_path() != dir && !makeFolders(dir.parent_path())) {
        return false;
    }
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class GuardFolder { ours, foreign, missing };

// A folder anybody else could write, or that leads elsewhere, would let another user's program
// stand in for the running one, or keep this one out.
GuardFolder checkGuardFolder(const QString& folder) {
    const std::filesystem::path dir = folder.toStdString();
    if (!makeFolders(dir)) {
        return GuardFolder::missing;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return GuardFolder::missing;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700) {
        return GuardFolder::foreign;
    }
    return GuardFolder::ours;
}

// The name of the database's guards: the same for every folder whose korvo.dat leads to one file.
QString guardBaseName(const std::filesystem::path& dir) {
    std::filesystem::path data = dir / kDataFile;
    try {
        PosixFileLayer files;
        data = locateDataFiles(files, dir).data;
    } catch (const DbError&) {
        // Links that lead nowhere: the start reports them right after the claim.
    }
    const QString folder = SingleInstance::guardFolder();
    // The name the database's state folder has, so that the two are easy to match up.
    return folder + QLatin1Char('/') +
           QString::fromStdString(stateFolderFor({}, data).filename().string());
}
} // namespace

QString SingleInstance::guardFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The base directory rules ignore a relative value.
    if (runtime.startsWith('/')) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/korvo");
    }
    return QDir::tempPath() + QStringLiteral("/korvo-%1").arg(::getuid());
}

QString SingleInstance::socketName(const std::filesystem::path& dir) {
    return guardBaseName(dir) + QStringLiteral(".socket");
}

QString SingleInstance::lockName(const std::filesystem::path& dir) {
    return guardBaseName(dir) + QStringLiteral(".lock");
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
    // Two programs on one database would each save over the other's changes without a word.
    switch (checkGuardFolder(guardFolder())) {
    case GuardFolder::ours:
        break;
    case GuardFolder::foreign:
        return Claim::foreignGuardFolder;
    case GuardFolder::missing:
        return Claim::noGuardFolder;
    }
    const Claim here = claimHere(dir);
    if (here != Claim::ours) {
        return here;
    }
    const Claim older = claimForOlderBuilds(dir);
    if (older != Claim::ours) {
        lock_.reset();
        return older;
    }
    // Knocks are answered only once the database is this program's for good.
    listen(dir);
    return Claim::ours;
}

SingleInstance::Claim SingleInstance::claimHere(const std::filesystem::path& dir) {
    const QString path = lockName(dir);
    const QString name = socketName(dir);
    const QDeadlineTimer deadline(kAnswerWait);
    for (;;) {
        auto lock = lockFileAt(path);
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            return Claim::ours;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            return Claim::noGuardFolder;
        }
        if (askRunning(name, std::chrono::milliseconds(msLeft(deadline)))) {
            return Claim::broughtBack;
        }
        if (isLeftover(path.toStdString()) && lock->removeStaleLockFile()) {
            continue;
        }
        if (deadline.hasExpired()) {
            return Claim::heldElsewhere;
        }
        // Not listening yet, or ending: the lock or the socket is there at the next knock.
        pause();
    }
}

SingleInstance::Claim SingleInstance::claimForOlderBuilds(const std::filesystem::path& dir) {
    // An older build on this machine knows only this lock; one of another machine's came with the
    // folder and is that machine's to remove, so it is left as it is and this program holds none.
    const auto path = dir / kLockFile;
    const QDeadlineTimer deadline(kAnswerWait);
    for (;;) {
        auto lock = lockFileAt(QString::fromStdString(path.string()));
        if (lock->tryLock(0)) {
            olderLock_ = std::move(lock);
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
        if (!isRegularFile(path)) {
            return Claim::notALockFile;
        }
        if (const std::optional<LockOwner> owner = readLockOwner(path)) {
            if (!namesThisMachine(*owner)) {
                return Claim::ours;
            }
            if (stillRuns(*owner)) {
                return Claim::heldElsewhere;
            }
            // Its program ended without taking it away.
            if (!lock->removeStaleLockFile() && isRegularFile(path)) {
                return Claim::unguarded;
            }
            if (deadline.hasExpired()) {
                return Claim::heldElsewhere;
            }
            continue;
        }
        if (isLeftover(path) && lock->removeStaleLockFile()) {
            continue;
        }
        if (deadline.hasExpired()) {
            return Claim::heldElsewhere;
        }
        // Being written by a program that is starting: it names itself at once.
        pause();
    }
}

void SingleInstance::release() {
    released_ = true;
    if (server_ != nullptr) {
        server_->close();
    }
    lock_.reset();
    olderLock_.reset();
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
