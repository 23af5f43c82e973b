#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

namespace korvo {

class ImageList;

// Every command of the main window. Where a toolbar button and a menu item follow the same
// enabled rule they are one command, and so one action.
enum class Command {
    newFolder,        // the face of the toolbar's Folder button
    newSiblingFolder, // its drop-down item Sibling, and the tree menu's
    newChildFolder,
    newEntry,
    deleteFolder, // the toolbar's Del F; the tree menu's Delete has a rule of its own
    deleteEntries,
    cutEntries,
    copyEntries,
    pasteEntries,
    save,
    search,
    // Ctrl+F: the focus to the toolbar's find box, whose every key filters the list.
    find,
    hide, // the toolbar's Hide; the tray menu's Hide Window has a rule of its own
    settings,
    exit,
    renameFolder,
    treeDeleteFolder,
    editEntry,
    showWindow,
    hideWindow,
    closeProgram,
    showLastMerge, // the tree menu's: the report of the last merge, until the next save
    undo,          // "Undo Rename Folder": the captions name the step
    redo,
    // Rows of a comma-separated file brought in as entries, from the Folder button's menu and the
    // tree's.
    importCsv,
    // Writing the entries to a CSV file: the Folder button's menu and the tree's.
    exportCsv,
    // A cell of the selected entry onto the system clipboard, by its column; the list menu has
    // an item for every further column too.
    copyColumn1,
    copyColumn2,
    copyColumn3,
    copyColumn4,
    copyColumn5,
    copyColumn6,
    copyColumn7,
    copyColumn8,
    copyColumn9,
    // The selected entry's web address in the desktop's browser.
    openUrl,
};
inline constexpr std::size_t kCommandCount = static_cast<std::size_t>(Command::openUrl) + 1;
inline constexpr int kKeyedCopyColumns = 9;

// Where a command's shortcut works: anywhere in the main window, or only while one view has the
// focus (so that the list's Delete and the tree's Delete never clash).
enum class KeyScope { window, tree, list };

// One row per command: its tags (toolbar tag and menu item names), its caption and picture,
// where it sits on the toolbar, its shortcut and what its tool tip says it does.
struct CommandInfo {
    Command command;
    const char* tag;
    const char* menuTag;  // a menu item that is the same command, or nullptr
    const char* text;     // the menu caption
    const char* iconText; // the toolbar caption where it differs, or nullptr
    int picture;          // in the image list, 0 for none
    int toolbarIndex;     // 1 to 14, separators counted; 0 when not on the toolbar
    const char* keys;     // portable key sequence text, or nullptr
    KeyScope scope;
    const char* does; // the tool tip, without the shortcut
};
const std::array<CommandInfo, kCommandCount>& commandTable();

// What the command state depends on.
struct CommandInputs {
    bool isSaved = true;
    bool clipboardFull = false;
    bool searchShown = false;
    // The list shows the rows of a find as you type, which stand for entries of any folder.
    bool foundShown = false;
    int folderCount = 1;
    int selectedEntryCount = 0;
    bool selectedHasSubfolders = false;
    bool windowVisible = false;
    bool windowEnabled = false;
    // For the copies onto the system clipboard: a row of the list is selected, and how many
    // columns there are.
    bool rowSelected = false;
    int columnCount = 0;
    // A merge's report is kept: none was made since the last save.
    bool mergeReportKept = false;
    // The names of the steps Undo and Redo would take, empty for none.
    QString undoName;
    QString redoName;
    // The selected row has a web address to open.
    bool siteSelected = false;
};

// "Copy Password to Clipboard": the list menu's item for a column, by its trimmed title; by its
// number where the title is blank.
QString copyColumnCaption(int column, const QString& trimmedTitle);

// The actions of every command, shared by the toolbar, the pop-up menus, the shortcuts and the
// tests, and the toolbar and menus that show them.
class Commands : public QObject {
    Q_OBJECT
public:
    Commands(const ImageList& images, QWidget* window);

    QAction* action(Command c) const { return actions_[static_cast<std::size_t>(c)]; }
    // By toolbar tag or menu item name ("toolSave", "menuIconSave", "menuFolderNew", ...), for
    // the tests; nullptr for a name no command carries.
    QAction* byTag(const QString& tag) const;
    // What sits on the toolbar at an index from 1 to 14, separators included.
    QAction* toolbarItem(int index) const;
    QToolButton* folderButton() const { return folderButton_; }

    QToolBar* toolbar() const { return toolbar_; }
    QMenu* menuTreeView() const { return menuTreeView_; }
    QMenu* menuListView() const { return menuListView_; }
    QMenu* menuIcon() const { return menuIcon_; }

    // Makes the toolbar's captions small enough for every button to show in `width` pixels (the
    // window's narrowest client area), so that none drops into an overflow menu; never larger
    // than `largest` points where that is given.
    void fitToolbar(int width, double largest = 0);

    // Makes the shortcuts of the commands scoped to a view work while that view has the focus.
    void scopeKeys(QWidget* tree, QWidget* list);

    // Enables and disables every command; clears `entriesActive` where it cannot apply.
    void updateCommandState(const CommandInputs& in, bool& entriesActive);
    // The list menu's copy items, one per column, named by the trimmed titles.
    void setCopyColumns(const QStringList& titles);
    // The copy commands alone, as the list's selection changes.
    void updateCopyColumns(bool rowSelected, int columnCount);
    // Open URL alone, as the list's selection changes.
    void updateOpenUrl(bool siteSelected);
    // The list menu's copy item of a column, from 1; nullptr beyond the columns.
    QAction* copyColumnItem(int column) const;

signals:
    // A copy command or menu item for a column, from 1.
    void copyColumnRequested(int column);

private:
    void enable(Command c, bool on);
    // As enable; off, the tool tip also says `whyOff` where it is given, since the reason is not
    // plain from the window.
    void enable(Command c, bool on, const char* whyOff);

    std::array<QAction*, kCommandCount> actions_{};
    std::array<QString, kCommandCount> tips_; // what each does, with its key
    std::array<QAction*, 14> toolbarItems_{};
    QToolBar* toolbar_ = nullptr;
    QToolButton* folderButton_ = nullptr;
    QMenu* menuTreeView_ = nullptr;
    QMenu* menuListView_ = nullptr;
    QMenu* menuIcon_ = nullptr;
    QMenu* menuFolderNew_ = nullptr;
    QMenu* folderDropDown_ = nullptr;
    QStringList copyTitles_;
    std::vector<QAction*> moreCopyItems_; // columns 10 and on
    QAction* copySeparator_ = nullptr;
};

} // namespace korvo
