#pragma once

#include <QObject>

namespace korvo {

class Shell;
struct Session;
enum class SettingsOutcome;

// The Settings command: the settings dialog and what the main window does after it closes.
class SettingsCommand : public QObject {
    Q_OBJECT
public:
    SettingsCommand(Session& session, Shell& shell);

    // Shows the dialog over the main window and, once it has closed, follows its outcome.
    void run();
    // However the dialog applied what it did (saved, a save that failed, column changes put
    // back), the columns and the cells may have changed, so the list is built again.
    void followUp(SettingsOutcome outcome);

private:
    Session& s_;
    Shell& shell_;
};

} // namespace korvo
