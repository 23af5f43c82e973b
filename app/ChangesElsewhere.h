#pragma once

#include "db/merge.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvo {

class FileWatch;
class LoginCommand;
class frmMain;
struct ChangedFile;
struct ElsewhereLook;
struct Session;

// What the program does about saves made elsewhere (another machine's, put in place by a sync
// engine, or another program's): it looks at korvo.dat whenever its folder changes and every
// period, takes such a save in once nothing the user does is in the way (in place where nothing
// is unsaved here, merged with the unsaved work otherwise), and merges it into a save of its own
// that found korvo.dat changed.
class ChangesElsewhere : public QObject {
    Q_OBJECT
public:
    // `unreadableFor`: how long the same unreadable korvo.dat stays before the owner is told
    // and saves are refused.
    ChangesElsewhere(Session& session, frmMain& window, LoginCommand& login,
                     std::chrono::milliseconds every, std::chrono::milliseconds unreadableFor);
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
    // Why saves are refused now: korvo.dat holds a file this run cannot read, or one the owner
    // did not take. Empty while they are not.
    const QString& savesRefusedFor() const { return refusedFor_; }

    // Shows the report of a merge, and keeps it as the last merge's.
    void showMergeReport(MergeReport report);
    // The last merge's report again; nothing where none is kept.
    void showLastMerge();
    // A merge's report is kept: none was made since the last save, or that save was the merge's.
    bool hasLastMerge() const { return last_.has_value(); }
    // The database was saved: the last merge's report goes, unless this save saved that merge.
    void databaseSaved();

signals:
    // A save made elsewhere that did not merge with this run's database was kept as `copy`.
    void keptBeside(const std::filesystem::path& copy);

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
    void lookNow();
    // Nothing unsaved here: takes it in place, keeping the folder and entry shown.
    void takeInPlace(ChangedFile changed);
    // Merges `changed` into the database, shows the merged database and its report, or where the
    // two do not fit one file says so in the notice line. Whether it merged.
    bool mergeIn(ChangedFile changed);

    // The change a look found, where the owner takes it: a password asked for, a plain file's
    // question answered. Nothing where the owner did not take it.
    std::optional<ChangedFile> changeIn(ElsewhereLook& look);
    // A file the run's key does not open: its password, asked at a login, makes it a change
    // the run can take.
    std::optional<ChangedFile> openWithPassword(ElsewhereLook& look);
    // A plain file where the run's was encrypted: taken only on the owner's word.
    std::optional<ChangedFile> askToOpenPlain(ElsewhereLook& look);
    // The same unreadable content staying long enough refuses the saves.
    void noteUnreadable(const ElsewhereLook& look);
    // The owner did not take the file: the database stays, unsaved, and no save replaces it.
    void decline(const ElsewhereLook& look, const QString& reason);
    void refuseSaves(const std::string& digest, const QString& reason);
    void allowSaves();
    bool answerSaveOverUnreadable();
    bool saveOver();

    Session& s_;
    frmMain& window_;
    LoginCommand& login_;
    FileWatch* watch_ = nullptr;
    QTimer retry_; // a look put off while the user was busy
    std::optional<MergeReport> last_;
    bool savingMerge_ = false; // the save under way saves the last merge
    std::chrono::milliseconds unreadableFor_;
    QTimer stuck_; // a look once the same unreadable content has stayed long enough
    std::string unreadableDigest_;
    QElapsedTimer unreadableSince_;
    std::string declinedDigest_; // the file the owner did not take: not asked about again
    std::string refusedDigest_;  // the file the refusal was told for
    QString refusedFor_;
};

} // namespace korvo
