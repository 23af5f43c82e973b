#pragma once

// What the folder tree's tests check: the nodes against the folder table.

#include "tests/support/program.h"
#include "tests/support/treeinput.h"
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

// Every node i stands for folders[i]: its key, its text and its parent's key.
inline QString correspondenceProblem(const FolderTree& tree, const Database& db) {
    if (tree.nodeCount() != db.folderCount()) {
        return QStringLiteral("%1 nodes for %2 folders")
            .arg(tree.nodeCount())
            .arg(db.folderCount());
    }
    for (int i = 1; i <= db.folderCount(); ++i) {
        const Folder& f = db.folder(i);
        const QTreeWidgetItem* n = tree.node(i);
        if (tree.indexOfNode(n) != i || tree.nodeKey(i) != QString::fromStdString(f.folderID) ||
            n->text(0) != toScreenTrimmed(f.name)) {
            return QStringLiteral("node %1 does not stand for folder %1").arg(i);
        }
        const int parent = tree.indexOfNode(n->parent());
        const bool parentMatches =
            parent == 0 ? f.isTopLevel() : db.folder(parent).folderID == f.parentID;
        if (!parentMatches) {
            return QStringLiteral("node %1 hangs under the wrong node").arg(i);
        }
    }
    return {};
}

#define KORVO_VERIFY_CORRESPONDENCE(tree, db)                                                      \
    do {                                                                                           \
        const QString korvoProblem = correspondenceProblem((tree), (db));                          \
        QVERIFY2(korvoProblem.isEmpty(), qPrintable(korvoProblem));                                \
    } while (false)

} // namespace korvo::test
