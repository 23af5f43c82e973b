// Writes a small sample korvo.dat into the current folder, for screenshots and trying things out.
#include "db/build3.h"
#include "db/files.h"
#include "db/model.h"

#include <cstdio>

using namespace korvo;

namespace {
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
    db.folders.clear();

    Folder web = folder(ids, "Web");
    Folder work = folder(ids, "Work");
    Folder mail = folder(ids, "Mail", web.folderID);
    mail.entries = entries(
        {{"Home mail", "anna", "c0rvid-Ravens"}, {"Old account", "anna.b", "wintergreen7"}});
    Folder shops = folder(ids, "Shops", web.folderID);
    shops.entries = entries({{"Bookshop", "anna@example.org", "paper-tiger-31"},
                             {"Bakery", "anna", "rye&caraway"},
                             {"Garden centre", "a.berg", "tulip.tulip.9"}});
    Folder servers = folder(ids, "Servers", work.folderID);
    servers.entries = entries({{"Build machine", "ci", "n0-more-red"},
                               {"Backup box", "admin", "tape-drive-42"},
                               {"Printer", "admin", "toner!"}});
    Folder bank = folder(ids, "Bank");
    bank.entries =
        entries({{"Current account", "40917733", "48213"}, {"Savings", "40917734", "90412"}});
    db.folders = {bank, web, work, mail, shops, servers};

    PosixFileLayer files;
    try {
        saveDatabase(db, files, ".");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
