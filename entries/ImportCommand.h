#pragma once

#include <QString>

namespace korvo {

class EntryList;
class OpenFileSeam;
class FolderTree;
class Shell;
struct Session;

// Import CSV: a file chosen, read once and never written, its rows mapped and previewed in the
// import dialog, the texts that do not fit shown before anything changes, and the rows brought in
// as one step that leaves the database unsaved, the target then shown.
class ImportCommand {
public:
    ImportCommand(Session& session, FolderTree& tree, EntryList& list, Shell& shell,
                  OpenFileSeam& files)
        : s_(session), tree_(tree), list_(list), shell_(shell), files_(files) {}

    void importCsv();

private:
    void refuse(const QString& text);

    Session& s_;
    FolderTree& tree_;
    EntryList& list_;
    Shell& shell_;
    OpenFileSeam& files_;
};

} // namespace korvo
