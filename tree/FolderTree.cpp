#include "tree/FolderTree.h"

#include "db/charset.h"
#include "db/folders.h"
#include "db/model.h"
#include "tree/FolderTreeAccessible.h"
#include "ui/StorableText.h"
#include "ui/focus.h"
#include "ui/images.h"
#include "ui/text.h"
#include "ui/textorder.h"

#include <QApplication>
#include <QDrag>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace korvo {

// Opens the in-place editor with a text of the tree's choosing (a refused name, to mend) and
// tells the tree which editor is open; the edited text goes to the renaming rules, not the node.
// Once names are guarded, the editor says at once what a name cannot store.
class LabelDelegate : public QStyledItemDelegate {
public:
    explicit LabelDelegate(FolderTree& tree) : QStyledItemDelegate(&tree), tree_(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        tree_.editor_ = editor;
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line != nullptr) {
            const QPersistentModelIndex edited(index);
            connect(line, &QLineEdit::textChanged, &tree_, [this, edited](const QString& text) {
                emit tree_.labelTyped(tree_.indexOfNode(tree_.itemFromIndex(edited)), text);
            });
        }
        if (line != nullptr && tree_.nameStorage_ != nullptr) {
            auto* watch = new StorableEdit(
                *line, {*tree_.nameStorage_, QStringLiteral("a folder name"), true, false});
            auto* tip = new NoticeTip(*line);
            connect(watch, &StorableEdit::noticeChanged, tip, &NoticeTip::showNotice);
            connect(watch, &StorableEdit::endRefused, &tree_,
                    [this](const QString& refusal) { tree_.nameRefused(refusal); });
        }
        return editor;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        QStyledItemDelegate::destroyEditor(editor, index);
        // However the edit ended, and also where its node went with it.
        emit tree_.labelTypingEnded();
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        QStyledItemDelegate::setEditorData(editor, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line != nullptr && tree_.editorText_) {
            line->setText(*tree_.editorText_);
            line->selectAll();
            tree_.editorText_.reset();
        }
    }

private:
    FolderTree& tree_;
};

FolderTree::FolderTree(const Database& db, RunTime& rt, const ImageList& images, QWidget* parent)
    : QTreeWidget(parent), db_(db), rt_(rt), images_(images), order_(makeTextOrder()) {
    installFolderTreeAccessibility();
    setObjectName(QStringLiteral("TreeView"));
    setAccessibleName(QStringLiteral("Folders"));
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    giveInactiveSelection(*this);
    // The program opens the in-place edit itself: on a double click, from the menu and for a
    // new folder.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setItemDelegate(new LabelDelegate(*this));
    setContextMenuPolicy(Qt::NoContextMenu);
    setIconSize(QSize(17, 17));
    setUniformRowHeights(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false);

    QAbstractItemModel* m = model();
    ownConnections_ = {
        connect(this, &QTreeWidget::itemCollapsed, this,
                [this](QTreeWidgetItem* item) { emit folderChosen(indexOfNode(item)); }),
        connect(this, &QTreeWidget::itemExpanded, this, &FolderTree::invalidateRows),
        connect(this, &QTreeWidget::itemCollapsed, this, &FolderTree::invalidateRows),
        connect(m, &QAbstractItemModel::rowsInserted, this, &FolderTree::invalidateRows),
        connect(m, &QAbstractItemModel::rowsRemoved, this, &FolderTree::invalidateRows),
        connect(m, &QAbstractItemModel::layoutChanged, this, &FolderTree::invalidateRows),
        connect(m, &QAbstractItemModel::modelReset, this, &FolderTree::invalidateRows),
        // The accessible nodes stand for items, which these take away.
        connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                &FolderTree::forgetAccessibleNodes),
        connect(m, &QAbstractItemModel::modelAboutToBeReset, this,
                &FolderTree::forgetAccessibleNodes),
    };
}

