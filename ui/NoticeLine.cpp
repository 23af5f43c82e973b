#include "ui/NoticeLine.h"

#include "ui/ClearingClipboard.h"

#include <QEvent>

#include <algorithm>

namespace korvo {

NoticeLine::NoticeLine(ClearingClipboard& clipboard, QWidget* toolbar) : QLabel(toolbar) {
    setObjectName(QStringLiteral("showNotice"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hide();
    connection_ =
        connect(&clipboard, &ClearingClipboard::countdownChanged, this, &NoticeLine::showSeconds);
    toolbar->installEventFilter(this);
}

NoticeLine::~NoticeLine() {
    disconnect(connection_);
    if (QWidget* toolbar = parentWidget()) {
        toolbar->removeEventFilter(this);
    }
}

void NoticeLine::keepLeftOf(QWidget* neighbour, std::function<Room()> room) {
    neighbour_ = neighbour;
    room_ = std::move(room);
    place();
}

void NoticeLine::notify(const QString& whole, const QStringList& shorter) {
    notice_ = QStringList{whole} + shorter;
    place();
}

void NoticeLine::clearNotice() {
    if (notice_.isEmpty()) {
        return;
    }
    notice_.clear();
    place();
}

void NoticeLine::showSeconds(int secondsLeft) {
    secondsLeft_ = std::max(0, secondsLeft);
    place();
}

void NoticeLine::place() {
    const QWidget* toolbar = parentWidget();
    QStringList forms = notice_;
    if (forms.isEmpty() && secondsLeft_ > 0) {
        forms = {QStringLiteral("Clipboard clears in %1 s").arg(secondsLeft_),
                 QStringLiteral("Clears in %1 s").arg(secondsLeft_),
                 QStringLiteral("%1 s").arg(secondsLeft_)};
    }
    if (toolbar == nullptr || forms.isEmpty()) {
        setAccessibleName(QString());
        setToolTip(QString());
        hide();
        return;
    }
    // Right of the last button, as far right as the toolbar allows; never over a button.
    int lastRight = 0;
    for (const QWidget* child : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != this && child != neighbour_ && child->isVisibleTo(toolbar) &&
            !child->isWindow()) {
            lastRight = std::max(lastRight, child->geometry().right() + 1);
        }
    }
    // The control beside keeps the room it wants where the notice fits beside it, else only the
    // least it can do with.
    const Room kept = room_ ? room_() : Room{};
    // The gap to the last button is kept; the one at the toolbar's end only where there is room.
    constexpr int kMargin = 2;
    // The whole text where it fits, else the longest shorter form that does, else nothing: a cut
    // text would tell less than either. The whole text stays in the tooltip and the name.
    const int frame = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    qsizetype shown = -1;
    int end = toolbar->width();
    for (qsizetype i = 0; i < forms.size() && shown < 0; ++i) {
        for (const int keep : {kept.wanted, kept.least}) {
            const int room = toolbar->width() - keep - lastRight - kMargin;
            if (fontMetrics().horizontalAdvance(forms[i]) + frame <= room) {
                shown = i;
                end = toolbar->width() - keep;
                break;
            }
        }
    }
    setAccessibleName(forms.front());
    if (shown < 0) {
        setToolTip(QString());
        hide();
        return;
    }
    setText(forms[shown]);
    setToolTip(shown == 0 ? QString() : forms.front());
    const QSize wanted = sizeHint();
    // As far right as leaves the control beside the room it wants, where that is not all taken.
    const int x =
        std::max(lastRight + kMargin, toolbar->width() - kept.wanted - wanted.width() - kMargin);
    setGeometry(x, (toolbar->height() - wanted.height()) / 2,
                std::max(0, std::min(wanted.width(), end - x)), wanted.height());
    if (isHidden()) {
        show();
        raise();
    }
}

bool NoticeLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace korvo
