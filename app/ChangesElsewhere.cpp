#include "app/ChangesElsewhere.h"

#include "app/FileWatch.h"
#include "app/frmMain.h"
#include "db/error.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "tree/FolderTree.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QDateTime>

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
    guarded(window_, true, [this] { takeInPlace(); });
}

bool ChangesElsewhere::answerRefusedSave() {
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
    s_.saveOverChanges = true;
    const bool saved = guarded(window_, false, [this] { saveDatabase(s_); });
    s_.saveOverChanges = false;
    return saved;
}

// The report dialog comes with the merge in the running program.
void ChangesElsewhere::showMergeReport(MergeReport report) {
    lastMerge_ = std::move(report);
}

void ChangesElsewhere::takeInPlace() {
    // Unsaved work here: the save asks before it replaces anything, so nothing is lost waiting.
    if (s_.rt.ended || !s_.rt.isSaved) {
        return;
    }
    // Nothing is loaded under an open dialog or edit, under the user's fingers, or while locked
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
    FolderTree& tree = *window_.TreeView();
    EntryList& list = *window_.ListView();
    const QString at =
        QDateTime::fromSecsSinceEpoch(changed->modifiedAt).toString(QStringLiteral("HH:mm"));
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
    takeChanged(s_, std::move(*changed));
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
