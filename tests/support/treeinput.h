#pragma once

// What the user does with the folder tree besides clicks: its in-place editor and its drag and
// drop, played through the tree's own events with the data its drags carry.

#include "tree/FolderTree.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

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

} // namespace korvo::test
