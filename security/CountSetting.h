#pragma once

#include <QWidget>

class QLabel;
class QSpinBox;

namespace korvo {

// One setting of a number inside its sentence ("Lock after [5] minutes without use"), as one row
// of a settings page. The box is named by the whole sentence, for a screen reader.
class CountSetting : public QWidget {
    Q_OBJECT
public:
    CountSetting(const QString& before, const QString& after, int maximum, QWidget* parent);

    QSpinBox* box = nullptr;
    QLabel* before = nullptr;
    QLabel* after = nullptr;
};

} // namespace korvo
