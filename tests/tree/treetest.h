#pragma once

// What the folder tree's tests share beyond the tree's support: the folders' names.

#include "tests/support/program.h"
#include "tests/support/treeview.h"
#include "tests/support/userinput.h"
#include "tree/FolderTree.h"
#include "ui/text.h"

#include <QTest>

namespace korvo::test {

// Folder names by table index, trimmed.
inline QStringList folderNames(const Database& db) {
    QStringList out;
    for (const Folder& f : db.folders) {
        out.append(toScreenTrimmed(f.name));
    }
    return out;
}

} // namespace korvo::test
