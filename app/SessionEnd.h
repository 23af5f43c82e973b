#pragma once

#include <QObject>

#include <csignal>
#include <filesystem>
#include <utility>
#include <vector>

class QGuiApplication;
class QSocketNotifier;

namespace korvo {

class frmMain;
struct Session;

// The desktop's request to end the session, as far as the program uses it.
class SessionRequest {
public:
    virtual ~SessionRequest() = default;
    // Whether the user may be asked; where they may, the desktop waits for the answers.
    virtual bool allowsInteraction() = 0;
    // The asking is over.
    virtual void release() = 0;
    // The user chose to go on: the session does not end.
    virtual void cancel() = 0;
};

// The ends that do not come through the window: the desktop ending the session, and a
// termination signal. Where the user can be asked, the program's own shutdown asks its
// questions. Otherwise unsaved work is kept in a file of its own beside korvo.dat, which is never
// written behind the user's back, and the program ends.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    SessionEnd(Session& session, frmMain& window, QObject* parent = nullptr);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Catches SIGTERM, SIGHUP and SIGINT (those not ignored) until destroyed; the handler only
    // wakes the event loop, which does the work. False when they cannot be caught.
    bool catchTermination();
    // Answers the desktop's requests to end the session.
    void watchDesktop(QGuiApplication& app);

    void commitData(SessionRequest& request);
    // Keeps the unsaved work, if any, and ends the program.
    void endKeepingWork();
    // Where endKeepingWork kept the work; empty when there was nothing to keep or it failed.
    const std::filesystem::path& keptAt() const { return keptAt_; }

private:
    void onTerminationSignal();
    // Writes the unsaved work, if any, beside korvo.dat (keepWorkAtEnd). False when that failed.
    bool keepWork();

    Session& s_;
    frmMain& window_;
    std::filesystem::path keptAt_;
    int wakeFds_[2] = {-1, -1}; // written by the signal handler, read in the event loop
    QSocketNotifier* wake_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous_;
};

} // namespace korvo
