#pragma once

// The settings dialog under test: the program started on a database with the dialog opened from
// its toolbar, the texts of the dialog's questions, and the views of the column list that the
// settings tests share.

#include "db/build3.h"
#include "db/files.h"
#include "db/model.h"
#include "entries/EntryList.h"
#include "security/frmSettings.h"
#include "tests/support/program.h"
#include "tests/support/userinput.h"
#include "ui/text.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace korvo::test {

inline const QString kMismatchTitle = QStringLiteral("Cannot change password");
inline const QString kMismatchText = QStringLiteral("The passwords do not match. Try again.");
inline const QString kMajorTitle = QStringLiteral("Confirm major changes");
inline const QString kMajorText = QStringLiteral(
    "You have made major changes to the database. Are you sure you want to save them?");
inline const QString kInsertTitle = QStringLiteral("Confirm column insert");
inline const QString kInsertText =
    QStringLiteral("This change is permanent.\rAre you sure you wish to insert a column?");
inline const QString kDeleteTitle = QStringLiteral("Confirm column delete");
inline const QString kSwapTitle = QStringLiteral("Confirm column swap");

inline QString deleteText(const QString& title) {
    return QStringLiteral("This change is permanent.\rAre you sure you wish to delete %1?")
        .arg(title);
}
inline QString swapText(const QString& a, const QString& b) {
    return QStringLiteral("This change is permanent.\rAre you sure you wish to swap %1 with %2?")
        .arg(a, b);
}

// Answers the confirmation of an insert through the scripted boxes.
inline void expectInsert(Program& p, BoxAnswer a = BoxAnswer::Yes) {
    p.boxes.expect(kInsertTitle, kInsertText, a);
}

// Two folders with entries, one without, the new database's columns and a password.
inline Database settingsSample() {
    Database db = makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}, {"bank", "you", "pw2"}}},
                                {"Work", 0, {{"vpn", "admin", "pw3"}}},
                                {"Empty"}});
    db.ownerPassword = fitText("secret");
    return db;
}

// What was written to korvo.dat last.
inline Database savedDatabase(const Program& p) {
    PosixFileLayer files;
    return loadDatabase(files, p.session.dir);
}

// The column titles, without blanks after.
inline QStringList titlesOf(const Database& db) {
    QStringList out;
    for (const Column& c : db.columns) {
        out.append(QString::fromStdString(std::string(trimBlanks(c.title))));
    }
    return out;
}

// The titles the column structure lists, by row.
inline QStringList listedTitles(const QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        out.append(list->topLevelItem(i)->text(0));
    }
    return out;
}

// The main window's entry list headers, by column.
inline QStringList headersOf(EntryList& list) {
    QStringList out;
    for (int k = 0; k < list.columnCount(); ++k) {
        out.append(listHeader(list, k));
    }
    return out;
}

inline void clickTab(frmSettings& d, int index) {
    QTest::mouseClick(d.TabStrip, Qt::LeftButton, {}, d.TabStrip->tabRect(index).center());
}

// A click in the middle of a row of the column list; the release starts the edit of its title.
inline void clickRow(frmSettings& d, int row, Qt::KeyboardModifiers mods = {}) {
    const QRect r = d.showCols->visualItemRect(d.showCols->topLevelItem(row));
    QTest::mouseClick(d.showCols->viewport(), Qt::LeftButton, mods, r.center());
}

// The swap selector in the place of its button, or the button alone.
inline bool selectorOpen(frmSettings& d) {
    return !d.cmdSwapSel->isVisible() && d.selSwap1->isVisible() && d.selSwapLabel->isVisible() &&
           d.selSwap2->isVisible() && d.cmdSwapYes->isVisible() && d.cmdSwapNo->isVisible();
}
inline bool selectorClosed(frmSettings& d) {
    return d.cmdSwapSel->isVisible() && !d.selSwap1->isVisible() && !d.selSwapLabel->isVisible() &&
           !d.selSwap2->isVisible() && !d.cmdSwapYes->isVisible() && !d.cmdSwapNo->isVisible();
}

// The program started on a database, with the settings dialog opened through its toolbar.
struct SettingsRun {
    explicit SettingsRun(const Database& db) : p(db) {}
    SettingsRun(const Database& db, MainOptions options) : p(db, options) {}

    // Drives the dialog once it is the active window. False when the program did not start, the
    // dialog did not open once, or stayed open.
    bool open(const std::function<void(frmSettings&)>& drive) {
        if (!p.window().isVisible() && !p.startShown()) {
            return false;
        }
        ModalRun<frmSettings> run;
        QString problem;
        run.run([&] { problem = p.trigger(QStringLiteral("toolSettings")); },
                [&](frmSettings& d) {
                    if (activate(d)) {
                        drive(d);
                    }
                });
        leftOpen = run.leftOpen;
        others = run.others;
        return problem.isEmpty() && run.opened == 1 && !run.leftOpen;
    }

    Program p;
    bool leftOpen = false;
    QStringList others;
};

} // namespace korvo::test
