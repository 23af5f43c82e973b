#include "ui/ClearingClipboard.h"

#include "db/model.h"
#include "db/sodium.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

#include <sodium.h>

#include <algorithm>

namespace korvo {

namespace {
// Clipboard managers that know it keep no history of data marked so.
const char* const kHintType = "x-kde-passwordManagerHint";
const char* const kHintValue = "secret";

QClipboard& systemClipboard() {
    return *QGuiApplication::clipboard();
}

// Empties `mode` of the text Korvo put there. On a Wayland session giving it up is not enough:
// the compositor may keep a copy of the last text and offer it again as soon as its owner lets
// go, whether Korvo speaks Wayland or X through XWayland. A copy of nothing replaces it instead.
void emptyClipboard(QClipboard::Mode mode) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        QGuiApplication::platformName() != QLatin1String("wayland")) {
        systemClipboard().clear(mode);
        return;
    }
    systemClipboard().setMimeData(new QMimeData, mode);
}
} // namespace

ClearingClipboard::ClearingClipboard(const Database& db, QObject* parent,
                                     std::chrono::milliseconds second)
    : QObject(parent), db_(db) {
    ensureSodium();
    randombytes_buf(key_.data(), key_.size());
    timer_.setInterval(second);
    connect(&timer_, &QTimer::timeout, this, &ClearingClipboard::tick);
    second_ = second;
    selectionTimer_.setSingleShot(true);
    connect(&selectionTimer_, &QTimer::timeout, this, &ClearingClipboard::clearSelectionOnTime);
    clipboardConnection_ = connect(&systemClipboard(), &QClipboard::changed, this,
                                   &ClearingClipboard::selectionChanged);
    // Every line edit of the program: their Copy and Cut keys and menu items.
    qApp->installEventFilter(this);
}

ClearingClipboard::~ClearingClipboard() {
    disconnect(clipboardConnection_);
    if (QCoreApplication::instance() != nullptr) {
        // Whichever way the program goes, its secrets go first.
        clearNow();
        qApp->removeEventFilter(this);
    }
    sodium_memzero(key_.data(), key_.size());
}

ClearingClipboard::Digest ClearingClipboard::digest(const QString& text) const {
    QByteArray bytes = text.toUtf8();
    Digest out{};
    crypto_generichash(out.data(), out.size(),
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), key_.data(), key_.size());
    sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return out;
}

bool ClearingClipboard::holds(QClipboard::Mode mode, const std::optional<Digest>& kept) const {
    if (!kept) {
        return false;
    }
    // Whether the program owns the clipboard cannot be asked reliably on every platform; what the
    // clipboard holds can.
    const QMimeData* data = systemClipboard().mimeData(mode);
    if (data == nullptr || !data->hasText()) {
        return false;
    }
    return digest(data->text()) == *kept;
}

void ClearingClipboard::copy(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kHintType), QByteArray(kHintValue));
    clipboard_ = digest(text);
    systemClipboard().setMimeData(data, QClipboard::Clipboard);
    setSecondsLeft(db_.clearClipboardSeconds);
    if (secondsLeft_ > 0) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void ClearingClipboard::tick() {
    // Another program's copy ends the countdown: its text stays, and there is nothing to clear.
    if (!holds(QClipboard::Clipboard, clipboard_)) {
        clipboard_.reset();
        timer_.stop();
        setSecondsLeft(0);
        return;
    }
    setSecondsLeft(secondsLeft_ - 1);
    if (secondsLeft_ > 0) {
        return;
    }
    timer_.stop();
    clipboard_.reset();
    emptyClipboard(QClipboard::Clipboard);
}

void ClearingClipboard::clearNow() {
    timer_.stop();
    setSecondsLeft(0);
    if (holds(QClipboard::Clipboard, clipboard_)) {
        emptyClipboard(QClipboard::Clipboard);
    }
    clipboard_.reset();
    selectionTimer_.stop();
    if (systemClipboard().supportsSelection() && holds(QClipboard::Selection, selection_)) {
        emptyClipboard(QClipboard::Selection);
    }
    selection_.reset();
}

