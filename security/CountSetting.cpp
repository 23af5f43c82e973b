/*
 * Lays out a spin box between two labels in one row, all owned by the widget.
 */
#include "security/CountSetting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace korvo {

CountSetting::CountSetting(const QString& textBefore, const QString& textAfter, int maximum,
                           QWidget* parent)
    : QWidget(parent) {
    before = new QLabel(textBefore, this);
    box = new QSpinBox(this);
    box->setRange(0, maximum);
    // "Lock after" and "minutes" give "Lock after N minutes"; the N stands where the number goes.
    box->setAccessibleName(textBefore + QStringLiteral(" N ") + textAfter);
    before->setBuddy(box);
    after = new QLabel(textAfter, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(before);
    row->addWidget(box);
    row->addWidget(after);
    // Takes up spare width, so the sentence's parts stay together.
    row->addStretch();
}

} // namespace korvo
