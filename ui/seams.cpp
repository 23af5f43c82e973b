#include "ui/seams.h"

#include "ui/Concealment.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace korvo {

namespace {
QMessageBox::StandardButton toButton(BoxAnswer a) {
    switch (a) {
    case BoxAnswer::Yes:
        return QMessageBox::Yes;
    case BoxAnswer::No:
        return QMessageBox::No;
    case BoxAnswer::Cancel:
        return QMessageBox::Cancel;
    case BoxAnswer::NotThisOne: // no standard button: the caller makes it the default
    case BoxAnswer::Ok:
        break;
    }
    return QMessageBox::Ok;
}
} // namespace

BoxAnswer QtMessageSeam::ask(QWidget* parent, const BoxRequest& box) {
    // Over a window not shown yet (start-up's reports) the box would sit where that window will
    // be, or at the corner of the screen: without an owner it is centred on the screen.
    QMessageBox mb(parent != nullptr && parent->isVisible() ? parent : nullptr);
    mb.setWindowTitle(box.title);
    // Messages break lines with a carriage return; the label breaks them at line feeds.
    QString text = box.text;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    mb.setText(text);
    mb.setTextFormat(Qt::PlainText);
    mb.setIcon(box.icon == BoxIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon);
    switch (box.buttons) {
    case BoxButtons::Ok:
        mb.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxButtons::YesNo:
        mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case BoxButtons::YesNoCancel:
        mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case BoxButtons::YesNoNotThisOne:
        mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    QPushButton* notThisOne = nullptr;
    if (box.buttons == BoxButtons::YesNoNotThisOne) {
        notThisOne = mb.addButton(QStringLiteral("Not this one"), QMessageBox::ActionRole);
        mb.setEscapeButton(QMessageBox::No);
    }
    if (box.defaultAnswer == BoxAnswer::NotThisOne && notThisOne != nullptr) {
        mb.setDefaultButton(notThisOne);
    } else {
        mb.setDefaultButton(toButton(box.defaultAnswer));
    }
    const int result = execModal(mb);
    if (notThisOne != nullptr && mb.clickedButton() == notThisOne) {
        return BoxAnswer::NotThisOne;
    }
    switch (result) {
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Cancel:
        return BoxAnswer::Cancel;
    default:
        break;
    }
    if (box.buttons == BoxButtons::YesNoCancel) {
        return BoxAnswer::Cancel; // closed by Escape or the window's close box
    }
    return box.buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No;
}

void QtExitSeam::endProgram(int code) {
    code_ = code;
    // Leaves every running event loop, modal dialogs' included.
    QCoreApplication::exit(code);
}

} // namespace korvo
