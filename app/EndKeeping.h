#pragma once

#include "db/pending.h"

#include <exception>
#include <filesystem>
#include <thread>
#include <vector>

namespace korvo {

struct Session;

// What an end that could ask nobody kept.
struct KeptAtEnd {
    // The kept file; empty when there was nothing to keep, or the keeping failed.
    std::filesystem::path path;
    // Cut entries waited, and the file had no room for them.
    bool cutEntriesLeftOut = false;
    // What was typed into an open editor and is not in the file; named at the next start.
    std::vector<LostEdit> lost;
    // Those could not be noted for the next start either.
    bool lostUnnoted = false;
    // Why nothing could be kept; nothing was written then.
    std::exception_ptr failed;
};

// Keeps the unsaved work beside korvo.dat, which is never written behind the user's back: the
// database with what open editors hold applied where it can be stored, and the entries cut and
// not pasted in a folder of their own. What an editor held that could not be kept is noted for
// the next start's offer. With nothing to keep (saved, nothing typed, no cut entries waiting, or
// the kept work this start opened still as it was) nothing is written.
//
// Reads plain data alone, the session and what the editors mirrored into it, and uses no window
// and nothing of the GUI: it serves an end by a signal or the desktop as well as one from inside
// a display that has gone.
KeptAtEnd keepWorkAtEnd(Session& s);

// While one lives, an exit() that ends the program from elsewhere on the thread that made it
// keeps the work first, as keepWorkAtEnd does. That is how a display that goes away ends the
// program: its platform exits from inside the event loop, and no window can be used then. After
// any other end of the program (the window's close, Exit, the login's Exit, a keeping that ran
// already) the exit keeps nothing. Made once start-up is done: until then everything the program
// holds is on disk.
class ExitKeeping {
public:
    explicit ExitKeeping(Session& session);
    ~ExitKeeping();
    ExitKeeping(const ExitKeeping&) = delete;
    ExitKeeping& operator=(const ExitKeeping&) = delete;

    // What exit() runs: keeps the work of the session of the living one, unless the program has
    // ended already, and marks the program ended. Nothing without one.
    static void keepAtExit();

private:
    Session& s_;
    std::thread::id thread_;
    ExitKeeping* before_ = nullptr; // the one it stands in for while it lives
};

} // namespace korvo
