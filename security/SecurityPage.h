#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace korvo {

class EncryptionOption;
class CountSetting;
class MessageSeam;
class Shell;
struct Session;

// The settings' security: the user, the password typed twice, and the lock options. Nothing
// reaches the database before Close, which checks the password and then applies the page.
class SecurityPage : public QWidget {
    Q_OBJECT
public:
    SecurityPage(Session& session, Shell& shell, MessageSeam& boxes, QWidget* parent);
    ~SecurityPage() override;

    // True when the passwords match; otherwise tells the user, empties both boxes and puts the
    // focus into the first.
    bool checkPasswords();
    // Inside checkPasswords: its message box, the emptied boxes and the focus moving on are not
    // the user leaving the retype box.
    bool checking() const { return checking_; }
    // Writes the password and the options into the database, once the check has passed.
    void apply();
    // True when both password boxes hold what the file Close writes can store (encrypted while
    // the database is, or the tick is on: turning it off checks the rest). Otherwise the first
    // that does not is refused with a message that names the place alone, and gets the focus;
    // its text stays as typed.
    bool storable();

    QLineEdit* inUserName = nullptr;
    QLineEdit* inPassword1 = nullptr;
    QLineEdit* inPassword2 = nullptr;
    QCheckBox* selLockStartup = nullptr;
    QCheckBox* selLockMinimized = nullptr;
    // "Lock after N minutes without use"; 0 never locks.
    QSpinBox* selLockAfter = nullptr;
    QLabel* showPadlock = nullptr;
    EncryptionOption* encryption = nullptr;
    // "Clear the clipboard after N seconds", 0 for never.
    QSpinBox* inClearSeconds = nullptr;
    // The line that tells what a password box holds that the file cannot store, hidden while
    // nothing.
    QLabel* storableNotice = nullptr;

signals:
    // The focus left the retype box for another control of this window. Another window taking
    // it (the check's own message box among them) leaves it in the box within this one, and is
    // not told.
    void retypeLeft(Qt::FocusReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void layOut();
    void load();
    void updateNotice();
    // Mirrors into the session whether the page holds anything its Close would apply, for an end
    // that can use no window: none of it is kept then.
    void watchChanges();
    bool changed() const;
    // How the password boxes judge what they hold: as the file the tick asks for stores it.
    void followTick(bool encrypted);
    template <class Work> void safely(Work&& work);

    Session& s_;
    Shell& shell_;
    MessageSeam& boxes_;
    bool checking_ = false;
    CountSetting* clearAfter_ = nullptr;
    CountSetting* lockAfter_ = nullptr;
};

} // namespace korvo
