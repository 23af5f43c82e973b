#include "app/ChangesElsewhere.h"

#include "app/FileWatch.h"
#include "app/StartUp.h"
#include "app/frmMain.h"
#include "db/error.h"
#include "db/session.h"
#include "db/state.h"
#include "entries/EntryList.h"
#include "security/LoginCommand.h"
#include "tree/FolderTree.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QDateTime>

namespace korvo {

namespace {

QString cannotBeReadText(const QString& reason) {
    return QStringLiteral("korvo.dat was changed elsewhere but cannot be read (%1); Korvo keeps "
                          "your database and will not save over it.")
        .arg(reason);
}

} // namespace

ChangesElsewhere::ChangesElsewhere(Session& session, frmMain& window, LoginCommand& login,
                                   std::chrono::milliseconds every,
                                   std::chrono::milliseconds unreadableFor)
    : QObject(&window), s_(session), window_(window), login_(login), unreadableFor_(unreadableFor) {
    watch_ = new FileWatch(s_, every, this);
    retry_.setSingleShot(true);
    retry_.setInterval(1000);
    stuck_.setSingleShot(true);
    connect(watch_, &FileWatch::mayHaveChanged, this, &ChangesElsewhere::look);
    connect(&retry_, &QTimer::timeout, this, &ChangesElsewhere::look);
    connect(&stuck_, &QTimer::timeout, this, &ChangesElsewhere::look);
}

ChangesElsewhere::~ChangesElsewhere() {
    disconnect(watch_, nullptr, this, nullptr);
}

void ChangesElsewhere::start() {
    watch_->start();
}

void ChangesElsewhere::stop() {
    watch_->stop();
    retry_.stop();
    stuck_.stop();
}

void ChangesElsewhere::look() {
    guarded(window_, true, [this] { lookNow(); });
}

void ChangesElsewhere::lookNow() {
    if (s_.rt.ended) {
        return;
    }
    // Nothing is loaded or asked under an open dialog or edit, under the user's fingers, or
    // while locked (the look comes again after the login).
    if (window_.dialogOpen() || window_.windowLock().isLocked() || s_.pending.folderName ||
        watch_->typedWithin(std::chrono::seconds(2))) {
        retry_.start();
        return;
    }
    ElsewhereLook look = lookElsewhere(s_);
    if (look.found == Elsewhere::unreadable) {
        noteUnreadable(look);
        return;
    }
    unreadableDigest_.clear();
    stuck_.stop();
    if (look.found == Elsewhere::unchanged || look.found == Elsewhere::readable) {
        allowSaves();
    }
    // Unsaved work here: the save asks before it replaces anything, so nothing is lost waiting.
    // The owner's answer about a file stands until another comes.
    if (look.found == Elsewhere::unchanged || !s_.rt.isSaved || look.digest == declinedDigest_) {
        return;
    }
    // A question needs the owner at the window: hidden, it waits for the check after the
    // window is back.
    if (look.found != Elsewhere::readable && !window_.windowShown()) {
        return;
    }
    std::optional<ChangedFile> changed;
    if (look.found == Elsewhere::otherKey) {
        changed = openWithPassword(look);
    } else if (look.found == Elsewhere::plainNow) {
        changed = askToOpenPlain(look);
    } else {
        changed = std::move(look.changed);
    }
    if (!changed || s_.rt.ended) {
        return;
    }
    allowSaves();
    takeInPlace(std::move(*changed));
}

std::optional<ChangedFile> ChangesElsewhere::openWithPassword(ElsewhereLook& look) {
    Session opened;
    const bool unlocked = login_.unlockChangedFile(opened, look.file, *look.header);
    wipe(look.file);
    // Closed by the end or by the lock, not by the owner: asked again at a later look.
    if (s_.rt.ended || window_.windowLock().isLocked()) {
        return std::nullopt;
    }
    std::optional<ChangedFile> changed;
    if (unlocked) {
        changed = changedWithKey(look, opened);
    }
    if (!changed) {
        decline(look, unlocked ? QStringLiteral("its folders do not form a tree")
                               : QStringLiteral("it is encrypted with a password Korvo was "
                                                "not given"));
    }
    return changed;
}

std::optional<ChangedFile> ChangesElsewhere::askToOpenPlain(ElsewhereLook& look) {
    QDateTime encryptedAt = QDateTime::currentDateTime();
    if (const std::optional<SavedForm> last = lastSavedForm(s_); last && last->encrypted) {
        encryptedAt = QDateTime::fromSecsSinceEpoch(last->at);
    }
    if (window_.messages().ask(&window_, notEncryptedQuestion(encryptedAt)) != BoxAnswer::Yes) {
        if (!s_.rt.ended && !window_.windowLock().isLocked()) {
            decline(look, QStringLiteral("it is no longer encrypted, and was not opened"));
        }
        return std::nullopt;
    }
    return std::move(look.changed);
}

void ChangesElsewhere::noteUnreadable(const ElsewhereLook& look) {
    // A file still arriving is read again at the next change or check; only the same content
    // staying that long is told.
    if (look.digest != unreadableDigest_) {
        unreadableDigest_ = look.digest;
        unreadableSince_.start();
        stuck_.start(unreadableFor_);
        return;
    }
    const auto stayed = std::chrono::milliseconds(unreadableSince_.elapsed());
    if (stayed < unreadableFor_) {
        if (!stuck_.isActive()) {
            stuck_.start(unreadableFor_ - stayed);
        }
        return;
    }
    refuseSaves(look.digest, QString::fromStdString(look.reason));
}

void ChangesElsewhere::decline(const ElsewhereLook& look, const QString& reason) {
    declinedDigest_ = look.digest;
    // korvo.dat no longer holds this database: it is unsaved, and an end asks about it.
    s_.rt.isSaved = false;
    window_.updateCommandState();
    refuseSaves(look.digest, reason);
}

void ChangesElsewhere::refuseSaves(const std::string& digest, const QString& reason) {
    if (digest == refusedDigest_ && refusedFor_ == reason) {
        return; // told already
    }
    refusedDigest_ = digest;
    refusedFor_ = reason;
    window_.notify(cannotBeReadText(reason), {QStringLiteral("korvo.dat cannot be read; not "
                                                             "saving over it"),
                                              QStringLiteral("korvo.dat cannot be read")});
}

void ChangesElsewhere::allowSaves() {
    refusedFor_.clear();
    refusedDigest_.clear();
    declinedDigest_.clear();
}

bool ChangesElsewhere::answerSaveOverUnreadable() {
    if (window_.messages().ask(&window_,
                               {QStringLiteral("Not Saved"), cannotBeReadText(refusedFor_),
                                BoxIcon::Information, BoxButtons::OkSaveOverIt, BoxAnswer::Ok}) !=
        BoxAnswer::SaveOverIt) {
        return false;
    }
    if (!saveOver()) {
        return false;
    }
    allowSaves();
    return true;
}

bool ChangesElsewhere::saveOver() {
    s_.saveOverChanges = true;
    const bool saved = guarded(window_, false, [this] { saveDatabase(s_); });
    s_.saveOverChanges = false;
    return saved;
}

bool ChangesElsewhere::answerRefusedSave() {
    if (!refusedFor_.isEmpty()) {
        return answerSaveOverUnreadable();
    }
    // Replacing another machine's save would push it into korvo.bak and out with the save after,
    // so only the owner's word does.
    if (window_.messages().ask(
            &window_,
            {QStringLiteral("Changed Elsewhere"),
             QStringLiteral("korvo.dat was changed elsewhere since Korvo last read it, by "
                            "another machine or program. Saving now replaces those "
                            "changes, and korvo.bak keeps them until the save after.\r"
                            "Save over them?"),
             BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No}) != BoxAnswer::Yes) {
        return false;
    }
    return saveOver();
}

// The report dialog comes with the merge in the running program.
void ChangesElsewhere::showMergeReport(MergeReport report) {
    lastMerge_ = std::move(report);
}

void ChangesElsewhere::takeInPlace(ChangedFile changed) {
    FolderTree& tree = *window_.TreeView();
    EntryList& list = *window_.ListView();
    const QString at =
        QDateTime::fromSecsSinceEpoch(changed.modifiedAt).toString(QStringLiteral("HH:mm"));
    // The folder and the entry shown stay shown where they still exist.
    const int selected = tree.selectedIndex();
    std::vector<std::string> entryCells;
    if (const int position = list.currentPosition(); selected >= 1 && position >= 1) {
        const CellTable& table = s_.db.folder(selected).entries;
        if (const int n = list.entryNumberOfItem(position); n >= 1 && n <= table.entryCount()) {
            for (int k = 1; k <= table.columnCount(); ++k) {
                entryCells.emplace_back(table.cell(n, k));
            }
        }
    }
    takeChanged(s_, std::move(changed));
    window_.setWindowTitle(captionFor(toScreenTrimmed(s_.db.ownerName)));
    list.setupListColumns();
    const int index = tree.rebuildKeepingShown();
    list.fillEntryList(index);
    const CellTable& table = s_.db.folder(index).entries;
    for (int n = 1; n <= table.entryCount() && !entryCells.empty(); ++n) {
        bool same = table.columnCount() == static_cast<int>(entryCells.size());
        for (int k = 1; same && k <= table.columnCount(); ++k) {
            same = table.cell(n, k) == entryCells[static_cast<std::size_t>(k - 1)];
        }
        if (same) {
            list.makeEntryCurrent(n);
            break;
        }
    }
    window_.updateCommandState();
    window_.notify(QStringLiteral("Loaded the changes saved elsewhere (korvo.dat of %1).").arg(at),
                   {QStringLiteral("Loaded changes of %1").arg(at)});
}

} // namespace korvo
