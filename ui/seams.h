#pragma once

#include <QString>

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
