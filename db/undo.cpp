/*
 * Keeps undo and redo as whole-database snapshots in two deques and ties them to the session's
 * saved flag. Recording a change stores the side before it; undo and redo swap that snapshot with
 * the live database and move the step to the other deque, so a step holds the side not shown. A
 * digest checked before the swap detects changes made without a step, and both deques are then
 * emptied. New states take their numbers from a counter that only grows, so comparing two numbers
 * tells whether the database is the one last saved.
 */
#include "db/undo.h"

#include "db/envelope.h"
#include "db/session.h"

#include <sodium.h>

#include <utility>

namespace korvo {

namespace {

void feed(crypto_generichash_state& st, std::string_view bytes) {
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

// Hashes the value's bytes as they lie in memory, so T must be a plain number or flag: a pointer
// would hash its address, and padding would make equal values differ.
template <typename T> void feedValue(crypto_generichash_state& st, T value) {
    feed(st, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

} // namespace

void wipeDatabase(Database& db) {
    wipe(db.ownerName);
    wipe(db.ownerPassword);
    for (Column& c : db.columns) {
        wipe(c.title);
    }
    for (Folder& f : db.folders) {
        wipe(f.name);
        wipe(f.folderID);
        wipe(f.parentID);
        f.entries.wipe();
    }
}

UndoStack::UndoStack(UndoStack&& other) noexcept
    : undo_(std::move(other.undo_)), redo_(std::move(other.redo_)),
      bytes_(std::exchange(other.bytes_, 0)), state_(other.state_), savedState_(other.savedState_),
      nextState_(other.nextState_) {
    // A moved-from deque may still hold elements. Emptying both agrees with the byte count of 0
    // that the source is left with.
    other.undo_.clear();
    other.redo_.clear();
}

UndoStack& UndoStack::operator=(UndoStack&& other) noexcept {
    if (this != &other) {
        // The steps held so far are wiped first, while bytes_ still counts them; the deque's own
        // assignment would free them unwiped.
        dropAll(undo_);
        dropAll(redo_);
        undo_ = std::move(other.undo_);
        redo_ = std::move(other.redo_);
        other.undo_.clear();
        other.redo_.clear();
        bytes_ = std::exchange(other.bytes_, 0);
        state_ = other.state_;
        savedState_ = other.savedState_;
        nextState_ = other.nextState_;
    }
    return *this;
}

UndoStack::~UndoStack() {
    dropAll(undo_);
    dropAll(redo_);
}

UndoStack::Digest UndoStack::digestOf(const Database& db) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, sizeof(Digest));
    feedValue(st, db.lockStartup);
    feedValue(st, db.lockMinimized);
    feedValue(st, db.clearClipboardSeconds);
    feedValue(st, db.lockAfterMinutes);
    feedValue(st, db.columns.size());
    for (const Column& c : db.columns) {
        feed(st, c.title);
        feedValue(st, c.width);
        // An unset choice gives 0, false 1 and true 2, so a change from unset to false is noticed.
        feedValue(st, c.hideTexts.has_value() ? (*c.hideTexts ? 2 : 1) : 0);
    }
    feedValue(st, db.folders.size());
    for (const Folder& f : db.folders) {
        feed(st, f.parentID);
        feed(st, f.folderID);
        feed(st, f.name);
        // Tables of 2 entries by 6 columns and of 3 by 4 can hold the same cell bytes; the counts
        // tell them apart.
        feedValue(st, f.entries.entryCount());
        feedValue(st, f.entries.columnCount());
        feed(st, f.entries.allCells());
    }
    Digest out{};
    crypto_generichash_final(&st, out.data(), out.size());
    return out;
}

// An estimate for the stack's limit: titles, names and identifiers count at their full field
// width, cells at their real size. A step's clipboard is added by the callers.
std::size_t UndoStack::bytesOf(const Database& db) {
    std::size_t n = sizeof(Database) + db.columns.size() * (sizeof(Column) + kTextWidth);
    for (const Folder& f : db.folders) {
        n += sizeof(Folder) + 2 * kIdWidth + kTextWidth + f.entries.allCells().size();
    }
    return n;
}

// Leaves bytes_ alone: the caller takes step.bytes off first.
void UndoStack::wipeStep(Step& step) {
    wipeDatabase(step.other);
    step.other = {};
    if (step.clipboard) {
        step.clipboard->cells.wipe();
    }
}

void UndoStack::dropAll(std::deque<Step>& steps) {
    for (Step& step : steps) {
        bytes_ -= step.bytes;
        wipeStep(step);
    }
    steps.clear();
}

void UndoStack::exchange(Database& db, Database& other) {
    Database kept = std::move(db);
    db = std::move(other);
    // The owner's texts go straight back to the live database, and the snapshot gets blank ones,
    // so no step carries the password.
    db.ownerName = std::move(kept.ownerName);
    db.ownerPassword = std::move(kept.ownerPassword);
    kept.ownerName = fitText("");
    kept.ownerPassword = fitText("");
    other = std::move(kept);
}

void UndoStack::record(std::string name, Database before, const Database& now,
                       UndoPlace placeBefore, UndoPlace placeAfter,
                       std::optional<UndoClipboard> clipboardBefore) {
    dropAll(redo_);
    // Wiped before the blanks are assigned, since an assignment may free or shorten the old text
    // without clearing it.
    wipe(before.ownerName);
    wipe(before.ownerPassword);
    before.ownerName = fitText("");
    before.ownerPassword = fitText("");
    Step step;
    step.name = std::move(name);
    // The side before is digested only when an undo brings it back: most steps are never undone,
    // and each digest reads the whole database.
    step.afterDigest = digestOf(now);
    // Measured before the next line moves the database away.
    step.bytes = bytesOf(before);
    step.other = std::move(before);
    step.beforeState = state_;
    // From a new stack, two records lead to states 1 and 2. After one undo the state is 1 again,
    // and the next record gets 3, not 2, so a save made at 2 is not mistaken for the new content.
    step.afterState = state_ = nextState_++;
    step.placeBefore = std::move(placeBefore);
    step.placeAfter = std::move(placeAfter);
    step.clipboard = std::move(clipboardBefore);
    if (step.clipboard) {
        step.bytes += step.clipboard->cells.allCells().size();
    }
    bytes_ += step.bytes;
    undo_.push_back(std::move(step));
    // The oldest steps go first, and the newest stays even where it alone exceeds the byte limit.
    while (undo_.size() > 1 && (undo_.size() > kMaxSteps || bytes_ > kMaxBytes)) {
        bytes_ -= undo_.front().bytes;
        wipeStep(undo_.front());
        undo_.pop_front();
    }
}

bool UndoStack::extendLast(std::uint64_t made, const Database& now, UndoPlace placeAfter) {
    // A step waiting to be redone, a later record or a clear all show here. The snapshot and
    // beforeState are left as they were, so one undo takes back both the recorded change and the
    // extension.
    if (undo_.empty() || !redo_.empty() || state_ != made || undo_.back().afterState != made) {
        return false;
    }
    Step& step = undo_.back();
    step.afterDigest = digestOf(now);
    // A state of its own: the file may hold the one it extends.
    step.afterState = state_ = nextState_++;
    step.placeAfter = std::move(placeAfter);
    return true;
}

UndoOutcome UndoStack::take(std::deque<Step>& from, std::deque<Step>& to, bool undoing,
                            Database& db, UndoClipboard& clipboard) {
    if (from.empty()) {
        return {};
    }
    // The database must be exactly what the step left. A step reaches the redo deque through an
    // undo, which has filled beforeDigest by then.
    if (digestOf(db) != (undoing ? from.back().afterDigest : from.back().beforeDigest)) {
        clear();
        return {};
    }
    Step step = std::move(from.back());
    from.pop_back();
    exchange(db, step.other);
    if (undoing) {
        step.beforeDigest = digestOf(db); // what a redo must find
    }
    // A swap, so that the opposite move finds the clipboard it has to put back.
    if (step.clipboard) {
        std::swap(*step.clipboard, clipboard);
    }
    // The step now holds the other side, which may differ in size: with bytes_ at 1000, a step
    // going from 300 to 500 makes it 1200.
    std::size_t now = bytesOf(step.other);
    if (step.clipboard) {
        now += step.clipboard->cells.allCells().size();
    }
    bytes_ = bytes_ - step.bytes + now;
    step.bytes = now;
    state_ = undoing ? step.beforeState : step.afterState;
    // Built before the step is moved into the other deque, which would leave its name and places
    // unspecified.
    UndoOutcome out{true, step.name, undoing ? step.placeBefore : step.placeAfter};
    to.push_back(std::move(step));
    return out;
}

UndoOutcome UndoStack::undo(Database& db, UndoClipboard& clipboard) {
    return take(undo_, redo_, true, db, clipboard);
}

UndoOutcome UndoStack::redo(Database& db, UndoClipboard& clipboard) {
    return take(redo_, undo_, false, db, clipboard);
}

std::optional<std::string> UndoStack::undoName() const {
    if (undo_.empty()) {
        return std::nullopt;
    }
    return undo_.back().name;
}

std::optional<std::string> UndoStack::redoName() const {
    if (redo_.empty()) {
        return std::nullopt;
    }
    return redo_.back().name;
}

void UndoStack::clear() {
    dropAll(undo_);
    dropAll(redo_);
    // A fresh number differs from the saved one, so atSaved is false until the next save is
    // marked.
    state_ = nextState_++;
}

UndoClipboard clipboardOf(const RunTime& rt) {
    // Copies, leaving the running clipboard in place; take below moves it instead.
    return {rt.clipboard, rt.clipboardFull, rt.clipboardFromCut};
}

void recordStep(Session& s, std::string name, Database before, UndoPlace placeBefore,
                UndoPlace placeAfter, std::optional<UndoClipboard> clipboardBefore) {
    // The session's database must already hold the change: it is digested here as the side after.
    s.undo.record(std::move(name), std::move(before), s.db, std::move(placeBefore),
                  std::move(placeAfter), std::move(clipboardBefore));
    s.rt.isSaved = false;
}

bool extendStep(Session& s, std::uint64_t made, UndoPlace placeAfter) {
    if (!s.undo.extendLast(made, s.db, std::move(placeAfter))) {
        return false;
    }
    s.rt.isSaved = false;
    return true;
}

void changedWithoutStep(Session& s) {
    s.undo.clear();
    s.rt.isSaved = false;
}

namespace {

// Only a step taken moves the database to or from the saved state; an empty or cleared stack
// leaves the flag as the last change set it. The clipboard goes along to the step that moved it
// and comes back, moved rather than copied: it may hold secrets.
UndoOutcome take(Session& s, bool undoing) {
    UndoClipboard clip{std::move(s.rt.clipboard), s.rt.clipboardFull, s.rt.clipboardFromCut};
    UndoOutcome out = undoing ? s.undo.undo(s.db, clip) : s.undo.redo(s.db, clip);
    // Put back even when no step was applied, because the clipboard was moved out above.
    s.rt.clipboard = std::move(clip.cells);
    s.rt.clipboardFull = clip.full;
    s.rt.clipboardFromCut = clip.fromCut;
    if (out.applied) {
        s.rt.isSaved = s.undo.atSaved();
    }
    return out;
}

} // namespace

void noLongerInFile(Session& s) {
    // Without this, a later undo or redo could reach the old saved state and set the flag again.
    s.undo.forgetSaved();
    s.rt.isSaved = false;
}

UndoOutcome undoStep(Session& s) {
    return take(s, true);
}

UndoOutcome redoStep(Session& s) {
    return take(s, false);
}

void markSaved(Session& s) {
    // Saved at state 2, an undo to 1 clears the flag and a redo to 2 sets it again.
    s.undo.markSaved();
    s.rt.isSaved = true;
}

} // namespace korvo
