#pragma once

#include "app/WindowLock.h"
#include "app/WindowShowing.h"
#include "app/commands.h"
#include "db/session.h"
#include "ui/Shell.h"
#include "ui/images.h"
#include "ui/seams.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace korvo {

class ClearingClipboard;
class CsvExportCommand;
class DesktopSeam;
class EntryCommands;
class EntryList;
class ChangesElsewhere;
class ConflictCopies;
struct CopyMerging;
class ExitSeam;
class OpenFileSeam;
class FolderCommands;
class ImportCommand;
class FolderTree;
class FindAsYouType;
class LoginCommand;
class NoticeLine;
class MessageSeam;
class SettingsCommand;
class SingleInstance;
class UndoCommands;
struct Session;

struct MainOptions {
    // Where the desktop has no notification area, hiding minimises the window instead.
    std::optional<bool> trayAvailable;
    // How long a second of the clipboard's countdown lasts; the tests shorten it.
    std::chrono::milliseconds clipboardSecond = std::chrono::seconds(1);
    LockOptions locks = {};
    // How often korvo.dat is looked at for a save made elsewhere, besides its folder's changes.
    std::chrono::milliseconds fileCheck = std::chrono::seconds(10);
    // How long the same unreadable korvo.dat stays before saves over it are refused.
    std::chrono::milliseconds unreadableFor = std::chrono::seconds(60);
    // Where an export goes; none: the file dialog asks the user.
    SaveFileSeam* saveFiles = nullptr;
    // The browser and the tray icon's messages; nullptr for the desktop's own.
    DesktopSeam* desktop = nullptr;
    SupportAddresses support = builtSupportAddresses();
    // Where the files to import are chosen; nullptr: the desktop's file dialog.
    OpenFileSeam* openFiles = nullptr;
};

// The caption rule: "James' Korvo", "Anna's Korvo".
QString captionFor(const QString& trimmedOwnerName);

// The main window: shutdown, the error report, layout, command state and the tray. The commands
// belong to their subsystems' owners, the steps of start-up to StartUp, the logins to
// LoginCommand, the hiding and showing to WindowShowing and the guard against a second program on
// the folder to SingleInstance; this window wires them.
class frmMain : public QWidget, public Shell {
    Q_OBJECT
    friend class WindowShowing; // the hiding and showing of this window, kept apart
public:
    frmMain(Session& session, MessageSeam& boxes, ExitSeam& exits, MainOptions options = {});
    ~frmMain() override;

    // Start-up, before the window is first shown. False when the program has ended instead.
    bool startup();
    bool hasEnded() const { return s_.rt.ended; }

    // Shell
    QWidget* dialogOwner() override { return this; }
    MessageSeam& messages() override { return boxes_; }
    const SupportAddresses& support() const override { return support_; }
    void updateCommandState() override;
    int selectedFolder() const override;
    void showFolder(int index) override;
    void fillEntryList(int index) override;
    void rebuildEntryList() override;
    int runModal(ModalForm& form) override;
    void reportError(const Failure& failure, bool endsProgram) override;
    void saveCommand() override;
    void requestClose() override;
    void notify(const QString& whole, const QStringList& shorter) override;
    // Ends the program without a question, where nobody can be asked: nothing is saved.
    void endUnasked(int code);
    // Logical window states of the command rules: visible (not hidden to the tray) and enabled
    // (not hidden, no modal dialog of the program open over it).
    bool windowEnabled() const override { return enabled_; }
    bool windowShown() const;
    // A dialog or message box of the program is open, active or not yet.
    bool dialogOpen() const;

    void hideMainWindow() { showing_->hideMainWindow(); }
    void showMainWindow() { showing_->showMainWindow(); }
    // Hides the window with whatever is open over it; the next showing asks for the login.
    void lockWindow() { showing_->lockWindow(); }
    void layoutMainWindow();
    // The boundary between the tree and the list, which a drag moves, and the tree's share of
    // the width it gives, in thousandths.
    QWidget* treeEdge() const { return edge_; }
    int treeShare() const { return treeShare_; }
    void setTreeShare(int thousandths);

    Commands& commands() { return *commands_; }
    FolderTree* TreeView() const { return tree_; }
    EntryList* ListView() const { return list_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    DesktopSeam& desktop() const { return desktop_; }
    bool trayAvailable() const { return trayAvailable_; }
    WindowLock& windowLock() { return *lock_; }
    const ImageList& images() const { return images_; }
    ClearingClipboard& clipboard() const { return *clipboard_; }
    ChangesElsewhere& changesElsewhere() const { return *elsewhere_; }
    EntryCommands& entryCommands() const { return *entryCommands_; }
    NoticeLine& noticeLine() const { return *notice_; }
    FindAsYouType& findAsYouType() const { return *find_; }

    void onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
        showing_->onTrayActivated(reason);
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFolderTree();
    // Merging a copy of the database: its login and its report.
    CopyMerging copyMerging();
    bool shutdown();
    void closeDown();
    bool trySave();
    void tellRemovedFiles();
    void endProgram(int code);
    void centreWindow();
    QSize frameExtra() const;
    void applyMinimumSize();
    void frameChanged();
    void connectCommands();
    // The window as the next run should find it: its size and place, the tree's share, the open
    // and the selected folder.
    WindowState keptWindowState() const;
    // Notes it in the session, for whichever end comes.
    void noteWindowState();
    void restoreWindowState(const WindowState& state);
    // Runs `work` from a signal of `sender`, behind the failure boundary.
    template <class Sender, class Signal, class Work>
    void wire(Sender* sender, Signal signal, Work work);

    Session& s_;
    MessageSeam& boxes_;
    ExitSeam& exits_;
    QtDesktopSeam ownDesktop_;
    DesktopSeam& desktop_;
    SupportAddresses support_;
    ImageList images_;
    Commands* commands_ = nullptr;
    FolderTree* tree_ = nullptr;
    EntryList* list_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    ClearingClipboard* clipboard_ = nullptr;
    NoticeLine* notice_ = nullptr;
    FindAsYouType* find_ = nullptr;
    ChangesElsewhere* elsewhere_ = nullptr;
    ConflictCopies* conflicts_ = nullptr;
    SingleInstance* instance_ = nullptr; // the folder's, for as long as the program runs
    WindowLock* lock_ = nullptr;
    std::unique_ptr<FolderCommands> folderCommands_;
    std::unique_ptr<EntryCommands> entryCommands_;
    std::unique_ptr<SettingsCommand> settingsCommand_;
    std::unique_ptr<UndoCommands> undo_;
    QtOpenFileSeam qtOpenFiles_;
    std::unique_ptr<ImportCommand> import_;
    std::unique_ptr<LoginCommand> login_;
    std::unique_ptr<WindowShowing> showing_;
    QtSaveFileSeam qtSaveFiles_;
    std::unique_ptr<CsvExportCommand> csvExport_;
    bool trayAvailable_ = true;
    bool enabled_ = false; // false until start-up is done
    bool closing_ = false;
    bool everShown_ = false;
    QSize knownFrame_;           // the frame the layout last used
    double captionSize_ = 0;     // the toolbar's caption size at the least width
    bool centrePending_ = false; // centred before the window manager framed it
    std::vector<QPointer<ModalForm>> openDialogs_;
    QWidget* edge_ = nullptr;
    QTimer* noteSoon_ = nullptr;
    int treeShare_ = 300;
    bool stateNoted_ = false; // from the end of start-up on, the window state is noted
};

} // namespace korvo
