#pragma once

#include "db/conflicts.h"
#include "db/merge.h"
#include "db/model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace korvo {

class FileWatch;
class MessageSeam;
class frmMain;
struct EnvelopeHeader;
struct KeptCopy;
struct Session;

// What merging a copy of the database into the session's takes from the window: the login of
// an encrypted copy the run's key does not open (the copy's database, or nothing when the owner
// cancelled it; the session stays as it is), and where the merge's report goes.
struct CopyMerging {
    std::function<std::optional<Database>(const std::string& file, const EnvelopeHeader& header,
                                          const QString& why)>
        login;
    std::function<void(MergeReport)> showReport;
};

enum class CopyMerged { merged, cancelled, failed };

// Merges the copy `name` holds two-way into the session's database, which then stays unsaved,
// and shows the report. Nothing of either side is lost, and the session keeps its own settings,
// password and key. A copy that holds no database or does not fit beside the session's is told
// of and left as it is (failed); a login left is cancelled.
CopyMerged mergeKeptCopy(Session& s, MessageSeam& boxes, QWidget* owner, const QString& name,
                         KeptCopy& copy, const CopyMerging& merging);

// The copies of korvo.dat that a sync engine kept when two machines saved at once, and those
// Korvo kept itself where a merge could not be made: offered at start and whenever the folder
// changes, oldest first, one question each. Yes merges it; it goes after the next save, when
// korvo.dat holds what it held. No asks again at the next start; "Not this one" never again for
// that file, which the state folder remembers.
class ConflictCopies : public QObject {
    Q_OBJECT
public:
    ConflictCopies(Session& session, frmMain& window, FileWatch& watch, CopyMerging merging);
    ~ConflictCopies() override;
    ConflictCopies(const ConflictCopies&) = delete;
    ConflictCopies& operator=(const ConflictCopies&) = delete;

    // At start, after the login and the offer of unsaved work, before the window is shown.
    void offerAtStart();
    // From now on, whenever the folder may have changed: once the window is shown.
    void start();
    void stop();
    // Offers the copies not asked about in this run, as soon as the user is not in the way.
    void look();
    // After a save that went through: the copies merged since are in korvo.dat, and go.
    void saved();

private:
    // Asks about every copy not answered yet; false where the program ended meanwhile.
    void offerAll();
    void offer(const ConflictCopy& copy, const std::vector<ConflictCopy>& present);
    void showMerged();

    Session& s_;
    frmMain& window_;
    QPointer<FileWatch> watch_; // ChangesElsewhere's, which may go first
    CopyMerging merging_;
    std::set<std::string> answered_;   // the copies asked about in this run, by copyMark
    std::vector<ConflictCopy> merged_; // since the last save
    QTimer retry_;                     // a look put off while the user was busy
    bool running_ = false;             // looks on the folder's changes
    bool offering_ = false;            // a question or login is open
};

} // namespace korvo
