/*
 * Measures idle time with a timestamp and a single-shot timer. Input normally just moves the
 * timestamp, so a stream of pointer moves does not restart the timer each time. When the timer
 * fires, timedOut() compares the timestamp with the current limit and either arms it for the
 * remainder or ends the count and emits ranOut. After that, nothing counts until start() is called
 * again.
 */
#include "app/IdleLock.h"

#include "db/model.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace korvo {

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

IdleLock::IdleLock(const Database& db, std::chrono::milliseconds minute, QObject* parent)
    : QObject(parent), db_(db), minute_(minute) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &IdleLock::timedOut);
    // Every window of the program, dialogs and message boxes among them, gets its input through
    // the application.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

IdleLock::~IdleLock() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

std::chrono::milliseconds IdleLock::limit() const {
    // A negative setting is treated as 0, which means no limit. With a minute of 60000 ms, a
    // setting of 5 gives 300000 ms.
    return minute_ * std::max<int>(0, db_.lockAfterMinutes);
}

void IdleLock::start() {
    counting_ = true;
    sinceInput_.start();
    arm();
}

void IdleLock::stop() {
    counting_ = false;
    timer_.stop();
}

void IdleLock::settingChanged() {
    if (counting_) {
        sinceInput_.start();
        arm();
    }
}

void IdleLock::arm() {
    armedFor_ = limit();
    if (armedFor_.count() <= 0) {
        timer_.stop();
        return;
    }
    const std::chrono::milliseconds left =
        armedFor_ - std::chrono::milliseconds(sinceInput_.elapsed());
    // With a limit of 300000 ms and the last input 120000 ms ago, 180000 ms are left. A negative
    // remainder becomes 0, so the timeout still arrives through the event loop.
    timer_.start(std::max(left, std::chrono::milliseconds(0)));
}

bool IdleLock::eventFilter(QObject* watched, QEvent* event) {
    if (counting_ && isInput(event->type())) {
        // Only the time of the input is noted; the timer, once due, sets itself for what is left.
        sinceInput_.start();
        // The timer is inactive while the limit is 0. Checking that and the limit lets a changed
        // setting take hold at the next input.
        if (!timer_.isActive() || armedFor_ != limit()) {
            arm();
        }
    }
    return QObject::eventFilter(watched, event);
}

void IdleLock::timedOut() {
    if (!counting_) {
        return;
    }
    if (limit().count() <= 0) {
        return;
    }
    if (std::chrono::milliseconds(sinceInput_.elapsed()) < limit()) {
        arm();
        return;
    }
    // Stopped before the signal, so that a slot calling start() does not have its new count
    // cancelled here.
    stop();
    emit ranOut();
}

} // namespace korvo
