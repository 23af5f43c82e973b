/*
 * Stands in for the user in GUI tests: boxes and file questions are answered from queues filled
 * beforehand, and a timer hands open modal windows to a callback. A difference between script and
 * program does not stop the run; it is kept as text that problems() returns, so a test has to ask
 * for it at the end. The remaining helpers give tests a working directory of their own, whole-file
 * reads and writes, and the program's resources.
 */
#include "tests/support/guitest.h"

#include "ui/ModalForm.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace korvo::test {

void ScriptedBoxes::expect(const QString& title, const QString& text, BoxAnswer answer) {
    expected_.push_back({title, text, answer, {}});
}

void ScriptedBoxes::expect(const QString& title, const QString& text, BoxAnswer answer,
                           std::function<void()> meanwhile) {
    expected_.push_back({title, text, answer, std::move(meanwhile)});
}

// Expectations are used strictly in order; a box that does not match still uses one up and gets
// its answer, so one wrong text does not shift the rest.
BoxAnswer ScriptedBoxes::ask(QWidget*, const BoxRequest& box) {
    shown_.append(box);
    if (expected_.empty()) {
        problems_.append(QStringLiteral("unexpected box \"%1\": %2").arg(box.title, box.text));
        return box.buttons == BoxButtons::YesNoCancel ? BoxAnswer::Cancel
               : box.buttons == BoxButtons::Ok        ? BoxAnswer::Ok
                                                      : BoxAnswer::No;
    }
    // Copied and popped before meanwhile runs, since that callback may bring up another box, which
    // must find the next expectation in front.
    const Expected e = expected_.front();
    expected_.pop_front();
    if (e.title != box.title || e.text != box.text) {
        problems_.append(QStringLiteral("expected box \"%1\": %2\n     but got \"%3\": %4")
                             .arg(e.title, e.text, box.title, box.text));
    }
    if ((e.answer == BoxAnswer::SaveOverIt && box.buttons != BoxButtons::OkSaveOverIt) ||
        (e.answer == BoxAnswer::NotThisOne && box.buttons != BoxButtons::YesNoNotThisOne)) {
        problems_.append(
            QStringLiteral("box \"%1\" has no button of its own to answer").arg(box.title));
    }
    if (e.meanwhile) {
        e.meanwhile();
    }
    return e.answer;
}

// Adds the expectations still queued, so an empty result means nothing differed from the script.
QString ScriptedBoxes::problems() const {
    QStringList all = problems_;
    for (const auto& e : expected_) {
        all.append(QStringLiteral("box never shown \"%1\": %2").arg(e.title, e.text));
    }
    return all.join(QLatin1Char('\n'));
}

QString ScriptedFileAnswers::answer(const QString& title) {
    if (expected_.empty()) {
        problems_.append(QStringLiteral("unexpected %1 \"%2\"").arg(kind_, title));
        return {};
    }
    const Expected e = expected_.front();
    expected_.pop_front();
    if (e.title != title) {
        problems_.append(
            QStringLiteral("expected %1 \"%2\" but got \"%3\"").arg(kind_, e.title, title));
    }
    return e.path;
}

QString ScriptedFileAnswers::problems() const {
    QStringList all = problems_;
    for (const auto& e : expected_) {
        all.append(QStringLiteral("%1 never shown \"%2\"").arg(kind_, e.title));
    }
    return all.join(QLatin1Char('\n'));
}

// The directory is made on the first call and shared until the process exits; the folder inside it
// is only named here, not created.
std::filesystem::path testStateRoot() {
    static QTemporaryDir root;
    return std::filesystem::path(root.path().toStdString()) / "korvo";
}

TempWorkDir::TempWorkDir() : previous_(QDir::currentPath()) {
    dir_.setAutoRemove(true);
    QDir::setCurrent(dir_.path());
}

// This body runs before dir_ is destroyed, so the process has left the directory by the time it is
// removed.
TempWorkDir::~TempWorkDir() {
    QDir::setCurrent(previous_);
}

void letOut(QWidget* modal) {
    if (auto* form = qobject_cast<ModalForm*>(modal)) {
        form->closeQuietly();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    }
}

ModalWatch::ModalWatch(std::function<void(QWidget*)> handle) : handle_(std::move(handle)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        // The wait below and handle_ can run the event loop, so the timer may fire again inside
        // this call; handling_ turns those ticks away.
        if (modal == nullptr || !modal->isVisible() || handling_) {
            return;
        }
        handling_ = true;
        seen.append(modal->objectName());
        QPointer<QWidget> open(modal);
        // The user meets a dialog once the window system has made it active; until then the
        // window below keeps the keyboard and the focus, and keys meant for the dialog would run
        // that window's shortcuts. One that never becomes active is still handed over, for the
        // test to report on.
        static_cast<void>(QTest::qWaitFor(
            [&] { return open.isNull() || !open->isVisible() || open->isActiveWindow(); }, 5000));
        if (!open.isNull() && open->isVisible()) {
            handle_(modal);
        }
        // A modal window left open by the handler could block the test for good, so it is closed
        // here. If another modal has come on top, a later tick deals with that one first.
        if (!open.isNull() && open->isVisible() && QApplication::activeModalWidget() == open) {
            letOut(open);
        }
        handling_ = false;
    });
    timer_.start();
}

// A file that cannot be opened and an empty one both give an empty array.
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

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits at global scope for
// initResources() to call.
static void initKorvoResources() {
    Q_INIT_RESOURCE(korvo);
}

namespace korvo::test {
void initResources() {
    initKorvoResources();
}
} // namespace korvo::test
