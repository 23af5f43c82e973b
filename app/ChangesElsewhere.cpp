#include "app/ChangesElsewhere.h"

#include "app/FileWatch.h"
#include "app/StartUp.h"
#include "app/frmMain.h"
#include "db/error.h"
#include "db/session.h"
#include "db/state.h"
#include "entries/EntryCommands.h"
#include "entries/EntryList.h"
#include "security/LoginCommand.h"
#include "tree/FolderTree.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QDateTime>

#include <utility>

namespace korvo {

namespace {

QString cannotBeReadText(const QString& reason) {
    return QStringLiteral("korvo.dat was changed elsewhere but cannot be read (%1); Korvo keeps "
                          "your database and will not save over it.")
        .arg(reason);
}

QString timeOf(std::int64_t modifiedAt) {
    return QDateTime::fromSecsSinceEpoch(modifiedAt).toString(QStringLiteral("HH:mm"));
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
    // The owner's answer about a file stands until another comes.
    if (look.found == Elsewhere::unchanged || look.digest == declinedDigest_) {
        return;
    }
    // A question needs the owner at the window: hidden, it waits for the check after the
    // window is back.
    if (look.found != Elsewhere::readable && !window_.windowShown()) {
        return;
    }
    std::optional<ChangedFile> changed = changeIn(look);
    if (!changed || s_.rt.ended) {
        return;
    }
    allowSaves();
    if (!s_.rt.isSaved) {
        // Unsaved work here: merged with it at once, so the save that follows loses neither.
        // A failure to keep theirs beside leaves both as they were, and the program running.
        guarded(window_, false, [&] { mergeIn(std::move(*changed)); });
        return;
    }
    takeInPlace(std::move(*changed));
}

std::optional<ChangedFile> ChangesElsewhere::changeIn(ElsewhereLook& look) {
    if (look.found == Elsewhere::otherKey) {
        return openWithPassword(look);
    }
    if (look.found == Elsewhere::plainNow) {
        return askToOpenPlain(look);
    }
    return std::move(look.changed);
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
    noLongerInFile(s_);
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
    // A failure here leaves the work unsaved in memory; the program goes on.
    bool saved = false;
    bool unreadable = false;
    guarded(window_, false, [this, &saved, &unreadable] {
        // Another save may arrive while the owner reads the report: it is merged in turn. A file
        // that keeps changing under the save is not chased for ever.
        for (int round = 0; round < 5; ++round) {
            ElsewhereLook look = lookElsewhere(s_);
            if (look.found == Elsewhere::unreadable) {
                refuseSaves(look.digest, QString::fromStdString(look.reason));
                unreadable = true;
                return;
            }
            bool merged = false;
            if (look.found != Elsewhere::unchanged) {
                std::optional<ChangedFile> changed = changeIn(look);
                if (!changed) {
                    return; // not taken: saves stay refused, as the notice line says
                }
                allowSaves();
                merged = mergeIn(std::move(*changed));
                if (merged &&
                    window_.messages().ask(
                        &window_, {QStringLiteral("Changed Elsewhere"),
                                   QStringLiteral("korvo.dat was changed elsewhere since Korvo "
                                                  "last read it. Save the merged database?"),
                                   BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) !=
                        BoxAnswer::Yes) {
                    return;
                }
            }
            // Not merged, theirs is kept beside and ours saves over it as usual.
            savingMerge_ = merged;
            try {
                saveDatabase(s_);
                saved = true;
                return;
            } catch (const DbError& e) {
                savingMerge_ = false;
                if (e.number() != kErrChangedElsewhere) {
                    throw;
                }
            }
        }
        throw DbError(kErrChangedElsewhere,
                      "korvo.dat kept changing elsewhere while Korvo saved; nothing was saved.");
    });
    // What cannot be read is not saved over but on the owner's word.
    return unreadable ? answerSaveOverUnreadable() : saved;
}

void ChangesElsewhere::showMergeReport(MergeReport report) {
    last_ = std::move(report);
    window_.updateCommandState();
    showLastMerge();
}

void ChangesElsewhere::showLastMerge() {
    if (!last_) {
        return;
    }
    // The dialog's own copy: a later merge may replace the kept one while it is open.
    const MergeReport shown = *last_;
    window_.entryCommands().showMergeReport(shown);
}

void ChangesElsewhere::databaseSaved() {
    if (std::exchange(savingMerge_, false)) {
        return;
    }
    last_.reset();
}

ChangesElsewhere::ShownPlace ChangesElsewhere::shownPlace() const {
    const FolderTree& tree = *window_.TreeView();
    const EntryList& list = *window_.ListView();
    ShownPlace place;
    const int selected = tree.selectedIndex();
    if (selected < 1) {
        return place;
    }
    if (const int position = list.currentPosition(); position >= 1) {
        const CellTable& table = s_.db.folder(selected).entries;
        if (const int n = list.entryNumberOfItem(position); n >= 1 && n <= table.entryCount()) {
            for (int k = 1; k <= table.columnCount(); ++k) {
                place.entryCells.emplace_back(table.cell(n, k));
            }
        }
    }
    return place;
}

void ChangesElsewhere::showAgain(const ShownPlace& place) {
    // The folder and the entry shown stay shown where they still exist.
    FolderTree& tree = *window_.TreeView();
    EntryList& list = *window_.ListView();
    window_.setWindowTitle(captionFor(toScreenTrimmed(s_.db.ownerName)));
    list.setupListColumns();
    const int index = tree.rebuildKeepingShown();
    list.fillEntryList(index);
    const CellTable& table = s_.db.folder(index).entries;
    for (int n = 1; n <= table.entryCount() && !place.entryCells.empty(); ++n) {
        bool same = table.columnCount() == static_cast<int>(place.entryCells.size());
        for (int k = 1; same && k <= table.columnCount(); ++k) {
            same = table.cell(n, k) == place.entryCells[static_cast<std::size_t>(k - 1)];
        }
        if (same) {
            list.makeEntryCurrent(n);
            break;
        }
    }
    window_.updateCommandState();
}

bool ChangesElsewhere::mergeIn(ChangedFile changed) {
    const QString at = timeOf(changed.modifiedAt);
    const ShownPlace place = shownPlace();
    Database before = s_.db;
    MergedChange result = mergeChanged(s_, std::move(changed), QDateTime::currentSecsSinceEpoch());
    if (result.merged) {
        recordStep(s_, "Merge Changes", std::move(before), {s_.rt.shownFolder, {}},
                   {s_.rt.shownFolder, {}});
    } else {
        wipeDatabase(before);
    }
    if (!result.merged) {
        const QString kept = QString::fromStdString(result.keptAs.filename().string());
        emit keptBeside(result.keptAs);
        window_.updateCommandState();
        window_.notify(QStringLiteral("The changes saved elsewhere (korvo.dat of %1) could not be "
                                      "merged with yours: %2 They are kept as %3.")
                           .arg(at, toScreen(result.whyNotMerged), kept),
                       {QStringLiteral("Changes of %1 kept as %2").arg(at, kept),
                        QStringLiteral("Changes kept as %1").arg(kept)});
        return false;
    }
    showAgain(place);
    window_.notify(QStringLiteral("Merged the changes saved elsewhere (korvo.dat of %1) with "
                                  "yours; not saved yet.")
                       .arg(at),
                   {QStringLiteral("Merged changes of %1").arg(at)});
    showMergeReport(std::move(result.report));
    return true;
}

void ChangesElsewhere::takeInPlace(ChangedFile changed) {
    const QString at = timeOf(changed.modifiedAt);
    const ShownPlace place = shownPlace();
    Database before = s_.db;
    takeChanged(s_, std::move(changed));
    // A step like any other, and the database is korvo.dat's now.
    recordStep(s_, "Load Changes", std::move(before), {s_.rt.shownFolder, {}},
               {s_.rt.shownFolder, {}});
    markSaved(s_);
    showAgain(place);
    window_.notify(QStringLiteral("Loaded the changes saved elsewhere (korvo.dat of %1).").arg(at),
                   {QStringLiteral("Loaded changes of %1").arg(at)});
}

} // namespace korvo
