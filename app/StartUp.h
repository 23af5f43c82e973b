#pragma once

#include <filesystem>
#include <functional>

class QWidget;

namespace korvo {

class MessageSeam;
class SingleInstance;
struct Failure;
struct Session;

// Start-up up to an open database: the folder claimed, the file probed and then created,
// recovered, converted or loaded, with the questions and messages on the way. It sees the
// session, the message seam and the error report; the window only owns the boxes.
class StartUp {
public:
    // Shows the error report of a failed step; the program then ends.
    using FailureReport = std::function<void(const Failure&)>;

    StartUp(Session& session, SingleInstance& instance, MessageSeam& boxes, QWidget* boxOwner,
            FailureReport report);

    // Runs the steps in order. False when the program ends instead, with exitCode().
    bool run();
    int exitCode() const { return exitCode_; }
    // This start made a new database rather than opening one.
    bool createdNew() const { return createdNew_; }
    // The file of unsaved work this start opened instead, empty when none.
    const std::filesystem::path& openedUnsaved() const { return openedUnsaved_; }

private:
    void resetRunTime();
    bool claimFolder();
    // False, after its message, where korvo.dat is a link to a file that is missing.
    bool linkLeadsSomewhere();
    bool canRead(int build);
    void recoverOrCreate();
    void importOlderBuild();
    void load();
    void makeImportStorable();
    void offerUnsaved();
    // Runs one step behind the error report. False when it failed.
    template <class Step> bool attempt(Step&& step);
    bool stop(int code);

    Session& s_;
    SingleInstance& instance_;
    MessageSeam& boxes_;
    QWidget* boxOwner_;
    FailureReport report_;
    int exitCode_ = 0;
    bool createdNew_ = false;
    std::filesystem::path openedUnsaved_;
};

} // namespace korvo
