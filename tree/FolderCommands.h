#pragma once

#include "tree/FolderTree.h"

#include <QObject>
#include <QString>

namespace korvo {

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

    void newSiblingFolder();
    void newChildFolder();
    // Opens the in-place edit of the selected folder's name.
    void renameFolder();
    // The end of the in-place edit of node `index` with the text typed.
    void afterLabelEdit(int index, const QString& text);
    // An in-place edit that ended without a text.
    void labelEditCancelled();
    // The in-place edit of node `index` holds `text`: mirrored into the session as the name it
    // would store, for an end that can use no window.
    void labelTyped(int index, const QString& text);
    void deleteFolder();
    // Folder `source` dropped on folder `target` of the tree, 0 for the empty space below the
    // nodes: it moves there when the move rules allow it, and the user hears why not when they
    // refuse it.
    void dropFolder(int source, int target);

private:
    void addFolder(NodePlace place);
    bool refuseWhenFull();
    // A name the file cannot store, told with `refusal`, the edit open on what was typed.
    void refuseName(const QString& refusal);
    void information(const QString& title, const QString& text);

    Session& s_;
    FolderTree& tree_;
    Shell& shell_;
};

} // namespace korvo
