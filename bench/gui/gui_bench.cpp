// Start-up, tree build, list fill and item lookups on the largest databases the file holds, the
// folder and entry commands on the largest tables, each beside a bare baseline doing the same
// visible work, in rounds of one process, with the ratios of the medians at the end. The bars:
// every ratio at most 1.5; every growth at most 2.2, or 1.2x its baseline's.
#include "app/commands.h"
#include "app/frmMain.h"
#include "bench/gui/start_databases.h"
#include "bench/rounds.h"
#include "db/build3.h"
#include "db/entries.h"
#include "db/model.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "entries/FindAsYouType.h"
#include "entries/frmEntryEdit.h"
#include "entries/frmSearch.h"
#include "tree/FolderTree.h"
#include "ui/images.h"
#include "ui/seams.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvo;

namespace {

using benchdata::cell;
using benchdata::entriesDatabase;
using benchdata::kLargestList;
using benchdata::kSmallList;
constexpr int kLargestTree = 10920; // folders without entries: 32,767 texts
// The largest folder beside an empty one, as the file can hold them: 2 + 3 + 3 + 3 x 10,918 + 3 =
// 32,765 texts (one entry more would take it past 32,767).
constexpr int kW1 = 10918;

class QuietBoxes : public MessageSeam {
public:
    BoxAnswer ask(QWidget*, const BoxRequest& box) override {
        return yes && box.buttons == BoxButtons::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
    }
    bool yes = false; // a question answered Yes, as the user goes on with the command
};
class NoExit : public ExitSeam {
public:
    void endProgram(int) override {}
};

// Half the folders at the top, each of the rest a child of an earlier one: deep enough to need
// the parent lookups, shallow enough to stay realistic.
Database foldersDatabase(int folders) {
    FolderIdGenerator ids(11);
    Database db = createNewDatabase(ids, "Bench");
    db.lockStartup = kFalse;
    db.folders.clear();
    for (int i = 0; i < folders; ++i) {
        Folder f;
        f.folderID = newFolderID(ids);
        f.name = cell("folder ", i);
        if (i % 2 == 1) {
            f.parentID = db.folders[static_cast<std::size_t>(i / 2)].folderID;
        }
        db.folders.push_back(std::move(f));
    }
    return db;
}

// The largest folder table again, with the top of the table made of empty top-level folders,
// whose names sort first so that they are on screen: the folders deleted and moved.
constexpr int kTopLeaves = 32;
Database leavesFirstDatabase(int folders) {
    Database db = foldersDatabase(folders);
    for (int i = 0; i < kTopLeaves; ++i) {
        Folder& f = db.folders[static_cast<std::size_t>(i)];
        f.name = fitText(" aaa leaf " + std::to_string(i));
        f.parentID = fitText("", kIdWidth);
    }
    // Their children hang under the folders after them instead.
    for (std::size_t i = kTopLeaves; i < db.folders.size(); ++i) {
        Folder& f = db.folders[i];
        if (!f.isTopLevel()) {
            f.parentID = db.folders[kTopLeaves + i / 2 - kTopLeaves / 2].folderID;
        }
    }
    return db;
}

// W1: one folder of `entries` entries, cell 1 of every tenth holding the text searched for, and
// an empty folder beside it.
Database w1Database(int entries) {
    FolderIdGenerator ids(13);
    Database db = createNewDatabase(ids, "Bench");
    db.lockStartup = kFalse;
    auto& list = db.folders[0].entries;
    for (int i = 0; i < entries; ++i) {
        list.appendEntry(
            {cell(i % 10 == 0 ? "NeedLe-" : "site-", i), cell("user", i), cell("pw#", i)});
    }
    Folder empty;
    empty.folderID = newFolderID(ids);
    empty.name = fitText("Empty");
    empty.entries = CellTable(db.columnCount());
    db.folders.push_back(std::move(empty));
    return db;
}

QString bareText(std::string_view field) {
    return QString::fromLatin1(field.data(), static_cast<qsizetype>(field.size())).trimmed();
}

// Baseline: the same rows into the same kind of control, sorted once.
void bareListFill(QTreeWidget& list, const Database& db) {
    list.clear();
    list.setColumnCount(db.columnCount());
    QList<QTreeWidgetItem*> items;
    const auto& entries = db.folders[0].entries;
    items.reserve(entries.entryCount());
    for (int e = 1; e <= entries.entryCount(); ++e) {
        auto* item = new QTreeWidgetItem();
        for (int k = 1; k <= db.columnCount(); ++k) {
            item->setText(k - 1, bareText(entries.cell(e, k)));
        }
        item->setData(0, Qt::UserRole + 1, e);
        items.append(item);
    }
    list.addTopLevelItems(items);
    list.sortItems(0, Qt::AscendingOrder);
}

// Baseline: a tree built with a hash from key to node.
void bareTreeBuild(QTreeWidget& tree, const Database& db, const QIcon& icon) {
    tree.clear();
    QHash<QByteArray, QTreeWidgetItem*> byKey;
    byKey.reserve(db.folderCount());
    QList<QTreeWidgetItem*> top;
    for (const Folder& f : db.folders) {
        auto* item = new QTreeWidgetItem(QStringList(bareText(f.name)));
        item->setIcon(0, icon);
        if (f.isTopLevel()) {
            top.append(item);
        } else {
            byKey.value(QByteArray::fromStdString(f.parentID))->addChild(item);
        }
        byKey.insert(QByteArray::fromStdString(f.folderID), item);
    }
    tree.addTopLevelItems(top);
}

struct Window {
    explicit Window(const Database& db) {
        session.dir = dir.path().toStdString();
        saveDatabase(db, *session.files, session.dir);
        w = std::make_unique<frmMain>(session, boxes, exits, MainOptions{.trayAvailable = false});
        started = w->startup();
        w->show();
        QApplication::processEvents();
    }
    QTemporaryDir dir;
    bool started = false;
    Session session;
    QuietBoxes boxes;
    NoExit exits;
    std::unique_ptr<frmMain> w;
};

void BM_StartUp(benchmark::State& state) {
    QTemporaryDir dir;
    PosixFileLayer files;
    saveDatabase(entriesDatabase(static_cast<int>(state.range(0))), files,
                 dir.path().toStdString());
    for (auto _ : state) {
        Session session;
        session.dir = dir.path().toStdString();
        QuietBoxes boxes;
        NoExit exits;
        frmMain w(session, boxes, exits, MainOptions{.trayAvailable = false});
        if (!w.startup()) {
            state.SkipWithError("start-up failed");
            break;
        }
        w.show();
        QApplication::processEvents();
    }
}

void BM_StartUpBaseline(benchmark::State& state) {
    QTemporaryDir dir;
    PosixFileLayer files;
    const Database db = entriesDatabase(static_cast<int>(state.range(0)));
    saveDatabase(db, files, dir.path().toStdString());
    const QString path = dir.filePath(QStringLiteral("korvo.dat"));
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(f.readAll());
        QWidget window;
        auto* list = new QTreeWidget(&window);
        list->setGeometry(0, 0, 600, 400);
        bareListFill(*list, db);
        window.resize(700, 480);
        window.show();
        QApplication::processEvents();
    }
}

