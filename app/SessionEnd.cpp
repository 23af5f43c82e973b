/*
 * Brings termination signals and the desktop's end-of-session request to an orderly end of the
 * program. The signal handler writes a byte to a socket pair; a notifier in the event loop drains
 * it and calls endKeepingWork(), which keeps the work and then ends the window. commitData() takes
 * the same path when no questions may be asked, and otherwise goes through the window's own close.
 * Both check first whether the window has ended, so a late signal or request does nothing.
 */
#include "app/SessionEnd.h"

#include "app/EndKeeping.h"
#include "app/frmMain.h"
#include "db/session.h"
#include "ui/Shell.h"
#include "ui/failure.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace korvo {

namespace {

// The one place the handler may touch: a descriptor to write a byte to.
std::atomic<int> wakeWriteFd{-1};
// A lock could be held by the very thread the signal interrupts, so the handler's shared value
// must be lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onTermination(int) {
    // The signal may land between a failed call and the code that reads its errno, which write()
    // could overwrite.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakeWriteFd.load(std::memory_order_relaxed), &byte, 1);
    errno = saved;
}

constexpr int kTerminations[] = {SIGTERM, SIGHUP, SIGINT};

#ifndef QT_NO_SESSIONMANAGER
// Holds the manager by reference, so it must not outlive the signal call that handed the manager
// over.
class QtSessionRequest : public SessionRequest {
public:
    explicit QtSessionRequest(QSessionManager& manager) : manager_(manager) {}
    bool allowsInteraction() override { return manager_.allowsInteraction(); }
    void release() override { manager_.release(); }
    void cancel() override { manager_.cancel(); }

private:
    QSessionManager& manager_;
};
#endif

} // namespace

SessionEnd::SessionEnd(Session& session, frmMain& window, QObject* parent)
    : QObject(parent), s_(session), window_(window) {}

SessionEnd::~SessionEnd() {
    // The old actions go back before the descriptor is withdrawn and closed, so that later signals
    // no longer enter the handler.
    for (const auto& [signal, action] : previous_) {
        ::sigaction(signal, &action, nullptr);
    }
    // Only the object that made the pair clears the shared descriptor; one refused by
    // catchTermination() leaves the other's in place.
    if (wakeFds_[1] >= 0) {
        wakeWriteFd.store(-1);
    }
    delete wake_;
    for (const int fd : wakeFds_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool SessionEnd::catchTermination() {
    if (wake_ != nullptr) {
        return true;
    }
    if (wakeWriteFd.load() >= 0) {
        return false; // another one catches them
    }
    // Non-blocking, so the handler cannot hang on a full buffer and the draining read loop stops
    // once nothing is left.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, wakeFds_) != 0) {
        return false;
    }
    // Set before any handler is installed; a signal arriving earlier would be written to
    // descriptor -1 and lost.
    wakeWriteFd.store(wakeFds_[1]);
    wake_ = new QSocketNotifier(wakeFds_[0], QSocketNotifier::Read);
    connect(wake_, &QSocketNotifier::activated, this, &SessionEnd::onTerminationSignal);
    for (const int signal : kTerminations) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            continue; // started to ignore it, as under nohup: it stays ignored
        }
        struct sigaction action {};
        action.sa_handler = onTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(signal, &action, nullptr) == 0) {
            previous_.emplace_back(signal, before);
        }
    }
    return true;
}

void SessionEnd::watchDesktop(QGuiApplication& app) {
#ifndef QT_NO_SESSIONMANAGER
    connect(&app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        QtSessionRequest request(manager);
        commitData(request);
    });
#else
    (void)app;
#endif
}

void SessionEnd::onTerminationSignal() {
    char bytes[64];
    // Several signals may have arrived before the loop woke; taking all their bytes turns them
    // into one ending.
    while (::read(wakeFds_[0], bytes, sizeof bytes) > 0) {
    }
    endKeepingWork();
}

void SessionEnd::commitData(SessionRequest& request) {
    if (window_.hasEnded()) {
        return;
    }
    if (!request.allowsInteraction()) {
        endKeepingWork();
        return;
    }
    // The questions of the window's own close: Cancel keeps the program, and the session with it.
    guarded(window_, true, [this] { window_.requestClose(); });
    // A window still running means the close did not go through, so the session is cancelled. The
    // release that follows is needed in either case.
    if (!window_.hasEnded()) {
        request.cancel();
    }
    request.release();
}

void SessionEnd::endKeepingWork() {
    if (window_.hasEnded()) {
        return;
    }
    // The program ends even if the keeping failed; only the exit code, 1 instead of 0, shows it.
    // Having nothing to keep counts as success.
    const int code = keepWork() ? 0 : 1;
    guarded(window_, true, [this, code] { window_.endUnasked(code); });
}

bool SessionEnd::keepWork() {
    const KeptAtEnd kept = keepWorkAtEnd(s_);
    keptAt_ = kept.path;
    if (kept.failed) {
        // Nobody can be asked now; what went wrong goes to the system's log.
        const Failure failure = describeFailure(kept.failed);
        qWarning().noquote() << "Korvo could not keep its unsaved changes:" << failure.number
                             << failure.description;
        return false;
    }
    const QString file = QString::fromStdString(kept.path.filename().string());
    if (kept.cutEntriesLeftOut) {
        qWarning().noquote() << "Korvo kept its unsaved changes in" << file
                             << "but had no room there for the cut entries.";
    }
    if (kept.lostUnnoted) {
        qWarning().noquote() << "Korvo kept its unsaved changes in" << file
                             << "but could not note what of the open editors it left out.";
    }
    // Entries left out or losses not noted are only logged, so the exit code stays 0 for them.
    return true;
}

} // namespace korvo
