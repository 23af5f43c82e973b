#pragma once

#include "db/model.h"

#include <string_view>

namespace korvo::test {

// Touches every kind of field: folders three levels deep, empty folders at the top and inside,
// cells with leading and trailing blanks, full-width cells, Windows-1252 bytes (among them the
// five control stand-ins and code 0), column widths 0 and 255, and a lock value other than -1.
Database nestedDatabase();

// `columns` columns, one top-level folder with `entries` entries whose cells all hold `cell`.
Database uniformDatabase(int columns, int entries, std::string_view cell = "cell");

} // namespace korvo::test
