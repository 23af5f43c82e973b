#pragma once

#include <QIcon>

#include <array>

namespace korvo {

// The 14 pictures shared by the toolbar and the folder tree, numbered from 1.
class ImageList {
public:
    ImageList();
    const QIcon& picture(int n) const { return pictures_.at(static_cast<std::size_t>(n - 1)); }
    const QIcon& windowIcon() const { return windowIcon_; }

private:
    std::array<QIcon, 14> pictures_;
    QIcon windowIcon_;
};

} // namespace korvo
