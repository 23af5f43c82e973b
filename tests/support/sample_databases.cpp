/*
 * Builds two databases in memory for tests: one packed with awkward values, one a regular table of
 * a chosen size. Folders refer to their parent by id text, so the ids written here must match
 * letter for letter between a parent and its children. Names and titles go through fitText to
 * reach their stored width.
 */
#include "tests/support/sample_databases.h"

#include <string>

namespace korvo::test {

namespace {

Folder folder(std::string_view parentID, std::string_view folderID, std::string_view name) {
    Folder f;
    f.parentID = fitText(parentID, kIdWidth);
    f.folderID = fitText(folderID, kIdWidth);
    f.name = fitText(name);
    return f;
}

} // namespace

Database nestedDatabase() {
    using namespace std::string_literals;
    Database db;
    db.ownerName = fitText("  Zo\xEB"
                           "l ");
    db.ownerPassword = fitText("p\x80ss \x81\x8D\x8F\x90\x9D end");
    db.lockStartup = kTrue;
    db.lockMinimized = 7;
    db.columns = {{fitText("Site"), 255},
                  {fitText(" Login "), 0},
                  {fitText("Secret"), 30},
                  {fitText("Notes \xA9 \x9F"), 15}};

    db.folders.push_back(folder("", "PERSONALAA", "Personal"));
    Folder banking = folder("PERSONALAA", "BANKINGBBB", "  Banking & caf\xE9 ");
    banking.entries.appendEntry({"  leading", "trailing   ", "123456789012345678901234567890", ""});
    // The first literal is split because a hex escape runs on through any hex digits after it:
    // \x80100 would be one escape. The s suffix carries the length, so the leading zero byte
    // belongs to the cell instead of ending it. Padding to 29 puts the tilde at character 30.
    banking.entries.appendEntry({"\x80"
                                 "100 \x8A\x9C",
                                 "tab\there", "\0zero"s, fitText("ends in a tilde", 29) + "~"});
    db.folders.push_back(std::move(banking));
    db.folders.push_back(folder("PERSONALAA", "EMPTYCCCCC", "Empty inside"));
    db.folders.push_back(folder("", "WORKDDDDDD", "Work"));
    db.folders.push_back(folder("WORKDDDDDD", "SERVERSEEE", "Servers"));
    Folder prod = folder("SERVERSEEE", "PRODFFFFFF", "Prod");
    for (int i = 0; i < 3; ++i) {
        const auto n = std::to_string(i);
        prod.entries.appendEntry({"host-" + n, "root", "s3cr\xE9t-" + n, " note " + n + " "});
    }
    db.folders.push_back(std::move(prod));
    db.folders.push_back(folder("", "EMPTYTOPGG", "   "));
    return db;
}

Database uniformDatabase(int columns, int entries, std::string_view cell) {
    Database db;
    db.ownerName = fitText("owner");
    db.ownerPassword = fitText("password");
    for (int c = 1; c <= columns; ++c) {
        db.columns.push_back({fitText("Column " + std::to_string(c)), 10});
    }
    Folder f = folder("", "ONLYFOLDER", "All");
    // Sized up front, then filled through setCell, which counts entries and columns from 1. With 0
    // entries the loop is skipped and the folder stays empty.
    f.entries = CellTable(columns, entries);
    for (int e = 1; e <= entries; ++e) {
        for (int k = 1; k <= columns; ++k) {
            f.entries.setCell(e, k, cell);
        }
    }
    db.folders.push_back(std::move(f));
    return db;
}

} // namespace korvo::test