void BM_FillEntryList(benchmark::State& state) {
    Window win(entriesDatabase(static_cast<int>(state.range(0))));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        win.w->ListView()->fillEntryList(1);
    }
}

void BM_FillBaseline(benchmark::State& state) {
    const Database db = entriesDatabase(static_cast<int>(state.range(0)));
    QTreeWidget list;
    for (auto _ : state) {
        bareListFill(list, db);
    }
}

void BM_BuildFolderTree(benchmark::State& state) {
    Window win(foldersDatabase(static_cast<int>(state.range(0))));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        win.w->TreeView()->buildFolderTree();
    }
}

void BM_TreeBaseline(benchmark::State& state) {
    const Database db = foldersDatabase(static_cast<int>(state.range(0)));
    const ImageList images;
    QTreeWidget tree;
    for (auto _ : state) {
        bareTreeBuild(tree, db, images.picture(1));
    }
}

// Deleting folder 2, empty and without subfolders, with its node: every later record and node
// moves down by one. Each run starts from the same table and a fresh tree.
void BM_DeleteFolder(benchmark::State& state) {
    const Database start = leavesFirstDatabase(static_cast<int>(state.range(0)));
    Window win(start);
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    QAction* del = win.w->commands().action(Command::deleteFolder);
    for (auto _ : state) {
        state.PauseTiming();
        win.session.db = start;
        win.w->TreeView()->buildFolderTree();
        win.w->TreeView()->selectNode(2);
        win.w->showFolder(2);
        QApplication::processEvents();
        state.ResumeTiming();
        del->trigger();
    }
    if (win.session.db.folderCount() != start.folderCount() - 1) {
        state.SkipWithError("nothing was deleted");
    }
}

// Dropping folder 2, empty and without subfolders, on folder 3, empty too: the record moves to
// the end and the tree is rebuilt.
void BM_MoveFolder(benchmark::State& state) {
    const Database start = leavesFirstDatabase(static_cast<int>(state.range(0)));
    Window win(start);
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    FolderTree& tree = *win.w->TreeView();
    bool moved = true;
    for (auto _ : state) {
        state.PauseTiming();
        win.session.db = start;
        tree.buildFolderTree();
        win.w->showFolder(1);
        QApplication::processEvents();
        win.session.rt.dragSource = 2;
        const std::unique_ptr<QMimeData> data(tree.makeDragData());
        // A drop comes after the drag has entered, as the platform delivers them.
        const QPoint at = tree.visualItemRect(tree.node(3)).center();
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        state.ResumeTiming();
        QApplication::sendEvent(tree.viewport(), &drop);
        moved = moved &&
                win.session.db.folder(start.folderCount()).folderID == start.folder(2).folderID;
    }
    if (!moved) {
        state.SkipWithError("the folder did not move");
    }
}

