#pragma once

#include "db/model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace korvo {

struct Session;

// Where a step happened, so that taking it back can show what came back: the folder shown and
// the entries selected in it (1-based), or folder 0 for none.
struct UndoPlace {
    int folder = 0;
    std::vector<int> entries;
    bool operator==(const UndoPlace&) const = default;
};

// The entry clipboard as a step that moves entries through it (a cut) or reshapes it (a change of
// the columns) leaves it: taking the step back puts it back as it was.
struct UndoClipboard {
    CellTable cells;
    bool full = false;
    bool fromCut = false;
};

// What an undo or a redo did: nothing where there was no step, or where the database had changed
// since the step without a step of its own (the stack is then cleared, not applied over it).
struct UndoOutcome {
    bool applied = false;
    std::string name;
    UndoPlace place; // the place to show after it
};

// The steps of a run. A step holds the whole database on the other side of it but for the owner's
// name and password, which undo never changes (the key and the password must stay together).
// The largest database a file can hold is 32,767 texts of 30 characters (under 1 MiB of cells; with
// the records of its most folders, about 2 MiB in memory), so a whole snapshot is both the simplest
// sound form and small beside the 64 MiB the stack may hold.
class UndoStack {
public:
    static constexpr std::size_t kMaxSteps = 200;
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    UndoStack() = default;
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;
    UndoStack(UndoStack&& other) noexcept;
    UndoStack& operator=(UndoStack&& other) noexcept;
    ~UndoStack();

    // One change, made: `before` is the database as it was, `now` as it is. Forgets every step
    // that could be redone, and the oldest steps beyond the limits (never this one).
    // `clipboardBefore`: the step also moved or reshaped the clipboard, which was this before it.
    void record(std::string name, Database before, const Database& now, UndoPlace placeBefore,
                UndoPlace placeAfter, std::optional<UndoClipboard> clipboardBefore = std::nullopt);
    // The last step, recorded when the database went into state `made`, takes in what its own
    // command changed since (a new entry and what was typed into it) and now leads to `now`,
    // shown at `placeAfter`. False, with nothing done, where anything came between.
    bool extendLast(std::uint64_t made, const Database& now, UndoPlace placeAfter);
    UndoOutcome undo(Database& db, UndoClipboard& clipboard);
    UndoOutcome redo(Database& db, UndoClipboard& clipboard);

    std::optional<std::string> undoName() const;
    std::optional<std::string> redoName() const;
    std::size_t undoCount() const { return undo_.size(); }
    std::size_t redoCount() const { return redo_.size(); }
    std::size_t bytes() const { return bytes_; }
    // The state the database is in, as the steps tell states apart.
    std::uint64_t state() const { return state_; }

    // The database now is what korvo.dat holds.
    void markSaved() { savedState_ = state_; }
    // korvo.dat no longer holds any state the stack knows of (it was saved over elsewhere).
    void forgetSaved() { savedState_ = kNoState; }
    // Whether the database now is the one the last save wrote (or the last load read).
    bool atSaved() const { return savedState_ == state_; }
    // A change that is no step: no step may be applied over it, and it differs from the file.
    void clear();

    using Digest = std::array<unsigned char, 32>;
    // Everything a step restores, and nothing it keeps (the owner's name and password).
    static Digest digestOf(const Database& db);
    static std::size_t bytesOf(const Database& db);

private:
    struct Step {
        std::string name;
        Database other;        // the database on the other side of the step, owner blanked
        Digest beforeDigest{}; // set by the undo that brings the side before back
        Digest afterDigest{};
        std::uint64_t beforeState = 0;
        std::uint64_t afterState = 0;
        UndoPlace placeBefore;
        UndoPlace placeAfter;
        std::optional<UndoClipboard> clipboard; // the other side's, where the step moved it
        std::size_t bytes = 0;
    };
    UndoOutcome take(std::deque<Step>& from, std::deque<Step>& to, bool undoing, Database& db,
                     UndoClipboard& clipboard);
    static void wipeStep(Step& step);
    void dropAll(std::deque<Step>& steps);
    // Puts `other` in place of `db`'s content and keeps the content it replaced in `other`.
    static void exchange(Database& db, Database& other);

    std::deque<Step> undo_; // oldest first
    std::deque<Step> redo_; // the next to redo last
    std::size_t bytes_ = 0;
    std::uint64_t state_ = 0;
    std::uint64_t savedState_ = 0;
    std::uint64_t nextState_ = 1;
    static constexpr std::uint64_t kNoState = ~std::uint64_t{0};
};

// Wipes every cell and text of a database before it is freed.
void wipeDatabase(Database& db);

// The session's side of the stack, keeping its saved flag in step with it.
void recordStep(Session& s, std::string name, Database before, UndoPlace placeBefore,
                UndoPlace placeAfter, std::optional<UndoClipboard> clipboardBefore = std::nullopt);
// The last step, recorded when the database went into state `made`, takes in the change made
// since by the same command; false, with nothing done, where anything came between.
bool extendStep(Session& s, std::uint64_t made, UndoPlace placeAfter);
// The clipboard as a step would keep it.
UndoClipboard clipboardOf(const RunTime& rt);
// Every change to the database that is not recorded as a step goes through here.
void changedWithoutStep(Session& s);
// The database is as it was, but korvo.dat no longer holds it.
void noLongerInFile(Session& s);
UndoOutcome undoStep(Session& s);
UndoOutcome redoStep(Session& s);
// The database in memory is now korvo.dat's (saved, loaded, or made anew and written).
void markSaved(Session& s);

} // namespace korvo
