// Start-up, tree build, list fill and item lookups on the largest databases the file holds, each
// beside a bare Qt baseline, in rounds of one process, with the ratios of the medians at the end.
#include "app/frmMain.h"
#include "bench/rounds.h"
#include "db/build3.h"
#include "db/model.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "tree/FolderTree.h"
#include "ui/images.h"
#include "ui/seams.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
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
    for (int i = 0; i < entries; ++i) {
        list.appendEntry({cell("site-", i), cell("user", i), cell("pw#", i)});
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

// Each subject beside its baseline, at both sizes, in every round.
void addBenchmarks(bench::Rounds& rounds) {
    using Body = void (*)(benchmark::State&);
    const struct {
        const char* subject;
        Body subjectBody;
        const char* baseline;
        Body baselineBody;
        int largest;
    } pairs[] = {
        {"BM_StartUp", BM_StartUp, "BM_StartUpBaseline", BM_StartUpBaseline, kLargestList},
        {"BM_FillEntryList", BM_FillEntryList, "BM_FillBaseline", BM_FillBaseline, kLargestList},
        {"BM_BuildFolderTree", BM_BuildFolderTree, "BM_TreeBaseline", BM_TreeBaseline,
         kLargestTree},
        {"BM_Lookups", BM_Lookups, "BM_LookupsBaseline", BM_LookupsBaseline, kLargestList},
    };
    for (const auto& p : pairs) {
        for (const int n : {p.largest / 2, p.largest}) {
            rounds.add(p.subject, p.subjectBody, n);
            rounds.add(p.baseline, p.baselineBody, n);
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
    const auto ratio = [&](const char* label, const char* a, int na, const char* b, int nb) {
        rec.printRatio(label, at(a, na), at(b, nb));
    };
    ratio("startup", "BM_StartUp", kLargestList, "BM_StartUpBaseline", kLargestList);
    ratio("fill", "BM_FillEntryList", kLargestList, "BM_FillBaseline", kLargestList);
    ratio("tree", "BM_BuildFolderTree", kLargestTree, "BM_TreeBaseline", kLargestTree);
    ratio("lookups", "BM_Lookups", kLargestList, "BM_LookupsBaseline", kLargestList);
    ratio("growth-startup", "BM_StartUp", kLargestList, "BM_StartUp", kLargestList / 2);
    ratio("growth-fill", "BM_FillEntryList", kLargestList, "BM_FillEntryList", kLargestList / 2);
    ratio("growth-tree", "BM_BuildFolderTree", kLargestTree, "BM_BuildFolderTree",
          kLargestTree / 2);
    ratio("growth-lookups", "BM_Lookups", kLargestList, "BM_Lookups", kLargestList / 2);
    // The same growth of the bare baselines, to tell the control's own cost from the program's.
    ratio("growth-startup-baseline", "BM_StartUpBaseline", kLargestList, "BM_StartUpBaseline",
          kLargestList / 2);
    ratio("growth-fill-baseline", "BM_FillBaseline", kLargestList, "BM_FillBaseline",
          kLargestList / 2);
    ratio("growth-tree-baseline", "BM_TreeBaseline", kLargestTree, "BM_TreeBaseline",
          kLargestTree / 2);
    ratio("growth-lookups-baseline", "BM_LookupsBaseline", kLargestList, "BM_LookupsBaseline",
          kLargestList / 2);
    return 0;
}
