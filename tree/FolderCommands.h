#pragma once

#include <QObject>

namespace korvo {

class FolderTree;
class Shell;
struct Session;

// Everything done to folders, and the tree's events that change what the entry list shows.
class FolderCommands : public QObject {
    Q_OBJECT
public:
    FolderCommands(Session& session, FolderTree& tree, Shell& shell);

    // A node chosen by the user, or one that collapsed: the list shows that folder.
    void nodeClick(int index);
    // Coming back to the tree ends a search display.
    void treeGotFocus();

private:
    Session& s_;
    FolderTree& tree_;
    Shell& shell_;
};

} // namespace korvo