FolderTree::~FolderTree() {
    // The base classes still move the current item and reset the model while they take the
    // nodes down; the node index those handlers read is gone by then.
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
    // An editor still open goes with the children, after this body: nothing of it may reach here.
    if (const StorableEdit* watch = StorableEdit::of(editor_.data())) {
        disconnect(watch, nullptr, this, nullptr);
    }
    forgetAccessibleNodes();
}

namespace {
// A node, with its place among the top-level nodes as the last build or sort left it.
class FolderNode : public OrderedItem {
public:
    using OrderedItem::OrderedItem;
    int shownAt = -1;
};

FolderNode* asNode(QTreeWidgetItem* item) {
    return static_cast<FolderNode*>(item);
}

// Puts the top-level nodes, held in table order, into their sorted order: by text, equal texts
// in table order, as a stable sort of them would. A rebuild finds most of them in the order the
// screen showed them: checked in one pass, with the few others put in their places, they need
// no full sort.
void orderTopLevel(QList<QTreeWidgetItem*>& items, const std::vector<int>& tableIndex,
                   int shownBefore) {
    struct Placed {
        QTreeWidgetItem* item = nullptr;
        int index = 0;
        const QCollatorSortKey* key = nullptr;
    };
    const auto before = [](const Placed& a, const Placed& b) {
        const int c = a.key->compare(*b.key);
        return c < 0 || (c == 0 && a.index < b.index);
    };
    std::vector<Placed> shown(static_cast<std::size_t>(shownBefore));
    std::vector<Placed> others;
    for (qsizetype k = 0; k < items.size(); ++k) {
        FolderNode* n = asNode(items[k]);
        const Placed p{n, tableIndex[static_cast<std::size_t>(k)], &n->sortKey()};
        if (n->shownAt >= 0 && n->shownAt < shownBefore &&
            shown[static_cast<std::size_t>(n->shownAt)].item == nullptr) {
            shown[static_cast<std::size_t>(n->shownAt)] = p;
        } else {
            others.push_back(p);
        }
    }
    std::erase_if(shown, [](const Placed& p) { return p.item == nullptr; });
    constexpr std::size_t kFew = 64;
    if (others.size() > kFew ||
        std::adjacent_find(shown.begin(), shown.end(), [&](const Placed& a, const Placed& b) {
            return !before(a, b);
        }) != shown.end()) {
        sortDetached(items);
        return;
    }
    for (const Placed& p : others) {
        shown.insert(std::upper_bound(shown.begin(), shown.end(), p, before), p);
    }
    for (std::size_t k = 0; k < shown.size(); ++k) {
        items[static_cast<qsizetype>(k)] = shown[k].item;
    }
}
} // namespace

