#include "entries/EntryList.h"

#include "entries/EntryTableModel.h"

#include "db/entries.h"
#include "db/model.h"
#include "tree/FolderTree.h"
#include "ui/focus.h"
#include "ui/text.h"
#include "ui/textorder.h"
#include "ui/twips.h"

#include <QFocusEvent>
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
constexpr double kScrollBarAllowance = 335; // twips
// The share of the list's width that a find's column of folders takes; the columns share the rest.
constexpr double kFolderShare = 0.25;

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

} // namespace

EntryList::EntryList(Database& db, RunTime& rt, FolderTree& tree, QWidget* parent)
    : QTreeView(parent), db_(db), rt_(rt), tree_(tree), order_(makeTextOrder()),
      model_(new EntryTableModel(db, order_, this)) {
    static_assert(kSortRole == EntryTableModel::kRealTextRole);
    setModel(model_);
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

    QAbstractItemModel* m = model_;
    modelConnections_ = {
        connect(m, &QAbstractItemModel::rowsInserted, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::rowsRemoved, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::rowsMoved, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::layoutChanged, this, &EntryList::invalidatePositions),
        connect(m, &QAbstractItemModel::modelReset, this, &EntryList::invalidatePositions),
    };
}

EntryList::~EntryList() {
    // The model outlives this part of the list: ~QWidget deletes it with the other children.
    for (const QMetaObject::Connection& c : modelConnections_) {
        disconnect(c);
    }
}

void EntryList::clearEntryList() {
    // The rows go with their selection. Dropping it quietly first spares the control from
    // reporting every selected cell of every row as deselected before it deletes them.
    const bool wasFound = showsFound();
    selectionModel()->reset();
    model_->clear();
    header()->setVisible(false);
    leftFound(wasFound);
}

void EntryList::leftFound(bool wasFound) {
    if (wasFound && !showsFound()) {
        foundWords_.clear();
        foundHits_.clear();
        emit foundEnded();
    }
}

bool EntryList::showsFound() const {
    return model_->hasFolderColumn();
}

void EntryList::showFound(std::vector<std::string> foldedWords) {
    std::vector<SearchHit> hits = findEntries(db_, foldedWords);
    foundWords_ = std::move(foldedWords);
    // A key that finds the same entries changes nothing on the screen: the rows, the current
    // one and the scrolling stay as they are.
    if (showsFound() && hits == foundHits_ && !refreshing_) {
        return;
    }
    if (!showsFound()) {
        // The stored widths are the folder's headers', which a find's headers are not.
        writeBackWidths();
    }
    rt_.searchShown = true;
    selectionModel()->reset();
    model_->showFound(columnTitles(), hits);
    foundHits_ = std::move(hits);
    header()->setVisible(true);
    setColumnWidths();
    if (holdsFocus()) {
        gainFocus();
    }
}

void EntryList::refreshFound() {
    if (!showsFound()) {
        return;
    }
    const std::optional<SearchHit> current = searchHitAt(currentPosition());
    // The entries changed under the same hits: their rows are shown again whatever they hold.
    refreshing_ = true;
    showFound(foundWords_);
    refreshing_ = false;
    if (!current) {
        return;
    }
    for (int p = 1; p <= itemCount(); ++p) {
        if (searchHitAt(p) == current) {
            selectionModel()->setCurrentIndex(rowIndex(p), QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
            scrollTo(rowIndex(p));
            return;
        }
    }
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
    const bool wasFound = showsFound();
    selectionModel()->reset();
    model_->setTitles(columnTitles());
    header()->setVisible(true);
    setColumnWidths();
    leftFound(wasFound);
}

void EntryList::setColumnWidths() {
    const int headers = columnCount();
    if (headers == 0) {
        return;
    }
    const double w = pxToTwipsX(this, width());
    QHeaderView* h = header();
    // A find's rows name their folder first: that column takes its share, the columns the rest
    // as they would take the whole list.
    const int lead = showsFound() ? 1 : 0;
    double rest = w;
    if (lead == 1) {
        const int folderPx = twipsToPxX(this, w * kFolderShare);
        h->resizeSection(0, folderPx);
        rest = w - pxToTwipsX(this, folderPx);
    }
    const int n = std::min(db_.columnCount(), headers - lead);
    if (n < 1) {
        return;
    }
    if (n < 2) {
        h->resizeSection(lead + n - 1, std::max(0, twipsToPxX(this, rest - kScrollBarAllowance)));
        return;
    }
    for (int i = 1; i <= n - 1; ++i) {
        const auto twips =
            static_cast<float>(rest * (static_cast<double>(db_.columns[i - 1].width) / 100.0));
        h->resizeSection(lead + i - 1, twipsToPxX(this, twips));
    }
    const double prevRight =
        pxToTwipsX(this, h->sectionPosition(lead + n - 2) + h->sectionSize(lead + n - 2));
    h->resizeSection(lead + n - 1,
                     twipsToPxX(this, std::fabs(w - prevRight - kScrollBarAllowance)));
}

void EntryList::writeBackWidths() {
    // Before the window has been laid out the list has no width to take percentages of; a
    // find's headers are not the folder's.
    if (columnCount() <= 1 || !hasWidth() || showsFound()) {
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
    const bool wasFound = showsFound();
    // The headers and the rows in one reset: the sorted rows are in place before the view lays
    // them out.
    selectionModel()->reset();
    model_->showFolder(columnTitles(), f);
    header()->setVisible(true);
    setColumnWidths();
    followRefill(f);
    leftFound(wasFound);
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
    model_->sortRows();
}

void EntryList::showEntry(int position) {
    model_->rowChanged(position - 1);
}

void EntryList::showSearchResults(const std::vector<SearchHit>& hits) {
    const bool wasFound = showsFound();
    model_->appendHits(hits);
    leftFound(wasFound);
}

std::optional<SearchHit> EntryList::searchHitAt(int position) const {
    if (position < 1 || position > itemCount()) {
        return std::nullopt;
    }
    const EntryTableModel::Row& row = model_->row(position - 1);
    if (!row.hit) {
        return std::nullopt;
    }
    return SearchHit{row.folder, row.entry};
}

void EntryList::selectFolder(int folder) {
    tree_.selectNode(folder);
}

void EntryList::makeEntryCurrent(int entryNumber) {
    const QModelIndex row = rowIndex(itemIndexOfEntry(entryNumber));
    if (!row.isValid()) {
        return;
    }
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    scrollTo(row);
}

std::vector<int> EntryList::selectedEntryNumbers(int entryCount) const {
    // From the selection's ranges of rows, without a visit to every row.
    const int last = std::min(entryCount, itemCount());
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

int EntryList::selectedRow() const {
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current.siblingAtColumn(0))) {
        return current.row() + 1;
    }
    // The first row whose first cell is selected, as a scan of the positions finds it.
    int first = 0;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (range.parent().isValid() || range.left() > 0) {
            continue;
        }
        if (first == 0 || range.top() + 1 < first) {
            first = range.top() + 1;
        }
    }
    return first;
}

