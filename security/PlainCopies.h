#pragma once

#include <filesystem>

class QWidget;

namespace korvo {

class MessageSeam;
struct Session;

// The question that offers to delete the unencrypted copies earlier runs left beside an encrypted
// korvo.dat (findPlainCopies), and the deletion. No keeps them and is remembered in the state
// folder with the set as it was shown; Yes, or no copy left, forgets that. A record that cannot be
// written costs a question at a later start, never the save or the start.

// After the save of the Close that turned encryption on: always asked where there are copies.
void offerToDeletePlainCopies(Session& s, MessageSeam& boxes, QWidget* owner);

// At the end of an encrypted database's start (nothing is asked of an unencrypted one): asked
// only where the copies are not the set the user last chose to keep. `openedUnsaved`, the kept
// unsaved work this start opened, is not offered: korvo.dat does not hold that work yet.
void offerToDeletePlainCopiesAtStart(Session& s, MessageSeam& boxes, QWidget* owner,
                                     const std::filesystem::path& openedUnsaved);

} // namespace korvo
