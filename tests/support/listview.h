#pragma once

// The entry list read as the user sees it: what its model hands the view for each row and cell,
// and where the view draws a row. Positions count from 1 as the list's own functions do, columns
// from 0 as the view's.

#include "entries/EntryList.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QVariant>

#include <algorithm>

namespace korvo::test {

inline QModelIndex listCell(const QTreeView& list, int position, int column = 0) {
    return list.model()->index(position - 1, column);
}

// The text a cell shows: dots in a column that hides its texts.
inline QString listText(const QTreeView& list, int position, int column) {
    return listCell(list, position, column).data(Qt::DisplayRole).toString();
}

// The texts a row shows, column by column.
inline QStringList listRowTexts(const QTreeView& list, int position) {
    QStringList texts;
    for (int k = 0; k < list.model()->columnCount(); ++k) {
        texts.append(listText(list, position, k));
    }
    return texts;
}

// The real text of a cell: a hidden column shows dots and keeps its text in the sort role.
inline QString listRealText(const QTreeView& list, int position, int column) {
    const QVariant hidden = listCell(list, position, column).data(EntryList::kSortRole);
    return hidden.isValid() ? hidden.toString() : listText(list, position, column);
}

inline QString listToolTip(const QTreeView& list, int position, int column) {
    return listCell(list, position, column).data(Qt::ToolTipRole).toString();
}

// What the cell tells a screen reader where it says more than its text.
inline QString listAccessibleText(const QTreeView& list, int position, int column) {
    return listCell(list, position, column).data(Qt::AccessibleTextRole).toString();
}

inline QString listHeader(const QTreeView& list, int column) {
    return list.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The rectangle of a whole row in the viewport, across the columns in view: where a click on the
// row lands in its middle.
inline QRect listRowRect(const QTreeView& list, int position) {
    const QModelIndex base = listCell(list, position);
    if (!base.isValid()) {
        return {};
    }
    const QHeaderView* h = list.header();
    const int first = std::max(h->logicalIndexAt(-h->offset()), 0);
    const int last = h->logicalIndexAt(h->length() - h->offset() - 1);
    return list.visualRect(base.siblingAtColumn(first)) |
           list.visualRect(base.siblingAtColumn(last < 0 ? first : last));
}

inline QPoint listRowCentre(const QTreeView& list, int position) {
    return listRowRect(list, position).center();
}

inline bool listRowSelected(const QTreeView& list, int position) {
    return list.selectionModel()->isSelected(listCell(list, position));
}

// The positions of the selected rows, in position order.
inline QList<int> listSelectedPositions(const QTreeView& list) {
    QList<int> positions;
    for (int p = 1; p <= list.model()->rowCount(); ++p) {
        if (listRowSelected(list, p)) {
            positions.append(p);
        }
    }
    return positions;
}

// The texts of a column in the selected rows, in position order.
inline QStringList listSelectedTexts(const QTreeView& list, int column = 0) {
    QStringList texts;
    for (const int p : listSelectedPositions(list)) {
        texts.append(listText(list, p, column));
    }
    return texts;
}

} // namespace korvo::test
