#include "security/SettingsCommand.h"

#include "db/session.h"
#include "ui/Shell.h"

namespace korvo {

SettingsCommand::SettingsCommand(Session& session, Shell& shell) : s_(session), shell_(shell) {}

} // namespace korvo
