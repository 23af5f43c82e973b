// Loaded into the real binary by scripts/time-find (LD_PRELOAD): times each key typed into the
// toolbar's find box, from the key to the end of the paint that follows it. Not part of the
// program.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Plays a plan of keys one step at a time. next() sends a key and sets waiting; the filter,
// installed on the application, catches the window's next UpdateRequest, prints the time and
// schedules next() again. After a typed key only that repaint moves the plan on, while '-' moves
// on by a timer.
struct Probe : QObject {
    QElapsedTimer clock;
    qint64 keyAt = 0;
    bool waiting = false;
    bool inside = false;
    std::string plan; // keys; '-' empties the box
    size_t step = 0;
    QLineEdit* box = nullptr;

    bool eventFilter(QObject* o, QEvent* e) override {
        // The nested sendEvent below passes through this filter again; inside lets it through to
        // the window.
        if (waiting && !inside && e->type() == QEvent::UpdateRequest && o->isWidgetType() &&
            static_cast<QWidget*>(o)->isWindow()) {
            inside = true;
            // Delivered here so that the paint is over before the clock is read; returning true
            // then prevents a second delivery.
            QCoreApplication::sendEvent(o, e);
            inside = false;
            const double ms = (clock.nsecsElapsed() - keyAt) / 1e6;
            // next() has already advanced step, so the key just timed is at step - 1.
            std::printf("key '%c' text \"%s\" rows shown: %.2f ms\n", plan[step - 1],
                        box->text().toUtf8().constData(), ms);
            std::fflush(stdout);
            waiting = false;
            QTimer::singleShot(150, this, [this] { next(); });
            return true;
        }
        return false;
    }
    void next() {
        if (step >= plan.size()) {
            std::printf("done\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
        const char c = plan[step++];
        if (c == '-') {
            // waiting stays false, so the repaint after emptying the box is not timed.
            box->setText(QString());
            QTimer::singleShot(300, this, [this] { next(); });
            return;
        }
        const QString text(QLatin1Char{c});
        // 'c' gives Qt::Key_A + 2, '7' gives Qt::Key_0 + 7; the plan must hold only a-z, 0-9 and
        // '-'.
        const int code = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : Qt::Key_0 + (c - '0');
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        // Set before sending, so a repaint during the key's own handling counts too.
        waiting = true;
        keyAt = clock.nsecsElapsed();
        QCoreApplication::sendEvent(box, &press);
        QCoreApplication::sendEvent(box, &release);
    }
    void begin() {
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() == QLatin1String("inFind")) {
                box = qobject_cast<QLineEdit*>(w);
            }
        }
        if (box == nullptr) {
            std::printf("no find box\n");
            std::_Exit(1);
        }
        box->window()->activateWindow();
        box->setFocus();
        clock.start();
        next();
    }
};

void install() {
    auto* probe = new Probe;
    const char* plan = std::getenv("FIND_PLAN");
    probe->plan = plan != nullptr ? plan : "s-use-791";
    qApp->installEventFilter(probe);
    // install() runs while the application object is being constructed, before its widgets exist,
    // so the search for the box waits.
    QTimer::singleShot(4000, probe, [probe] { probe->begin(); });
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
