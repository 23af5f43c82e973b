#pragma once

#include <QObject>

#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace korvo {

// One program per database folder. The first start holds the folder's lock file for its whole
// run and listens where a later start on the same folder knocks; the later start then asks the
// running program for its window instead of opening the database a second time.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        ours,          // this program has the folder (or the folder takes no lock at all)
        broughtBack,   // another program has it and was asked for its window
        heldElsewhere, // another program has it and could not be reached
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim(const std::filesystem::path& dir);
    // Lets the folder go, for the next start: nothing is written from here on.
    void release();

signals:
    // A later start on the folder knocked: whatever it said, it can only ask for the window.
    void bringBackRequested();

private:
    void listen(const std::filesystem::path& dir);
    void answerKnocks();
    static bool knock(const std::filesystem::path& dir);

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace korvo
