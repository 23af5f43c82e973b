#pragma once

#include <QLabel>
#include <QStringList>

#include <functional>

namespace korvo {

class ClearingClipboard;

// The one place where Korvo tells something without a dialog: the toolbar's free room. It shows
// the newest notice until the next command, and the clipboard's countdown ("Clipboard clears in
// N s") while a clear is pending and no newer notice stands. It sits over the toolbar's free room,
// outside its layout, so the buttons, the tree and the list stay where they are. Where the room is
// too narrow for the whole text it shows the longest shorter form that fits, the whole text in its
// tooltip and its accessible name, and nothing where not even that fits: never a cut text.
class NoticeLine : public QLabel {
    Q_OBJECT
public:
    NoticeLine(ClearingClipboard& clipboard, QWidget* toolbar);
    ~NoticeLine() override;

    // Shows `whole`, or where it does not fit the first of `shorter` (longest first) that does.
    void notify(const QString& whole, const QStringList& shorter = {});
    // The next command began: the notice has been seen.
    void clearNotice();
    // The room, in pixels, that a control at the toolbar's right end asks of it: what it wants,
    // and the least it can do with, which a notice that does not fit beside it may take.
    struct Room {
        int wanted = 0;
        int least = 0;
    };
    // The line keeps left of that control, leaving it the room `room` tells; the room may
    // change, and roomChanged then says so.
    void keepLeftOf(QWidget* neighbour, std::function<Room()> room);
    void roomChanged() { place(); }
    // The whole text of the notice that stands; empty when none does.
    QString notice() const { return notice_.isEmpty() ? QString() : notice_.front(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSeconds(int secondsLeft);
    void place();

    QStringList notice_; // the whole text, then its shorter forms
    int secondsLeft_ = 0;
    QWidget* neighbour_ = nullptr;
    std::function<Room()> room_;
    QMetaObject::Connection connection_;
};

} // namespace korvo
