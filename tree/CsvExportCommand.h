#pragma once

namespace korvo {

class SaveFileSeam;
class Shell;
struct Session;

// Writes the database, or the selected folder with its subfolders, to a CSV file the user names,
// once the user has agreed that the file holds the passwords in clear.
class CsvExportCommand {
public:
    CsvExportCommand(Session& session, Shell& shell, SaveFileSeam& saveFiles);

    void exportCsv();

private:
    Session& s_;
    Shell& shell_;
    SaveFileSeam& saveFiles_;
};

} // namespace korvo