// Baseline of both: a bare rebuild of the same table.
void BM_RebuildBaseline(benchmark::State& state) {
    const Database db = leavesFirstDatabase(static_cast<int>(state.range(0)));
    const ImageList images;
    QTreeWidget tree;
    for (auto _ : state) {
        bareTreeBuild(tree, db, images.picture(1));
    }
}

// The biggest folder a file can hold, W1's folder of all its entries beside the empty one, deleted
// with its question answered. `timed`: the delete itself; the Undo after it (the whole table comes
// back from the step, the tree is rebuilt around the folder and the list filled with its rows); or
// the Redo after that Undo, which takes the folder out again and empties the list. What comes
// before the timed command runs untimed, from the same table each time.
enum class Taken { deleted, undone, redone };
void takeDeleteBiggest(benchmark::State& state, Taken timed) {
    const Database start = w1Database(static_cast<int>(state.range(0)));
    Window win(start);
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    win.boxes.yes = true;
    QAction* del = win.w->commands().action(Command::deleteFolder);
    QAction* undo = win.w->commands().action(Command::undo);
    QAction* redo = win.w->commands().action(Command::redo);
    for (auto _ : state) {
        state.PauseTiming();
        win.session.db = start;
        changedWithoutStep(win.session);
        win.w->TreeView()->buildFolderTree();
        win.w->TreeView()->selectNode(1);
        win.w->showFolder(1);
        if (timed != Taken::deleted) {
            del->trigger();
        }
        if (timed == Taken::redone) {
            undo->trigger();
        }
        QApplication::processEvents();
        state.ResumeTiming();
        (timed == Taken::deleted ? del : timed == Taken::undone ? undo : redo)->trigger();
    }
    const bool back = timed == Taken::undone;
    if (win.session.db.folderCount() != start.folderCount() - (back ? 0 : 1) ||
        win.w->ListView()->itemCount() != (back ? state.range(0) : 0)) {
        state.SkipWithError("the step was not taken");
    }
}

void BM_DeleteBiggestFolder(benchmark::State& state) {
    takeDeleteBiggest(state, Taken::deleted);
}

void BM_UndoDeleteFolder(benchmark::State& state) {
    takeDeleteBiggest(state, Taken::undone);
}

void BM_RedoDeleteFolder(benchmark::State& state) {
    takeDeleteBiggest(state, Taken::redone);
}

// The bare counterparts of the undo, and of the delete and its redo: the folder's record, kept
// aside whole, put back into the table where it was, or taken out of it; then the tree built again
// and the list filled with the folder's rows, or emptied of them (the folder shown after a delete
// is the empty one).
void bareFolderStep(benchmark::State& state, bool reinsert) {
    const Database with = w1Database(static_cast<int>(state.range(0)));
    Database without = with;
    const Folder folder = without.folders[0];
    without.folders.erase(without.folders.begin());
    const ImageList images;
    QTreeWidget tree;
    QTreeWidget list;
    const auto show = [&](const Database& db) {
        bareTreeBuild(tree, db, images.picture(1));
        if (db.folderCount() == with.folderCount()) {
            bareListFill(list, db);
        } else {
            list.clear();
        }
    };
    Database db;
    Folder kept;
    for (auto _ : state) {
        state.PauseTiming();
        db = reinsert ? without : with;
        kept = folder;
        show(db);
        state.ResumeTiming();
        if (reinsert) {
            db.folders.insert(db.folders.begin(), std::move(kept));
        } else {
            db.folders.erase(db.folders.begin());
        }
        show(db);
    }
    if (db != (reinsert ? with : without)) {
        state.SkipWithError("the record did not go in or out");
    }
}

void BM_ReinsertBaseline(benchmark::State& state) {
    bareFolderStep(state, true);
}

void BM_TakeOutBaseline(benchmark::State& state) {
    bareFolderStep(state, false);
}

