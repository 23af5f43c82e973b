#pragma once

#include <QWidget>

class QLabel;

namespace korvo {

class Shell;

// The settings' two ways to reach the makers: the web address and the mail address, each opened
// by a click and shown in blue while the pointer is over it.
class ContactPage : public QWidget {
    Q_OBJECT
public:
    ContactPage(Shell& shell, QWidget* parent);
    ~ContactPage() override;

    QLabel* linkWebsite = nullptr;
    QLabel* linkEmail = nullptr;
    QLabel* noAddress = nullptr; // shown alone where the build names no address

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void linkHovered(QLabel* link);
    void openLink(const QLabel* link);

    Shell& shell_;
};

} // namespace korvo
