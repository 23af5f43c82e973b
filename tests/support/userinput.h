#pragma once

// What the user does with the keyboard and the window system, for the GUI tests.

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

namespace korvo::test {

// Types `text` as keys would, one character at a time: a character outside the basic plane
// arrives as one key, not as two halves of a surrogate pair.
inline void typeText(QWidget* widget, const QString& text) {
    for (const uint c : text.toUcs4()) {
        const char32_t one[] = {static_cast<char32_t>(c)};
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(one, 1),
                            Qt::NoModifier);
    }
}

// Where the user's keys go while `dialog` is open: its control that has the focus, or `otherwise`
// while none of them has it.
inline QWidget* keyTarget(const QWidget& dialog, QWidget* otherwise) {
    QWidget* w = QApplication::focusWidget();
    return w != nullptr && w->window() == &dialog ? w : otherwise;
}

// Replaces a box's text as the user does: select it all with the keyboard, then type.
inline void retype(QLineEdit* box, const QString& text) {
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Delete);
    } else {
        typeText(box, text);
    }
}

// As the desktop makes a window active once it is on the screen; focus only moves inside the
// active window, so a test that types waits for this first.
inline bool activate(QWidget& w) {
    if (!QTest::qWaitForWindowExposed(&w)) {
        return false;
    }
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitFor([&] { return w.isActiveWindow(); }, 5000);
}

} // namespace korvo::test