// Every item to its entry and back, as the entry commands do after each refresh.
void BM_Lookups(benchmark::State& state) {
    Window win(entriesDatabase(static_cast<int>(state.range(0))));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    EntryList& list = *win.w->ListView();
    for (auto _ : state) {
        list.fillEntryList(1);
        long sum = 0;
        for (int p = 1; p <= list.itemCount(); ++p) {
            sum += list.itemIndexOfEntry(list.entryNumberOfItem(p));
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_LookupsBaseline(benchmark::State& state) {
    const Database db = entriesDatabase(static_cast<int>(state.range(0)));
    QTreeWidget list;
    for (auto _ : state) {
        bareListFill(list, db);
        long sum = 0;
        for (int p = 0; p < list.topLevelItemCount(); ++p) {
            sum += list.topLevelItem(p)->data(0, Qt::UserRole + 1).toInt();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Plays the user at the next modal dialog of type Form once it is open.
template <class Form> void whenOpen(std::function<void(Form&)> act) {
    QTimer::singleShot(0, [act] {
        if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget())) {
            act(*form);
        } else {
            whenOpen<Form>(act);
        }
    });
}

// The main window on W1 with folder 1 shown and, as after the user's click on the list, the entry
// commands on.
struct W1Window : Window {
    explicit W1Window(int entries) : Window(w1Database(entries)), folder(session.db.folder(1)) {}
    EntryList& list() { return *w->ListView(); }
    void run(Command c) { w->commands().action(c)->trigger(); }
    // Folder 1 as it was at the start, shown with every item selected.
    void restore() {
        session.db.folder(1) = folder;
        session.db.folder(2).entries = CellTable(session.db.columnCount());
        w->TreeView()->selectNode(1);
        list().fillEntryList(1);
        list().selectAll();
        session.rt.entriesActive = true;
        w->updateCommandState();
    }
    Folder folder;
};

// The editor opened on one entry and closed with OK: the cells copied both ways, the item
// rewritten and the list sorted again.
void BM_EditOk(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    win.restore();
    win.list().setCurrentIndex(win.list().rowIndex(win.list().itemCount() / 2));
    for (auto _ : state) {
        whenOpen<frmEntryEdit>([](frmEntryEdit& f) { f.cmdOK->click(); });
        win.run(Command::editEntry);
    }
    if (win.session.rt.editCells.entryCount() != 1) {
        state.SkipWithError("the editor did not open");
    }
}

void BM_CopyAll(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    win.restore();
    for (auto _ : state) {
        win.run(Command::copyEntries);
    }
    if (win.session.rt.clipboard.entryCount() != state.range(0)) {
        state.SkipWithError("the copy missed entries");
    }
}

void BM_DeleteAll(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        win.restore();
        state.ResumeTiming();
        win.run(Command::deleteEntries);
    }
    if (win.session.db.folder(1).entryCount() != 0) {
        state.SkipWithError("the delete left entries");
    }
}

// Cut every entry, show the empty folder and paste them there.
void BM_CutPaste(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        win.restore();
        state.ResumeTiming();
        win.run(Command::cutEntries);
        win.w->TreeView()->selectNode(2);
        win.run(Command::pasteEntries);
    }
    if (win.session.db.folder(2).entryCount() != state.range(0) ||
        win.list().itemCount() != state.range(0)) {
        state.SkipWithError("the paste missed entries");
    }
}

// Baseline of the clipboard steps and the editor: the bare refill of the same rows.
void BM_W1RefillBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    QTreeWidget list;
    for (auto _ : state) {
        bareListFill(list, db);
    }
}

// The control's own part of a delete of every entry: emptying the list while every item is
// selected.
void BM_W1ClearBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    QTreeWidget list;
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto _ : state) {
        state.PauseTiming();
        bareListFill(list, db);
        list.selectAll();
        state.ResumeTiming();
        list.clear();
    }
}

// Every column searched for a text in every tenth entry, through the dialog.
void BM_SearchAll(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        whenOpen<frmSearch>([](frmSearch& f) {
            f.inSearchText->setText(QStringLiteral("needle"));
            f.inSearchCol[0]->click();
            f.cmdSearch->click();
        });
        win.run(Command::search);
    }
    if (win.list().itemCount() != (state.range(0) + 9) / 10) {
        state.SkipWithError("the search missed rows");
    }
}

// What the search does once the dialog has closed: the scan and the result rows.
void BM_SearchRows(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        win.list().setupListColumns();
        win.list().showSearchResults(searchCells(win.session.db, "needle", 0));
    }
}

// The search's scan alone, in the database.
void BM_SearchScan(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(searchCells(db, "needle", 0));
    }
}

