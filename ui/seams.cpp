#include "ui/seams.h"

#include "ui/Concealment.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUrl>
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
    case BoxAnswer::SaveOverIt:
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
    // The box's own button, besides the standard ones, and what a click on it answers.
    QPushButton* own = nullptr;
    BoxAnswer ownAnswer = BoxAnswer::Ok;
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
        own = mb.addButton(QStringLiteral("Not this one"), QMessageBox::ActionRole);
        ownAnswer = BoxAnswer::NotThisOne;
        mb.setEscapeButton(QMessageBox::No);
        break;
    case BoxButtons::OkSaveOverIt:
        mb.setStandardButtons(QMessageBox::Ok);
        own = mb.addButton(QStringLiteral("Save over it"), QMessageBox::DestructiveRole);
        ownAnswer = BoxAnswer::SaveOverIt;
        mb.setEscapeButton(QMessageBox::Ok); // leaving the box never does the box's own thing
        break;
    }
    if (own != nullptr && box.defaultAnswer == ownAnswer) {
        mb.setDefaultButton(own);
    } else {
        mb.setDefaultButton(toButton(box.defaultAnswer));
    }
    const int result = execModal(mb);
    if (own != nullptr && mb.clickedButton() == own) {
        return ownAnswer;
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
    return box.buttons == BoxButtons::Ok || box.buttons == BoxButtons::OkSaveOverIt ? BoxAnswer::Ok
                                                                                    : BoxAnswer::No;
}

void QtDesktopSeam::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void QtDesktopSeam::trayMessage(QSystemTrayIcon& tray, const QString& title, const QString& text) {
    tray.showMessage(title, text, QSystemTrayIcon::Information);
}

void QtExitSeam::endProgram(int code) {
    code_ = code;
    // Leaves every running event loop, modal dialogs' included.
    QCoreApplication::exit(code);
}

QString QtSaveFileSeam::saveFileName(QWidget* parent, const QString& title,
                                     const QString& suggested, const QString& filter) {
    // Run as the program's other dialogs are, so that a lock hides it with them.
    QFileDialog dialog(parent, title, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

QString QtOpenFileSeam::openFileName(QWidget* parent, const QString& title, const QString& filter) {
    // Run as every other dialog of the program is, so that a lock hides it and brings it back.
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (execModal(dialog) != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

} // namespace korvo
