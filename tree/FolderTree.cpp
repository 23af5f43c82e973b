#include "tree/FolderTree.h"

#include "db/folders.h"
#include "db/model.h"
#include "ui/focus.h"
#include "ui/images.h"
#include "ui/text.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <memory>
#include <string>

namespace korvo {

namespace {
// The control's own text order (a stable, case-sensitive comparison of the texts), applied to
// detached items with their texts taken out once, so that building costs no model updates.
void sortDetached(QList<QTreeWidgetItem*>& items) {
    std::vector<std::pair<QString, QTreeWidgetItem*>> keyed;
    keyed.reserve(static_cast<std::size_t>(items.size()));
    for (QTreeWidgetItem* item : items) {
        keyed.emplace_back(item->text(0), item);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseSensitive) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        items[static_cast<qsizetype>(i)] = keyed[i].second;
    }
}
} // namespace

FolderTree::FolderTree(const Database& db, RunTime& rt, const ImageList& images, QWidget* parent)
    : QTreeWidget(parent), db_(db), rt_(rt), images_(images) {
    setObjectName(QStringLiteral("TreeView"));
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::NoContextMenu);
    setIconSize(QSize(17, 17));
    setUniformRowHeights(true);

    ownConnections_ = {
        connect(this, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                    if (current != nullptr) {
                        emit folderChosen(indexOfNode(current));
                    }
                }),
        connect(this, &QTreeWidget::itemCollapsed, this,
                [this](QTreeWidgetItem* item) { emit folderChosen(indexOfNode(item)); }),
    };
}

FolderTree::~FolderTree() {
    // The base classes still move the current item while they take the nodes down; the node
    // index those handlers read is gone by then.
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
}

void FolderTree::buildFolderTree() {
    // A table the tree cannot be built from is refused before any node is touched.
    checkFolderOrder(db_);
    const QSignalBlocker blocker(this);
    clear();
    nodes_.clear();
    keys_.clear();
    pictures_.clear();
    indexOf_.clear();
    dropHighlight_ = nullptr;

    const int count = db_.folderCount();
    nodes_.reserve(static_cast<std::size_t>(count));
    keys_.reserve(static_cast<std::size_t>(count));
    indexOf_.reserve(count);
    QHash<QByteArray, QTreeWidgetItem*> byKey;
    byKey.reserve(count);
    QList<QTreeWidgetItem*> topLevel;
    const QIcon& closed = images_.picture(1);

    // Nodes are put together detached from the view, so no step pays for a model update. Until
    // they are handed to the view the top-level nodes are held here, and each of them owns its
    // subtree: a failing build then frees every node once and leaves no node list behind.
    std::vector<std::unique_ptr<QTreeWidgetItem>> roots;
    try {
        for (int i = 1; i <= count; ++i) {
            const Folder& f = db_.folder(i);
            const QByteArray key(f.folderID.data(), static_cast<qsizetype>(f.folderID.size()));
            auto item = std::make_unique<QTreeWidgetItem>();
            item->setText(0, toScreenTrimmed(f.name));
            item->setIcon(0, closed);
            QTreeWidgetItem* added = item.get();
            if (f.isTopLevel()) {
                topLevel.append(added);
                roots.push_back(std::move(item));
            } else {
                const QByteArray parentKey(f.parentID.data(),
                                           static_cast<qsizetype>(f.parentID.size()));
                // The order check above makes every parent known by now.
                byKey.value(parentKey)->addChild(item.release());
            }
            byKey.insert(key, added);
            nodes_.push_back(added);
            keys_.push_back(key);
            indexOf_.insert(added, i);
        }
    } catch (...) {
        nodes_.clear();
        keys_.clear();
        indexOf_.clear();
        throw;
    }
    pictures_.assign(nodes_.size(), 1);
    for (QTreeWidgetItem* n : nodes_) {
        if (n->childCount() > 1) {
            QList<QTreeWidgetItem*> children = n->takeChildren();
            sortDetached(children);
            n->addChildren(children);
        }
    }
    sortDetached(topLevel);
    for (auto& root : roots) {
        (void)root.release(); // the tree owns them from here on
    }
    addTopLevelItems(topLevel);
    if (!nodes_.empty()) {
        setCurrentItem(nodes_.front());
    }
}

QTreeWidgetItem* FolderTree::node(int index) const {
    if (index < 1 || index > nodeCount()) {
        return nullptr;
    }
    return nodes_[static_cast<std::size_t>(index - 1)];
}

void FolderTree::selectNode(int index) {
    if (QTreeWidgetItem* n = node(index)) {
        setCurrentItem(n);
    }
}

bool FolderTree::nodeHasChildren(int index) const {
    const QTreeWidgetItem* n = node(index);
    return n != nullptr && n->childCount() > 0;
}

void FolderTree::setNodePicture(int index, int picture) {
    if (QTreeWidgetItem* n = node(index)) {
        n->setIcon(0, images_.picture(picture));
        pictures_[static_cast<std::size_t>(index - 1)] = static_cast<std::uint8_t>(picture);
    }
}

QString FolderTree::nodeKey(int index) const {
    if (node(index) == nullptr) {
        return {};
    }
    const QByteArray& key = keys_[static_cast<std::size_t>(index - 1)];
    return toScreen(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
}

int FolderTree::nodePicture(int index) const {
    return node(index) == nullptr ? 0 : pictures_[static_cast<std::size_t>(index - 1)];
}

void FolderTree::sortSiblings() {
    QTreeWidgetItem* selected = currentItem();
    if (selected == nullptr) {
        return;
    }
    QTreeWidgetItem* parent = selected->parent();
    (parent != nullptr ? parent : invisibleRootItem())->sortChildren(0, Qt::AscendingOrder);
}

void FolderTree::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* pressed = itemAt(event->position().toPoint());
    if (pressed != nullptr) {
        rt_.dragSource = static_cast<std::int16_t>(indexOfNode(pressed));
    }
    sortSiblings();
    // Only a left press on a node selects or opens it. The control would also select on the
    // other buttons (a right press would move the selection away from the node the tree menu
    // acts on, a right press on the expander would fold or unfold it) and a press beside the nodes
    // would clear the selection while its folder stays shown.
    if (event->button() != Qt::LeftButton || pressed == nullptr) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
    // Sorting may have moved another node under the pointer; the press meant the one seen there.
    if (currentItem() != pressed && itemAt(event->position().toPoint()) != pressed) {
        setCurrentItem(pressed);
    }
}

void FolderTree::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) {
        emit menuRequested(event->globalPosition().toPoint());
    }
}

void FolderTree::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    // Coming back from another window or from the tree menu is no return to the tree: it would
    // end a search display the user is still looking at.
    if (!isFocusMove(*event)) {
        return;
    }
    if (dropHighlight_ != nullptr) {
        dropHighlight_->setSelected(false);
        dropHighlight_ = nullptr;
    }
    emit gotFocus();
}

void FolderTree::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    sortSiblings();
}

} // namespace korvo