// Baseline: a plain loop over the same cells with the same case-insensitive test.
void BM_SearchBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    const std::string needle = foldCase("needle");
    for (auto _ : state) {
        long found = 0;
        for (const Folder& f : db.folders) {
            for (int e = 1; e <= f.entries.entryCount(); ++e) {
                for (int k = 1; k <= f.entries.columnCount(); ++k) {
                    const std::string_view v = trimBlanks(f.entries.cell(e, k));
                    found += !v.empty() && containsFolded(v, needle) ? 1 : 0;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

// The search's bare counterparts work in a window of the main window's size, its list where the
// entry list is, and shown as the main window is: the dialog's event loop paints the list too.
struct BareSearchWindow {
    BareSearchWindow() {
        list = new QTreeWidget(&window);
        list->setGeometry(210, 30, 490, 450);
        window.resize(700, 480);
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
    QTreeWidget* list = nullptr;
};

// The plain loop of the scan's baseline, keeping a hit for every cell that holds the text.
std::vector<SearchHit> plainSearch(const Database& db, const std::string& folded) {
    std::vector<SearchHit> hits;
    for (int n = 1; n <= db.folderCount(); ++n) {
        const CellTable& t = db.folder(n).entries;
        for (int e = 1; e <= t.entryCount(); ++e) {
            for (int k = 1; k <= t.columnCount(); ++k) {
                const std::string_view v = trimBlanks(t.cell(e, k));
                if (!v.empty() && containsFolded(v, folded)) {
                    hits.push_back({n, e});
                }
            }
        }
    }
    return hits;
}

// The names from the top-level folder down to folder f, by a plain walk up its parents.
QString barePath(const Database& db, int f) {
    QStringList names;
    while (f >= 1) {
        const Folder& folder = db.folder(f);
        names.prepend(bareText(folder.name));
        int parent = 0;
        for (int p = 1; p <= db.folderCount() && !folder.isTopLevel(); ++p) {
            if (db.folder(p).folderID == folder.parentID) {
                parent = p;
            }
        }
        f = parent;
    }
    return names.join(QStringLiteral(" / "));
}

// The list emptied and given its headings, then a row of the entry's texts for every hit, as the
// result rows show them: a hidden column's texts as dots (its text, accessible text and tooltip),
// every other cell with its folder's path as its tooltip.
void bareResultRows(QTreeWidget& list, const Database& db, const std::vector<SearchHit>& hits) {
    list.clear();
    QStringList titles;
    for (const Column& c : db.columns) {
        titles.append(bareText(c.title));
    }
    list.setColumnCount(static_cast<int>(titles.size()));
    list.setHeaderLabels(titles);
    const QString dots(8, QChar(0x2022));
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(hits.size()));
    for (const SearchHit& hit : hits) {
        const CellTable& t = db.folder(hit.folder).entries;
        const QString path = barePath(db, hit.folder);
        auto* item = new QTreeWidgetItem();
        for (int k = 1; k <= t.columnCount(); ++k) {
            const QString text = bareText(t.cell(hit.entry, k));
            if (db.columns[static_cast<std::size_t>(k - 1)].textsHidden()) {
                const QString shown = text.isEmpty() ? QString() : dots;
                item->setText(k - 1, shown);
                item->setData(k - 1, Qt::AccessibleTextRole, shown);
                item->setToolTip(k - 1, shown);
            } else {
                item->setText(k - 1, text);
                item->setToolTip(k - 1, path);
            }
        }
        items.append(item);
    }
    list.addTopLevelItems(items);
}

// Baseline of the whole search command: a plain dialog with a text box, the two column options
// and a button, played as the command's dialog is and accepted by the button's click, then the
// plain loop and its hit rows into the bare list.
void BM_SearchAllBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    BareSearchWindow win;
    for (auto _ : state) {
        win.list->clear();
        QDialog dialog(&win.window);
        auto* text = new QLineEdit(&dialog);
        auto* every = new QRadioButton(QStringLiteral("Search all columns"), &dialog);
        auto* one = new QRadioButton(QStringLiteral("Search specified column"), &dialog);
        auto* search = new QPushButton(QStringLiteral("Search"), &dialog);
        every->move(0, 30);
        one->move(0, 60);
        one->setChecked(true);
        search->move(0, 90);
        QObject::connect(search, &QPushButton::clicked, &dialog, &QDialog::accept);
        whenOpen<QDialog>([text, every, search](QDialog&) {
            text->setText(QStringLiteral("needle"));
            every->click();
            search->click();
        });
        dialog.exec();
        bareResultRows(*win.list, db,
                       plainSearch(db, foldCase(text->text().toLatin1().toStdString())));
    }
    if (win.list->topLevelItemCount() != (state.range(0) + 9) / 10) {
        state.SkipWithError("the search missed rows");
    }
}

// Baseline of the rows: the plain loop and its hit rows into the bare list.
void BM_SearchRowsBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    const std::string needle = foldCase("needle");
    BareSearchWindow win;
    for (auto _ : state) {
        bareResultRows(*win.list, db, plainSearch(db, needle));
    }
}

// What must fit in one frame on the largest folder: the work and the paint that shows it.

// Showing the largest folder after the empty one: its rows and their paint.
void BM_FrameShowFolder(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    FolderTree& tree = *win.w->TreeView();
    for (auto _ : state) {
        state.PauseTiming();
        tree.selectNode(2);
        win.w->showFolder(2);
        QApplication::processEvents();
        state.ResumeTiming();
        tree.selectNode(1);
        win.w->showFolder(1);
        QApplication::processEvents();
    }
    if (win.list().itemCount() != state.range(0)) {
        state.SkipWithError("the folder missed rows");
    }
}

void BM_FrameShowFolderBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    BareSearchWindow win;
    for (auto _ : state) {
        state.PauseTiming();
        win.list->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        bareListFill(*win.list, db);
        QApplication::processEvents();
    }
}

// The sort that follows an edit: one entry's first text moves it from one end of the list to the
// other and back, and the list is painted.
void BM_FrameSort(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    win.restore();
    EntryList& list = win.list();
    list.setCurrentIndex(list.rowIndex(1)); // the edited row, alone selected
    CellTable& cells = win.session.db.folder(1).entries;
    const int entry = list.entryNumberOfItem(1);
    const std::string first(cells.cell(entry, 1));
    bool last = false;
    for (auto _ : state) {
        last = !last;
        cells.setCell(entry, 1, last ? "zzzz" : first);
        list.showEntry(list.itemIndexOfEntry(entry));
        list.sortEntries();
        QApplication::processEvents();
    }
    const int at = list.itemIndexOfEntry(entry);
    if (at != (last ? list.itemCount() : 1)) {
        state.SkipWithError("the sort left the row in place");
    }
}

void BM_FrameSortBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    BareSearchWindow win;
    bareListFill(*win.list, db);
    QTreeWidgetItem* moving = win.list->topLevelItem(0);
    win.list->setCurrentItem(moving);
    const QString first = moving->text(0);
    bool last = false;
    for (auto _ : state) {
        last = !last;
        moving->setText(0, last ? QStringLiteral("zzzz") : first);
        win.list->sortItems(0, Qt::AscendingOrder);
        QApplication::processEvents();
    }
}

