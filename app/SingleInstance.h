#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace korvo {

// One program per database on this machine. The first start holds the database's lock file for
// its whole run and listens where a later start on the same database knocks; the later start then
// asks the running program for its window instead of opening the database a second time, and
// waits for its answer.
//
// Both live in a folder of this user's on this machine (the runtime folder, or one of the
// temporary folder's), named after the file korvo.dat resolves to: a data folder may be synced to
// other machines, where a lock in it would name a program no start there can ask, and two folders
// may link to one file. For an older build on this machine, which knows only the data folder,
// the program also holds .korvo.lock there.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        ours,               // this program has the folder
        broughtBack,        // another program has it and answered: it brings its window forward
        heldElsewhere,      // another program has it and gave no answer in time
        notALockFile,       // something else stands where the lock file belongs
        unguarded,          // the lock file can be neither made nor checked
        foreignGuardFolder, // the guard's folder is not this user's alone
        noGuardFolder,      // the guard's folder cannot be made, or nothing can be made in it
    };

    // How long a later start waits for the running program to answer before it says that
    // Korvo is already open.
    static constexpr std::chrono::milliseconds kAnswerWait{5000};

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim(const std::filesystem::path& dir);
    // Lets the folder go, for the next start: nothing is written from here on, and a knock that
    // is still unanswered gets no answer, so its start takes the folder itself.
    void release();

    // The folder of the guards: $XDG_RUNTIME_DIR/korvo, or korvo-UID in the temporary folder
    // where that is not set.
    static QString guardFolder();
    // Where a later start on `dir` knocks, and the lock file that a start on `dir` holds there.
    static QString socketName(const std::filesystem::path& dir);
    static QString lockName(const std::filesystem::path& dir);

signals:
    // A later start on the folder knocked and was answered: it can only ask for the window.
    void bringBackRequested();

private:
    Claim claimHere(const std::filesystem::path& dir);
    Claim claimForOlderBuilds(const std::filesystem::path& dir);
    void listen(const std::filesystem::path& dir);
    void answerKnocks();
    void answer(QLocalSocket* other);
    static bool askRunning(const QString& name, std::chrono::milliseconds within);
    static void pause();

    std::unique_ptr<QLockFile> lock_;      // in the guard's folder
    std::unique_ptr<QLockFile> olderLock_; // .korvo.lock in the data folder, where it is ours
    QLocalServer* server_ = nullptr;
    bool released_ = false;
};

} // namespace korvo
