#include "app/ConflictCopies.h"

#include "app/FileWatch.h"
#include "app/frmMain.h"
#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/session.h"
#include "db/state.h"
#include "db/unsaved.h"
#include "entries/EntryList.h"
#include "tree/FolderTree.h"
#include "ui/seams.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace korvo {

namespace {

const QString kTitle = QStringLiteral("Conflict Copy");

void tellNotMerged(MessageSeam& boxes, QWidget* owner, const QString& name, const QString& why) {
    boxes.ask(owner, {QStringLiteral("Cannot Merge"),
                      QStringLiteral("%1 cannot be merged into this database: %2\r"
                                     "It stays where it is, as it is.")
                          .arg(name, why),
                      BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
}

// What an encrypted copy holds: opened with the run's key where that is its key, else with the
// password its login asks for. Nothing when that login was left.
std::optional<Database> openSealed(Session& s, const QString& name, const KeptCopy& copy,
                                   const CopyMerging& merging) {
    if (s.key) {
        if (std::optional<Database> db = openSealedCopy(copy.sealed, s.key->key)) {
            return db;
        }
    }
    if (!merging.login) {
        return std::nullopt;
    }
    return merging.login(copy.sealed, copy.header,
                         QStringLiteral("%1 was saved with another password than this "
                                        "database's. Type the password it was saved with, or "
                                        "Cancel to leave it as it is.")
                             .arg(name));
}

} // namespace

CopyMerged mergeKeptCopy(Session& s, MessageSeam& boxes, QWidget* owner, const QString& name,
                         KeptCopy& copy, const CopyMerging& merging) {
    std::optional<Database> theirs;
    try {
        theirs = copy.encrypted() ? openSealed(s, name, copy, merging) : std::move(copy.db);
    } catch (const DbError& e) {
        tellNotMerged(boxes, owner, name, QString::fromStdString(e.description()));
        return CopyMerged::failed;
    }
    if (!theirs) {
        return CopyMerged::cancelled;
    }
    MergeResult result;
    try {
        result = mergeTwoWay(s.db, *theirs, s.storage, s.ids);
    } catch (const DbError& e) {
        result.whyNotMerged = e.description(); // its folders form no tree: a damaged copy
    }
    // The copy's password has no place in the merged database, which keeps the session's.
    wipe(theirs->ownerPassword);
    if (!result.merged) {
        tellNotMerged(boxes, owner, name, QString::fromStdString(result.whyNotMerged));
        return CopyMerged::failed;
    }
    s.db = std::move(*result.merged);
    changedWithoutStep(s);
    if (merging.showReport) {
        merging.showReport(std::move(result.report));
    }
    return CopyMerged::merged;
}

ConflictCopies::ConflictCopies(Session& session, frmMain& window, FileWatch& watch,
                               CopyMerging merging)
    : QObject(&window), s_(session), window_(window), watch_(&watch), merging_(std::move(merging)) {
    retry_.setSingleShot(true);
    retry_.setInterval(1000);
    connect(watch_, &FileWatch::mayHaveChanged, this, &ConflictCopies::look);
    connect(&retry_, &QTimer::timeout, this, &ConflictCopies::look);
}

ConflictCopies::~ConflictCopies() {
    if (!watch_.isNull()) {
        disconnect(watch_, nullptr, this, nullptr);
    }
}

void ConflictCopies::offerAtStart() {
    offerAll();
}

void ConflictCopies::start() {
    running_ = true;
}

void ConflictCopies::stop() {
    running_ = false;
    retry_.stop();
}

void ConflictCopies::look() {
    guarded(window_, true, [this] {
        if (!running_ || offering_ || s_.rt.ended) {
            return;
        }
        // As for a save made elsewhere: nothing is asked under an open dialog or edit, under the
        // user's fingers, or while locked (the look comes again after the login).
        if (window_.dialogOpen() || window_.windowLock().isLocked() || s_.pending.folderName ||
            (!watch_.isNull() && watch_->typedWithin(std::chrono::seconds(2)))) {
            retry_.start();
            return;
        }
        const std::size_t mergedBefore = merged_.size();
        offerAll();
        if (merged_.size() != mergedBefore && !s_.rt.ended) {
            showMerged();
        }
    });
}

namespace {
// Nothing where the folder cannot be looked at now: the next look tries again.
std::vector<ConflictCopy> copiesOf(Session& s) {
    try {
        const DataFiles where = locateDataFiles(*s.files, s.dir);
        return findConflictCopies(*s.files, where.folder(), where.data.filename().string());
    } catch (const DbError&) {
        return {};
    }
}
} // namespace

void ConflictCopies::keptThisRun(const std::filesystem::path& copy) {
    for (const ConflictCopy& present : copiesOf(s_)) {
        if (present.path.filename() == copy.filename()) {
            answered_.insert(copyMark(present));
        }
    }
}

void ConflictCopies::offerAll() {
    const std::vector<ConflictCopy> present = copiesOf(s_);
    if (present.empty()) {
        return;
    }
    const StateFolder state = stateOf(s_);
    offering_ = true;
    for (const ConflictCopy& copy : present) {
        if (s_.rt.ended) {
            break;
        }
        if (answered_.count(copyMark(copy)) != 0) {
            continue;
        }
        if (isDeclined(state, copy)) {
            answered_.insert(copyMark(copy)); // the record is read once a run for it
            continue;
        }
        offer(copy, present);
    }
    offering_ = false;
}

void ConflictCopies::offer(const ConflictCopy& copy, const std::vector<ConflictCopy>& present) {
    const QString name = QString::fromStdString(copy.path.filename().string());
    const QString date =
        QDateTime::fromSecsSinceEpoch(copy.savedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    answered_.insert(copyMark(copy));
    const BoxAnswer answer = window_.messages().ask(
        &window_, {kTitle,
                   QStringLiteral("One of two versions saved at the same time was kept as %1 "
                                  "(%2). Merge it into this database?")
                       .arg(name, date),
                   BoxIcon::None, BoxButtons::YesNoNotThisOne, BoxAnswer::Yes});
    if (answer == BoxAnswer::NotThisOne) {
        try {
            StateFolder state = stateOf(s_);
            declineCopy(state, copy, present);
        } catch (const DbError&) {
            // Not remembered: it is offered again at the next start, which costs a question.
        }
        return;
    }
    if (answer != BoxAnswer::Yes) {
        return;
    }
    KeptCopy kept;
    try {
        kept = readUnsaved(*s_.files, copy.path);
    } catch (const DbError& e) {
        tellNotMerged(window_.messages(), &window_, name, QString::fromStdString(e.description()));
        return;
    }
    if (mergeKeptCopy(s_, window_.messages(), &window_, name, kept, merging_) ==
        CopyMerged::merged) {
        merged_.push_back(copy);
    }
}

void ConflictCopies::showMerged() {
    // The folder shown stays shown where it still exists; the settings are the session's own.
    window_.ListView()->setupListColumns();
    window_.showFolder(window_.TreeView()->rebuildKeepingShown());
}

void ConflictCopies::saved() {
    if (merged_.empty()) {
        return;
    }
    const std::vector<ConflictCopy> merged = std::exchange(merged_, {});
    // Only the very file that was merged: a new copy under its name is another one.
    for (const ConflictCopy& now : copiesOf(s_)) {
        const bool wasMerged =
            std::any_of(merged.begin(), merged.end(),
                        [&](const ConflictCopy& m) { return copyMark(m) == copyMark(now); });
        try {
            if (wasMerged) {
                s_.files->remove(now.path);
                s_.files->syncDirectory(now.path.parent_path());
            }
        } catch (const DbError&) {
            // One that cannot be removed stays and is offered again: that costs a question.
        }
    }
}

} // namespace korvo
