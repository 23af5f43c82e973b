#include "ui/Concealment.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace korvo {

namespace {

// One dialog inside execModal; lives on that call's stack.
struct Run {
    QPointer<QDialog> dialog;
    bool finished = false;    // the dialog was closed with an answer
    bool hidden = false;      // hidden by a lock, not shown again yet
    bool interrupted = false; // hidden by a lock during the current QDialog::exec
    QEventLoop* waiting = nullptr;
};

// The dialogs inside execModal, in the order they opened: each modal over the ones before it.
std::vector<Run*>& runs() {
    static std::vector<Run*> open;
    return open;
}

} // namespace

int execModal(QDialog& dialog) {
    Run run;
    run.dialog = &dialog;
    const QMetaObject::Connection answered =
        QObject::connect(&dialog, &QDialog::finished, &dialog, [&run] {
            run.finished = true;
            if (run.waiting != nullptr) {
                run.waiting->quit();
            }
        });
    runs().push_back(&run);
    int result = QDialog::Rejected;
    for (;;) {
        run.interrupted = false;
        result = dialog.QDialog::exec();
        if (run.dialog.isNull() || run.finished || !run.interrupted) {
            break; // answered, or the program's loops were ended
        }
        if (run.hidden) {
            QEventLoop waiting;
            run.waiting = &waiting;
            waiting.exec();
            run.waiting = nullptr;
        }
        if (run.dialog.isNull() || run.finished) {
            result = run.dialog.isNull() ? int(QDialog::Rejected) : dialog.result();
            break;
        }
        if (run.hidden) {
            // Still hidden, yet the wait is over: the program is ending.
            result = QDialog::Rejected;
            break;
        }
        // Shown again: the same dialog goes on with what it holds.
    }
    std::erase(runs(), &run);
    if (!run.dialog.isNull()) {
        QObject::disconnect(answered);
    }
    return result;
}

bool concealDialogs() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    bool any = false;
    const std::vector<Run*> open = runs();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        Run& run = **it;
        if (run.dialog.isNull() || run.hidden || !run.dialog->isVisible()) {
            continue;
        }
        run.hidden = true;
        run.interrupted = true;
        run.dialog->hide();
        any = true;
    }
    return any;
}

void revealDialogs() {
    QDialog* top = nullptr;
    for (Run* run : std::vector<Run*>(runs())) {
        if (!run->hidden) {
            continue;
        }
        run->hidden = false;
        if (run->dialog.isNull()) {
            continue;
        }
        // The uppermost dialog's run ended when it was hidden; it is modal again at once, before
        // its run resumes, so that nothing under it takes input meanwhile.
        run->dialog->setAttribute(Qt::WA_ShowModal, true);
        run->dialog->show();
        top = run->dialog;
        if (run->waiting != nullptr) {
            run->waiting->quit();
        }
    }
    if (top != nullptr) {
        top->raise();
        top->activateWindow();
    }
}

bool dialogsConcealed() {
    return std::any_of(runs().begin(), runs().end(), [](const Run* r) { return r->hidden; });
}

} // namespace korvo