// A search that finds every entry once: a result row for each, painted.
void BM_FrameSearchRows(benchmark::State& state) {
    W1Window win(static_cast<int>(state.range(0)));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        win.list().setupListColumns();
        win.list().showSearchResults(searchCells(win.session.db, "user", 0));
        QApplication::processEvents();
    }
    if (win.list().itemCount() != state.range(0)) {
        state.SkipWithError("the search missed rows");
    }
}

void BM_FrameSearchRowsBaseline(benchmark::State& state) {
    const Database db = w1Database(static_cast<int>(state.range(0)));
    const std::string needle = foldCase("user");
    BareSearchWindow win;
    for (auto _ : state) {
        bareResultRows(*win.list, db, plainSearch(db, needle));
        QApplication::processEvents();
    }
}

// A key typed into a box, as the keyboard delivers it.
void typeKey(QWidget* box, char key) {
    const QString text(QLatin1Char{key});
    const int code = Qt::Key_A + (key - 'a');
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(box, &release);
}

// Each round from an empty box: "use" typed key by key, each key painted.
void typeUseEachRound(benchmark::State& state, QLineEdit* box) {
    for (auto _ : state) {
        state.PauseTiming();
        box->setText(QString());
        QApplication::processEvents();
        state.ResumeTiming();
        for (const char key : {'u', 's', 'e'}) {
            typeKey(box, key);
            QApplication::processEvents();
        }
    }
}

