// Start-up, tree build, list fill and item lookups on the largest databases the file holds, each
// beside a bare Qt baseline measured in the same run.
#include "app/commands.h"
#include "app/frmMain.h"
#include "db/build3.h"
#include "db/model.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "tree/FolderTree.h"
#include "ui/images.h"
#include "ui/seams.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

using namespace korvo;

namespace {

constexpr int kLargestList = 10919; // one folder, three columns: 32,765 texts
constexpr int kLargestTree = 10920; // folders without entries: 32,767 texts

class QuietBoxes : public MessageSeam {
public:
    BoxAnswer ask(QWidget*, const BoxRequest&) override { return BoxAnswer::Ok; }
};
class NoExit : public ExitSeam {
public:
    void endProgram(int) override {}
};

std::string cell(const char* prefix, int i) {
    std::string text = " ";
    text.append(prefix);
    text.append(std::to_string((i * 7919) % 100003));
    return fitText(text);
}

Database entriesDatabase(int entries) {
    FolderIdGenerator ids(7);
    Database db = createNewDatabase(ids, "Bench");
    db.lockStartup = kFalse;
    auto& list = db.folders[0].entries;
    list.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        list.push_back({cell("site-", i), cell("user", i), cell("pw#", i)});
    }
    return db;
}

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

QString bareText(const std::string& field) {
    return QString::fromLatin1(field.data(), static_cast<qsizetype>(field.size())).trimmed();
}

// Baseline: the same rows into the same kind of control, sorted once.
void bareListFill(QTreeWidget& list, const Database& db) {
    list.clear();
    list.setColumnCount(db.columnCount());
    QList<QTreeWidgetItem*> items;
    const auto& entries = db.folders[0].entries;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (std::size_t e = 0; e < entries.size(); ++e) {
        auto* item = new QTreeWidgetItem();
        for (int k = 0; k < db.columnCount(); ++k) {
            item->setText(k, bareText(entries[e][static_cast<std::size_t>(k)]));
        }
        item->setData(0, Qt::UserRole + 1, static_cast<int>(e + 1));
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

BENCHMARK(BM_StartUp)->Arg(kLargestList / 2)->Arg(kLargestList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpBaseline)
    ->Arg(kLargestList / 2)
    ->Arg(kLargestList)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillEntryList)
    ->Arg(kLargestList / 2)
    ->Arg(kLargestList)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBaseline)->Arg(kLargestList / 2)->Arg(kLargestList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFolderTree)
    ->Arg(kLargestTree / 2)
    ->Arg(kLargestTree)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBaseline)->Arg(kLargestTree / 2)->Arg(kLargestTree)->Unit(benchmark::kMillisecond);
// A fixed number of runs: each one first restores the table and the tree, untimed.
BENCHMARK(BM_DeleteFolder)
    ->Arg(kLargestTree / 2)
    ->Arg(kLargestTree)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveFolder)
    ->Arg(kLargestTree / 2)
    ->Arg(kLargestTree)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildBaseline)
    ->Arg(kLargestTree / 2)
    ->Arg(kLargestTree)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookups)->Arg(kLargestList / 2)->Arg(kLargestList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupsBaseline)
    ->Arg(kLargestList / 2)
    ->Arg(kLargestList)
    ->Unit(benchmark::kMillisecond);

// Keeps the median of the repetitions (or the single run) of every benchmark for the ratios.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so the ratio lines stay plain lines in a log.
    Recorder() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            // By function and argument alone: a fixed number of iterations adds to the name.
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !times.contains(name)) {
                times[name] = r.GetAdjustedRealTime();
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times[name] = r.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

} // namespace

static void initResources() {
    Q_INIT_RESOURCE(korvo);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    initResources();
    QApplication app(argc, argv);
    // Medians of several runs by default: the ratios should not hang on one noisy run.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {reps.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();

    const auto t = [&](const std::string& name, int n) {
        const auto it = rec.times.find(name + "/" + std::to_string(n));
        return it == rec.times.end() ? 0.0 : it->second;
    };
    const auto ratio = [](const char* name, double a, double b) {
        if (a > 0 && b > 0) {
            std::printf("ratio %s %.2f\n", name, a / b);
        }
    };
    ratio("startup", t("BM_StartUp", kLargestList), t("BM_StartUpBaseline", kLargestList));
    ratio("fill", t("BM_FillEntryList", kLargestList), t("BM_FillBaseline", kLargestList));
    ratio("tree", t("BM_BuildFolderTree", kLargestTree), t("BM_TreeBaseline", kLargestTree));
    ratio("lookups", t("BM_Lookups", kLargestList), t("BM_LookupsBaseline", kLargestList));
    ratio("delete", t("BM_DeleteFolder", kLargestTree), t("BM_RebuildBaseline", kLargestTree));
    ratio("move", t("BM_MoveFolder", kLargestTree), t("BM_RebuildBaseline", kLargestTree));
    ratio("growth-startup", t("BM_StartUp", kLargestList), t("BM_StartUp", kLargestList / 2));
    ratio("growth-fill", t("BM_FillEntryList", kLargestList),
          t("BM_FillEntryList", kLargestList / 2));
    ratio("growth-tree", t("BM_BuildFolderTree", kLargestTree),
          t("BM_BuildFolderTree", kLargestTree / 2));
    ratio("growth-lookups", t("BM_Lookups", kLargestList), t("BM_Lookups", kLargestList / 2));
    ratio("growth-delete", t("BM_DeleteFolder", kLargestTree),
          t("BM_DeleteFolder", kLargestTree / 2));
    ratio("growth-move", t("BM_MoveFolder", kLargestTree), t("BM_MoveFolder", kLargestTree / 2));
    // The same growth of the bare baselines, to tell the control's own cost from the program's.
    ratio("growth-startup-baseline", t("BM_StartUpBaseline", kLargestList),
          t("BM_StartUpBaseline", kLargestList / 2));
    ratio("growth-fill-baseline", t("BM_FillBaseline", kLargestList),
          t("BM_FillBaseline", kLargestList / 2));
    ratio("growth-tree-baseline", t("BM_TreeBaseline", kLargestTree),
          t("BM_TreeBaseline", kLargestTree / 2));
    ratio("growth-lookups-baseline", t("BM_LookupsBaseline", kLargestList),
          t("BM_LookupsBaseline", kLargestList / 2));
    ratio("growth-rebuild-baseline", t("BM_RebuildBaseline", kLargestTree),
          t("BM_RebuildBaseline", kLargestTree / 2));
    return 0;
}
