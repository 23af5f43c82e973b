#pragma once

#include <QObject>

namespace korvo {

class Shell;
struct Session;

// The Settings command: the settings dialog and what the main window does after it closes.
class SettingsCommand : public QObject {
    Q_OBJECT
public:
    SettingsCommand(Session& session, Shell& shell);

private:
    Session& s_;
    Shell& shell_;
};

} // namespace korvo