// Find as you type on the largest folder: "use", typed key by key into the toolbar's box, each
// key's rows painted; every entry holds it, so each key shows every entry again.
void BM_FindAsYouType(benchmark::State& state) {
    Window win(entriesDatabase(static_cast<int>(state.range(0))));
    if (!win.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    QLineEdit* box = win.w->findAsYouType().box();
    typeUseEachRound(state, box);
    if (!win.w->ListView()->showsFound() || win.w->ListView()->itemCount() != state.range(0)) {
        state.SkipWithError("the find missed rows");
    }
}

// Baseline: a bare box over a bare list that holds every row already, folder first and sorted,
// a hidden column's cells as dots; each key hides the rows that miss a word of the box in their
// shown cells and shows the others again, where that changes.
void BM_FindAsYouTypeBaseline(benchmark::State& state) {
    const Database db = entriesDatabase(static_cast<int>(state.range(0)));
    BareSearchWindow win;
    auto* box = new QLineEdit(&win.window);
    box->setGeometry(400, 4, 160, 24);
    box->show();
    QStringList titles{QStringLiteral("Folder")};
    for (const Column& c : db.columns) {
        titles.append(bareText(c.title));
    }
    win.list->setColumnCount(static_cast<int>(titles.size()));
    win.list->setHeaderLabels(titles);
    const QString dots(8, QChar(0x2022));
    QList<QTreeWidgetItem*> items;
    for (int f = 1; f <= db.folderCount(); ++f) {
        const CellTable& t = db.folder(f).entries;
        const QString path = barePath(db, f);
        for (int e = 1; e <= t.entryCount(); ++e) {
            auto* item = new QTreeWidgetItem();
            item->setText(0, path);
            for (int k = 1; k <= t.columnCount(); ++k) {
                const QString text = bareText(t.cell(e, k));
                const bool hidden = db.columns[static_cast<std::size_t>(k - 1)].textsHidden();
                item->setText(k, hidden && !text.isEmpty() ? dots : text);
                // The texts the filter looks in: none of a hidden column.
                item->setData(k, Qt::UserRole, hidden ? QString() : text);
            }
            items.append(item);
        }
    }
    win.list->addTopLevelItems(items);
    win.list->sortItems(1, Qt::AscendingOrder);
    const int columns = db.columnCount();
    QObject::connect(box, &QLineEdit::textChanged, win.list, [&](const QString& text) {
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < win.list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = win.list->topLevelItem(i);
            bool all = true;
            for (const QString& word : words) {
                bool any = false;
                for (int k = 1; k <= columns && !any; ++k) {
                    any =
                        item->data(k, Qt::UserRole).toString().contains(word, Qt::CaseInsensitive);
                }
                all = all && any;
            }
            if (item->isHidden() == all) {
                item->setHidden(!all);
            }
        }
    });
    QApplication::processEvents();
    typeUseEachRound(state, box);
}

// Each subject beside its baseline, at both sizes, in every round.
void addBenchmarks(bench::Rounds& rounds) {
    using Body = void (*)(benchmark::State&);
    const struct {
        const char* name;
        Body body;
        int largest;
        int iterations = 0; // 0: as many as the minimum time takes
    } all[] = {
        {"BM_StartUp", BM_StartUp, kLargestList},
        {"BM_StartUpBaseline", BM_StartUpBaseline, kLargestList},
        {"BM_FillEntryList", BM_FillEntryList, kLargestList},
        {"BM_FillBaseline", BM_FillBaseline, kLargestList},
        {"BM_BuildFolderTree", BM_BuildFolderTree, kLargestTree},
        {"BM_TreeBaseline", BM_TreeBaseline, kLargestTree},
        {"BM_Lookups", BM_Lookups, kLargestList},
        {"BM_LookupsBaseline", BM_LookupsBaseline, kLargestList},
        // Each iteration puts the table back untimed, which would make a minimum time long.
        {"BM_DeleteFolder", BM_DeleteFolder, kLargestTree, 60},
        {"BM_RebuildBaseline", BM_RebuildBaseline, kLargestTree},
        {"BM_MoveFolder", BM_MoveFolder, kLargestTree, 60},
        {"BM_DeleteBiggestFolder", BM_DeleteBiggestFolder, kW1, 20},
        {"BM_UndoDeleteFolder", BM_UndoDeleteFolder, kW1, 20},
        {"BM_RedoDeleteFolder", BM_RedoDeleteFolder, kW1, 20},
        {"BM_ReinsertBaseline", BM_ReinsertBaseline, kW1, 20},
        {"BM_TakeOutBaseline", BM_TakeOutBaseline, kW1, 20},
        {"BM_EditOk", BM_EditOk, kW1},
        {"BM_W1RefillBaseline", BM_W1RefillBaseline, kW1},
        {"BM_CopyAll", BM_CopyAll, kW1},
        {"BM_DeleteAll", BM_DeleteAll, kW1, 20},
        {"BM_W1ClearBaseline", BM_W1ClearBaseline, kW1, 20},
        {"BM_CutPaste", BM_CutPaste, kW1, 20},
        {"BM_SearchAll", BM_SearchAll, kW1},
        {"BM_SearchAllBaseline", BM_SearchAllBaseline, kW1},
        {"BM_SearchRows", BM_SearchRows, kW1},
        {"BM_SearchRowsBaseline", BM_SearchRowsBaseline, kW1},
        {"BM_SearchScan", BM_SearchScan, kW1},
        {"BM_SearchBaseline", BM_SearchBaseline, kW1},
        {"BM_FrameShowFolder", BM_FrameShowFolder, kW1, 60},
        {"BM_FrameShowFolderBaseline", BM_FrameShowFolderBaseline, kW1, 60},
        {"BM_FrameSort", BM_FrameSort, kW1},
        {"BM_FrameSortBaseline", BM_FrameSortBaseline, kW1},
        {"BM_FrameSearchRows", BM_FrameSearchRows, kW1},
        {"BM_FrameSearchRowsBaseline", BM_FrameSearchRowsBaseline, kW1},
        {"BM_FindAsYouType", BM_FindAsYouType, kLargestList},
        {"BM_FindAsYouTypeBaseline", BM_FindAsYouTypeBaseline, kLargestList},
        // The start on a folder of 20 entries, beside which the largest one's is read.
        {"BM_StartUp", BM_StartUp, kSmallList * 2},
    };
    for (const auto& b : all) {
        for (const int n : {b.largest / 2, b.largest}) {
            rounds.add(b.name, b.body, n,
                       b.iterations > 0 ? std::optional<int>(b.iterations) : std::nullopt);
        }
    }
}

} // namespace

