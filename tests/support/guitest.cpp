#include "guitest.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace korvo::test {

void ScriptedBoxes::expect(const QString& title, const QString& text, BoxAnswer answer) {
    expected_.push_back({title, text, answer});
}

BoxAnswer ScriptedBoxes::ask(QWidget*, const BoxRequest& box) {
    shown_.append(box);
    if (expected_.empty()) {
        problems_.append(QStringLiteral("unexpected box \"%1\": %2").arg(box.title, box.text));
        return box.buttons == BoxButtons::YesNoCancel ? BoxAnswer::Cancel
               : box.buttons == BoxButtons::YesNo     ? BoxAnswer::No
                                                      : BoxAnswer::Ok;
    }
    const Expected e = expected_.front();
    expected_.pop_front();
    if (e.title != box.title || e.text != box.text) {
        problems_.append(QStringLiteral("expected box \"%1\": %2\n     but got \"%3\": %4")
                             .arg(e.title, e.text, box.title, box.text));
    }
    return e.answer;
}

QString ScriptedBoxes::problems() const {
    QStringList all = problems_;
    for (const auto& e : expected_) {
        all.append(QStringLiteral("box never shown \"%1\": %2").arg(e.title, e.text));
    }
    return all.join(QLatin1Char('\n'));
}

TempWorkDir::TempWorkDir() : previous_(QDir::currentPath()) {
    dir_.setAutoRemove(true);
    QDir::setCurrent(dir_.path());
}

TempWorkDir::~TempWorkDir() {
    QDir::setCurrent(previous_);
}

void whenModal(std::function<void(QWidget*)> action, bool* ran, int timeoutMs) {
    if (ran != nullptr) {
        *ran = false;
    }
    auto* timer = new QTimer();
    auto elapsed = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, action, ran, timeoutMs] {
        *elapsed += 10;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            if (ran != nullptr) {
                *ran = true;
            }
            action(modal);
            return;
        }
        if (*elapsed >= timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
}

} // namespace korvo::test

static void initKorvoResources() {
    Q_INIT_RESOURCE(korvo);
}

namespace korvo::test {
void initResources() {
    initKorvoResources();
}
} // namespace korvo::test
