#include "db/folders.h"

#include "db/error.h"

#include <string>
#include <string_view>
#include <unordered_set>

namespace korvo {

void checkFolderOrder(const Database& db) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(db.folders.size());
    for (int i = 1; i <= db.folderCount(); ++i) {
        const Folder& f = db.folder(i);
        if (seen.contains(f.folderID)) {
            throw DbError(kErrBadTree, "Folder " + std::to_string(i) +
                                           " repeats the identifier of another folder.");
        }
        // Looked up before the folder's own identifier joins: a folder cannot be its own parent.
        if (!f.isTopLevel() && !seen.contains(f.parentID)) {
            throw DbError(kErrBadTree, "Folder " + std::to_string(i) +
                                           " names a parent folder that does not stand before it.");
        }
        seen.insert(f.folderID);
    }
}

} // namespace korvo
