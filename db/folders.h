#pragma once

#include "db/model.h"

namespace korvo {

// Throws DbError (kErrBadTree) naming the first folder that repeats the identifier of another or
// names a parent that does not stand before it: the folder tree cannot be built from such a table.
void checkFolderOrder(const Database& db);

} // namespace korvo