bool EntryList::hasSelectedRow() const {
    return selectionModel()->hasSelection();
}

QString EntryList::cellText(int position, int column) const {
    if (position < 1 || position > itemCount()) {
        return {};
    }
    return trimBlanks(model_->realText(position - 1, column));
}

int EntryList::columnCount() const {
    return model_->columnCount();
}

int EntryList::itemCount() const {
    return model_->rowCount();
}

int EntryList::currentPosition() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

QModelIndex EntryList::rowIndex(int position) const {
    if (position < 1 || position > itemCount()) {
        return {};
    }
    return model_->index(position - 1, 0);
}

QString EntryList::itemKey(int position) const {
    if (position < 1 || position > itemCount()) {
        return {};
    }
    const EntryTableModel::Row& row = model_->row(position - 1);
    return row.hit ? QString() : QStringLiteral("e%1").arg(row.entry);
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
    std::vector<int> entryAt(static_cast<std::size_t>(itemCount()), 0);
    for (int p = 1; p <= itemCount(); ++p) {
        const EntryTableModel::Row& row = model_->row(p - 1);
        entryAt[static_cast<std::size_t>(p - 1)] = row.hit ? 0 : std::max(row.entry, 0);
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
    // Only the first entryCount positions are looked at, as a scan of the folder's rows would.
    const int p = positionOf_[static_cast<std::size_t>(entryNumber)];
    return p <= db_.folder(selected).entryCount() ? p : 0;
}

void EntryList::gainFocus() {
    // A find's rows are entries of their own folders, whichever folder the tree has selected.
    if (showsFound()) {
        rt_.entriesActive = itemCount() > 0;
        return;
    }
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
    QTreeView::focusInEvent(event);
    // Every selected row changes colour with the focus, not the current one alone.
    viewport()->update();
    if (!isFocusMove(*event)) {
        return;
    }
    // Reached with Tab, the list would have a current row but no selected one: the entry
    // commands light up and find nothing to act on.
    const bool byTab =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byTab && itemCount() > 0 && !selectionModel()->hasSelection()) {
        selectionModel()->setCurrentIndex(rowIndex(1), QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    }
    gainFocus();
    emit focusGained();
}

void EntryList::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
    // The list stays the active control while another window is active or the list menu is
    // open; counting either would grey the entry commands the user is about to use.
    if (!isFocusMove(*event)) {
        return;
    }
    emit focusLost();
}

bool EntryList::event(QEvent* event) {
    // On a find's row Enter goes to the entry, as on a search row, although Edit, whose key it
    // is, is on there for the pop-up menu.
    if (event->type() == QEvent::ShortcutOverride && showsFound()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held =
            key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            held == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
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
    QTreeView::keyPressEvent(event);
}

void EntryList::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) {
        emit menuRequested(event->globalPosition().toPoint());
    }
}

void EntryList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    // A search row is gone to only from the row itself: below the rows there is nothing to show.
    if (rt_.searchShown && !indexAt(event->position().toPoint()).isValid()) {
        return;
    }
    if (event->button() == Qt::LeftButton) {
        emit editRequested();
    }
}

void EntryList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    emit itemSelectionChanged();
}

} // namespace korvo
