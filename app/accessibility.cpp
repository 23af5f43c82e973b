#include "app/accessibility.h"

#include "app/frmMain.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QToolBar>
#include <QToolButton>

namespace korvo {

namespace {

// A toolbar button can always be pressed; one with a drop-down also opens its list. (The stock
// description of a button with a drop-down offers only the list.) Asked for when the button is
// made, before its drop-down is given, so it looks at the button each time.
class ToolbarButton : public QAccessibleWidget {
public:
    explicit ToolbarButton(QToolButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

    QAccessible::Role role() const override {
        return button()->menu() != nullptr ? QAccessible::ButtonMenu : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            return button()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = button()->menu() != nullptr;
        return s;
    }
    QStringList actionNames() const override {
        if (!button()->isEnabled()) {
            return {};
        }
        QStringList names = {pressAction()};
        if (button()->menu() != nullptr) {
            names.append(showMenuAction());
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (!button()->isEnabled()) {
            return;
        }
        if (name == pressAction()) {
            button()->click();
        } else if (name == showMenuAction() && button()->menu() != nullptr) {
            button()->showMenu();
        }
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* main = qobject_cast<frmMain*>(object)) {
        return new QAccessibleWidget(main, QAccessible::Window);
    }
    auto* button = qobject_cast<QToolButton*>(object);
    if (button != nullptr && qobject_cast<QToolBar*>(button->parentWidget()) != nullptr) {
        return new ToolbarButton(button);
    }
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

} // namespace korvo