QTreeWidgetItem* FolderTree::makeNode(int index) const {
    const Folder& f = db_.folder(index);
    auto* item = new FolderNode(order_);
    item->setText(0, toScreenTrimmed(f.name));
    item->setIcon(0, images_.picture(1));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

namespace {
// Whether a node shows the stored name as it is: a rebuild then leaves its text alone.
bool showsName(const QTreeWidgetItem& item, std::string_view stored) {
    const std::string_view name = trimBlanks(stored);
    const QString text = item.text(0);
    if (text.size() != static_cast<qsizetype>(name.size())) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (text.at(static_cast<qsizetype>(i)).unicode() !=
            decodeCharsetByte(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}
} // namespace

FolderTree::Key FolderTree::keyOf(std::string_view folderID) {
    Key key;
    key.fill(' ');
    std::copy_n(folderID.begin(), std::min(folderID.size(), key.size()), key.begin());
    return key;
}

void FolderTree::buildFolderTree() {
    // A table the tree cannot be built from is refused before any node is touched.
    const FolderIdIndex byId = checkFolderOrder(db_);
    const QSignalBlocker blocker(this);
    dropHighlight_ = nullptr;

    // The nodes of the last build are taken apart and used again for the folders still there, so
    // that a rebuild after a move makes and frees no node and sorts by the keys it has.
    std::vector<QTreeWidgetItem*> old;
    std::vector<Key> oldKeys;
    std::vector<std::uint8_t> oldPictures;
    old.swap(nodes_);
    oldKeys.swap(keys_);
    oldPictures.swap(pictures_);
    for (QTreeWidgetItem* n : old) {
        asNode(n)->shownAt = -1;
    }
    const int shownBefore = topLevelItemCount();
    for (int r = 0; r < shownBefore; ++r) {
        asNode(topLevelItem(r))->shownAt = r;
    }
    (void)invisibleRootItem()->takeChildren();
    for (QTreeWidgetItem* n : old) {
        (void)n->takeChildren();
    }
    const int count = db_.folderCount();
    std::vector<std::unique_ptr<QTreeWidgetItem>> spare;
    spare.reserve(old.size());
    std::vector<int> spareFor(static_cast<std::size_t>(count), 0); // by folder, from 1
    for (std::size_t i = 0; i < old.size(); ++i) {
        spare.emplace_back(old[i]);
        if (const int folder = byId.find(keyView(oldKeys[i])); folder != 0) {
            spareFor[static_cast<std::size_t>(folder - 1)] = static_cast<int>(i) + 1;
        }
    }

    nodes_.reserve(static_cast<std::size_t>(count));
    keys_.reserve(static_cast<std::size_t>(count));
    QList<QTreeWidgetItem*> topLevel;
    std::vector<int> topLevelIndex; // beside topLevel
    const QIcon& closed = images_.picture(1);

    // Nodes are put together detached from the view, so no step pays for a model update. Until
    // they are handed to the view the top-level nodes are held here, and each of them owns its
    // subtree: a failing build then frees every node once and leaves no node list behind.
    std::vector<std::unique_ptr<QTreeWidgetItem>> roots;
    try {
        for (int i = 1; i <= count; ++i) {
            const Folder& f = db_.folder(i);
            std::unique_ptr<QTreeWidgetItem> item;
            if (const int was = spareFor[static_cast<std::size_t>(i - 1)]; was != 0) {
                item = std::move(spare[static_cast<std::size_t>(was - 1)]);
                if (!showsName(*item, f.name)) {
                    item->setText(0, toScreenTrimmed(f.name));
                }
                if (oldPictures[static_cast<std::size_t>(was - 1)] != 1) {
                    item->setIcon(0, closed);
                }
            } else {
                item.reset(makeNode(i));
            }
            QTreeWidgetItem* added = item.get();
            if (f.isTopLevel()) {
                topLevel.append(added);
                topLevelIndex.push_back(i);
                roots.push_back(std::move(item));
            } else {
                // The order check above makes every parent known, and added, by now.
                const int parent = byId.find(f.parentID);
                nodes_[static_cast<std::size_t>(parent - 1)]->addChild(item.release());
            }
            nodes_.push_back(added);
            keys_.push_back(keyOf(f.folderID));
        }
    } catch (...) {
        nodes_.clear();
        keys_.clear();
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
    orderTopLevel(topLevel, topLevelIndex, shownBefore);
    for (auto& root : roots) {
        (void)root.release(); // the tree owns them from here on
    }
    addTopLevelItems(topLevel);
    if (!nodes_.empty()) {
        setCurrentItem(nodes_.front());
    }
}

void FolderTree::rebuildKeepingOpen() {
    // Kept by identifier: a move renumbers the folders after the one moved.
    std::vector<Key> open;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i]->isExpanded()) {
            open.push_back(keys_[i]);
        }
    }
    std::sort(open.begin(), open.end());
    buildFolderTree();
    if (open.empty()) {
        return;
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        // A folder whose last subfolder moved away has nothing left to show open.
        if (nodes_[i]->childCount() > 0 && std::binary_search(open.begin(), open.end(), keys_[i])) {
            nodes_[i]->setExpanded(true);
        }
    }
}

int FolderTree::rebuildKeepingShown() {
    const int selected = selectedIndex();
    const QString shown = selected >= 1 ? nodeKey(selected) : QString();
    rebuildKeepingOpen();
    int index = 1;
    for (int i = 1; i <= nodeCount(); ++i) {
        if (!shown.isEmpty() && nodeKey(i) == shown) {
            index = i;
        }
    }
    selectNode(index);
    return index;
}

int FolderTree::indexOfNode(const QTreeWidgetItem* item) const {
    // A search of one contiguous list: asked once per click or key, it costs less than keeping
    // a lookup in step with every renumbering.
    if (item == nullptr) {
        return 0;
    }
    const auto it = std::find(nodes_.begin(), nodes_.end(), item);
    return it == nodes_.end() ? 0 : static_cast<int>(it - nodes_.begin()) + 1;
}

QTreeWidgetItem* FolderTree::node(int index) const {
    if (index < 1 || index > nodeCount()) {
        return nullptr;
    }
    return nodes_[static_cast<std::size_t>(index - 1)];
}

void FolderTree::selectNode(int index) {
    QTreeWidgetItem* n = node(index);
    if (n == nullptr) {
        return;
    }
    for (QTreeWidgetItem* p = n->parent(); p != nullptr; p = p->parent()) {
        p->setExpanded(true);
    }
    setCurrentItem(n);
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
    return toScreen(keyView(keys_[static_cast<std::size_t>(index - 1)]));
}

int FolderTree::nodePicture(int index) const {
    return node(index) == nullptr ? 0 : pictures_[static_cast<std::size_t>(index - 1)];
}

void FolderTree::setNodeText(int index, const QString& text) {
    if (QTreeWidgetItem* n = node(index)) {
        n->setText(0, text);
    }
}

void FolderTree::addFolderNode(int relative, NodePlace place) {
    const int index = nodeCount() + 1;
    const Folder& f = db_.folder(index);
    QTreeWidgetItem* item = makeNode(index);
    QTreeWidgetItem* rel = node(relative);
    if (rel == nullptr) {
        addTopLevelItem(item);
    } else if (place == NodePlace::lastChild) {
        rel->addChild(item);
    } else {
        QTreeWidgetItem* holder = rel->parent() != nullptr ? rel->parent() : invisibleRootItem();
        holder->insertChild(holder->indexOfChild(rel) + 1, item);
    }
    nodes_.push_back(item);
    keys_.push_back(keyOf(f.folderID));
    pictures_.push_back(1);
}

void FolderTree::removeNode(int index) {
    QTreeWidgetItem* n = node(index);
    if (n == nullptr) {
        return;
    }
    QTreeWidgetItem* parent = n->parent();
    QTreeWidgetItem* holder = parent != nullptr ? parent : invisibleRootItem();
    const int at = holder->indexOfChild(n);
    QTreeWidgetItem* next = at + 1 < holder->childCount() ? holder->child(at + 1)
                            : at > 0                      ? holder->child(at - 1)
                                                          : parent;
    const bool wasSelected = currentItem() == n;
    if (dropHighlight_ == n) {
        dropHighlight_ = nullptr;
    }
    const auto pos = static_cast<std::ptrdiff_t>(index - 1);
    nodes_.erase(nodes_.begin() + pos);
    keys_.erase(keys_.begin() + pos);
    pictures_.erase(pictures_.begin() + pos);
    // The open-folder picture stays with the node it is on, so the list's record of it follows.
    if (rt_.shownFolder > index) {
        --rt_.shownFolder;
    }
    delete n;
    if (wasSelected) {
        setCurrentItem(next != nullptr ? next : node(1));
    }
}

void FolderTree::sortSiblings() {
    QTreeWidgetItem* selected = currentItem();
    if (selected == nullptr) {
        return;
    }
    QTreeWidgetItem* parent = selected->parent();
    // The nodes are OrderedItems: the control's sort uses the text order of the build.
    (parent != nullptr ? parent : invisibleRootItem())->sortChildren(0, Qt::AscendingOrder);
}

void FolderTree::startLabelEdit(const std::optional<QString>& text) {
    QTreeWidgetItem* n = currentItem();
    if (n == nullptr || state() == QAbstractItemView::EditingState) {
        return;
    }
    editorText_ = text;
    editing_ = QPersistentModelIndex(indexFromItem(n));
    committed_.reset();
    scrollToItem(n);
    editItem(n, 0);
    editorText_.reset();
}

bool FolderTree::endLabelEdit() {
    QWidget* editor = editor_.data();
    if (editor == nullptr || state() != QAbstractItemView::EditingState) {
        return true;
    }
    if (labelHeld()) {
        StorableEdit::of(editor)->refuseEnd();
        return false;
    }
    endingEdit_ = true;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    endingEdit_ = false;
    return true;
}

void FolderTree::guardNames(const TextStorage& storage) {
    nameStorage_ = &storage;
}

bool FolderTree::labelHeld() const {
    if (nameStorage_ == nullptr || editor_.isNull() || state() != QAbstractItemView::EditingState) {
        return false;
    }
    const StorableEdit* watch = StorableEdit::of(editor_.data());
    return watch != nullptr && watch->refused().has_value();
}

void FolderTree::nameRefused(const QString& refusal) {
    if (editing_.isValid()) {
        emit labelRefused(indexOfNode(itemFromIndex(editing_)), refusal);
    }
}

void FolderTree::retryLabelEdit(int index, const QString& text) {
    if (retryable_ && node(index) != nullptr && node(index) == currentItem()) {
        startLabelEdit(text);
    }
}

void FolderTree::commitData(QWidget* editor) {
    // The text goes to the renaming rules when the editor closes, not into the node.
    if (const auto* line = qobject_cast<const QLineEdit*>(editor)) {
        committed_ = line->text();
    }
}

void FolderTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (hint != QAbstractItemDelegate::RevertModelCache && editor == editor_ && labelHeld()) {
        // Enter, or the keyboard going elsewhere: the name cannot be stored, so the edit stays
        // open on what was typed, and the user hears why once the event is done with.
        committed_.reset();
        StorableEdit::of(editor)->endHeld();
        return;
    }
    const std::optional<QString> text = std::exchange(committed_, std::nullopt);
    const QPersistentModelIndex edited = std::exchange(editing_, QPersistentModelIndex());
    QTreeWidget::closeEditor(editor, hint);
    if (!text || !edited.isValid()) {
        leftFromEditor();
        emit labelEditCancelled(); // cancelled, or the node went while it was edited
        return;
    }
    QTreeWidgetItem* item = itemFromIndex(edited);
    // Ended with Enter on a node that is still selected: a refused name can be mended in place.
    retryable_ =
        hint == QAbstractItemDelegate::SubmitModelCache && !endingEdit_ && item == currentItem();
    emit labelEdited(indexOfNode(item), *text);
    retryable_ = false;
    leftFromEditor();
}

