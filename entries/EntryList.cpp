#include "entries/EntryList.h"

#include "db/entries.h"
#include "db/model.h"
#include "tree/FolderTree.h"
#include "ui/focus.h"
#include "ui/text.h"
#include "ui/textorder.h"
#include "ui/twips.h"

#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace korvo {

namespace {
constexpr int kEntryRole = Qt::UserRole + 1;
// A search row's hit. Kept apart from kEntryRole: a search row carries no key, and every routine
// that goes through the keys must keep finding none there.
constexpr int kHitFolderRole = Qt::UserRole + 2;
constexpr int kHitEntryRole = Qt::UserRole + 3;
constexpr double kScrollBarAllowance = 335; // twips
// The run of dots a hidden column's cells show instead of their texts: always as long, so it tells
// nothing of the text's length either.
const QString kDots(8, QChar(0x2022));

// Rows as tall as the tree's, whose pictures make them taller than a line of text: the two views
// side by side then read as one table of lines, and descenders keep their room.
class RowsLike : public QStyledItemDelegate {
public:
    RowsLike(const QAbstractItemView& other, QObject* parent)
        : QStyledItemDelegate(parent), other_(other) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize own = QStyledItemDelegate::sizeHint(option, index);
        return {own.width(), std::max(own.height(), other_.sizeHintForRow(0))};
    }

private:
    const QAbstractItemView& other_;
};

// Shows `text` in column `column` of the item; in a hidden column as dots, text, accessible
// text and tooltip alike, since a screen reader is read by other programs too. The real text stays
// in the sort role.
void setCellText(QTreeWidgetItem& item, int column, QString text, bool hidden) {
    if (!hidden) {
        item.setText(column, std::move(text));
        return;
    }
    const QString shown = text.isEmpty() ? QString() : kDots;
    item.setText(column, shown);
    item.setData(column, Qt::AccessibleTextRole, shown);
    item.setToolTip(column, shown);
    item.setData(column, EntryList::kSortRole, std::move(text));
}

// Cell k of entry e in column k - 1, without leading and trailing blanks, from cell `from` on.
void setEntryTexts(QTreeWidgetItem& item, const Database& db, const CellTable& entries, int e,
                   int columns, int from = 1) {
    for (int k = from; k <= columns; ++k) {
        setCellText(item, k - 1, toScreenTrimmed(entries.cell(e, k)),
                    db.columns[static_cast<std::size_t>(k - 1)].textsHidden());
    }
}

bool columnHidden(const Database& db, int k) {
    return k >= 1 && k <= db.columnCount() &&
           db.columns[static_cast<std::size_t>(k - 1)].textsHidden();
}

// The names of a folder and its parents, trimmed, from the top level down: "Web / Shops".
// `indexOf` maps every folder identifier to its folder's index.
QString folderPath(const Database& db, const QHash<QByteArray, int>& indexOf, int f) {
    QStringList names;
    // Parents stand before their children, so a path is never longer than the table; the bound
    // keeps a damaged table from looping.
    for (int step = 0; f >= 1 && step < db.folderCount(); ++step) {
        const Folder& folder = db.folder(f);
        names.prepend(toScreenTrimmed(folder.name));
        if (folder.isTopLevel()) {
            break;
        }
        f = indexOf.value(QByteArray::fromStdString(folder.parentID), 0);
    }
    return names.join(QStringLiteral(" / "));
}
} // namespace

