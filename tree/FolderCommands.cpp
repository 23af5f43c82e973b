#include "tree/FolderCommands.h"

#include "db/build3.h"
#include "db/charset.h"
#include "db/folders.h"
#include "db/pending.h"
#include "db/session.h"
#include "ui/Shell.h"
#include "ui/StorableText.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <string>

namespace korvo {

namespace {
const QString kCannotMove = QStringLiteral("Cannot move folder");

// The text as a name is stored: its first 30 characters, without leading and trailing blanks.
std::u32string storedName(const QString& text) {
    QList<uint> chars = text.toUcs4();
    if (chars.size() > static_cast<qsizetype>(kTextWidth)) {
        chars.resize(static_cast<qsizetype>(kTextWidth));
    }
    std::u32string name(chars.begin(), chars.end());
    const auto first = name.find_first_not_of(U' ');
    if (first == std::u32string::npos) {
        return {};
    }
    return name.substr(first, name.find_last_not_of(U' ') - first + 1);
}
} // namespace

FolderCommands::FolderCommands(Session& session, FolderTree& tree, Shell& shell)
    : s_(session), tree_(tree), shell_(shell) {
    // A name is refused while it is typed, before it could ever reach the renaming rules.
    tree_.guardNames(s_.storage);
    // What the user does in the tree comes here, behind the one failure boundary.
    const auto on = [this](auto signal, auto work) {
        connect(&tree_, signal, this,
                [this, work](auto... args) { guarded(shell_, true, [&] { work(args...); }); });
    };
    on(&FolderTree::labelRefused, [this](int, const QString& refusal) { refuseName(refusal); });
    on(&FolderTree::folderChosen, [this](int index) { nodeClick(index); });
    on(&FolderTree::labelEdited,
       [this](int index, const QString& text) { afterLabelEdit(index, text); });
    on(&FolderTree::labelEditCancelled, [this] { labelEditCancelled(); });
    on(&FolderTree::labelTyped,
       [this](int index, const QString& text) { labelTyped(index, text); });
    on(&FolderTree::labelTypingEnded, [this] { s_.pending.folderName.reset(); });
    on(&FolderTree::folderDropped, [this](int source, int target) { dropFolder(source, target); });
    on(&FolderTree::gotFocus, [this] { treeGotFocus(); });
}

void FolderCommands::refuseName(const QString& refusal) {
    information(QStringLiteral("Cannot rename folder"),
                refusal + QStringLiteral("\rPlease choose another name."));
}

void FolderCommands::nodeClick(int index) {
    shell_.showFolder(index);
}

void FolderCommands::treeGotFocus() {
    if (s_.rt.searchShown) {
        shell_.showFolder(tree_.selectedIndex());
    }
}

void FolderCommands::information(const QString& title, const QString& text) {
    shell_.messages().ask(shell_.dialogOwner(),
                          {title, text, BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
}

bool FolderCommands::refuseWhenFull() {
    switch (roomForNewFolder(s_.db)) {
    case FolderRoom::available:
        return false;
    case FolderRoom::tooManyFolders:
        information(
            QStringLiteral("Cannot create folder"),
            QStringLiteral("The database cannot hold more than %1 folders.").arg(kMaxFolders));
        return true;
    case FolderRoom::tooManyTexts:
        information(QStringLiteral("Cannot create folder"),
                    QStringLiteral("The database file has no room for another folder: it holds at "
                                   "most %1 texts (names, identifiers, titles and cells), and a "
                                   "new folder needs 3.")
                        .arg(kMaxTexts));
        return true;
    }
    return true;
}

void FolderCommands::newSiblingFolder() {
    if (!tree_.endLabelEdit()) {
        return;
    }
    addFolder(NodePlace::nextSibling);
}

void FolderCommands::newChildFolder() {
    if (!tree_.endLabelEdit()) {
        return;
    }
    const int selected = tree_.selectedIndex();
    if (selected >= 1 && s_.db.folder(selected).entryCount() != 0) {
        information(QStringLiteral("Cannot create Child"),
                    QStringLiteral("Child folders can only be created in an empty folder."));
        return;
    }
    addFolder(NodePlace::lastChild);
}

void FolderCommands::addFolder(NodePlace place) {
    const int selected = tree_.selectedIndex();
    if (selected < 1 || refuseWhenFull()) {
        return;
    }
    const Folder& from = s_.db.folder(selected);
    // A copy: appending may move the record it comes from.
    const std::string parent = place == NodePlace::lastChild ? from.folderID : from.parentID;
    Database before = s_.db;
    const int added = appendFolder(s_.db, parent, newFolderID(s_.ids));
    tree_.addFolderNode(selected, place);
    recordStep(s_, "New Folder", std::move(before), {selected, {}}, {added, {}});
    s_.rt.entriesActive = false;
    // Worked out while the folder it was made from is still selected.
    shell_.updateCommandState();
    shell_.fillEntryList(added);
    tree_.selectNode(added);
    tree_.startLabelEdit();
}

void FolderCommands::renameFolder() {
    if (tree_.endLabelEdit()) {
        tree_.startLabelEdit();
    }
}

void FolderCommands::afterLabelEdit(int index, const QString& text) {
    if (index < 1 || index > s_.db.folderCount()) {
        return;
    }
    const std::u32string name = storedName(text);
    // The tree holds such an edit open; this is for a text that reached here another way.
    if (const auto bad = firstUnstorableCharacter(name, s_.storage)) {
        refuseName(refusalText(*bad, QStringLiteral("a folder name")));
        tree_.retryLabelEdit(index, text);
        return;
    }
    const std::string bytes = *encodeCharset(name);
    tree_.setNodeText(index, toScreen(bytes));
    if (s_.db.folder(index).name == fitText(bytes)) {
        // The name as it was: nothing to take back, and no step to crowd out the one before.
        s_.rt.isSaved = false;
    } else {
        Database before = s_.db;
        s_.db.folder(index).name = fitText(bytes);
        recordStep(s_, "Rename Folder", std::move(before), {index, {}}, {index, {}});
    }
    shell_.updateCommandState();
}

void FolderCommands::labelTyped(int index, const QString& text) {
    if (index < 1 || index > s_.db.folderCount()) {
        s_.pending.folderName.reset();
        return;
    }
    s_.pending.folderName =
        PendingFolderName{index, s_.db.folder(index).folderID, encodeCharset(storedName(text))};
}

void FolderCommands::labelEditCancelled() {
    // The name stays as it was. A new folder's edit opened under the command state of the folder
    // it was made from; without this the state would not meet the new folder until the next click.
    shell_.updateCommandState();
}

void FolderCommands::deleteFolder() {
    if (!tree_.endLabelEdit()) {
        return;
    }
    const int selected = tree_.selectedIndex();
    // The commands are off for these; the table would not survive them.
    if (selected < 1 || s_.db.folderCount() == 1 || tree_.nodeHasChildren(selected)) {
        return;
    }
    if (s_.db.folder(selected).entryCount() != 0) {
        const BoxAnswer answer = shell_.messages().ask(
            shell_.dialogOwner(),
            {QStringLiteral("Delete confirmation"),
             QStringLiteral("This folder contains entries. Are you sure you want to delete them?"),
             BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No});
        if (answer != BoxAnswer::Yes) {
            return;
        }
    }
    Database before = s_.db;
    deleteFolderRecord(s_.db, selected);
    tree_.removeNode(selected);
    recordStep(s_, "Delete Folder", std::move(before), {selected, {}}, {tree_.selectedIndex(), {}});
    shell_.showFolder(tree_.selectedIndex());
}

void FolderCommands::dropFolder(int source, int target) {
    switch (checkFolderMove(s_.db, source, target)) {
    case FolderMove::moves:
        break;
    case FolderMove::parentFolder:
        information(kCannotMove, QStringLiteral("You cannot move parent folders."));
        return;
    case FolderMove::targetHasEntries:
        information(kCannotMove,
                    QStringLiteral("You can only move a folder into another empty folder."));
        return;
    case FolderMove::noSuchFolder:
    case FolderMove::ontoItself:
    case FolderMove::alreadyThere:
        return; // nothing to move, and nothing to say
    }
    Database before = s_.db;
    moveFolder(s_.db, source, target);
    // The user keeps the place: what was open stays open, and the moved folder is shown under
    // its new parent, opened for it.
    tree_.rebuildKeepingOpen();
    // Made top-level, the record keeps its index; moved under a folder, it goes last.
    const int at = target == 0 ? source : s_.db.folderCount();
    recordStep(s_, "Move Folder", std::move(before), {source, {}}, {at, {}});
    tree_.selectNode(at);
    shell_.showFolder(at);
}

} // namespace korvo