void FolderTree::leftFromEditor() {
    // The keyboard went from the editor to another control: the tree has lost the focus now.
    QWidget* focus = QApplication::focusWidget();
    if (focusInEditor_ && focus != this && !isAncestorOf(focus)) {
        focusInEditor_ = false;
        sortSiblings();
    }
}

void FolderTree::mousePressEvent(QMouseEvent* event) {
    // A click that would leave an edit whose name cannot be stored does nothing else: the edit
    // stays, and the user is told.
    if (labelHeld()) {
        event->accept();
        return;
    }
    const QPoint at = event->position().toPoint();
    QTreeWidgetItem* pressed = itemAt(at);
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
    const bool wasExpanded = pressed->isExpanded();
    QTreeWidget::mousePressEvent(event);
    // Sorting may have moved another node under the pointer; the press meant the one seen there.
    if (currentItem() != pressed && itemAt(at) != pressed) {
        setCurrentItem(pressed);
    }
    // Every click on a node shows it, the selected one too: the list may show a collapsed folder
    // or search results. A press that folds or unfolds the node is no click on it.
    if (currentItem() == pressed && pressed->isExpanded() == wasExpanded) {
        emit folderChosen(indexOfNode(pressed));
    }
}

void FolderTree::mouseReleaseEvent(QMouseEvent* event) {
    if (labelHeld()) {
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) {
        emit menuRequested(event->globalPosition().toPoint());
    }
}

void FolderTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (labelHeld()) {
        event->accept();
        return;
    }
    const QPoint at = event->position().toPoint();
    QTreeWidgetItem* under = itemAt(at);
    if (event->button() != Qt::LeftButton || under == nullptr) {
        event->accept();
        return;
    }
    // Left of the node's picture and text a double click folds and unfolds as two clicks would.
    if (at.x() < visualItemRect(under).left()) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    startLabelEdit();
}

void FolderTree::keyPressEvent(QKeyEvent* event) {
    const QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(event);
    // A node chosen with the keys is a node clicked.
    if (QTreeWidgetItem* after = currentItem(); after != nullptr && after != before) {
        emit folderChosen(indexOfNode(after));
    }
}

void FolderTree::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    // The tree menu and the in-place editor borrow the keyboard and hand it back, and coming back
    // from another window is no return to the tree either: the tree never lost its focus, and a
    // search display the user is still looking at must not end.
    if (!isFocusMove(*event) || std::exchange(focusInEditor_, false)) {
        return;
    }
    setDropHighlight(nullptr);
    emit gotFocus();
}

void FolderTree::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    if (isAncestorOf(QApplication::focusWidget())) {
        focusInEditor_ = true;
        return;
    }
    sortSiblings();
}

QMimeData* FolderTree::makeDragData() const {
    auto* data = new FolderDragData(this);
    // The type names the kind of drag to the platform and to other programs; no content is read.
    data->setData(QString::fromLatin1(kFolderMimeType), QByteArray());
    return data;
}

