/*
 * Turns one constant table of commands into the window's actions, toolbar, pop-up menus and keys,
 * and keeps their captions, tips and enabled states up to date. The constructor makes one QAction
 * per table row and shares it between toolbar and menus, so a change of state shows wherever the
 * action appears. scopeKeys then ties the keys of the tree and the list to those views,
 * setCopyColumns rebuilds the copy items from the column titles, and updateCommandState decides
 * from a snapshot of the window what can be used.
 */
#include "app/commands.h"

#include "ui/images.h"
#include "ui/twips.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <tuple>

namespace korvo {

namespace {

using enum Command;

constexpr KeyScope inWindow = KeyScope::window;
constexpr KeyScope inTree = KeyScope::tree;
constexpr KeyScope inList = KeyScope::list;

// A row gives the command, its tag, an optional second tag, the text, an optional toolbar caption,
// the picture, the toolbar place, the keys, where they work and the tip. A 0 means no picture or
// no toolbar place. Places count from 1 and leave out 5 and 9, which the constructor fills with
// separators. Only the text is read as UTF-8; the other strings are read as Latin-1.
constexpr std::array<CommandInfo, kCommandCount> kCommands = {{
    // The face of the Folder button does what its first item does; the key is that item's.
    {newFolder, "toolNewFolder", nullptr, "Folder", nullptr, 3, 1, nullptr, inWindow,
     "New folder beside the selected one (Ctrl+Shift+N); the arrow offers a subfolder"},
    {newSiblingFolder, "toolFolderNewSibling", "menuFolderNewSibling", "Sibling", nullptr, 0, 0,
     "Ctrl+Shift+N", inWindow, "New folder beside the selected one"},
    {newChildFolder, "toolFolderNewChild", "menuFolderNewChild", "Child", nullptr, 0, 0,
     "Ctrl+Alt+N", inWindow, "New folder inside the selected one"},
    {newEntry, "toolNewEntry", "menuEntryNew", "New", "Entry", 4, 2, "Ctrl+N", inWindow,
     "New entry in the selected folder"},
    {deleteFolder, "toolDelFolder", nullptr, "Del F", nullptr, 5, 3, "Del", inTree,
     "Delete the selected folder"},
    {deleteEntries, "toolDelEntry", "menuEntryDelete", "Delete", "Del E", 6, 4, "Del", inList,
     "Delete the selected entries"},
    {cutEntries, "toolCut", "menuEntryCut", "Cut", nullptr, 7, 6, "Ctrl+X", inList,
     "Cut the selected entries"},
    {copyEntries, "toolCopy", "menuEntryCopy", "Copy", nullptr, 8, 7, "Ctrl+C", inList,
     "Copy the selected entries"},
    {pasteEntries, "toolPaste", "menuEntryPaste", "Paste", nullptr, 9, 8, "Ctrl+V", inWindow,
     "Paste the cut or copied entries into the selected folder"},
    {save, "toolSave", "menuIconSave", "Save", nullptr, 10, 10, "Ctrl+S", inWindow,
     "Save the database"},
    {search, "toolSearch", nullptr, "Search", nullptr, 11, 11, "Ctrl+Shift+F", inWindow,
     "Search the entries of every folder"},
    {find, "toolFind", nullptr, "Find", nullptr, 0, 0, "Ctrl+F", inWindow,
     "Find as you type: the entries of every folder holding every word typed"},
    {hide, "toolHide", nullptr, "Hide", nullptr, 12, 12, "Ctrl+H", inWindow,
     "Hide the window in the notification area"},
    {settings, "toolSettings", nullptr, "Settings", nullptr, 13, 13, "Ctrl+,", inWindow,
     "Settings, columns and password"},
    {exit, "toolExit", nullptr, "Exit", nullptr, 14, 14, "Ctrl+Q", inWindow, "Close Korvo"},
    {renameFolder, "menuFolderRename", nullptr, "Rename", nullptr, 0, 0, "F2", inTree,
     "Rename the selected folder"},
    {treeDeleteFolder, "menuFolderDelete", nullptr, "Delete", nullptr, 0, 0, nullptr, inTree,
     "Delete the selected folder"},
    {editEntry, "menuEntryEdit", nullptr, "Edit", nullptr, 0, 0, "Return", inList,
     "Edit the selected entry"},
    {showWindow, "menuIconShow", nullptr, "Show Window", nullptr, 0, 0, nullptr, inWindow,
     "Show the window"},
    {hideWindow, "menuIconHide", nullptr, "Hide Window", nullptr, 0, 0, nullptr, inWindow,
     "Hide the window"},
    {closeProgram, "menuIconClose", nullptr, "Close Korvo", nullptr, 0, 0, nullptr, inWindow,
     "Close Korvo"},
    {showLastMerge, "menuShowLastMerge", nullptr, "Show Last Merge", nullptr, 0, 0, nullptr, inTree,
     "Show what the last merge of changes saved elsewhere brought in and took away"},
    {undo, "menuUndo", nullptr, "Undo", nullptr, 0, 0, "Ctrl+Z", inWindow,
     "Take back the last change to the database"},
    {redo, "menuRedo", nullptr, "Redo", nullptr, 0, 0, "Ctrl+Shift+Z", inWindow,
     "Make the change taken back again"},
    {importCsv, "toolFolderImportCsv", "menuFolderImportCsv", "Import CSV\u2026", nullptr, 0, 0,
     "Ctrl+Shift+I", inWindow, "Bring the rows of a CSV file in as entries"},
    {exportCsv, "toolFolderExportCsv", "menuFolderExportCsv", "Export CSV\u2026", nullptr, 0, 0,
     "Ctrl+Shift+E", inWindow,
     "Write the entries of the database or of the selected folder to a CSV file, unencrypted"},
// Captions from the columns' titles once they are known (setCopyColumns).
#define KORVO_COPY_COLUMN(n)                                                                       \
    {                                                                                              \
        copyColumn##n, "menuEntryCopyColumn" #n, nullptr, "Copy Column " #n " to Clipboard",       \
            nullptr, 0, 0, "Ctrl+" #n, inList,                                                     \
            "Copy the selected entry's cell of column " #n " to the system clipboard"              \
    }
    KORVO_COPY_COLUMN(1),
    KORVO_COPY_COLUMN(2),
    KORVO_COPY_COLUMN(3),
    KORVO_COPY_COLUMN(4),
    KORVO_COPY_COLUMN(5),
    KORVO_COPY_COLUMN(6),
    KORVO_COPY_COLUMN(7),
    KORVO_COPY_COLUMN(8),
    KORVO_COPY_COLUMN(9),
#undef KORVO_COPY_COLUMN
    {openUrl, "menuEntryOpenUrl", nullptr, "Open URL", nullptr, 0, 0, "Ctrl+U", inList,
     "Open the selected entry's web address in the browser"},
}};

// Relies on copyColumn1 and its followers standing in a row in the enum: column 3 gives
// copyColumn1 + 2, which is copyColumn3. The column is not checked, so callers stay within 1 to
// kKeyedCopyColumns.
Command copyCommand(int column) {
    return static_cast<Command>(static_cast<int>(copyColumn1) + column - 1);
}

// A row left out in the middle shifts those after it down by one, so the first of them no longer
// matches its index and the build stops. The arrays of actions and tips are indexed by the same
// value.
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

// The title has to come trimmed, as one made of blanks would not count as empty here. A title R&D
// gives "Copy R&&D to Clipboard", which a menu shows with one ampersand.
QString copyColumnCaption(int column, const QString& trimmedTitle) {
    if (trimmedTitle.isEmpty()) {
        return QStringLiteral("Copy Column %1 to Clipboard").arg(column);
    }
    // A menu would take an ampersand of the title for a mnemonic.
    QString shown = trimmedTitle;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("Copy %1 to Clipboard").arg(shown);
}

Commands::Commands(const ImageList& images, QWidget* window) : QObject(window) {
    toolbar_ = new QToolBar(window);
    toolbar_->setObjectName(QStringLiteral("Toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // 17 pixels at 96 dpi: the pictures keep their size in inches, as the captions do.
    toolbar_->setIconSize(QSize(twipsToPxX(window, 255), twipsToPxY(window, 255)));

    for (const CommandInfo& info : kCommands) {
        auto* a = new QAction(QString::fromUtf8(info.text), this);
        a->setObjectName(QString::fromLatin1(info.tag));
        if (info.picture > 0) {
            a->setIcon(images.picture(info.picture));
        }
        // Without this, Qt derives the toolbar caption from the text. deleteEntries reads Delete
        // in the list's menu but Del E on the toolbar, where it stands next to Del F.
        if (info.iconText != nullptr) {
            a->setIconText(QString::fromLatin1(info.iconText));
        }
        QString tip = QString::fromLatin1(info.does);
        if (info.keys != nullptr) {
            QList<QKeySequence> keys = {QKeySequence(QString::fromLatin1(info.keys))};
            if (info.command == editEntry) {
                keys.append(QKeySequence(Qt::Key_Enter)); // the keypad's
            }
            if (info.command == redo) {
                keys.append(QKeySequence(QStringLiteral("Ctrl+Y")));
            }
            a->setShortcuts(keys);
            tip += QStringLiteral(" (%1)").arg(keys.front().toString(QKeySequence::NativeText));
            // A view's keys work only while it has the focus; see scopeKeys.
            a->setShortcutContext(info.scope == KeyScope::window ? Qt::WindowShortcut
                                                                 : Qt::WidgetWithChildrenShortcut);
        }
        a->setToolTip(tip);
        tips_[static_cast<std::size_t>(info.command)] = tip;
        if (info.scope == KeyScope::window) {
            // Items only found in pop-up menus need a widget of the window to hold their keys.
            window->addAction(a);
        }
        actions_[static_cast<std::size_t>(info.command)] = a;
        if (info.toolbarIndex > 0) {
            // Places count from 1 and the array from 0: Save at place 10 goes to slot 9.
            toolbarItems_[static_cast<std::size_t>(info.toolbarIndex - 1)] = a;
        }
    }
    // The separators hold their places in the toolbar's numbering.
    for (QAction*& item : toolbarItems_) {
        // The loop variable is a reference, so the new separator is stored in the array and
        // toolbarItem(5) returns it.
        if (item == nullptr) {
            item = toolbar_->addSeparator();
        } else {
            toolbar_->addAction(item);
        }
    }
    folderDropDown_ = new QMenu(window);
    folderDropDown_->addAction(action(newSiblingFolder));
    folderDropDown_->addAction(action(newChildFolder));
    folderDropDown_->addSeparator();
    folderDropDown_->addAction(action(importCsv));
    folderDropDown_->addAction(action(exportCsv));
    // The toolbar makes the button when the action is added, so it can be asked for only after the
    // loop above.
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
    menuTreeView_->addSeparator();
    menuTreeView_->addAction(action(showLastMerge));
    menuTreeView_->addSeparator();
    menuTreeView_->addAction(action(importCsv));
    menuTreeView_->addAction(action(exportCsv));
    menuTreeView_->addSeparator();
    menuTreeView_->addAction(action(undo));
    menuTreeView_->addAction(action(redo));

    menuListView_ = new QMenu(QStringLiteral("ListView Menu"), window);
    menuListView_->setObjectName(QStringLiteral("menuListView"));
    for (Command c :
         {editEntry, openUrl, newEntry, cutEntries, copyEntries, pasteEntries, deleteEntries}) {
        menuListView_->addAction(action(c));
    }
    menuListView_->addSeparator();
    menuListView_->addAction(action(undo));
    menuListView_->addAction(action(redo));
    // These actions are connected once, here; setCopyColumns only renames them and moves them in
    // and out of the menu. The signal carries the column number, counted from 1.
    for (int k = 1; k <= kKeyedCopyColumns; ++k) {
        connect(action(copyCommand(k)), &QAction::triggered, this,
                [this, k] { emit copyColumnRequested(k); });
    }

    menuIcon_ = new QMenu(QStringLiteral("Icon Menu"), window);
    menuIcon_->setObjectName(QStringLiteral("menuIcon"));
    for (Command c : {showWindow, hideWindow, save, closeProgram}) {
        menuIcon_->addAction(action(c));
    }
    // Save is a menu item only here, where the window is hidden and its key cannot reach it.
    action(save)->setShortcutVisibleInContextMenu(false);
}

// Begins from the parent's font each time, not from the toolbar's last one, so the captions can
// grow back when there is more width. A positive largest caps the starting size; 0 or less means
// no cap.
void Commands::fitToolbar(int width, double largest) {
    QFont font = toolbar_->parentWidget()->font();
    if (largest > 0 && font.pointSizeF() > largest) {
        font.setPointSizeF(largest);
    }
    toolbar_->setFont(font);
    // A caption smaller than this is no longer worth reading; the overflow menu is then better.
    constexpr double kSmallest = 6.5;
    // Goes down in half points while the next size is still at least 6.5: from 7.5 it tries 7,
    // then 6.5, and stops there even if the toolbar is still too wide. A font set in pixels
    // reports -1 points and is left as it is.
    while (toolbar_->sizeHint().width() > width && font.pointSizeF() - 0.5 >= kSmallest) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        toolbar_->setFont(font);
    }
}

// Needs both views, which the constructor is not given. Del belongs to deleteFolder and to
// deleteEntries; holding each action on its own view lets the focus decide which one the key
// triggers.
void Commands::scopeKeys(QWidget* tree, QWidget* list) {
    for (const CommandInfo& info : kCommands) {
        if (info.keys == nullptr || info.scope == KeyScope::window) {
            continue;
        }
        QAction* a = action(info.command);
        (info.scope == KeyScope::tree ? tree : list)->addAction(a);
    }
}

// Looks at the New submenu first, as it has no table row, then at both tags of the rows, then at
// the copy items past the keyed ones. An unknown tag gives null. A pointer to one of those last
// items is good only until setCopyColumns gets different titles, which deletes it.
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
    for (QAction* item : moreCopyItems_) {
        if (item->objectName() == tag) {
            return item;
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

// Leaves the tip alone. A command that is ever given a reason has to be switched through the
// overload below, or the old reason would stay in its tip.
void Commands::enable(Command c, bool on) {
    action(c)->setEnabled(on);
}

// The tip is built from the stored plain one, so reasons do not pile up. whyOff is ignored while
// the command is on, which lets callers pass a reason without first checking that it is needed.
void Commands::enable(Command c, bool on, const char* whyOff) {
    action(c)->setEnabled(on);
    const QString& tip = tips_[static_cast<std::size_t>(c)];
    action(c)->setToolTip(
        on || whyOff == nullptr ? tip : tip + QLatin1Char('\n') + QString::fromLatin1(whyOff));
}

void Commands::setCopyColumns(const QStringList& titles) {
    // The separator is part of the test because a first call without titles equals the empty
    // starting list, and the menu still has to be set up once.
    if (titles == copyTitles_ && copySeparator_ != nullptr) {
        return;
    }
    copyTitles_ = titles;
    for (QAction* item : moreCopyItems_) {
        delete item;
    }
    moreCopyItems_.clear();
    for (int k = 1; k <= kKeyedCopyColumns; ++k) {
        // The keyed items are taken out and added again below, so a shorter list of titles leaves
        // none behind and the items follow the separator in column order.
        menuListView_->removeAction(action(copyCommand(k)));
    }
    if (copySeparator_ == nullptr) {
        copySeparator_ = menuListView_->addSeparator();
    }
    const int columns = static_cast<int>(titles.size());
    copySeparator_->setVisible(columns > 0);
    for (int k = 1; k <= columns; ++k) {
        const QString caption = copyColumnCaption(k, titles[k - 1]);
        if (k <= kKeyedCopyColumns) {
            QAction* a = action(copyCommand(k));
            a->setText(caption);
            menuListView_->addAction(a);
            continue;
        }
        // Columns past the keyed ones have no table row and no key. With nine keyed columns,
        // eleven titles make two items here, for columns 10 and 11. They start enabled, so
        // updateCopyColumns has to run afterwards to match the selection.
        auto* a = new QAction(caption, this);
        a->setObjectName(QStringLiteral("menuEntryCopyColumn%1").arg(k));
        a->setToolTip(
            QStringLiteral("Copy the selected entry's cell of column %1 to the system clipboard")
                .arg(k));
        connect(a, &QAction::triggered, this, [this, k] { emit copyColumnRequested(k); });
        menuListView_->addAction(a);
        moreCopyItems_.push_back(a);
    }
}

// The bounds come from the titles last given, so a keyed column beyond them gives null although
// its action exists.
QAction* Commands::copyColumnItem(int column) const {
    if (column < 1 || column > static_cast<int>(copyTitles_.size())) {
        return nullptr;
    }
    if (column <= kKeyedCopyColumns) {
        return action(copyCommand(column));
    }
    // With nine keyed columns, column 10 is index 0 and column 11 is index 1.
    return moreCopyItems_[static_cast<std::size_t>(column - kKeyedCopyColumns - 1)];
}

void Commands::updateCopyColumns(bool rowSelected, int columnCount) {
    for (int k = 1; k <= kKeyedCopyColumns; ++k) {
        // The key stays on the list even when the item is out of the menu, so a column that does
        // not exist is switched off here: with 4 columns, Ctrl+5 copies nothing.
        enable(copyCommand(k), rowSelected && k <= columnCount);
    }
    for (QAction* item : moreCopyItems_) {
        item->setEnabled(rowSelected);
    }
}

void Commands::updateOpenUrl(bool siteSelected) {
    enable(openUrl, siteSelected,
           "The selected entry has no web address: no URL, Web Site, Website or Link column with "
           "a text in it.");
}

// entriesActive belongs to the caller and is only cleared here, never set, so raising it is left
// to the caller. It is settled first because the entry commands below depend on it.
void Commands::updateCommandState(const CommandInputs& in, bool& entriesActive) {
    // A find's rows are entries of their own folders, whatever the tree has selected: the list
    // stays active on them, for Edit alone, as the commands that work through keys find none.
    if (!in.foundShown && (in.searchShown || in.selectedEntryCount == 0)) {
        entriesActive = false;
    }
    const bool noSubfolders = !in.selectedHasSubfolders;
    // Why a command is off, where the window does not make it plain; the first that applies.
    const char* const holdsFolders = "A folder that holds folders cannot hold entries.";
    const char* const parentFolder =
        "A folder that holds folders cannot be deleted: move or delete its folders first.";
    const char* const onlyFolder = "The only folder cannot be deleted: a database keeps one.";
    const char* const searchResults = "The list shows search results: select a folder first.";
    const char* const entriesWhy = in.searchShown ? searchResults
                                   : in.selectedEntryCount == 0
                                       ? nullptr // an empty folder: plain to see
                                       : "Click an entry in the list first.";

    enable(save, !in.isSaved);
    // The find's rows: Edit and Copy Column work on them, the commands that work through a
    // folder's rows do not.
    const char* const foundRows =
        "The list shows what Find found: double-click a row to go to its folder first.";
    for (Command c : {deleteEntries, cutEntries, copyEntries}) {
        enable(c, entriesActive && !in.foundShown, in.foundShown ? foundRows : entriesWhy);
    }
    enable(editEntry, entriesActive, entriesWhy);
    enable(pasteEntries, noSubfolders && in.clipboardFull, noSubfolders ? nullptr : holdsFolders);
    enable(newEntry, noSubfolders && !in.searchShown, noSubfolders ? searchResults : holdsFolders);
    // With a single folder and search results showing, the tip names the only folder, as that
    // would still block the deletion once the search is left. treeDeleteFolder does not depend on
    // the search.
    enable(deleteFolder, noSubfolders && !in.searchShown && in.folderCount != 1,
           !noSubfolders         ? parentFolder
           : in.folderCount == 1 ? onlyFolder
                                 : searchResults);
    enable(treeDeleteFolder, noSubfolders && in.folderCount != 1,
           noSubfolders ? onlyFolder : parentFolder);

    updateCopyColumns(in.rowSelected, in.columnCount);
    updateOpenUrl(in.siteSelected);
    enable(showLastMerge, in.mergeReportKept,
           "No merge of changes saved elsewhere since the last save.");
    // An empty name means there is no step to take: the caption falls back to the bare verb and
    // the command goes off. A step named "Delete A&B" becomes "Undo Delete A&&B". The name is
    // copied before the replace, so the input stays unchanged.
    for (const auto& [c, verb, name] :
         {std::tuple{undo, "Undo", &in.undoName}, std::tuple{redo, "Redo", &in.redoName}}) {
        QString caption = QString::fromLatin1(verb);
        if (!name->isEmpty()) {
            // A menu would take an ampersand of a folder's name for a mnemonic.
            caption +=
                QLatin1Char(' ') + QString(*name).replace(QLatin1Char('&'), QStringLiteral("&&"));
        }
        action(c)->setText(caption);
        enable(c, !name->isEmpty());
    }

    // The null reason has a purpose: it wipes the one set by the modal case at the end, which the
    // two-argument enable would leave in the tip.
    enable(showWindow, !in.windowVisible, nullptr);
    enable(hideWindow, in.windowVisible, nullptr);
    // A hidden window passes whatever windowEnabled says, since hideMainWindow marks the window as
    // not enabled too. Without that half of the test, the tray menu could offer neither Show
    // Window nor Close Korvo.
    if (in.windowEnabled || !in.windowVisible) {
        enable(closeProgram, true, nullptr);
    } else {
        // A modal dialog is open over the visible window.
        for (Command c : {showWindow, hideWindow, closeProgram}) {
            enable(c, false, "A Korvo window is open over the main window: answer it first.");
        }
    }
}

} // namespace korvo
