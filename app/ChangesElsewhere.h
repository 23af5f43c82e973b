#pragma once

#include "db/merge.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace korvo {

class FileWatch;
class frmMain;
struct Session;

// What the program does about saves made elsewhere (another machine's, put in place by a sync
// engine, or another program's): it looks at korvo.dat whenever its folder changes and every
// period, takes such a save in once nothing the user does is in the way, and answers a save of
// its own that found korvo.dat changed.
class ChangesElsewhere : public QObject {
    Q_OBJECT
public:
    ChangesElsewhere(Session& session, frmMain& window, std::chrono::milliseconds every);
    ~ChangesElsewhere() override;
    ChangesElsewhere(const ChangesElsewhere&) = delete;
    ChangesElsewhere& operator=(const ChangesElsewhere&) = delete;

    // From now on: after start-up, when the database is open.
    void start();
    void stop();
    FileWatch& watch() const { return *watch_; }

    // Looks at korvo.dat now, or as soon as the user is not in the way.
    void look();
    // A save found korvo.dat changed elsewhere and wrote nothing. Whether the database is saved
    // after the owner's answer.
    bool answerRefusedSave();
    // Shows what a merge brought in and took out; kept to be shown again until the next save.
    void showMergeReport(MergeReport report);

private:
    // Where korvo.dat holds another machine's save and nothing is unsaved here: takes it in
    // place, keeping the folder and entry shown.
    void takeInPlace();

    Session& s_;
    frmMain& window_;
    FileWatch* watch_ = nullptr;
    QTimer retry_; // a look put off while the user was busy
    MergeReport lastMerge_;
};

} // namespace korvo
