/*
 * Starts a private Weston inside the Xvfb that x_ brings up and holds the constructor until the
 * compositor can take clients. A failed step stores its reason in problem_ and returns, so callers
 * test problem() before using the object. From then on there are two ways in: key presses go
 * through the X display, while paste() and types() run wl-paste against the Wayland socket. The
 * startup loop and logTail() both append Weston's output to log_.
 */
#include "tests/support/weston.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace korvo::test {

namespace {
// The fixed name does not clash between instances, because each one places it in its own temporary
// folder.
const QString kSocket = QStringLiteral("korvo-test");

// Gives an empty string when the program is not on the PATH, which is what installed() tests for.
QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}
} // namespace

bool Weston::installed() {
    return !tool("weston").isEmpty() && !tool("Xvfb").isEmpty() && !tool("xdotool").isEmpty() &&
           !tool("wl-paste").isEmpty();
}

Weston::Weston(Options options) {
    if (!installed()) {
        problem_ = QStringLiteral("weston, Xvfb, xdotool or wl-paste is not installed");
        return;
    }
    // x_ is a member, so its constructor has already run here, and an empty display is its sign of
    // failure.
    if (x_.display.isEmpty()) {
        problem_ = QStringLiteral("Xvfb did not start");
        return;
    }
    // Wayland clients refuse a runtime folder that others may enter.
    if (!runtime_.isValid() ||
        !QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner)) {
        problem_ = QStringLiteral("no runtime folder");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited WAYLAND_DISPLAY would name the session the tests run in, not this private
    // setup.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), x_.display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    weston_.setProcessEnvironment(env);
    // readAll() reads one channel, so without merging, what Weston writes to standard error would
    // be missing from log_.
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    // Its window covers the X server's screen, so that the X pointer, and with it the keys, stay
    // on it.
    QStringList args{QStringLiteral("--backend=x11-backend.so"),
                     QStringLiteral("--socket=") + kSocket,
                     QStringLiteral("--width=640"),
                     QStringLiteral("--height=480"),
                     QStringLiteral("--idle-time=0"),
                     QStringLiteral("--no-config")};
    if (options.xwayland) {
        args << QStringLiteral("--xwayland");
    }
    weston_.start(tool("weston"), args);
    if (!weston_.waitForStarted(10000)) {
        problem_ = QStringLiteral("weston did not start");
        return;
    }
    // The colon is inside the group: "xserver listening on display :1" gives ":1", ready to be
    // used as DISPLAY.
    const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && weston_.state() == QProcess::Running) {
        // The result is ignored on purpose: the socket can appear without any output, so a silent
        // 100 ms just leads to another look.
        weston_.waitForReadyRead(100);
        log_ += weston_.readAll();
        if (options.xwayland && xwayland_.isEmpty()) {
            // The whole log is searched each time, since the line may arrive split over two reads.
            const QRegularExpressionMatch m = listening.match(QString::fromLocal8Bit(log_));
            if (m.hasMatch()) {
                xwayland_ = m.captured(1);
            }
        }
        if (QFileInfo::exists(socket()) && (!options.xwayland || !xwayland_.isEmpty())) {
            return;
        }
    }
    // Reached when 20 seconds have passed or when Weston exited early.
    problem_ = QStringLiteral("weston is not listening: ") + logTail();
}

// This body runs before the members are destroyed, so Weston is gone before its runtime folder and
// then its X server go.
Weston::~Weston() {
    if (weston_.state() != QProcess::NotRunning) {
        weston_.terminate();
        if (!weston_.waitForFinished(5000)) {
            weston_.kill();
            weston_.waitForFinished(5000);
        }
    }
}

QString Weston::socket() const {
    return QDir(runtime_.path()).filePath(kSocket);
}

// Collects what is still unread first, then keeps the last 2000 bytes.
QString Weston::logTail() {
    log_ += weston_.readAll();
    return QString::fromLocal8Bit(log_.right(2000));
}

// DISPLAY is dropped before XWayland's is set, so without XWayland a program finds no X server at
// all. The socket is a full path, so XDG_RUNTIME_DIR can stay as inherited.
QProcessEnvironment Weston::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!xwayland_.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), xwayland_);
    }
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket());
    return env;
}

// The 15 seconds cover the whole list at 100 ms a key, so very long lists need splitting. A tool
// that cannot start also gives false.
bool Weston::pressKeys(const QString& seat, const QStringList& keys) {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), seat);
    xdotool.setProcessEnvironment(env);
    xdotool.start(tool("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                               QStringLiteral("100")} +
                                       keys);
    return xdotool.waitForFinished(15000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

// A timeout, a crash and a non-zero exit code all give nullopt.
std::optional<QString> Weston::wlPaste(const QStringList& args) const {
    QProcess paste;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    paste.setProcessEnvironment(env);
    paste.start(tool("wl-paste"), args);
    if (!paste.waitForFinished(10000) || paste.exitStatus() != QProcess::NormalExit ||
        paste.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(paste.readAllStandardOutput());
}

std::optional<QString> Weston::paste() const {
    // wl-paste would otherwise add a line end that the copied text does not have.
    return wlPaste(
        {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text")});
}

QStringList Weston::types() const {
    const std::optional<QString> listed = wlPaste({QStringLiteral("--list-types")});
    // A failed call and an empty clipboard both come out as an empty list.
    return listed ? listed->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{};
}

} // namespace korvo::test
