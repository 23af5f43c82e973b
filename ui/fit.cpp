/*
 * Sizes controls by what their style and font need, and forms by the controls they show.
 * placeToFit keeps the top left corner it is given and lets textNeed grow the size right and down.
 * sizeToHold reads the geometry the controls have by then, so it belongs after the placing.
 */
#include "ui/fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>

namespace korvo {

QSize textNeed(const QWidget& control, QSize size) {
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        if (label->text().isEmpty() || label->wordWrap()) {
            return size;
        }
        return size.expandedTo(label->sizeHint());
    }
    if (const auto* box = qobject_cast<const QLineEdit*>(&control)) {
        // The zero width leaves the box's own width alone; just the height may grow.
        return size.expandedTo(QSize(0, box->minimumSizeHint().height()));
    }
    const auto* button = qobject_cast<const QAbstractButton*>(&control);
    if (button == nullptr || button->text().isEmpty()) {
        return size;
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = QRect(QPoint(), size);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement room = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button) != nullptr) {
        room = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton*>(button) != nullptr) {
        room = QStyle::SE_RadioButtonContents;
    }
    // The width the style asks for holds the text with its padding. Of the height only the text's
    // own counts: the style's hint would add padding that the form's measures did not give.
    const int inside = button->style()->subElementRect(room, &option, button).height();
    const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).height();
    // Adds to the height what the text lacks inside the style's frame: a text 17 high with 13
    // inside a button 20 high gives 24.
    return {std::max(size.width(), button->sizeHint().width()),
            size.height() + std::max(0, text - inside)};
}

void placeToFit(QWidget* control, const QRect& measures) {
    control->setGeometry(QRect(measures.topLeft(), textNeed(*control, measures.size())));
}

QSize sizeToHold(const QWidget& form, QSize minimum, QSize margin) {
    QRect held;
    for (const QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Relative to the form, so a form not shown yet counts too. A child window's geometry is
        // not in the form's coordinates.
        if (w->isVisibleTo(&form) && !w->isWindow()) {
            held |= w->geometry();
        }
    }
    if (held.isNull()) {
        return minimum;
    }
    // QRect's right() is the last pixel inside: a control at 10, 50 wide, ends at 59 and needs 60.
    return minimum.expandedTo(
        QSize(held.right() + 1 + margin.width(), held.bottom() + 1 + margin.height()));
}

} // namespace korvo
