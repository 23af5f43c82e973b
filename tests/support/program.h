#pragma once

// A program under test: its working folder, session, seams and main window, started as main()
// starts it, with the helpers the GUI tests drive it through.
//
// Writing a new GUI test:
// - `Program p(makeDatabase(...));` on a database of its own, then `QVERIFY(p.startShown());`,
//   and `QVERIFY(activate(p.window()));` before anything that needs the focus.
// - Run a command as a click would: `KORVO_TRIGGER(p, "toolSearch");`.
// - A dialog's exec() blocks: play the user at it with `ModalRun<Form>::run(action, drive)`,
//   which hands the dialog over once it is active.
// - Every message box goes through the seam: queue it with `p.boxes.expect(title, text,
//   answer)` before the action, and end with `KORVO_VERIFY_BOXES(p.boxes);`.
// - What arrives through the event loop (focus, activation, a deferred call) is waited for with
//   QTRY_*, never assumed. Keys and typing come from userinput.h, shared fakes from fixtures.h.

#include "app/frmMain.h"
#include "db/build3.h"
#include "db/files.h"
#include "db/model.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "tests/support/guitest.h"
#include "tests/support/listview.h"
#include "tests/support/testdatabase.h"
#include "tree/FolderTree.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace korvo::test {

// Everything one run of the program owns. Declared in the order of their lifetimes: the window
// goes first, the working folder last.
class Program {
public:
    TempWorkDir wd; // first: the working directory of everything below
    Session session;
    ScriptedBoxes boxes;
    ScriptedSaveFiles saveFiles;
    ScriptedOpenFiles openFiles; // the dialogs that choose a file to read
    RecordingExit exits;
    RecordingDesktop desktop; // unless the test gives the program a desktop of its own
    QByteArray fileBefore;    // korvo.dat as written before the start

    Program() {
        session.dir = wd.path().toStdString();
        session.stateRoot = testStateRoot();
    }
    // A program about to start on `db`, written as its korvo.dat.
    explicit Program(const Database& db, MainOptions options = {.trayAvailable = true})
        : Program() {
        writeDatabase(db);
        fileBefore = bytes(QStringLiteral("korvo.dat"));
        make(options);
    }

    QString file(const QString& name) const { return wd.file(name); }
    QByteArray bytes(const QString& name) const { return readFile(file(name)); }
    void writeDatabase(const Database& db) {
        PosixFileLayer files;
        saveDatabase(db, files, session.dir);
    }

    frmMain& make(MainOptions options = {.trayAvailable = true}) {
        // The user's desktop must not lock a program under test: buses are the test's to give.
        if (!options.locks.buses) {
            options.locks.buses = LockBuses{};
        }
        if (options.saveFiles == nullptr) {
            options.saveFiles = &saveFiles;
        }
        // Nor may it open the user's browser.
        if (options.desktop == nullptr) {
            options.desktop = &desktop;
        }
        if (options.openFiles == nullptr) {
            options.openFiles = &openFiles;
        }
        window_ = std::make_unique<frmMain>(session, boxes, exits, options);
        return *window_;
    }
    frmMain& window() { return *window_; }
    // The window gone with all it holds, as the end of the process takes it: the folder is free
    // for the next start.
    void dropWindow() { window_.reset(); }

    // Start-up alone; false when the program ended instead.
    bool start(MainOptions options = {.trayAvailable = true}) {
        if (!window_) {
            make(options);
        }
        return window_->startup();
    }
    // Start-up, then the window shown as main() shows it.
    bool startShown(MainOptions options = {.trayAvailable = true}) {
        if (!start(options)) {
            return false;
        }
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }

    FolderTree& tree() { return *window_->TreeView(); }
    EntryList& list() { return *window_->ListView(); }
    RunTime& rt() { return session.rt; }
    Database& db() { return session.db; }

    // The database changed in memory since the last save.
    void markUnsaved() {
        session.rt.isSaved = false;
        window_->updateCommandState();
    }

    // Runs the command a toolbar tag or menu item name stands for, as a click would. Returns
    // what kept it from running (no such command, or disabled), empty when it ran.
    QString trigger(const QString& tag) {
        QAction* a = window_->commands().byTag(tag);
        if (a == nullptr) {
            return QStringLiteral("no command %1").arg(tag);
        }
        if (!a->isEnabled()) {
            return QStringLiteral("command %1 is disabled").arg(tag);
        }
        a->trigger();
        return {};
    }

    // Texts of the list's first column and the items' keys, by position.
    QStringList listTexts() {
        QStringList out;
        for (int p = 1; p <= list().itemCount(); ++p) {
            out.append(listText(list(), p, 0));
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

private:
    std::unique_ptr<frmMain> window_;
};

// The commands that follow the entry list's focus, by tag.
inline const QStringList kEntryCommands = {"toolDelEntry",   "toolCut",      "toolCopy",
                                           "menuEntryEdit",  "menuEntryCut", "menuEntryCopy",
                                           "menuEntryDelete"};

// Whether the command a toolbar tag or menu item name stands for is on.
inline bool isEnabled(Program& p, const char* tag) {
    return p.window().commands().byTag(QString::fromLatin1(tag))->isEnabled();
}

// A left click on the list item at a position, with the keys held.
inline void clickItem(Program& p, int position, Qt::KeyboardModifiers keys = {},
                      Qt::MouseButton button = Qt::LeftButton) {
    EntryList& l = p.list();
    QTest::mouseClick(l.viewport(), button, keys, listRowCentre(l, position));
}

// A double-click on the list item at a position, which opens it in the entry editor.
inline void doubleClickItem(Program& p, int position) {
    EntryList& l = p.list();
    QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, position));
}

// Triggers a command by its tag, failing the test when it is missing or disabled.
#define KORVO_TRIGGER(program, tag)                                                                \
    do {                                                                                           \
        const QString korvoTriggerProblem = (program).trigger(QString(tag));                       \
        QVERIFY2(korvoTriggerProblem.isEmpty(), qPrintable(korvoTriggerProblem));                  \
    } while (false)

// Plays the user at each dialog of type Form that opens while `action` runs. Any other modal
// dialog is noted in `others` and let out; a Form that `drive` leaves open is noted and closed
// quietly, so the test reports instead of blocking.
template <class Form> class ModalRun {
public:
    int opened = 0;
    bool leftOpen = false;
    QStringList others;

    void run(const std::function<void()>& action, const std::function<void(Form&)>& drive) {
        ModalWatch watch([&](QWidget* modal) {
            auto* form = qobject_cast<Form*>(modal);
            if (form == nullptr) {
                others.append(modal->objectName());
                return;
            }
            ++opened;
            QPointer<Form> open(form);
            drive(*form);
            if (!open.isNull() && open->isVisible()) {
                leftOpen = true;
            }
        });
        action();
    }
};

// A control of a window or dialog by its object name; nullptr when there is none of that type.
template <class T> T* control(QWidget* root, const QString& name) {
    return root == nullptr ? nullptr : root->findChild<T*>(name);
}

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

} // namespace korvo::test

Q_DECLARE_METATYPE(korvo::test::FolderTable)
