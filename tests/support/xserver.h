#pragma once

// An X server of a test's own, for what has to run on a display: a program read from other
// processes, or a compositor that needs a seat.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvo::test {

// An X server of its own on a display it picks itself, so that runs side by side do not meet.
class XServer {
public:
    XServer() {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty()) {
            return;
        }
        // The server writes the number of the display it took to the descriptor given.
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.start(server,
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("640x480x24")});
        if (!xvfb_.waitForStarted(5000)) {
            return;
        }
        QByteArray out;
        QDeadlineTimer deadline(15000);
        while (!out.contains('\n') && !deadline.hasExpired() &&
               xvfb_.state() == QProcess::Running) {
            xvfb_.waitForReadyRead(200);
            out += xvfb_.readAllStandardOutput();
        }
        if (out.contains('\n')) {
            display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        }
    }
    ~XServer() {
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            if (!xvfb_.waitForFinished(5000)) {
                xvfb_.kill();
                xvfb_.waitForFinished(5000);
            }
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // What `xclip -o -selection SELECTION [-t TARGET]` prints; nothing when it fails (no owner,
    // or no such target).
    std::optional<QString> read(const QString& selection, const QString& target = {}) const {
        QProcess xclip;
        xclip.setProcessEnvironment(environment());
        QStringList args{QStringLiteral("-o"), QStringLiteral("-selection"), selection};
        if (!target.isEmpty()) {
            args << QStringLiteral("-t") << target;
        }
        xclip.start(QStandardPaths::findExecutable(QStringLiteral("xclip")), args);
        if (!xclip.waitForFinished(10000) || xclip.exitStatus() != QProcess::NormalExit ||
            xclip.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    // Runs xdotool on the display; its output, nothing when it failed.
    std::optional<QString> xdotool(const QStringList& args) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")), args);
        if (!tool.waitForFinished(15000) || tool.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    QString display; // empty when the server did not start

private:
    QProcess xvfb_;
};

} // namespace korvo::test
