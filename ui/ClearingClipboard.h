#pragma once

#include <QClipboard>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

class QLineEdit;
class QMenu;

namespace korvo {

struct Database;

// The system clipboard as Korvo fills it with secrets: the text goes with a hint that asks
// clipboard managers to keep no history, onto the clipboard alone (a middle click would paste the
// primary selection anywhere), and is cleared again after the database's delay and at once when
// the window locks, hides or the program ends. It is cleared only while it still holds what Korvo
// put there: what another program copied meanwhile stays. Of that text only a keyed digest is
// kept, never the text itself.
//
// Copy and Cut in every line edit of the program come here too, and a line edit's selection that
// became the primary selection goes with the same hint and is cleared after the same delay and
// with the rest.
class ClearingClipboard : public QObject {
    Q_OBJECT
public:
    // `second`: how long one second of the countdown lasts, shortened by the tests.
    explicit ClearingClipboard(const Database& db, QObject* parent = nullptr,
                               std::chrono::milliseconds second = std::chrono::seconds(1));
    ~ClearingClipboard() override;

    // Puts `text` onto the clipboard and starts the countdown to its clearing.
    void copy(const QString& text);
    // Clears what Korvo put onto the clipboard and the primary selection, where they still hold
    // it: on lock, hide and exit.
    void clearNow();
    // Seconds until the clipboard is cleared; 0 while no clear is pending.
    int secondsLeft() const { return secondsLeft_; }

signals:
    // The countdown moved on, started or ended (0).
    void countdownChanged(int secondsLeft);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Digest = std::array<std::uint8_t, 32>;
    Digest digest(const QString& text) const;
    // Whether `mode` still holds the text whose digest is `kept`.
    bool holds(QClipboard::Mode mode, const std::optional<Digest>& kept) const;
    void tick();
    void setSecondsLeft(int seconds);
    // The keys and the context menu's items that copy or cut a line edit's selection.
    bool lineEditKey(QLineEdit& edit, const QKeyEvent& key);
    // Puts the box's selection on this clipboard, and cuts it where `cuts`; false, with nothing
    // done, where the box itself would give or lose nothing.
    bool takeSelection(QLineEdit& edit, bool cuts);
    void rerouteMenu(QMenu& menu, QLineEdit& edit);
    void selectionChanged(QClipboard::Mode mode);
    void clearSelectionOnTime();

    const Database& db_;
    QTimer timer_;
    std::chrono::milliseconds second_{1000};
    QTimer selectionTimer_; // the same delay for a box's selection, counted from when it was made
    std::array<std::uint8_t, 32> key_{}; // so that a digest in memory tells nothing of the text
    std::optional<Digest> clipboard_;
    std::optional<Digest> selection_;
    int secondsLeft_ = 0;
    QMetaObject::Connection clipboardConnection_;
};

} // namespace korvo
