// Writes a small sample korvo.dat into the current folder, for screenshots and trying things out.
#include "db/build3.h"
#include "db/files.h"
#include "db/model.h"

#include <cstdio>

using namespace korvo;

namespace {
// An empty parent is padded to an all-blank id of kIdWidth, which stands for the top level. A
// subfolder takes the id of a folder already made, so parents have to be created first.
Folder folder(FolderIdGenerator& ids, const char* name, const std::string& parent = "") {
    Folder f;
    f.folderID = newFolderID(ids);
    f.parentID = fitText(parent, kIdWidth);
    f.name = fitText(name);
    return f;
}

CellTable entries(std::initializer_list<std::initializer_list<std::string_view>> rows) {
    CellTable cells;
    for (const auto& row : rows) {
        cells.appendEntry(row);
    }
    return cells;
}
} // namespace

int main() {
    FolderIdGenerator ids;
    Database db = createNewDatabase(ids, "Anna");
    db.lockStartup = kFalse;
    // Drops whatever folders the new database came with, so the file holds just the six listed
    // below. The columns stay as created, and the cells of a row go to them by position.
    db.folders.clear();

    Folder web = folder(ids, "Web");
    Folder work = folder(ids, "Work");
    Folder mail = folder(ids, "Mail", web.folderID);
    // Made-up values that nobody could take for a real secret.
    mail.entries = entries({{"Home mail", "anna.sample", "not-a-real-password"},
                            {"Old account", "anna.example", "example-only"}});
    Folder shops = folder(ids, "Shops", web.folderID);
    shops.entries = entries({{"Bookshop", "anna@example.org", "sample-1"},
                             {"Bakery", "anna.sample", "sample-2"},
                             {"Garden centre", "a.example", "sample-3"}});
    Folder servers = folder(ids, "Servers", work.folderID);
    servers.entries = entries({{"Build machine", "ci", "demo-password"},
                               {"Backup box", "admin", "demo-password-2"},
                               {"Printer", "admin", "demo-password-3"}});
    Folder bank = folder(ids, "Bank");
    bank.entries =
        entries({{"Current account", "0000-0000", "12345"}, {"Savings", "0000-0001", "54321"}});
    // The braces copy the folders, so entries have to be filled in before this point. Parents are
    // linked by id, so Bank can stand first although it was made last.
    db.folders = {bank, web, work, mail, shops, servers};

    PosixFileLayer files;
    try {
        saveDatabase(db, files, ".");
    } catch (const std::exception& e) {
        // A failed save shows in the exit code too, so a calling script can tell.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
