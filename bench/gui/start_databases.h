#pragma once

// The databases the start is timed on, shared by the in-process benchmark and the program that
// writes them for the real binary's timing (scripts/time-start).
#include "db/build3.h"
#include "db/model.h"

#include <string>

namespace korvo::benchdata {

constexpr int kLargestList = 10919; // one folder, three columns: 32,765 texts
constexpr int kSmallList = 20;      // the size of a small database of one's own

// A cell text with outer blanks, different in each row and in no row's order.
inline std::string cell(const char* prefix, int i) {
    std::string text = " ";
    text.append(prefix);
    text.append(std::to_string((i * 7919) % 100003));
    return fitText(text);
}

// One folder of `entries` entries in three columns.
inline Database entriesDatabase(int entries) {
    FolderIdGenerator ids(7);
    Database db = createNewDatabase(ids, "Bench");
    db.lockStartup = kFalse;
    auto& list = db.folders[0].entries;
    for (int i = 0; i < entries; ++i) {
        list.appendEntry({cell("site-", i), cell("user", i), cell("pw#", i)});
    }
    return db;
}

} // namespace korvo::benchdata
