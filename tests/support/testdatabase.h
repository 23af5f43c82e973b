#pragma once

// Small databases for the GUI tests, written as tables of folders.

#include "db/model.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace korvo::test {

// One row of the folders table: the name as typed (stored padded), the table index of the
// parent (0 for a top-level folder) and the cells of its entries (missing cells stay blank).
struct FolderRow {
    FolderRow() = default;
    FolderRow(std::string folderName, int parentIndex = 0,
              std::vector<std::vector<std::string>> cells = {})
        : name(std::move(folderName)), parent(parentIndex), entries(std::move(cells)) {}
    std::string name;
    int parent = 0;
    std::vector<std::vector<std::string>> entries;
};
using FolderTable = std::vector<FolderRow>;

struct ColumnRow {
    std::string title;
    int width;
};

inline std::string folderIdOf(int index) {
    char id[16];
    std::snprintf(id, sizeof id, "F%09d", index);
    return id;
}

// Columns "Col1", "Col2", ... with the given widths.
inline std::vector<ColumnRow> columnsWithWidths(const std::vector<int>& widths) {
    std::vector<ColumnRow> columns;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        columns.push_back({"Col" + std::to_string(k + 1), widths[k]});
    }
    return columns;
}

// Columns with the given titles sharing the width evenly, the last one taking the rest.
inline std::vector<ColumnRow> columnsTitled(const std::vector<std::string>& titles) {
    const int n = static_cast<int>(titles.size());
    std::vector<ColumnRow> columns;
    for (int k = 0; k < n; ++k) {
        columns.push_back(
            {titles[static_cast<std::size_t>(k)], k + 1 < n ? 100 / n : 100 - (n - 1) * (100 / n)});
    }
    return columns;
}

// A database without either login, so that start-up runs straight through. Folder identifiers
// are "F000000001", ... by table index; parents refer to them.
inline Database
makeDatabase(const FolderTable& rows,
             const std::vector<ColumnRow>& columns = {{"Name", 33}, {"User", 35}, {"Password", 32}},
             const std::string& owner = "Owner") {
    Database db;
    db.ownerName = fitText(owner);
    db.ownerPassword = fitText("");
    db.lockStartup = kFalse;
    db.lockMinimized = kFalse;
    for (const ColumnRow& c : columns) {
        db.columns.push_back({fitText(c.title), static_cast<std::uint8_t>(c.width)});
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FolderRow& r = rows[i];
        Folder f;
        f.folderID = fitText(folderIdOf(static_cast<int>(i) + 1), kIdWidth);
        f.parentID = fitText(r.parent == 0 ? "" : folderIdOf(r.parent), kIdWidth);
        f.name = fitText(r.name);
        f.entries = CellTable(static_cast<int>(columns.size()));
        for (const auto& cells : r.entries) {
            const int e = f.entries.appendEntries(1);
            for (std::size_t k = 0; k < columns.size() && k < cells.size(); ++k) {
                f.entries.setCell(e, static_cast<int>(k) + 1, cells[k]);
            }
        }
        db.folders.push_back(std::move(f));
    }
    return db;
}

} // namespace korvo::test
