#pragma once

// A real start-up of the main window on a database file written beforehand, for the tests of the
// folder tree, the entry list and the login.

#include "app/frmMain.h"
#include "db/build3.h"
#include "db/files.h"
#include "db/model.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "tests/support/guitest.h"
#include "tests/support/testdatabase.h"
#include "tree/FolderTree.h"

#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTreeWidgetItem>

#include <memory>
#include <string>
#include <vector>

namespace korvo::test {

// Counts how often a widget is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QObject* watched) { watched->installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        return false;
    }
};

class Program {
public:
    explicit Program(const Database& db) {
        PosixFileLayer files;
        saveDatabase(db, files, session.dir);
        fileBefore = readFile(wd.file(QStringLiteral("korvo.dat")));
        window =
            std::make_unique<frmMain>(session, boxes, exits, MainOptions{.trayAvailable = true});
    }

    bool start() { return window->startup(); }
    // Start-up and the first showing, as main() does; false when either did not happen.
    bool startAndShow() {
        if (!start()) {
            return false;
        }
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    frmMain& w() { return *window; }
    FolderTree& tree() { return *window->TreeView(); }
    EntryList& list() { return *window->ListView(); }
    RunTime& rt() { return session.rt; }
    Database& db() { return session.db; }

    // Texts of the first column, by position.
    QStringList listTexts() {
        QStringList out;
        for (int p = 1; p <= list().itemCount(); ++p) {
            out.append(list().itemAt(p)->text(0));
        }
        return out;
    }
    QStringList listKeys() {
        QStringList out;
        for (int p = 1; p <= list().itemCount(); ++p) {
            out.append(list().itemKey(p));
        }
        return out;
    }

    // A click on a tree node as the user makes it, in the middle of its row.
    void clickNode(int index, Qt::MouseButton button = Qt::LeftButton) {
        const QRect r = tree().visualItemRect(tree().node(index));
        QTest::mouseClick(tree().viewport(), button, {}, r.center());
    }

    TempWorkDir wd; // first: the working directory of everything below
    Session session;
    ScriptedBoxes boxes;
    RecordingExit exits;
    QByteArray fileBefore;
    std::unique_ptr<frmMain> window;
};

} // namespace korvo::test

Q_DECLARE_METATYPE(korvo::test::FolderTable)
