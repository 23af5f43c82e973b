#pragma once

#include "app/commands.h"
#include "ui/images.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <optional>
#include <vector>

class QDialog;

namespace korvo {

class DbError;
class EntryList;
class ExitSeam;
class FolderTree;
class MessageSeam;
class frmLogin;
struct Session;

struct MainOptions {
    // Where the desktop has no notification area, hiding minimises the window instead.
    std::optional<bool> trayAvailable;
};

// The caption rule: "James' Korvo", "Anna's Korvo".
QString captionFor(const QString& trimmedOwnerName);

class frmMain : public QWidget {
    Q_OBJECT
public:
    frmMain(Session& session, MessageSeam& boxes, ExitSeam& exits, MainOptions options = {});
    ~frmMain() override;

    // Start-up, before the window is first shown. False when the program has ended instead.
    bool startup();
    bool hasEnded() const { return ended_; }

    void updateCommandState();
    void saveCommand();
    void hideMainWindow();
    void showMainWindow();
    void layoutMainWindow();

    // Logical window states of the command rules: visible (not hidden to the tray) and enabled
    // (not hidden, no modal dialog of the program open over it).
    bool windowShown() const;
    bool windowEnabled() const { return enabled_; }

    Commands& commands() { return *commands_; }
    FolderTree* TreeView() const { return tree_; }
    EntryList* ListView() const { return list_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    bool trayAvailable() const { return trayAvailable_; }
    const ImageList& images() const { return images_; }

    // Runs a dialog of the program modally over the window, which counts as disabled meanwhile.
    int runModal(QDialog& dialog);

    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool openDatabase();
    void buildFolderTree();
    bool runLogin();
    void loginExit();
    bool shutdown();
    void requestClose();
    void setContentVisible(bool visible);
    bool trySave();
    void reportError(int number, const QString& description, bool endsProgram);
    void reportError(const DbError& e, bool endsProgram);
    void endProgram(int code);
    void centreWindow();
    void showFolder(int index);
    void connectCommands();

    Session& s_;
    MessageSeam& boxes_;
    ExitSeam& exits_;
    ImageList images_;
    Commands* commands_ = nullptr;
    FolderTree* tree_ = nullptr;
    EntryList* list_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool trayAvailable_ = true;
    bool hidden_ = false;  // hidden to the tray (or minimised, without one)
    bool enabled_ = false; // false until start-up is done
    bool ended_ = false;
    bool closing_ = false;
    bool loggingIn_ = false;
    bool everShown_ = false;
    std::vector<QPointer<QDialog>> openDialogs_;
};

} // namespace korvo
