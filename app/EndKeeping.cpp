#include "app/EndKeeping.h"

#include "db/error.h"
#include "db/recovery.h"
#include "db/session.h"
#include "db/state.h"
#include "db/unsaved.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace korvo {

namespace {

std::atomic<ExitKeeping*> armed{nullptr};
std::once_flag hookRegistered;

extern "C" void keepWorkOnExit() {
    ExitKeeping::keepAtExit();
}

// The precise clock, as the rest of the program reads it: time() may read a coarser one that
// lags a whole second behind at its turn.
std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

KeptAtEnd keepWorkAtEnd(Session& s) {
    KeptAtEnd result;
    const RunTime& rt = s.rt;
    const bool cutWaiting =
        rt.clipboardFromCut && rt.clipboardFull && rt.clipboard.entryCount() > 0;
    try {
        DatabaseToKeep toKeep = databaseToKeep(s.db, s.pending, s.storage);
        result.lost = toKeep.lost;
        // Where something typed is lost, a copy is kept even when it holds nothing new: the
        // next start's offer is the one place the user hears of it.
        const bool lost = !toKeep.lost.empty();
        if (rt.isSaved && !toKeep.changed && !cutWaiting && !lost) {
            return result;
        }
        // In the form of the database it keeps: a copy of an encrypted one is sealed with the
        // run's key, and holds every character that one can.
        const KeptForm form{s.storage, s.key ? &*s.key : nullptr};
        // Kept work opened at the start and left as it was is on disk already.
        if (!cutWaiting && !lost && !rt.openedUnsaved.empty() &&
            holdsUnsaved(*s.files, rt.openedUnsaved, toKeep.db, form)) {
            return result;
        }
        const KeptUnsaved kept = keepUnsaved(toKeep.db, cutWaiting ? rt.clipboard : CellTable(),
                                             form, *s.files, s.dir, keptStamp(secondsNow()), s.ids);
        result.path = kept.path;
        result.cutEntriesLeftOut = cutWaiting && !kept.cutEntriesKept;
    } catch (...) {
        result.failed = std::current_exception();
        return result;
    }
    try {
        recordLostEdits(s, result.path, result.lost);
    } catch (const DbError&) {
        result.lostUnnoted = true; // the work is kept all the same
    }
    return result;
}

ExitKeeping::ExitKeeping(Session& session)
    : s_(session), thread_(std::this_thread::get_id()), before_(armed.exchange(this)) {
    std::call_once(hookRegistered, [] { std::atexit(keepWorkOnExit); });
}

ExitKeeping::~ExitKeeping() {
    armed.store(before_);
}

void ExitKeeping::keepAtExit() {
    ExitKeeping* keeping = armed.exchange(nullptr);
    // Another thread's exit would race the one that changes the session.
    if (keeping == nullptr || keeping->thread_ != std::this_thread::get_id()) {
        return;
    }
    Session& s = keeping->s_;
    if (s.rt.ended) {
        return;
    }
    s.rt.ended = true;
    if (s.windowState) {
        rememberWindowState(s, *s.windowState);
    }
    const KeptAtEnd kept = keepWorkAtEnd(s);
    // Nobody can be asked now, and the GUI is gone with the display: the system's log is told.
    if (kept.failed) {
        try {
            std::rethrow_exception(kept.failed);
        } catch (const DbError& e) {
            std::fprintf(stderr, "Korvo could not keep its unsaved changes: %d %s\n", e.number(),
                         e.what());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Korvo could not keep its unsaved changes: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Korvo could not keep its unsaved changes.\n");
        }
        return;
    }
    if (!kept.path.empty()) {
        std::fprintf(stderr, "Korvo kept its unsaved changes in %s.\n",
                     kept.path.filename().c_str());
    }
    if (kept.cutEntriesLeftOut) {
        std::fprintf(stderr, "Korvo had no room there for the cut entries.\n");
    }
    if (kept.lostUnnoted) {
        std::fprintf(stderr, "Korvo could not note what of the open editors it could not keep.\n");
    }
}

} // namespace korvo