bool FolderTree::isOwnDrag(const QDropEvent* event) const {
    // Only data made by this tree's own drags is taken. A drop that names its source must name
    // this tree; the data object tells the rest, as only this tree makes it.
    const auto* data = qobject_cast<const FolderDragData*>(event->mimeData());
    return data != nullptr && data->origin() == this &&
           data->hasFormat(QString::fromLatin1(kFolderMimeType)) &&
           (event->source() == nullptr || event->source() == this) && rt_.dragSource >= 1 &&
           rt_.dragSource <= nodeCount();
}

void FolderTree::followPointer(const QPoint& at, bool expand) {
    QTreeWidgetItem* over = itemAt(at);
    if (over == nullptr) {
        rt_.dropTarget = 0;
        return;
    }
    if (expand && !over->isExpanded() && over->childCount() > 0) {
        over->setExpanded(true);
    }
    setDropHighlight(over);
    rt_.dropTarget = static_cast<std::int16_t>(indexOfNode(over));
}

void FolderTree::setDropHighlight(QTreeWidgetItem* item) {
    if (dropHighlight_ == item) {
        return;
    }
    if (dropHighlight_ != nullptr) {
        viewport()->update(visualItemRect(dropHighlight_));
    }
    dropHighlight_ = item;
    if (item != nullptr) {
        viewport()->update(visualItemRect(item));
    }
}

