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

Entry entry(const char* name, const char* user, const char* password) {
    return {fitText(name), fitText(user), fitText(password)};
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
    mail.entries = {entry("Home mail", "anna", "c0rvid-Ravens"),
                    entry("Old account", "anna.b", "wintergreen7")};
    Folder shops = folder(ids, "Shops", web.folderID);
    shops.entries = {entry("Bookshop", "anna@example.org", "paper-tiger-31"),
                     entry("Bakery", "anna", "rye&caraway"),
                     entry("Garden centre", "a.berg", "tulip.tulip.9")};
    Folder servers = folder(ids, "Servers", work.folderID);
    servers.entries = {entry("Build machine", "ci", "n0-more-red"),
                       entry("Backup box", "admin", "tape-drive-42"),
                       entry("Printer", "admin", "toner!")};
    Folder bank = folder(ids, "Bank");
    bank.entries = {entry("Current account", "40917733", "48213"),
                    entry("Savings", "40917734", "90412")};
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
