#pragma once

// What the entry tests share beyond the program fixture: the entry commands' state, clicks on
// list items and the stored cells.

#include "entries/EntryList.h"
#include "entries/frmEntryEdit.h"
#include "entries/frmSearch.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/userinput.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace korvo::test {

// The commands that follow `entriesActive`, those of them enabled, by tag.
inline QString enabledEntryCommands(frmMain& w) {
    QStringList on;
    for (const QString& name : kEntryCommands) {
        if (w.commands().byTag(name)->isEnabled()) {
            on.append(name);
        }
    }
    return on.join(QLatin1Char(','));
}
inline QString allEntryCommands() {
    return kEntryCommands.join(QLatin1Char(','));
}

// Gives the list the focus from the keyboard, which also makes its first item current.
inline bool focusList(Program& p) {
    p.list().setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([&] { return p.list().hasFocus(); }, 2000);
}

// Another program's window, as far as the main window can tell.
class OtherWindow {
public:
    OtherWindow() {
        window.setObjectName(QStringLiteral("otherWindow"));
        window.resize(200, 100);
    }
    bool activate() {
        window.show();
        return test::activate(window);
    }
    QWidget window;
};

// Selects the items at these positions as the user does: a click, then Ctrl and a click.
inline void selectItems(Program& p, const std::vector<int>& positions) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        clickItem(p, positions[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    }
}

// The cells of every entry of a folder, trimmed, cell 1 first: "a|b|c".
inline QStringList entryRows(Program& p, int folder) {
    return rowsOf(p.db().folder(folder).entries);
}

// The rows of the list in screen order, every column with its real text: "a|b|c".
inline QStringList shownRows(Program& p) {
    QStringList rows;
    for (int i = 1; i <= p.list().itemCount(); ++i) {
        QStringList cells;
        for (int k = 0; k < p.list().columnCount(); ++k) {
            cells.append(listRealText(p.list(), i, k));
        }
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// The cells waiting in the clipboard, trimmed, in its order.
inline QStringList clipboardRows(Program& p) {
    return rowsOf(p.rt().clipboard);
}

// The in-place editor of the entry editor, while a row is being edited.
inline QLineEdit* valueEditor(frmEntryEdit& form) {
    for (QLineEdit* e : form.findChildren<QLineEdit*>(QStringLiteral("valueEdit"))) {
        if (e->isVisible()) {
            return e;
        }
    }
    return nullptr;
}

// The editor's question before Cancel, Escape or a close drops what was changed, answered.
inline void expectDiscard(Program& p, BoxAnswer answer) {
    p.boxes.expect(QStringLiteral("Discard Changes"),
                   QStringLiteral("Discard the changes to this entry?"), answer);
}

// Where the editor's row `row` (from 1) stands in its list.
inline QRect rowRect(frmEntryEdit& form, int row) {
    return form.EntryValues->visualItemRect(form.EntryValues->topLevelItem(row - 1));
}

// Types into the row being edited: "type:TEXT" in place of its text, "end:TEXT" at its end.
// Returns what kept the step from being played, empty when it was.
inline QString typeInEdit(frmEntryEdit& form, const QString& step) {
    QLineEdit* e = valueEditor(form);
    if (e == nullptr) {
        return QStringLiteral("no row is being edited for %1").arg(step);
    }
    if (step.startsWith(QLatin1String("type:"))) {
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
    } else {
        QTest::keyClick(e, Qt::Key_End);
    }
    typeText(e, step.section(QLatin1Char(':'), 1));
    return {};
}

// The editor's rows, values only, in order.
inline QStringList valueRows(frmEntryEdit& form) {
    QStringList rows;
    for (int i = 0; i < form.EntryValues->topLevelItemCount(); ++i) {
        rows.append(form.EntryValues->topLevelItem(i)->text(0));
    }
    return rows;
}

// Searches every column for `text` in the Search dialog that `open` opens; true where the search
// was made and its results are shown.
inline bool searchAllColumns(Program& p, const QString& text, const std::function<void()>& open) {
    ModalRun<frmSearch> run;
    run.run(open, [&](frmSearch& f) {
        typeText(f.inSearchText, text);
        QRadioButton* all = f.inSearchCol[0];
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
        QTest::mouseClick(f.cmdSearch, Qt::LeftButton);
    });
    return run.opened == 1 && !run.leftOpen && p.rt().searchShown;
}

// Opens the editor on the list's item at `position` with a double-click, types `value` over the
// first row and ends with OK. Returns the number of editors that opened, -1 when one stayed open.
inline int editFirstValue(Program& p, int position, const QString& value) {
    ModalRun<frmEntryEdit> run;
    run.run([&] { doubleClickItem(p, position); },
            [&](frmEntryEdit& f) {
                QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Tab);
                QLineEdit* e = valueEditor(f);
                if (e == nullptr) {
                    f.reject();
                    return;
                }
                QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
                typeText(e, value);
                QTest::keyClick(e, Qt::Key_Return);
                QCoreApplication::processEvents();
                QTest::mouseClick(f.cmdOK, Qt::LeftButton);
            });
    return run.leftOpen ? -1 : run.opened;
}

} // namespace korvo::test
