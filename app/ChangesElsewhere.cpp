#include "app/ChangesElsewhere.h"

#include "app/FileWatch.h"
#include "app/frmMain.h"
#include "db/error.h"
#include "db/session.h"
#include "entries/EntryCommands.h"
#include "entries/EntryList.h"
#include "tree/FolderTree.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QDateTime>

#include <utility>

namespace korvo {

ChangesElsewhere::ChangesElsewhere(Session& session, frmMain& window,
                                   std::chrono::milliseconds every)
    : QObject(&window), s_(session), window_(window) {
    watch_ = new FileWatch(s_, every, this);
    retry_.setSingleShot(true);
    retry_.setInterval(1000);
    connect(watch_, &FileWatch::mayHaveChanged, this, &ChangesElsewhere::look);
    connect(&retry_, &QTimer::timeout, this, &ChangesElsewhere::look);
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
}

void ChangesElsewhere::look() {
    guarded(window_, true, [this] { takeChange(); });
}

namespace {

QString timeOf(std::int64_t modifiedAt) {
    return QDateTime::fromSecsSinceEpoch(modifiedAt).toString(QStringLiteral("HH:mm"));
}

} // namespace

bool ChangesElsewhere::answerRefusedSave() {
    // A failure here leaves the work unsaved in memory; the program goes on.
    bool saved = false;
    guarded(window_, false, [this, &saved] {
        // Another save may arrive while the owner reads the report: it is merged in turn.
        for (;;) {
            std::optional<ChangedFile> changed = changedElsewhere(s_);
            if (!changed) {
                // What korvo.dat holds cannot be read with this run's key, or not at all: it is
                // not saved over.
                throw DbError(kErrChangedElsewhere,
                              "korvo.dat was changed elsewhere since Korvo last read it.");
            }
            const bool merged = mergeIn(std::move(*changed));
            if (merged && window_.messages().ask(
                              &window_, {QStringLiteral("Changed Elsewhere"),
                                         QStringLiteral("korvo.dat was changed elsewhere since "
                                                        "Korvo last read it. Save the merged "
                                                        "database?"),
                                         BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes}) !=
                              BoxAnswer::Yes) {
                return;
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
    });
    return saved;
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
    MergedChange result = mergeChanged(s_, std::move(changed), QDateTime::currentSecsSinceEpoch());
    if (!result.merged) {
        const QString kept = QString::fromStdString(result.keptAs.filename().string());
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

void ChangesElsewhere::takeChange() {
    if (s_.rt.ended) {
        return;
    }
    // Nothing is taken under an open dialog or edit, under the user's fingers, or while locked
    // (the look comes again after the login).
    if (window_.dialogOpen() || window_.windowLock().isLocked() || s_.pending.folderName ||
        watch_->typedWithin(std::chrono::seconds(2))) {
        retry_.start();
        return;
    }
    std::optional<ChangedFile> changed = changedElsewhere(s_);
    if (!changed) {
        return;
    }
    if (!s_.rt.isSaved) {
        // Unsaved work here: merged with it at once, so the save that follows loses neither.
        // A failure to keep theirs beside leaves both as they were, and the program running.
        guarded(window_, false, [&] { mergeIn(std::move(*changed)); });
        return;
    }
    const QString at = timeOf(changed->modifiedAt);
    const ShownPlace place = shownPlace();
    takeChanged(s_, std::move(*changed));
    showAgain(place);
    window_.notify(QStringLiteral("Loaded the changes saved elsewhere (korvo.dat of %1).").arg(at),
                   {QStringLiteral("Loaded changes of %1").arg(at)});
}

} // namespace korvo
