#include "app/commands.h"

#include "ui/images.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace korvo {

namespace {

using enum Command;

constexpr std::array<CommandInfo, kCommandCount> kCommands = {{
    {newFolder, "toolNewFolder", nullptr, "Folder", nullptr, 3, 1},
    {newSiblingFolder, "toolFolderNewSibling", "menuFolderNewSibling", "Sibling", nullptr, 0, 0},
    {newChildFolder, "toolFolderNewChild", "menuFolderNewChild", "Child", nullptr, 0, 0},
    {newEntry, "toolNewEntry", "menuEntryNew", "New", "Entry", 4, 2},
    {deleteFolder, "toolDelFolder", nullptr, "Del F", nullptr, 5, 3},
    {deleteEntries, "toolDelEntry", "menuEntryDelete", "Delete", "Del E", 6, 4},
    {cutEntries, "toolCut", "menuEntryCut", "Cut", nullptr, 7, 6},
    {copyEntries, "toolCopy", "menuEntryCopy", "Copy", nullptr, 8, 7},
    {pasteEntries, "toolPaste", "menuEntryPaste", "Paste", nullptr, 9, 8},
    {save, "toolSave", "menuIconSave", "Save", nullptr, 10, 10},
    {search, "toolSearch", nullptr, "Search", nullptr, 11, 11},
    {hide, "toolHide", nullptr, "Hide", nullptr, 12, 12},
    {settings, "toolSettings", nullptr, "Settings", nullptr, 13, 13},
    {exit, "toolExit", nullptr, "Exit", nullptr, 14, 14},
    {renameFolder, "menuFolderRename", nullptr, "Rename", nullptr, 0, 0},
    {treeDeleteFolder, "menuFolderDelete", nullptr, "Delete", nullptr, 0, 0},
    {editEntry, "menuEntryEdit", nullptr, "Edit", nullptr, 0, 0},
    {showWindow, "menuIconShow", nullptr, "Show Window", nullptr, 0, 0},
    {hideWindow, "menuIconHide", nullptr, "Hide Window", nullptr, 0, 0},
    {closeProgram, "menuIconClose", nullptr, "Close Korvo", nullptr, 0, 0},
}};

constexpr bool rowsInEnumOrder() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<std::size_t>(kCommands[i].command) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInEnumOrder(), "the command table is indexed by Command");

const char* const kFolderNewMenu = "menuFolderNew";

} // namespace

const std::array<CommandInfo, kCommandCount>& commandTable() {
    return kCommands;
}

Commands::Commands(const ImageList& images, QWidget* window) : QObject(window) {
    toolbar_ = new QToolBar(window);
    toolbar_->setObjectName(QStringLiteral("Toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(17, 17));

    for (const CommandInfo& info : kCommands) {
        auto* a = new QAction(QString::fromLatin1(info.text), this);
        a->setObjectName(QString::fromLatin1(info.tag));
        if (info.picture > 0) {
            a->setIcon(images.picture(info.picture));
        }
        if (info.iconText != nullptr) {
            a->setIconText(QString::fromLatin1(info.iconText));
        }
        actions_[static_cast<std::size_t>(info.command)] = a;
        if (info.toolbarIndex > 0) {
            toolbarItems_[static_cast<std::size_t>(info.toolbarIndex - 1)] = a;
        }
    }
    // The separators hold their places in the toolbar's numbering.
    for (QAction*& item : toolbarItems_) {
        if (item == nullptr) {
            item = toolbar_->addSeparator();
        } else {
            toolbar_->addAction(item);
        }
    }
    folderDropDown_ = new QMenu(window);
    folderDropDown_->addAction(action(newSiblingFolder));
    folderDropDown_->addAction(action(newChildFolder));
    folderButton_ = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action(newFolder)));
    if (folderButton_ != nullptr) {
        folderButton_->setMenu(folderDropDown_);
        folderButton_->setPopupMode(QToolButton::MenuButtonPopup);
    }

    menuTreeView_ = new QMenu(QStringLiteral("TreeView Menu"), window);
    menuTreeView_->setObjectName(QStringLiteral("menuTreeView"));
    menuTreeView_->addAction(action(renameFolder));
    menuFolderNew_ = menuTreeView_->addMenu(QStringLiteral("New"));
    menuFolderNew_->menuAction()->setObjectName(QString::fromLatin1(kFolderNewMenu));
    menuFolderNew_->addAction(action(newSiblingFolder));
    menuFolderNew_->addAction(action(newChildFolder));
    menuTreeView_->addAction(action(treeDeleteFolder));

    menuListView_ = new QMenu(QStringLiteral("ListView Menu"), window);
    menuListView_->setObjectName(QStringLiteral("menuListView"));
    for (Command c : {editEntry, newEntry, cutEntries, copyEntries, pasteEntries, deleteEntries}) {
        menuListView_->addAction(action(c));
    }

    menuIcon_ = new QMenu(QStringLiteral("Icon Menu"), window);
    menuIcon_->setObjectName(QStringLiteral("menuIcon"));
    for (Command c : {showWindow, hideWindow, save, closeProgram}) {
        menuIcon_->addAction(action(c));
    }
}

QAction* Commands::byTag(const QString& tag) const {
    if (tag == QLatin1String(kFolderNewMenu)) {
        return menuFolderNew_->menuAction();
    }
    for (const CommandInfo& info : kCommands) {
        if (tag == QLatin1String(info.tag) ||
            (info.menuTag != nullptr && tag == QLatin1String(info.menuTag))) {
            return action(info.command);
        }
    }
    return nullptr;
}

QAction* Commands::toolbarItem(int index) const {
    if (index < 1 || index > static_cast<int>(toolbarItems_.size())) {
        return nullptr;
    }
    return toolbarItems_[static_cast<std::size_t>(index - 1)];
}

void Commands::enable(Command c, bool on) {
    action(c)->setEnabled(on);
}

void Commands::updateCommandState(const CommandInputs& in, bool& entriesActive) {
    if (in.searchShown || in.selectedEntryCount == 0) {
        entriesActive = false;
    }
    const bool noSubfolders = !in.selectedHasSubfolders;

    enable(save, !in.isSaved);
    for (Command c : {deleteEntries, cutEntries, copyEntries, editEntry}) {
        enable(c, entriesActive);
    }
    enable(pasteEntries, noSubfolders && in.clipboardFull);
    enable(newEntry, noSubfolders && !in.searchShown);
    enable(deleteFolder, noSubfolders && !in.searchShown && in.folderCount != 1);
    enable(treeDeleteFolder, noSubfolders && in.folderCount != 1);

    enable(showWindow, !in.windowVisible);
    enable(hideWindow, in.windowVisible);
    if (in.windowEnabled || !in.windowVisible) {
        enable(closeProgram, true);
    } else {
        // A modal dialog is open over the visible window.
        for (Command c : {showWindow, hideWindow, closeProgram}) {
            enable(c, false);
        }
    }
}

} // namespace korvo
