#pragma once

#include <QColor>
#include <QFocusEvent>
#include <QPalette>
#include <QWidget>

namespace korvo {

// Whether a focus event is the user moving the focus between the window's controls. Activating
// another window and back, and a pop-up menu borrowing the keyboard, move no focus within the
// window: the control that had it still has it when the window or the menu hands it back.
inline bool isFocusMove(const QFocusEvent& event) {
    return event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason;
}

// Enter on the main keyboard or the keypad.
inline bool isEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The view that has the focus draws its selection in the selection colour and the other views in
// the inactive one, so that the user sees where the keys go. Where the palette gives both the
// same colour, the inactive one becomes a pale mix of it with the window's background, its text
// the normal text colour.
inline void giveInactiveSelection(QWidget& view) {
    QPalette p = view.palette();
    const QColor active = p.color(QPalette::Active, QPalette::Highlight);
    if (p.color(QPalette::Inactive, QPalette::Highlight) != active) {
        return;
    }
    const QColor back = p.color(QPalette::Active, QPalette::Window);
    constexpr double kShare = 0.35; // of the selection colour
    const auto mix = [&](int a, int b) { return static_cast<int>(a * kShare + b * (1 - kShare)); };
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               QColor(mix(active.red(), back.red()), mix(active.green(), back.green()),
                      mix(active.blue(), back.blue())));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::Text));
    view.setPalette(p);
}

} // namespace korvo
