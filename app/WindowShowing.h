#pragma once

#include <QSystemTrayIcon>

namespace korvo {

class LoginCommand;
class frmMain;
struct Session;

// The hiding of the main window and its coming back. Hidden, the window goes to the tray or,
// where the desktop has no notification area, to the task bar with its content hidden. It comes
// back through the login when the owner asked for that or a lock came. Part of the window: it
// keeps the window's own states (enabled, closing) as the window does.
class WindowShowing {
public:
    WindowShowing(frmMain& window, Session& session, LoginCommand& login);

    // Hidden to the tray (or minimised, without one).
    bool hidden() const { return hidden_; }

    void hideMainWindow();
    void showMainWindow();
    // Hides the window with whatever is open over it; the next showing asks for the login.
    void lockWindow();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // A later start on the folder asked for the window.
    void bringBack();
    // The window manager changed the window's state: a minimise is a hide.
    void stateChanged();
    // The window became active or stopped being so: where the platform does not keep a window
    // minimised, its coming back from the task bar.
    void activationChanged();
    // Whether the platform keeps telling a minimised window that it is, until it is restored.
    static bool minimisedStaysKnown();
    void hideIfMinimised();

private:
    void setContentVisible(bool visible);

    frmMain& w_;
    Session& s_;
    LoginCommand& login_;
    bool hidden_ = false;
    bool lockTold_ = false; // the tray has said once this run where a locked window went
};

} // namespace korvo