EntryList::EntryList(Database& db, RunTime& rt, FolderTree& tree, QWidget* parent)
    : QTreeWidget(parent), db_(db), rt_(rt), tree_(tree), order_(makeTextOrder()) {
    setObjectName(QStringLiteral("ListView"));
    setAccessibleName(QStringLiteral("Entries"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setItemDelegate(new RowsLike(tree_, this));
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    giveInactiveSelection(*this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::NoContextMenu);
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setColumnCount(0);

    QAbstractItemModel* m = model();
    modelConnections_ = {
        connect(m, &QAbstractItemModel::rowsInserted, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::rowsRemoved, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::rowsMoved, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::layoutChanged, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::modelReset, this, &EntryList::invalidatePositions),
    };
}

EntryList::~EntryList() {
    // The model outlives this part of the list: ~QWidget deletes it and it reports its reset.
    for (const QMetaObject::Connection& c : modelConnections_) {
        disconnect(c);
    }
}

void EntryList::clearEntryList() {
    // The rows go with their selection. Dropping it quietly first spares the control from
    // reporting every selected cell of every row as deselected before it deletes them.
    selectionModel()->reset();
    clear();
    setColumnCount(0);
    header()->setVisible(false);
}

QStringList EntryList::columnTitles() const {
    QStringList titles;
    titles.reserve(db_.columnCount());
    for (const auto& c : db_.columns) {
        titles.append(toScreenTrimmed(c.title));
    }
    return titles;
}

void EntryList::setupListColumns() {
    clearEntryList();
    const QStringList titles = columnTitles();
    setColumnCount(static_cast<int>(titles.size()));
    setHeaderLabels(titles);
    header()->setVisible(true);
    setColumnWidths();
}

void EntryList::setColumnWidths() {
    const int headers = columnCount();
    if (headers == 0) {
        return;
    }
    const int n = std::min(db_.columnCount(), headers);
    const double w = pxToTwipsX(this, width());
    QHeaderView* h = header();
    if (n < 2) {
        h->resizeSection(n - 1, std::max(0, twipsToPxX(this, w - kScrollBarAllowance)));
        return;
    }
    for (int i = 1; i <= n - 1; ++i) {
        const auto twips =
            static_cast<float>(w * (static_cast<double>(db_.columns[i - 1].width) / 100.0));
        h->resizeSection(i - 1, twipsToPxX(this, twips));
    }
    const double prevRight = pxToTwipsX(this, h->sectionPosition(n - 2) + h->sectionSize(n - 2));
    h->resizeSection(n - 1, twipsToPxX(this, std::fabs(w - prevRight - kScrollBarAllowance)));
}

void EntryList::writeBackWidths() {
    // Before the window has been laid out the list has no width to take percentages of.
    if (columnCount() <= 1 || !hasWidth()) {
        return;
    }
    const int n = std::min(db_.columnCount(), columnCount());
    for (int k = 1; k <= n - 1; ++k) {
        const double percent = static_cast<double>(header()->sectionSize(k - 1)) / width() * 100.0;
        const double rounded = std::nearbyint(percent); // a half goes to the even neighbour
        db_.columns[k - 1].width = static_cast<std::uint8_t>(std::clamp(rounded, 0.0, 255.0));
    }
}

void EntryList::fillEntryList(int f) {
    rt_.searchShown = false;
    if (rt_.shownFolder <= db_.folderCount()) {
        tree_.setNodePicture(rt_.shownFolder, 1);
    }
    if (tree_.nodeCount() >= f) {
        tree_.setNodePicture(f, 2);
    }
    rt_.shownFolder = static_cast<std::int16_t>(f);
    writeBackWidths();

    const Folder& folder = db_.folder(f);
    if (folder.entryCount() == 0) {
        clearEntryList();
        followRefill(f);
        return;
    }
    setupListColumns();
    const int columns = std::min(db_.columnCount(), folder.entries.columnCount());
    // The entries are put in the text order before their rows are made, and the rows handed to
    // the control in that order: its own sort would move every row through the model once more,
    // and rows made in the order they are shown lie in that order in memory, so showing them and
    // deleting them again walk the heap straight through.
    struct Sorted {
        QCollatorSortKey key;
        QString first;
        int entry;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(static_cast<std::size_t>(folder.entryCount()));
    for (int e = 1; e <= folder.entryCount(); ++e) {
        QString first = toScreenTrimmed(folder.entries.cell(e, 1));
        QCollatorSortKey key = textKey(order_, first);
        sorted.push_back({std::move(key), std::move(first), e});
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Sorted& a, const Sorted& b) { return a.key.compare(b.key) < 0; });
    QList<QTreeWidgetItem*> items;
    items.reserve(folder.entryCount());
    std::vector<int> entryAt;
    entryAt.reserve(sorted.size());
    for (Sorted& row : sorted) {
        auto* item = new OrderedItem(order_);
        setCellText(*item, 0, std::move(row.first), columnHidden(db_, 1));
        setEntryTexts(*item, db_, folder.entries, row.entry, columns, 2);
        item->setData(0, kEntryRole, row.entry);
        item->keepKey(std::move(row.key));
        items.append(item);
        entryAt.push_back(row.entry);
    }
    addTopLevelItems(items);
    setMaps(std::move(entryAt));
    followRefill(f);
}

void EntryList::followRefill(int f) {
    // A paste into an empty folder, or one that ends a search display, changes what the list
    // holds while it keeps the focus, and no focus event follows: the entry commands must follow
    // the new content here, or they stay off while the editor throws away what is typed in it.
    if (!holdsFocus()) {
        return;
    }
    rt_.entriesActive = f == tree_.selectedIndex() && db_.folder(f).entryCount() > 0;
}

void EntryList::sortEntries() {
    sortItems(0, Qt::AscendingOrder);
}

void EntryList::showEntry(QTreeWidgetItem& item, const CellTable& entries, int entry) {
    setEntryTexts(item, db_, entries, entry, std::min(db_.columnCount(), entries.columnCount()));
    // The row sorts by its first text; dots in a hidden first column would sort every row alike.
    if (columnHidden(db_, 1) && item.type() == OrderedItem::kType) {
        static_cast<OrderedItem&>(item).keepKey(
            textKey(order_, toScreenTrimmed(entries.cell(entry, 1))));
    }
}

void EntryList::showSearchResults(const std::vector<SearchHit>& hits) {
    QHash<QByteArray, int> indexOf;
    QHash<int, QString> paths;
    if (!hits.empty()) {
        indexOf.reserve(db_.folderCount());
        for (int f = 1; f <= db_.folderCount(); ++f) {
            indexOf.insert(QByteArray::fromStdString(db_.folder(f).folderID), f);
        }
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(hits.size()));
    for (const SearchHit& hit : hits) {
        const CellTable& entries = db_.folder(hit.folder).entries;
        auto* item = new OrderedItem(order_); // a result row carries no key
        const int columns = std::min(db_.columnCount(), entries.columnCount());
        setEntryTexts(*item, db_, entries, hit.entry, columns);
        item->setData(0, kHitFolderRole, hit.folder);
        item->setData(0, kHitEntryRole, hit.entry);
        auto path = paths.find(hit.folder);
        if (path == paths.end()) {
            path = paths.insert(hit.folder, folderPath(db_, indexOf, hit.folder));
        }
        for (int k = 0; k < columns; ++k) {
            // A hidden cell's tooltip stays its dots.
            if (!columnHidden(db_, k + 1)) {
                item->setToolTip(k, *path);
            }
        }
        items.append(item);
    }
    addTopLevelItems(items);
}

std::optional<SearchHit> EntryList::searchHitAt(int position) const {
    const QTreeWidgetItem* item = itemAt(position);
    if (item == nullptr) {
        return std::nullopt;
    }
    const QVariant folder = item->data(0, kHitFolderRole);
    const QVariant entry = item->data(0, kHitEntryRole);
    if (!folder.isValid() || !entry.isValid()) {
        return std::nullopt;
    }
    return SearchHit{folder.toInt(), entry.toInt()};
}

void EntryList::selectFolder(int folder) {
    tree_.selectNode(folder);
}

void EntryList::makeEntryCurrent(int entryNumber) {
    QTreeWidgetItem* item = itemAt(itemIndexOfEntry(entryNumber));
    if (item == nullptr) {
        return;
    }
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollToItem(item);
}

std::vector<int> EntryList::selectedEntryNumbers(int entryCount) const {
    // From the selection's ranges of rows, without a visit to every item.
    const int last = std::min(entryCount, topLevelItemCount());
    std::vector<bool> selectedRow(static_cast<std::size_t>(std::max(last, 0)), false);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (range.parent().isValid()) {
            continue;
        }
        for (int row = range.top(); row <= std::min(range.bottom(), last - 1); ++row) {
            selectedRow[static_cast<std::size_t>(row)] = true;
        }
    }
    ensureMaps();
    std::vector<int> numbers;
    for (int p = 1; p <= last; ++p) {
        const int n = entryAt_[static_cast<std::size_t>(p - 1)];
        if (selectedRow[static_cast<std::size_t>(p - 1)] && n > 0) {
            numbers.push_back(n);
        }
    }
    return numbers;
}

QTreeWidgetItem* EntryList::selectedRow() const {
    if (QTreeWidgetItem* current = currentItem(); current != nullptr && current->isSelected()) {
        return current;
    }
    for (int p = 1; p <= topLevelItemCount(); ++p) {
        if (QTreeWidgetItem* item = topLevelItem(p - 1); item->isSelected()) {
            return item;
        }
    }
    return nullptr;
}

bool EntryList::hasSelectedRow() const {
    return selectionModel()->hasSelection();
}

QString EntryList::cellText(const QTreeWidgetItem& row, int column) {
    const QVariant real = row.data(column - 1, kSortRole);
    return trimBlanks(real.isValid() ? real.toString() : row.text(column - 1));
}

int EntryList::currentPosition() const {
    QTreeWidgetItem* item = currentItem();
    return item == nullptr ? 0 : indexOfTopLevelItem(item) + 1;
}

QTreeWidgetItem* EntryList::itemAt(int position) const {
    if (position < 1 || position > topLevelItemCount()) {
        return nullptr;
    }
    return topLevelItem(position - 1);
}

QString EntryList::itemKey(int position) const {
    const QTreeWidgetItem* item = itemAt(position);
    if (item == nullptr || !item->data(0, kEntryRole).isValid()) {
        return {};
    }
    return QStringLiteral("e%1").arg(item->data(0, kEntryRole).toInt());
}

int EntryList::entryNumberOfItem(int position) const {
    const QString key = itemKey(position);
    return key.isEmpty() ? 0 : QStringView(key).mid(1).toInt();
}

void EntryList::setMaps(std::vector<int> entryAt) const {
    entryAt_ = std::move(entryAt);
    const int most = entryAt_.empty() ? 0 : *std::max_element(entryAt_.begin(), entryAt_.end());
    positionOf_.assign(static_cast<std::size_t>(most) + 1, 0);
    for (std::size_t p = entryAt_.size(); p-- > 0;) {
        // The first of two items with one key is the one a scan of the positions finds.
        positionOf_[static_cast<std::size_t>(entryAt_[p])] = static_cast<int>(p) + 1;
    }
    positionOf_[0] = 0;
    mapsValid_ = true;
}

void EntryList::ensureMaps() const {
    if (mapsValid_) {
        return;
    }
    std::vector<int> entryAt(static_cast<std::size_t>(topLevelItemCount()), 0);
    for (int p = 1; p <= topLevelItemCount(); ++p) {
        const QVariant n = topLevelItem(p - 1)->data(0, kEntryRole);
        entryAt[static_cast<std::size_t>(p - 1)] = n.isValid() ? std::max(n.toInt(), 0) : 0;
    }
    setMaps(std::move(entryAt));
}

int EntryList::itemIndexOfEntry(int entryNumber) const {
    const int selected = tree_.selectedIndex();
    if (selected < 1 || entryNumber < 1) {
        return 0;
    }
    ensureMaps();
    if (static_cast<std::size_t>(entryNumber) >= positionOf_.size()) {
        return 0;
    }
    // Only the first entryCount positions are looked at, as a scan of the folder's items would.
    const int p = positionOf_[static_cast<std::size_t>(entryNumber)];
    return p <= db_.folder(selected).entryCount() ? p : 0;
}

void EntryList::gainFocus() {
    const int selected = tree_.selectedIndex();
    rt_.entriesActive = selected >= 1 && db_.folder(selected).entryCount() > 0;
}

bool EntryList::holdsFocus() const {
    const QWidget* w = window();
    return w != nullptr && w->focusWidget() == this;
}

void EntryList::loseFocus(bool windowEnabled) {
    if (windowEnabled) {
        rt_.entriesActive = false;
    }
}

void EntryList::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    // Every selected row changes colour with the focus, not the current one alone.
    viewport()->update();
    if (!isFocusMove(*event)) {
        return;
    }
    // Reached with Tab, the list would have a current row but no selected one: the entry
    // commands light up and find nothing to act on.
    const bool byTab =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byTab && itemCount() > 0 && selectedItems().isEmpty()) {
        setCurrentItem(topLevelItem(0), 0,
                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    gainFocus();
    emit focusGained();
}

void EntryList::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
    // The list stays the active control while another window is active or the list menu is
    // open; counting either would grey the entry commands the user is about to use.
    if (!isFocusMove(*event)) {
        return;
    }
    emit focusLost();
}

void EntryList::keyPressEvent(QKeyEvent* event) {
    // Outside a search display Enter is the Edit command's key and never arrives here; on a
    // search row, whose Edit is off, it goes to the row's entry as a double-click does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers held =
        event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (enter && held == Qt::NoModifier && rt_.searchShown && searchHitAt(currentPosition())) {
        event->accept();
        emit editRequested();
        return;
    }
    // The entry command Copy has this key; where it is off, the view would put the current cell
    // onto the system clipboard itself, without the hint and never cleared.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void EntryList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) {
        emit menuRequested(event->globalPosition().toPoint());
    }
}

void EntryList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    // A search row is gone to only from the row itself: below the rows there is nothing to show.
    if (rt_.searchShown && QTreeWidget::itemAt(event->position().toPoint()) == nullptr) {
        return;
    }
    if (event->button() == Qt::LeftButton) {
        emit editRequested();
    }
}

} // namespace korvo
