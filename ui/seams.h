#pragma once

#include <QString>

class QWidget;

namespace korvo {

enum class BoxIcon { None, Information };
// OkOther: OK and a button of the box's own (`other`), whose answer is Other.
enum class BoxButtons { Ok, YesNo, YesNoCancel, OkOther };
enum class BoxAnswer { Ok, Yes, No, Cancel, Other };

struct BoxRequest {
    QString title;
    QString text; // a line break is a single carriage return
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxAnswer defaultAnswer = BoxAnswer::Ok;
    QString other; // the text of the OkOther box's own button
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

class QtMessageSeam : public MessageSeam {
public:
    BoxAnswer ask(QWidget* parent, const BoxRequest& box) override;
};

class QtExitSeam : public ExitSeam {
public:
    void endProgram(int code) override;
    int code() const { return code_; }

private:
    int code_ = 0;
};

} // namespace korvo
