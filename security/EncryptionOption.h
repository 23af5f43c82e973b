#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;

namespace korvo {

class MessageSeam;
class OffThread;
struct Session;

// The tick that encrypts korvo.dat with the owner's password, the line that says what that
// means, and what the settings' Close does about them: the checks before anything is applied,
// the key made off the GUI thread, and the offer to delete the plain copies after the save.
class EncryptionOption : public QWidget {
    Q_OBJECT
public:
    EncryptionOption(Session& session, MessageSeam& boxes, QWidget* parent);
    ~EncryptionOption() override;

    // Before anything is applied, with the password Close stores, trimmed: false, after its
    // message, where Close must not go on. Turning it off where a text could not be stored
    // unencrypted is refused, and the tick goes on again.
    bool allowsClose(const QString& password);
    // Once the page is applied: whether the save needs a key made first (turning it on, or a new
    // password while on).
    bool needsKey() const;
    // Makes that key off the GUI thread and puts it into the session; then `done` runs on the
    // GUI thread, with what the work threw, if anything, rethrown inside it by the caller's
    // boundary. Turning it off, or nothing to do, runs `done` at once.
    void prepareSave(std::function<void(std::exception_ptr)> done);
    // The dialog closes without its Close: a key still being made is dropped when it comes.
    void abandon() { abandoned_ = true; }
    // After the save: where this Close turned encryption on and the save went through, offers to
    // delete the plain copies still beside korvo.dat.
    void afterSave(bool saved);
    // What this Close changed, for the main window's notice line once the save has gone through:
    // the whole sentence, then a short form; empty where encryption is as it was.
    QStringList confirmation() const;

    QCheckBox* selEncrypt = nullptr;
    QLabel* showEncryptNote = nullptr;
    QLabel* showEncryptWork = nullptr; // what the Close is doing while the controls are off

private:
    Session& s_;
    MessageSeam& boxes_;
    OffThread* worker_ = nullptr;
    std::string passwordBefore_; // the stored password as the dialog opened, trimmed
    bool turnedOn_ = false;      // by this Close
    bool turnedOff_ = false;     // by this Close
    bool newKey_ = false;        // a new password while on, by this Close
    bool abandoned_ = false;
};

} // namespace korvo
