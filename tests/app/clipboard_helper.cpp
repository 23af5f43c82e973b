// A program that copies one text through the clearing clipboard and serves it, for the tests that
// read the clipboard from another process: `clipboard_helper TEXT SECONDS MS_PER_SECOND [select]`.
// It says "copied" once the text is on the clipboard; with `select`, it instead shows TEXT in a
// line edit and selects it with the keys, which makes it the primary selection, and says
// "selected". A line "clear" on its input clears as a hide does, and the end of its input ends it.
#include "db/model.h"
#include "ui/ClearingClipboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fputs("usage: clipboard_helper TEXT SECONDS MS_PER_SECOND [select]\n", stderr);
        return 2;
    }
    const bool select = argc == 5 && QByteArray(argv[4]) == "select";
    korvo::Database db;
    db.clearClipboardSeconds = static_cast<std::uint16_t>(QString::fromLocal8Bit(argv[2]).toInt());
    korvo::ClearingClipboard clipboard(
        db, nullptr, std::chrono::milliseconds(QString::fromLocal8Bit(argv[3]).toInt()));
    QObject::connect(&clipboard, &korvo::ClearingClipboard::countdownChanged, [](int left) {
        if (left == 0) {
            std::puts("countdown ended");
            std::fflush(stdout);
        }
    });
    QLineEdit box;
    if (select) {
        box.setText(QString::fromLocal8Bit(argv[1]));
        box.show();
        box.activateWindow();
        box.setFocus(Qt::OtherFocusReason);
        if (!QTest::qWaitForWindowActive(&box, 10000)) {
            std::fputs("the line edit did not become active\n", stderr);
            return 1;
        }
        QTest::keyClick(&box, Qt::Key_End);
        QTest::keyClick(&box, Qt::Key_Home, Qt::ShiftModifier);
        std::puts("selected");
    } else {
        clipboard.copy(QString::fromLocal8Bit(argv[1]));
        std::puts("copied");
    }
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        if (QByteArray(line, static_cast<int>(n)).trimmed() == "clear") {
            clipboard.clearNow();
            std::puts("cleared");
            std::fflush(stdout);
        }
    });
    return app.exec();
}
