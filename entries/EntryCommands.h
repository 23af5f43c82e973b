#pragma once

#include <QObject>

namespace korvo {

class EntryList;
class Shell;
struct Session;

// Everything done to entries, and the list's events that change which entry commands apply.
class EntryCommands : public QObject {
    Q_OBJECT
public:
    EntryCommands(Session& session, EntryList& list, Shell& shell);

    void listGotFocus();
    void listLostFocus();

private:
    Session& s_;
    EntryList& list_;
    Shell& shell_;
};

} // namespace korvo
