#pragma once

// A Wayland compositor of a test's own: Weston on its x11 backend inside an X server of its own.
// The headless backend has no seat, so no keyboard and no clipboard; the x11 backend takes its
// seat from the X server, whose keys (sent with xdotool) reach whichever Wayland client Weston
// has focused. Its socket lives in a runtime folder of its own (mode 0700), and with `xwayland`
// it also serves X clients, so that a program can be started through XWayland.
//
//   Weston weston(Weston::Options{.xwayland = true});
//   if (!weston.problem().isEmpty()) ...            // what went wrong, with the end of its log
//   process.setProcessEnvironment(weston.environment());
//   weston.keys({"Tab", "ctrl+3"});  weston.paste();  // as the user types, as another program
//   reads

#include "tests/support/xserver.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace korvo::test {

class Weston {
public:
    struct Options {
        bool xwayland = false;
    };
    explicit Weston(Options options);
    Weston() : Weston(Options{}) {}
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // Weston, Xvfb, xdotool and wl-paste are all installed.
    static bool installed();

    // Empty once the compositor listens; otherwise why not.
    const QString& problem() const { return problem_; }
    // The socket's full path, which is what WAYLAND_DISPLAY may name.
    QString socket() const;
    // The X display of its XWayland, ":N"; empty without one.
    const QString& xwaylandDisplay() const { return xwayland_; }
    // For a program that should find this compositor as it would find the user's session: its
    // socket, and XWayland's display where there is one; no platform asked for.
    QProcessEnvironment environment() const;

    // The X display whose keyboard is the compositor's seat.
    const QString& seat() const { return x_.display; }
    // Presses each key (xdotool's names) on the compositor's seat.
    bool keys(const QStringList& keys) const { return pressKeys(seat(), keys); }
    // The same from a process that has only the seat's display.
    static bool pressKeys(const QString& seat, const QStringList& keys);
    // What another Wayland program gets when it pastes the clipboard as text; nothing where the
    // clipboard offers no text.
    std::optional<QString> paste() const;
    // The types the clipboard offers.
    QStringList types() const;

private:
    std::optional<QString> wlPaste(const QStringList& args) const;
    QString logTail();

    XServer x_;
    QTemporaryDir runtime_;
    QProcess weston_;
    QString problem_;
    QString xwayland_;
    QByteArray log_;
};

} // namespace korvo::test
