#include "security/ContactPage.h"

#include "ui/Shell.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace korvo {

namespace {

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

ContactPage::ContactPage(Shell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    const SupportAddresses& support = shell_.support();
    linkWebsite = new QLabel(support.web, this);
    linkWebsite->setObjectName(QStringLiteral("linkWebsite"));
    linkEmail = new QLabel(QStringLiteral("mailto:") + support.mail, this);
    linkEmail->setObjectName(QStringLiteral("linkEmail"));
    // A build without an address says so, rather than offer a link that leads nowhere.
    noAddress = new QLabel(QString::fromLatin1(kNoSupportAddress), this);
    noAddress->setObjectName(QStringLiteral("lblNoSupportAddress"));
    // The page's own background hears the pointer leave the links.
    setMouseTracking(true);
    auto* column = new QVBoxLayout(this);
    column->addWidget(noAddress, 0, Qt::AlignLeft);
    noAddress->setVisible(support.web.isEmpty() && support.mail.isEmpty());
    linkWebsite->setVisible(!support.web.isEmpty());
    linkEmail->setVisible(!support.mail.isEmpty());
    for (QLabel* link : {linkWebsite, linkEmail}) {
        link->setMouseTracking(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setTextFormat(Qt::PlainText);
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
        setTextColour(link, Qt::black);
        link->installEventFilter(this);
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    column->addStretch();
}

ContactPage::~ContactPage() {
    // ~QWidget deletes the links after this body has run: their last events may not reach this
    // half-destroyed page.
    for (QObject* child : findChildren<QObject*>()) {
        child->removeEventFilter(this);
    }
}

bool ContactPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != linkWebsite && watched != linkEmail) {
        return QWidget::eventFilter(watched, event);
    }
    auto* link = static_cast<QLabel*>(watched);
    bool taken = false;
    guarded(shell_, true, [&] {
        if (event->type() == QEvent::MouseMove) {
            linkHovered(link);
            taken = true; // not the page's background
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                link->rect().contains(mouse->position().toPoint())) {
                openLink(link);
            }
            taken = true;
        }
    });
    return taken || QWidget::eventFilter(watched, event);
}

void ContactPage::mouseMoveEvent(QMouseEvent* event) {
    guarded(shell_, true, [&] { linkHovered(nullptr); });
    QWidget::mouseMoveEvent(event);
}

void ContactPage::linkHovered(QLabel* link) {
    if (link == nullptr) {
        setTextColour(linkWebsite, Qt::black);
        setTextColour(linkEmail, Qt::black);
        return;
    }
    setTextColour(link, Qt::blue);
}

void ContactPage::openLink(const QLabel* link) {
    if (!link->isVisible()) {
        return; // no address of that kind in this build
    }
    // The desktop opens the web address in its browser and the mail address in its mail
    // program; what it makes of them is its own affair.
    QDesktopServices::openUrl(QUrl(link->text()));
}

} // namespace korvo
