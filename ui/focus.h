#pragma once

#include <QFocusEvent>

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

} // namespace korvo
