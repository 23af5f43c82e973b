#pragma once

#include <QString>

class QSystemTrayIcon;
class QUrl;
class QWidget;

namespace korvo {

enum class BoxIcon { None, Information };
// YesNoNotThisOne: Yes, No and "Not this one", which turns an offer down for good.
// OkSaveOverIt: OK and "Save over it", which replaces a file Korvo cannot read.
enum class BoxButtons { Ok, YesNo, YesNoCancel, YesNoNotThisOne, OkSaveOverIt };
enum class BoxAnswer { Ok, Yes, No, Cancel, NotThisOne, SaveOverIt };

struct BoxRequest {
    QString title;
    QString text; // a line break is a single carriage return
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxAnswer defaultAnswer = BoxAnswer::Ok;
};

// Every message box of the program goes through here, so tests can answer them by name.
class MessageSeam {
public:
    virtual ~MessageSeam() = default;
    virtual BoxAnswer ask(QWidget* parent, const BoxRequest& box) = 0;
};

// Ending the program goes through here, so tests can see it happen without exiting.
class ExitSeam {
public:
    virtual ~ExitSeam() = default;
    virtual void endProgram(int code) = 0;
};

// Where a file is to be written, chosen by the user through here, so tests can answer the
// dialog by its title.
class SaveFileSeam {
public:
    virtual ~SaveFileSeam() = default;
    // The path chosen, after the user agreed to replace a file there; empty when the dialog was
    // cancelled. `suggested` names the file the dialog starts with; `filter` as QFileDialog's.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& suggested,
                                 const QString& filter) = 0;
};

class QtSaveFileSeam : public SaveFileSeam {
public:
    QString saveFileName(QWidget* parent, const QString& title, const QString& suggested,
                         const QString& filter) override;
};

// What the program asks of the desktop beyond its own windows goes through here, so that tests
// open no browser and see what the tray icon would have said.
class DesktopSeam {
public:
    virtual ~DesktopSeam() = default;
    // The desktop's own program for the address: a browser for a web address.
    virtual void openUrl(const QUrl& url) = 0;
    // A message from the notification-area icon, shown by the desktop for a while.
    virtual void trayMessage(QSystemTrayIcon& tray, const QString& title, const QString& text) = 0;
};

class QtDesktopSeam : public DesktopSeam {
public:
    void openUrl(const QUrl& url) override;
    void trayMessage(QSystemTrayIcon& tray, const QString& title, const QString& text) override;
};

// Choosing a file goes through here, so tests can answer the file dialog by its title.
class OpenFileSeam {
public:
    virtual ~OpenFileSeam() = default;
    // The file chosen to be read, empty where the dialog was cancelled. `filter` as the desktop's
    // dialog takes it: "CSV files (*.csv);;All files (*)".
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& filter) = 0;
};

class QtMessageSeam : public MessageSeam {
public:
    BoxAnswer ask(QWidget* parent, const BoxRequest& box) override;
};

class QtOpenFileSeam : public OpenFileSeam {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& filter) override;
};

class QtExitSeam : public ExitSeam {
public:
    void endProgram(int code) override;
    int code() const { return code_; }

private:
    int code_ = 0;
};

} // namespace korvo
