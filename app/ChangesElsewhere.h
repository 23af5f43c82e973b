#pragma once

#include "db/merge.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvo {

class FileWatch;
class frmMain;
struct ChangedFile;
struct Session;

// What the program does about saves made elsewhere (another machine's, put in place by a sync
// engine, or another program's): it looks at korvo.dat whenever its folder changes and every
// period, takes such a save in once nothing the user does is in the way (in place where nothing
// is unsaved here, merged with the unsaved work otherwise), and merges it into a save of its own
// that found korvo.dat changed.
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
    // A save found korvo.dat changed elsewhere and wrote nothing: the change is merged in, and
    // the merged database saved where the owner says so. Whether the database is saved.
    bool answerRefusedSave();

    // Shows the report of a merge, and keeps it as the last merge's.
    void showMergeReport(MergeReport report);
    // The last merge's report again; nothing where none is kept.
    void showLastMerge();
    // A merge's report is kept: none was made since the last save, or that save was the merge's.
    bool hasLastMerge() const { return last_.has_value(); }
    // The database was saved: the last merge's report goes, unless this save saved that merge.
    void databaseSaved();

private:
    // The entry shown, to be shown again after the database changed under it; the tree keeps
    // its folder and the open ones itself.
    struct ShownPlace {
        std::vector<std::string> entryCells;
    };
    ShownPlace shownPlace() const;
    void showAgain(const ShownPlace& place);

    // Where korvo.dat holds another machine's save: takes it in place where nothing is unsaved
    // here, else merges it with the unsaved work.
    void takeChange();
    // Merges `changed` into the database, shows the merged database and its report, or where the
    // two do not fit one file says so in the notice line. Whether it merged.
    bool mergeIn(ChangedFile changed);

    Session& s_;
    frmMain& window_;
    FileWatch* watch_ = nullptr;
    QTimer retry_; // a look put off while the user was busy
    std::optional<MergeReport> last_;
    bool savingMerge_ = false; // the save under way saves the last merge
};

} // namespace korvo
