#include "app/commands.h"

#include "ui/images.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace korvo {

Commands::Commands(const ImageList& images, QWidget* window) : QObject(window), images_(images) {
    toolbar_ = new QToolBar(window);
    toolbar_->setObjectName(QStringLiteral("Toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(17, 17));

    QAction* newFolder = make(QStringLiteral("toolNewFolder"), QStringLiteral("Folder"), 3);
    QAction* sibling = make(QStringLiteral("toolFolderNewSibling"), QStringLiteral("Sibling"));
    alias(QStringLiteral("menuFolderNewSibling"), sibling);
    QAction* child = make(QStringLiteral("toolFolderNewChild"), QStringLiteral("Child"));
    alias(QStringLiteral("menuFolderNewChild"), child);
    QAction* newEntry =
        make(QStringLiteral("toolNewEntry"), QStringLiteral("New"), 4, QStringLiteral("Entry"));
    alias(QStringLiteral("menuEntryNew"), newEntry);
    QAction* delFolder = make(QStringLiteral("toolDelFolder"), QStringLiteral("Del F"), 5);
    QAction* delEntry =
        make(QStringLiteral("toolDelEntry"), QStringLiteral("Delete"), 6, QStringLiteral("Del E"));
    alias(QStringLiteral("menuEntryDelete"), delEntry);
    QAction* cut = make(QStringLiteral("toolCut"), QStringLiteral("Cut"), 7);
    alias(QStringLiteral("menuEntryCut"), cut);
    QAction* copy = make(QStringLiteral("toolCopy"), QStringLiteral("Copy"), 8);
    alias(QStringLiteral("menuEntryCopy"), copy);
    QAction* paste = make(QStringLiteral("toolPaste"), QStringLiteral("Paste"), 9);
    alias(QStringLiteral("menuEntryPaste"), paste);
    QAction* save = make(QStringLiteral("toolSave"), QStringLiteral("Save"), 10);
    alias(QStringLiteral("menuIconSave"), save);
    QAction* search = make(QStringLiteral("toolSearch"), QStringLiteral("Search"), 11);
    QAction* hide = make(QStringLiteral("toolHide"), QStringLiteral("Hide"), 12);
    QAction* settings = make(QStringLiteral("toolSettings"), QStringLiteral("Settings"), 13);
    QAction* exit = make(QStringLiteral("toolExit"), QStringLiteral("Exit"), 14);

    QAction* rename = make(QStringLiteral("menuFolderRename"), QStringLiteral("Rename"));
    QAction* folderDelete = make(QStringLiteral("menuFolderDelete"), QStringLiteral("Delete"));
    QAction* edit = make(QStringLiteral("menuEntryEdit"), QStringLiteral("Edit"));
    QAction* show = make(QStringLiteral("menuIconShow"), QStringLiteral("Show Window"));
    QAction* hideWindow = make(QStringLiteral("menuIconHide"), QStringLiteral("Hide Window"));
    QAction* close = make(QStringLiteral("menuIconClose"), QStringLiteral("Close Korvo"));

    // Toolbar, by index; the separators hold their places in the numbering.
    auto separator = [this] { return toolbar_->addSeparator(); };
    buttons_ = {newFolder, newEntry, delFolder, delEntry, nullptr, cut,      copy,
                paste,     nullptr,  save,      search,   hide,    settings, exit};
    for (auto& b : buttons_) {
        if (b == nullptr) {
            b = separator();
        } else {
            toolbar_->addAction(b);
        }
    }
    folderDropDown_ = new QMenu(window);
    folderDropDown_->addAction(sibling);
    folderDropDown_->addAction(child);
    folderButton_ = qobject_cast<QToolButton*>(toolbar_->widgetForAction(newFolder));
    if (folderButton_ != nullptr) {
        folderButton_->setMenu(folderDropDown_);
        folderButton_->setPopupMode(QToolButton::MenuButtonPopup);
    }

    menuTreeView_ = new QMenu(QStringLiteral("TreeView Menu"), window);
    menuTreeView_->setObjectName(QStringLiteral("menuTreeView"));
    menuTreeView_->addAction(rename);
    menuFolderNew_ = menuTreeView_->addMenu(QStringLiteral("New"));
    menuFolderNew_->menuAction()->setObjectName(QStringLiteral("menuFolderNew"));
    alias(QStringLiteral("menuFolderNew"), menuFolderNew_->menuAction());
    menuFolderNew_->addAction(sibling);
    menuFolderNew_->addAction(child);
    menuTreeView_->addAction(folderDelete);

    menuListView_ = new QMenu(QStringLiteral("ListView Menu"), window);
    menuListView_->setObjectName(QStringLiteral("menuListView"));
    for (QAction* a : {edit, newEntry, cut, copy, paste, delEntry}) {
        menuListView_->addAction(a);
    }

    menuIcon_ = new QMenu(QStringLiteral("Icon Menu"), window);
    menuIcon_->setObjectName(QStringLiteral("menuIcon"));
    for (QAction* a : {show, hideWindow, save, close}) {
        menuIcon_->addAction(a);
    }
}

QAction* Commands::make(const QString& name, const QString& text, int picture,
                        const QString& iconText) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (picture > 0) {
        a->setIcon(images_.picture(picture));
    }
    if (!iconText.isEmpty()) {
        a->setIconText(iconText);
    }
    byName_.insert(name, a);
    return a;
}

QAction* Commands::action(const QString& name) const {
    return byName_.value(name, nullptr);
}

QAction* Commands::button(int index) const {
    return buttons_.at(static_cast<std::size_t>(index - 1));
}

void Commands::updateCommandState(const CommandInputs& in, bool& entriesActive) {
    if (in.searchShown || in.selectedEntryCount == 0) {
        entriesActive = false;
    }
    const bool noSubfolders = !in.selectedHasSubfolders;

    button(10)->setEnabled(!in.isSaved); // shared with menuIconSave
    for (int b : {4, 6, 7}) {            // shared with the list menu's Delete, Cut and Copy
        button(b)->setEnabled(entriesActive);
    }
    action(QStringLiteral("menuEntryEdit"))->setEnabled(entriesActive);
    button(8)->setEnabled(noSubfolders && in.clipboardFull);
    button(2)->setEnabled(noSubfolders);
    button(3)->setEnabled(noSubfolders);
    action(QStringLiteral("menuFolderDelete"))->setEnabled(noSubfolders);
    if (in.searchShown) {
        button(2)->setEnabled(false);
        button(3)->setEnabled(false);
    }
    if (in.folderCount == 1) {
        button(3)->setEnabled(false);
        action(QStringLiteral("menuFolderDelete"))->setEnabled(false);
    }
    QAction* show = action(QStringLiteral("menuIconShow"));
    QAction* hide = action(QStringLiteral("menuIconHide"));
    QAction* close = action(QStringLiteral("menuIconClose"));
    show->setEnabled(!in.windowVisible);
    hide->setEnabled(in.windowVisible);
    if (in.windowEnabled || !in.windowVisible) {
        close->setEnabled(true);
    } else {
        show->setEnabled(false);
        hide->setEnabled(false);
        close->setEnabled(false);
    }
}

} // namespace korvo
