#pragma once

#include "db/undo.h"

namespace korvo {

class EntryList;
class FolderTree;
class Shell;
struct Session;

// Undo and Redo of the main window: takes a step of the session's stack back or forward and
// shows its place, the folder selected and its entries selected and in view. In a text box the
// keys are the box's own.
class UndoCommands {
public:
    UndoCommands(Session& session, FolderTree& tree, EntryList& list, Shell& shell)
        : s_(session), tree_(tree), list_(list), shell_(shell) {}

    void undo();
    void redo();

private:
    void show(const UndoOutcome& took);

    Session& s_;
    FolderTree& tree_;
    EntryList& list_;
    Shell& shell_;
};

} // namespace korvo
