#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace korvo {

// The least size, no smaller than `size`, in which a control shows its text whole in its current
// font by its style's own measures. A control without a text keeps `size`; so does a wrapped
// label, whose height its owner sets.
QSize textNeed(const QWidget& control, QSize size);

// Places a control at a form's measures, given in pixels, grown where its text needs more room.
void placeToFit(QWidget* control, const QRect& measures);

// The least size that holds every control the form shows when it is shown, with `margin` right of
// and below the last of them, and no smaller than `minimum`.
QSize sizeToHold(const QWidget& form, QSize minimum, QSize margin = QSize(0, 0));

} // namespace korvo
