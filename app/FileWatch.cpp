/*
 * Folds two sources, a folder watcher and a repeating timer, into one signal that only says
 * "look". Both are wired at construction but stay quiet until start() gives them a folder and a
 * running timer. Key presses are noted from construction on, whether or not the watch runs.
 */
#include "app/FileWatch.h"

#include "db/build3.h"
#include "db/error.h"
#include "db/session.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>

namespace korvo {

FileWatch::FileWatch(Session& session, std::chrono::milliseconds every, QObject* parent)
    : QObject(parent), s_(session) {
    every_.setInterval(every);
    connect(&every_, &QTimer::timeout, this, &FileWatch::mayHaveChanged);
    connect(&folder_, &QFileSystemWatcher::directoryChanged, this, &FileWatch::mayHaveChanged);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

FileWatch::~FileWatch() {
    disconnect(&folder_, nullptr, this, nullptr);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

void FileWatch::start() {
    try {
        const DataFiles where = locateDataFiles(*s_.files, s_.dir);
        folder_.addPath(QString::fromStdString(where.folder().string()));
    } catch (const DbError&) {
        // The looks every period still tell.
    }
    every_.start();
}

void FileWatch::stop() {
    every_.stop();
    const QStringList watched = folder_.directories();
    // Empty when start() could not resolve the data file; Qt warns when asked to remove an empty
    // list.
    if (!watched.isEmpty()) {
        folder_.removePaths(watched);
    }
}

bool FileWatch::typedWithin(std::chrono::milliseconds span) const {
    // The clock is invalid until the first key press, so before that the answer is false for every
    // span.
    return sinceKey_.isValid() && sinceKey_.elapsed() < span.count();
}

bool FileWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        sinceKey_.start();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvo
