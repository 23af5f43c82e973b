#include "tree/FolderCommands.h"

#include "db/session.h"
#include "tree/FolderTree.h"
#include "ui/Shell.h"

namespace korvo {

FolderCommands::FolderCommands(Session& session, FolderTree& tree, Shell& shell)
    : s_(session), tree_(tree), shell_(shell) {}

void FolderCommands::nodeClick(int index) {
    shell_.showFolder(index);
}

void FolderCommands::treeGotFocus() {
    if (s_.rt.searchShown) {
        shell_.showFolder(tree_.selectedIndex());
    }
}

} // namespace korvo
