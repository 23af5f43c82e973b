/*
 * Loads the window icon and the numbered pictures from the program's resources.
 */
#include "ui/images.h"

namespace korvo {

ImageList::ImageList() : windowIcon_(QStringLiteral(":/icons/korvo.svg")) {
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        // Index 0 takes image01.svg.
        pictures_[i] =
            QIcon(QStringLiteral(":/icons/image%1.svg").arg(i + 1, 2, 10, QLatin1Char('0')));
    }
}

} // namespace korvo
