#pragma once

// The folder tree under test: its in-place editor and its drag and drop, played through the
// tree's own events with the data its drags carry, and its nodes checked against the table.

#include "db/model.h"
#include "tree/FolderTree.h"
#include "ui/text.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QString>
#include <QTest>

#include <memory>

namespace korvo::test {

// The in-place editor open in the tree, or nullptr.
inline QLineEdit* labelEditor(FolderTree& tree) {
    for (QLineEdit* e : tree.viewport()->findChildren<QLineEdit*>()) {
        if (e->isVisible()) {
            return e;
        }
    }
    return nullptr;
}

// Where a drag goes: a node's middle, or empty space below the nodes.
inline QPoint pointOn(FolderTree& tree, int node) {
    if (node == 0) {
        return QPoint(5, tree.viewport()->height() - 5);
    }
    return tree.visualItemRect(tree.node(node)).center();
}

// One drag of the tree's own kind: its data, entering, moving and dropping as the platform
// delivers them to the tree's viewport.
class TreeDrag {
public:
    explicit TreeDrag(FolderTree& tree, QMimeData* data = nullptr)
        : tree_(tree), data_(data != nullptr ? data : tree.makeDragData()) {}

    bool enter(QPoint at) {
        QDragEnterEvent e(at, Qt::MoveAction, data_.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree_.viewport(), &e);
        return e.isAccepted();
    }
    bool moveTo(QPoint at) {
        QDragMoveEvent e(at, Qt::MoveAction, data_.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree_.viewport(), &e);
        return e.isAccepted();
    }
    bool drop(QPoint at) {
        QDropEvent e(QPointF(at), Qt::MoveAction, data_.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree_.viewport(), &e);
        return e.isAccepted();
    }
    // Enters over `from`, passes over `to` and drops there; true when the drop was taken.
    bool dropOnto(int from, int to) {
        enter(pointOn(tree_, from));
        moveTo(pointOn(tree_, to));
        return drop(pointOn(tree_, to));
    }

private:
    FolderTree& tree_;
    std::unique_ptr<QMimeData> data_;
};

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