void FolderTree::dragEnterEvent(QDragEnterEvent* event) {
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    // Coming in is the first move over the tree.
    followPointer(event->position().toPoint(), true);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FolderTree::dragMoveEvent(QDragMoveEvent* event) {
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    followPointer(at, true);
    const int margin = autoScrollMargin();
    const QRect inner = viewport()->rect().adjusted(margin, margin, -margin, -margin);
    if (hasAutoScroll() && !inner.contains(at)) {
        startAutoScroll();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FolderTree::dragLeaveEvent(QDragLeaveEvent* event) {
    stopAutoScroll();
    event->accept();
}

void FolderTree::dropEvent(QDropEvent* event) {
    stopAutoScroll();
    if (!isOwnDrag(event)) {
        event->ignore();
        return;
    }
    // The drop goes where the pointer is, whatever the last move reported.
    followPointer(event->position().toPoint(), false);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    emit folderDropped(rt_.dragSource, rt_.dropTarget);
}

void FolderTree::startDrag(Qt::DropActions) {
    if (node(rt_.dragSource) == nullptr) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    drag->setPixmap(images_.picture(1).pixmap(iconSize()));
    // The drop, if any, has done the move; whatever the drag reports, nothing is left to do but
    // to take the highlight away.
    drag->exec(Qt::MoveAction);
    setDropHighlight(nullptr);
}

void FolderTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    if (dropHighlight_ == nullptr || itemFromIndex(index) != dropHighlight_) {
        QTreeWidget::drawRow(painter, option, index);
        return;
    }
    // Drawn as the selection, the target would read as a second selected folder: it gets a tint
    // of the selection colour and a frame in it instead.
    const QColor mark = option.palette.color(QPalette::Active, QPalette::Highlight);
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    QColor tint = mark;
    tint.setAlphaF(0.25);
    painter->fillRect(row, tint);
    QTreeWidget::drawRow(painter, option, index);
    painter->save();
    painter->setPen(QPen(mark, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(row.adjusted(1, 1, -1, -1));
    painter->restore();
}

// QTreeView's own versions of the next two report the node one row off to assistive tools: they
// count a row for the column header, which the tree does not show or expose.
void FolderTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        if (QAccessibleInterface* n = accessibleNode(itemFromIndex(current))) {
            QAccessibleEvent focus(n, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

void FolderTree::selectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive()) {
        return;
    }
    const auto report = [this](const QItemSelection& range, QAccessible::Event type) {
        const QModelIndex first = range.indexes().value(0);
        if (QAccessibleInterface* n =
                first.isValid() ? accessibleNode(itemFromIndex(first)) : nullptr) {
            QAccessibleEvent e(n, type);
            QAccessible::updateAccessibility(&e);
        }
    };
    report(selected, QAccessible::SelectionAdd);
    report(deselected, QAccessible::SelectionRemove);
}

int FolderTree::visibleRowCount() const {
    if (!rowsValid_) {
        rows_.clear();
        std::vector<QTreeWidgetItem*> pending;
        for (int i = topLevelItemCount() - 1; i >= 0; --i) {
            pending.push_back(topLevelItem(i));
        }
        while (!pending.empty()) {
            QTreeWidgetItem* item = pending.back();
            pending.pop_back();
            rows_.push_back(item);
            if (item->isExpanded()) {
                for (int c = item->childCount() - 1; c >= 0; --c) {
                    pending.push_back(item->child(c));
                }
            }
        }
        rowsValid_ = true;
    }
    return static_cast<int>(rows_.size());
}

QTreeWidgetItem* FolderTree::visibleRow(int row) const {
    if (row < 0 || row >= visibleRowCount()) {
        return nullptr;
    }
    return rows_[static_cast<std::size_t>(row)];
}

int FolderTree::visibleRowOf(const QTreeWidgetItem* item) const {
    visibleRowCount();
    const auto it = std::find(rows_.begin(), rows_.end(), item);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

QAccessibleInterface* FolderTree::accessibleNode(QTreeWidgetItem* item) const {
    if (item == nullptr || indexOfNode(item) == 0) {
        return nullptr;
    }
    if (const auto it = accessibleNodes_.constFind(item); it != accessibleNodes_.constEnd()) {
        return QAccessible::accessibleInterface(it.value());
    }
    QAccessibleInterface* n = makeAccessibleNode(const_cast<FolderTree&>(*this), *item);
    accessibleNodes_.insert(item, QAccessible::registerAccessibleInterface(n));
    return n;
}

void FolderTree::forgetAccessibleNodes() {
    for (const QAccessible::Id id : std::as_const(accessibleNodes_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    accessibleNodes_.clear();
}

} // namespace korvo
