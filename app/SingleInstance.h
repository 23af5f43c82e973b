#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace korvo {

// One program per database folder. The first start holds the folder's lock file for its whole
// run and listens where a later start on the same folder knocks; the later start then asks the
// running program for its window instead of opening the database a second time, and waits for
// its answer.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        ours,          // this program has the folder
        broughtBack,   // another program has it and answered: it brings its window forward
        heldElsewhere, // another program has it and gave no answer in time
        notALockFile,  // something else stands where the lock file belongs
        unguarded,     // the lock file can be neither made nor checked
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

    // Where a later start on `dir` knocks.
    static QString socketName(const std::filesystem::path& dir);

signals:
    // A later start on the folder knocked and was answered: it can only ask for the window.
    void bringBackRequested();

private:
    void listen(const std::filesystem::path& dir);
    void answerKnocks();
    void answer(QLocalSocket* other);
    static bool askRunning(const QString& name, std::chrono::milliseconds within);
    static void pause();

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool released_ = false;
};

} // namespace korvo
