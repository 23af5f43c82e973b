#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <array>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

namespace korvo {

class ImageList;

// What the command state depends on.
struct CommandInputs {
    bool isSaved = true;
    bool clipboardFull = false;
    bool searchShown = false;
    int folderCount = 1;
    int selectedEntryCount = 0;
    bool selectedHasSubfolders = false;
    bool windowVisible = false;
    bool windowEnabled = false;
};

// Every command of the main window as one named action, shared by the toolbar, the pop-up menus
// and the tests. A toolbar button and a menu item share an action where their enabled rules agree.
class Commands : public QObject {
    Q_OBJECT
public:
    Commands(const ImageList& images, QWidget* window);

    // By toolbar tag or menu item name: "toolSave", "menuIconSave", ...
    QAction* action(const QString& name) const;
    // Toolbar buttons by index 1 to 14, separators counted.
    QAction* button(int index) const;
    QToolButton* folderButton() const { return folderButton_; }

    QToolBar* toolbar() const { return toolbar_; }
    QMenu* menuTreeView() const { return menuTreeView_; }
    QMenu* menuListView() const { return menuListView_; }
    QMenu* menuIcon() const { return menuIcon_; }

    // Enables and disables every command; clears `entriesActive` where it cannot apply.
    void updateCommandState(const CommandInputs& in, bool& entriesActive);

private:
    QAction* make(const QString& name, const QString& text, int picture = 0,
                  const QString& iconText = {});
    void alias(const QString& name, QAction* a) { byName_.insert(name, a); }

    const ImageList& images_;
    QHash<QString, QAction*> byName_;
    std::array<QAction*, 14> buttons_{};
    QToolBar* toolbar_ = nullptr;
    QToolButton* folderButton_ = nullptr;
    QMenu* menuTreeView_ = nullptr;
    QMenu* menuListView_ = nullptr;
    QMenu* menuIcon_ = nullptr;
    QMenu* menuFolderNew_ = nullptr;
    QMenu* folderDropDown_ = nullptr;
};

} // namespace korvo
