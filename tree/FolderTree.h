#pragma once

#include "db/charset.h"

#include <QAccessible>
#include <QCollator>
#include <QHash>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvo {

class FolderTree;
class ImageList;
struct Database;
struct RunTime;

inline constexpr char kFolderMimeType[] = "application/x-korvo-folder";

// What a drag of one of the tree's nodes carries. Only the tree that made it takes it: a drop from
// another program never arrives as this type, and one from another tree names that tree. The
// dragged node is the tree's own record of the press, so the data carries no folder.
class FolderDragData : public QMimeData {
    Q_OBJECT
public:
    explicit FolderDragData(const FolderTree* origin) : origin_(origin) {}
    // Compared, never followed.
    const FolderTree* origin() const { return origin_; }

private:
    const FolderTree* origin_;
};

// Where a new folder's node goes beside the node it is made from.
enum class NodePlace { nextSibling, lastChild };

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
    // The same rebuild, after which every folder whose node was open is open again: the folders
    // stay as the user left them. Node 1 is selected, as after the rebuild.
    void rebuildKeepingOpen();
    // The same, with the selected folder selected again where it still exists, else node 1:
    // after the database changed under the tree. The index selected.
    int rebuildKeepingShown();

    int nodeCount() const { return static_cast<int>(nodes_.size()); }
    QTreeWidgetItem* node(int index) const;
    // 0 for an item that is no node.
    int indexOfNode(const QTreeWidgetItem* item) const;
    int selectedIndex() const { return indexOfNode(currentItem()); }
    // A selection made by the program, not a click: the list is left as it is. A collapsed
    // parent opens, so that the node can be seen.
    void selectNode(int index);
    bool nodeHasChildren(int index) const;
    // The folder's identifier, all 10 characters as stored.
    QString nodeKey(int index) const;
    // 1 for a closed folder, 2 for an open one.
    void setNodePicture(int index, int picture);
    int nodePicture(int index) const;
    void setNodeText(int index, const QString& text);

    // Adds the node of the last folder, just appended to the table, beside or under node
    // `relative`.
    void addFolderNode(int relative, NodePlace place);
    // Removes node `index`; every later node moves down by one, as the folders after a deleted
    // one do. When it was selected, its next sibling, else the one before, else its parent is.
    void removeNode(int index);

    void sortSiblings();

    // Opens the in-place edit of the selected node's text, holding `text` when one is given.
    void startLabelEdit(const std::optional<QString>& text = std::nullopt);
    // Ends an open in-place edit with its text, as leaving it would. False when the edit stays
    // open because its text cannot be stored as a name; labelRefused has told why.
    bool endLabelEdit();
    // From now on the in-place edit takes whatever is typed and cannot end while its text holds a
    // character that a name cannot store under `storage`, which is read at every edit: the editor
    // is marked and its tooltip says why at once, for as long as the character is there, and
    // every way of ending the edit but Escape is refused with labelRefused.
    void guardNames(const TextStorage& storage);
    // After a refused name: opens the edit again with the refused text, when the user ended it
    // with Enter and the node is still selected.
    void retryLabelEdit(int index, const QString& text);

    // The node shown as the drop target, 0 for none.
    int dropHighlight() const { return indexOfNode(dropHighlight_); }
    // The data a drag of the tree's nodes carries; the caller owns it.
    QMimeData* makeDragData() const;

    // The rows on screen in order, for the accessible interface.
    int visibleRowCount() const;
    QTreeWidgetItem* visibleRow(int row) const;
    int visibleRowOf(const QTreeWidgetItem* item) const;
    QAccessibleInterface* accessibleNode(QTreeWidgetItem* item) const;

signals:
    // A node clicked or chosen with the keys, or one that collapsed: the list should show it.
    void folderChosen(int index);
    void gotFocus();
    void menuRequested(const QPoint& globalPos);
    // The in-place edit of node `index` ended with `text`.
    void labelEdited(int index, const QString& text);
    // The in-place edit of node `index` was not ended because its text cannot be stored as a
    // name; `refusal` says why. The edit stays open on what was typed.
    void labelRefused(int index, const QString& refusal);
    // The in-place edit ended without a text: Escape, or its node went.
    void labelEditCancelled();
    // The in-place edit of node `index` holds `text` now, as it is typed.
    void labelTyped(int index, const QString& text);
    // The in-place editor is gone, whichever way its edit ended; an edit ended with its text
    // tells labelEdited after this.
    void labelTypingEnded();
    // A folder dragged from this tree was dropped on it: node `source` onto node `target`, 0 for
    // the empty space below the nodes.
    void folderDropped(int source, int target);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

protected slots:
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class LabelDelegate;
    using Key = std::array<char, 10>; // a folder identifier, as wide as the field
    static Key keyOf(std::string_view folderID);
    static std::string_view keyView(const Key& key) { return {key.data(), key.size()}; }

    QTreeWidgetItem* makeNode(int index) const;
    bool isOwnDrag(const QDropEvent* event) const;
    void followPointer(const QPoint& at, bool expand);
    void setDropHighlight(QTreeWidgetItem* item);
    void forgetAccessibleNodes();
    void invalidateRows() { rowsValid_ = false; }
    void leftFromEditor();
    // The open in-place edit holds a text that cannot be stored as a name.
    bool labelHeld() const;
    void nameRefused(const QString& refusal);

    const Database& db_;
    RunTime& rt_;
    const ImageList& images_;
    QCollator order_;
    std::vector<QTreeWidgetItem*> nodes_;
    std::vector<Key> keys_;              // beside nodes_: each node's folder identifier
    std::vector<std::uint8_t> pictures_; // beside nodes_: 1 closed, 2 open
    QTreeWidgetItem* dropHighlight_ = nullptr;

    // The in-place edit: which node, its editor, and the text it ended with.
    QPersistentModelIndex editing_;
    QPointer<QWidget> editor_;
    std::optional<QString> editorText_; // what the next editor opens with
    std::optional<QString> committed_;
    bool endingEdit_ = false;
    bool retryable_ = false;
    bool focusInEditor_ = false; // the keyboard is with the in-place editor, still in the tree
    const TextStorage* nameStorage_ = nullptr; // how names are stored, once they are guarded

    mutable std::vector<QTreeWidgetItem*> rows_;
    mutable bool rowsValid_ = false;
    mutable QHash<QTreeWidgetItem*, QAccessible::Id> accessibleNodes_;

    std::vector<QMetaObject::Connection> ownConnections_;
};

} // namespace korvo
