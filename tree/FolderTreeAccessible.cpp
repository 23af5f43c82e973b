/*
 * Presents a folder tree to assistive technology as a flat list: the tree's interface has one
 * child for each visible row, whatever its depth, and the row interfaces have no children. Qt
 * reaches the tree's interface through the installed factory. That interface turns a row number, a
 * screen point or the current item into a tree item and asks the tree for its node interface. Node
 * interfaces hold no copied data: they read text, position and state from the live tree at each
 * call, after checking that it still exists.
 */
#include "tree/FolderTreeAccessible.h"

#include "tree/FolderTree.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

namespace korvo {

namespace {

class NodeAccessible : public QAccessibleInterface {
public:
    NodeAccessible(FolderTree& tree, QTreeWidgetItem& item) : tree_(&tree), item_(&item) {}

    // The tree forgets its node interfaces before any node goes, so a live tree means a live
    // item.
    bool isValid() const override { return !tree_.isNull() && tree_->indexOfNode(item_) != 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        // The handle is taken from the top-level widget, since a child widget often has no native
        // window of its own.
        return tree_.isNull() ? nullptr : tree_->window()->windowHandle();
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(tree_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? item_->text(0) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect r = tree_->visualItemRect(item_);
        // visualItemRect answers in viewport coordinates, so only the corner is mapped: a row at
        // (0, 40) in a viewport at screen (300, 200) is reported at (300, 240), its size
        // unchanged.
        return QRect(tree_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = item_->isSelected();
        s.focused = tree_->hasFocus() && tree_->currentItem() == item_;
        // A node without children gets neither expanded nor collapsed, so it is announced as a
        // leaf.
        if (item_->childCount() > 0) {
            s.expandable = true;
            s.expanded = item_->isExpanded();
            s.collapsed = !item_->isExpanded();
        }
        if (tree_->visibleRowOf(item_) < 0) {
            s.invisible = true;
        }
        return s;
    }

    int row() const { return isValid() ? tree_->visibleRowOf(item_) : -1; }
    const FolderTree* tree() const { return tree_.data(); }

private:
    QPointer<FolderTree> tree_;
    QTreeWidgetItem* item_;
};

class TreeAccessible : public QAccessibleWidget {
public:
    explicit TreeAccessible(FolderTree* tree) : QAccessibleWidget(tree, QAccessible::Tree) {}

    FolderTree* tree() const { return static_cast<FolderTree*>(widget()); }

    int childCount() const override { return tree()->visibleRowCount(); }
    QAccessibleInterface* child(int index) const override {
        return tree()->accessibleNode(tree()->visibleRow(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || child->role() != QAccessible::TreeItem) {
            return -1;
        }
        // The role stands in for a type check: the cast holds only while every TreeItem interface
        // passed in is a NodeAccessible.
        const auto* n = static_cast<const NodeAccessible*>(child);
        // A node whose tree is gone returns a null tree here, which never matches, so it gives -1
        // like a node of another tree.
        return n->tree() == tree() ? n->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = tree()->viewport()->mapFromGlobal(QPoint(x, y));
        return tree()->accessibleNode(tree()->itemAt(at));
    }
    QAccessibleInterface* focusChild() const override {
        return tree()->hasFocus() ? tree()->accessibleNode(tree()->currentItem()) : nullptr;
    }
};

QAccessibleInterface* folderTreeFactory(const QString& className, QObject* object) {
    // Qt offers the class names from the most derived upwards, so a subclass also arrives under
    // this name.
    if (className == QLatin1String("korvo::FolderTree")) {
        if (auto* tree = qobject_cast<FolderTree*>(object)) {
            return new TreeAccessible(tree);
        }
    }
    return nullptr;
}

} // namespace

void installFolderTreeAccessibility() {
    // Qt keeps one list of factories; installing the same one again leaves it as it is.
    QAccessible::installFactory(&folderTreeFactory);
}

QAccessibleInterface* makeAccessibleNode(FolderTree& tree, QTreeWidgetItem& item) {
    return new NodeAccessible(tree, item);
}

} // namespace korvo
