/*
 * Routes undo and redo either to the focused input box or to the session's own history. A step
 * taken from the session comes back as an outcome, which is then used to rebuild the columns, tree
 * and entry list and to select the place it names.
 */
#include "app/UndoCommands.h"

#include "db/session.h"
#include "entries/EntryList.h"
#include "tree/FolderTree.h"
#include "ui/Shell.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace korvo {

namespace {

// The box with the focus takes the keys for its own undo: true where one did.
bool textBoxTook(bool undoing) {
    QWidget* focus = QApplication::focusWidget();
    // The result is true even when the box has nothing left to undo, so the keys don't fall
    // through to the database while someone is typing.
    if (auto* box = qobject_cast<QLineEdit*>(focus)) {
        undoing ? box->undo() : box->redo();
        return true;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        return spin != nullptr;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        undoing ? text->undo() : text->redo();
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        undoing ? plain->undo() : plain->redo();
        return true;
    }
    return false;
}

} // namespace

void UndoCommands::undo() {
    if (!textBoxTook(true)) {
        show(undoStep(s_));
    }
}

void UndoCommands::redo() {
    if (!textBoxTook(false)) {
        show(redoStep(s_));
    }
}

void UndoCommands::show(const UndoOutcome& took) {
    if (took.applied) {
        list_.setupListColumns();
        tree_.rebuildKeepingShown();
        // Checked against the folder count after the step: with 4 folders, a place of 5 or 0 falls
        // back to the tree's selection.
        const int folder = took.place.folder >= 1 && took.place.folder <= s_.db.folderCount()
                               ? took.place.folder
                               : tree_.selectedIndex();
        if (folder >= 1) {
            tree_.selectNode(folder);
            list_.fillEntryList(folder);
            const int count = s_.db.folder(folder).entryCount();
            bool first = true;
            // Entry numbers start at 1. With 6 entries, places 0, 3, 5, 9 make 3 current, add 5 to
            // the selection and skip the others.
            for (const int n : took.place.entries) {
                if (n < 1 || n > count) {
                    continue;
                }
                if (first) {
                    list_.makeEntryCurrent(n);
                    first = false;
                } else {
                    list_.selectionModel()->select(list_.rowIndex(list_.itemIndexOfEntry(n)),
                                                   QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
                }
            }
            // Stays false when no entry number was in range.
            s_.rt.entriesActive = !first;
        }
    }
    // Runs even when no step was applied.
    shell_.updateCommandState();
}

} // namespace korvo
