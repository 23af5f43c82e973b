#pragma once

// Small fakes and views of the data that GUI tests in several rooms share.

#include "db/error.h"
#include "db/files.h"
#include "db/model.h"

#include <QLatin1Char>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <string_view>

namespace korvo::test {

// Writes through to the disk until the disk is "full".
class FullDiskFiles : public PosixFileLayer {
public:
    bool full = false;
    int failedWrites = 0;
    void writeNewFile(const std::filesystem::path& p, std::string_view data) override {
        if (full) {
            ++failedWrites;
            throw DbError(28, "No space left on device");
        }
        PosixFileLayer::writeNewFile(p, data);
    }
};

// Every entry of a table, its cells trimmed and cell 1 first: "a|b|c".
inline QStringList rowsOf(const CellTable& t) {
    QStringList rows;
    for (int e = 1; e <= t.entryCount(); ++e) {
        QStringList cells;
        for (int k = 1; k <= t.columnCount(); ++k) {
            cells.append(QString::fromStdString(std::string(trimBlanks(t.cell(e, k)))));
        }
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

} // namespace korvo::test
