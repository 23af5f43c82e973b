#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace korvo {

struct Database;

// Counts the time without use: any key, click, pointer move, wheel or touch in any window of the
// program, its dialogs and message boxes included, starts the count again. Runs out after the
// database's `lockAfterMinutes`; a setting of 0 never does.
class IdleLock : public QObject {
    Q_OBJECT
public:
    // `minute`: how long a minute of the setting lasts (tests make it short).
    IdleLock(const Database& db, std::chrono::milliseconds minute, QObject* parent = nullptr);
    ~IdleLock() override;
    IdleLock(const IdleLock&) = delete;
    IdleLock& operator=(const IdleLock&) = delete;

    // The count starts now.
    void start();
    // Nothing runs out until the next start.
    void stop();
    // The setting was changed: its count starts now, from the Close that changed it, and not
    // at the next input, which an untouched window never gets.
    void settingChanged();
    bool counting() const { return counting_; }

signals:
    void ranOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::chrono::milliseconds limit() const;
    // Sets the timer for what is left of the limit since the last input.
    void arm();
    void timedOut();

    const Database& db_;
    std::chrono::milliseconds minute_;
    QTimer timer_;
    QElapsedTimer sinceInput_;
    std::chrono::milliseconds armedFor_{0};
    bool counting_ = false;
};

} // namespace korvo
