#pragma once

#include <QWidget>

#include <cmath>

namespace korvo {

// Measures of the window are given in twips; 1440 twips are one logical inch.
inline double twipsPerPixelX(const QWidget* w) {
    return 1440.0 / w->logicalDpiX();
}
inline double twipsPerPixelY(const QWidget* w) {
    return 1440.0 / w->logicalDpiY();
}
inline int twipsToPxX(const QWidget* w, double twips) {
    return static_cast<int>(std::lround(twips / twipsPerPixelX(w)));
}
inline int twipsToPxY(const QWidget* w, double twips) {
    return static_cast<int>(std::lround(twips / twipsPerPixelY(w)));
}
inline double pxToTwipsX(const QWidget* w, int px) {
    return px * twipsPerPixelX(w);
}
inline double pxToTwipsY(const QWidget* w, int px) {
    return px * twipsPerPixelY(w);
}

// Places a control by a form's measures, given in twips.
inline void placeInTwips(QWidget* w, double x, double y, double width, double height) {
    w->setGeometry(twipsToPxX(w, x), twipsToPxY(w, y), twipsToPxX(w, width), twipsToPxY(w, height));
}

} // namespace korvo