static void initResources() {
    Q_INIT_RESOURCE(korvo);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    initResources();
    QApplication app(argc, argv);
    const int rounds = bench::takeRounds(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::Rounds all;
    addBenchmarks(all);
    all.registerAll(rounds, 0.2, benchmark::kMillisecond);
    bench::MedianReporter rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();
    std::fflush(stdout);
    rec.printSummary(all.names());
    std::printf("%d rounds, each subject beside its baseline\n", rounds);

    const auto at = [](const char* name, int n) {
        return std::string(name) + "/" + std::to_string(n);
    };
    // Each subject against the bare baseline it is measured beside, at the largest size; then the
    // growth of each from half the data to all of it, with the growth of that same baseline, to
    // tell the control's own cost from the program's.
    const struct {
        const char* label;
        const char* subject;
        const char* baseline;
        int n;
    } against[] = {
        {"startup", "BM_StartUp", "BM_StartUpBaseline", kLargestList},
        {"fill", "BM_FillEntryList", "BM_FillBaseline", kLargestList},
        {"tree", "BM_BuildFolderTree", "BM_TreeBaseline", kLargestTree},
        {"lookups", "BM_Lookups", "BM_LookupsBaseline", kLargestList},
        {"delete-folder", "BM_DeleteFolder", "BM_RebuildBaseline", kLargestTree},
        {"move-folder", "BM_MoveFolder", "BM_RebuildBaseline", kLargestTree},
        // The biggest folder: its delete, the undo of it and the redo.
        {"delete-biggest-folder", "BM_DeleteBiggestFolder", "BM_TakeOutBaseline", kW1},
        {"undo-delete-folder", "BM_UndoDeleteFolder", "BM_ReinsertBaseline", kW1},
        {"redo-delete-folder", "BM_RedoDeleteFolder", "BM_TakeOutBaseline", kW1},
        {"edit", "BM_EditOk", "BM_W1RefillBaseline", kW1},
        {"copy", "BM_CopyAll", "BM_W1RefillBaseline", kW1},
        // The command empties the list; it refills nothing.
        {"delete-entries", "BM_DeleteAll", "BM_W1ClearBaseline", kW1},
        {"cut-paste", "BM_CutPaste", "BM_W1RefillBaseline", kW1},
        // The whole command and its rows beside bare counterparts doing the same visible work;
        // the scan beside the plain loop alone.
        {"search", "BM_SearchAll", "BM_SearchAllBaseline", kW1},
        {"search-rows", "BM_SearchRows", "BM_SearchRowsBaseline", kW1},
        {"search-scan", "BM_SearchScan", "BM_SearchBaseline", kW1},
        {"frame-show-folder", "BM_FrameShowFolder", "BM_FrameShowFolderBaseline", kW1},
        {"frame-sort", "BM_FrameSort", "BM_FrameSortBaseline", kW1},
        {"frame-search-rows", "BM_FrameSearchRows", "BM_FrameSearchRowsBaseline", kW1},
        // Three keys into the find box, each key's rows painted, beside a bare box filtering a
        // bare list that holds the same rows.
        {"find-as-you-type", "BM_FindAsYouType", "BM_FindAsYouTypeBaseline", kLargestList},
    };
    constexpr double kOperationBar = 1.5;
    for (const auto& r : against) {
        rec.printRatio(r.label, at(r.subject, r.n), at(r.baseline, r.n), kOperationBar);
    }
    for (const auto& r : against) {
        rec.printGrowth(r.label, at(r.subject, r.n), at(r.subject, r.n / 2), at(r.baseline, r.n),
                        at(r.baseline, r.n / 2));
    }
    // The largest start over the small one's, in the same rounds: what the size of a folder
    // adds to a start.
    // The redo beside the delete it does again, both the program's own.
    rec.printRatio("redo-over-delete-biggest-folder", at("BM_RedoDeleteFolder", kW1),
                   at("BM_DeleteBiggestFolder", kW1));
    rec.printRatio("startup-largest-over-small", at("BM_StartUp", kLargestList),
                   at("BM_StartUp", kSmallList));
    return 0;
}