void ClearingClipboard::clearSelectionOnTime() {
    // Only while it is still ours: what another program selected since stays.
    if (holds(QClipboard::Selection, selection_)) {
        emptyClipboard(QClipboard::Selection);
    }
    selection_.reset();
}

void ClearingClipboard::setSecondsLeft(int seconds) {
    seconds = std::max(seconds, 0);
    if (seconds == secondsLeft_) {
        return;
    }
    secondsLeft_ = seconds;
    emit countdownChanged(secondsLeft_);
}

void ClearingClipboard::selectionChanged(QClipboard::Mode mode) {
    if (mode != QClipboard::Selection) {
        return;
    }
    // A line edit's selection becomes the primary selection as it is made; remember it when it
    // was one of ours that made it.
    const auto* edit = qobject_cast<const QLineEdit*>(QApplication::focusWidget());
    if (edit == nullptr || !edit->hasSelectedText()) {
        return;
    }
    const QString selected = edit->selectedText();
    const QMimeData* data = systemClipboard().mimeData(QClipboard::Selection);
    if (data == nullptr || !data->hasText() || data->text() != selected) {
        return;
    }
    selection_ = digest(selected);
    if (!data->hasFormat(QString::fromLatin1(kHintType))) {
        // Given again with the hint that keeps it out of clipboard managers' history; the box
        // keeps its selection. The change this makes comes back here with the hint on.
        auto* hinted = new QMimeData;
        hinted->setText(selected);
        hinted->setData(QString::fromLatin1(kHintType), QByteArray(kHintValue));
        systemClipboard().setMimeData(hinted, QClipboard::Selection);
    }
    if (db_.clearClipboardSeconds > 0) {
        selectionTimer_.start(second_ * db_.clearClipboardSeconds);
    } else {
        selectionTimer_.stop();
    }
}

bool ClearingClipboard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            return lineEditKey(*edit, *static_cast<QKeyEvent*>(event));
        }
    } else if (event->type() == QEvent::Show) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            if (auto* edit = qobject_cast<QLineEdit*>(menu->parentWidget())) {
                rerouteMenu(*menu, *edit);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ClearingClipboard::lineEditKey(QLineEdit& edit, const QKeyEvent& key) {
    const bool copies = key.matches(QKeySequence::Copy);
    const bool cuts = key.matches(QKeySequence::Cut);
    return (copies || cuts) && takeSelection(edit, cuts);
}

bool ClearingClipboard::takeSelection(QLineEdit& edit, bool cuts) {
    // What the box would refuse itself is left to it: a password box gives nothing away, and a
    // read-only box loses nothing to a cut.
    if (edit.echoMode() != QLineEdit::Normal || !edit.hasSelectedText() ||
        (cuts && edit.isReadOnly())) {
        return false;
    }
    copy(edit.selectedText());
    if (cuts) {
        edit.del();
    }
    return true;
}

void ClearingClipboard::rerouteMenu(QMenu& menu, QLineEdit& edit) {
    const QPointer<QLineEdit> box(&edit);
    // The items are known by their connection where the box made it so, else by their text.
    const QString copyText = QCoreApplication::translate("QLineEdit", "&Copy");
    const QString cutText = QCoreApplication::translate("QLineEdit", "Cu&t");
    for (QAction* action : menu.actions()) {
        const QString text = action->text().section(QLatin1Char('\t'), 0, 0);
        const bool copies =
            disconnect(action, &QAction::triggered, &edit, &QLineEdit::copy) || text == copyText;
        const bool cuts =
            !copies &&
            (disconnect(action, &QAction::triggered, &edit, &QLineEdit::cut) || text == cutText);
        if (!copies && !cuts) {
            continue;
        }
        disconnect(action, &QAction::triggered, &edit, nullptr);
        connect(action, &QAction::triggered, this, [this, box, cuts] {
            if (box != nullptr) {
                takeSelection(*box, cuts);
            }
        });
    }
}

} // namespace korvo
