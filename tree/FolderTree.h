#pragma once

#include <QHash>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

namespace korvo {

class ImageList;
struct Database;
struct RunTime;

// The folder tree. Node i stands for folders[i] at all times: the control does not number its
// nodes, so the tree keeps its own list of nodes in table order beside it.
class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    FolderTree(const Database& db, RunTime& rt, const ImageList& images, QWidget* parent);
    ~FolderTree() override;

    // Rebuilds every node from the folders and selects node 1; shows nothing itself. Throws
    // DbError when a folder names a parent that is not yet in the tree or repeats an identifier.
    void buildFolderTree();

    int nodeCount() const { return static_cast<int>(nodes_.size()); }
    QTreeWidgetItem* node(int index) const;
    int indexOfNode(const QTreeWidgetItem* item) const { return indexOf_.value(item, 0); }
    int selectedIndex() const { return indexOfNode(currentItem()); }
    void selectNode(int index);
    bool nodeHasChildren(int index) const;
    // The folder's identifier, all 10 characters as stored.
    QString nodeKey(int index) const;
    // 1 for a closed folder, 2 for an open one.
    void setNodePicture(int index, int picture);
    int nodePicture(int index) const;

    void sortSiblings();

signals:
    // Selection moved to a node, or a node collapsed: the list should show that folder.
    void folderChosen(int index);
    void gotFocus();
    void menuRequested(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    const Database& db_;
    RunTime& rt_;
    const ImageList& images_;
    std::vector<QTreeWidgetItem*> nodes_;
    std::vector<QByteArray> keys_;       // beside nodes_: each node's folder identifier
    std::vector<std::uint8_t> pictures_; // beside nodes_: 1 closed, 2 open
    QHash<const QTreeWidgetItem*, int> indexOf_;
    QTreeWidgetItem* dropHighlight_ = nullptr;
    std::vector<QMetaObject::Connection> ownConnections_;
};

} // namespace korvo
