#pragma once

#include "db/model.h"

namespace korvo {

// The block behind a CellTable, for the file codecs of db/ only: they decode a folder's cells
// straight from the read buffer into it and encode them straight from it into the file's bytes.
// Everyone else goes through the table's own operations.
struct CellBlock {
    // Makes `table` `entries` x `columns` cells whose bytes are left unset; the caller writes
    // every one of them before the table is read.
    static char* overwrite(CellTable& table, int entries, int columns);
    // The cells in file order: entry 1 columns 1 to C, then entry 2, ...
    static const char* bytes(const CellTable& table) { return table.bytes_.get(); }
};

} // namespace korvo
