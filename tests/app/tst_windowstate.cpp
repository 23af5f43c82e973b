// The window comes back as it was left: its size and place, the tree's width, the open folders
// and the selected one, kept per database in the state folder and never in korvo.dat.

#include "apptest.h"
#include "db/state.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <set>

using namespace korvo;
using namespace korvo::test;

namespace {

// Folder names and cells that must never reach the record.
Database nestedDatabase() {
    return makeDatabase({{"Banking"},
                         {"Savings", 1},
                         {"Pension", 2, {{"fund", "me", "pw1"}}},
                         {"Travel"},
                         {"Airlines", 4, {{"skyways", "flyer", "pw2"}}},
                         {"Hotels", 4, {{"innkeep", "guest", "pw3"}}},
                         {"Mail", 0, {{"postbox", "me", "pw4"}}}});
}

std::set<int> openNodes(FolderTree& tree) {
    std::set<int> open;
    for (int i = 1; i <= tree.nodeCount(); ++i) {
        if (tree.node(i)->isExpanded()) {
            open.insert(i);
        }
    }
    return open;
}

QByteArray windowRecordOf(const Program& p) {
    const std::filesystem::path folder =
        stateFolderFor(testStateRoot(), p.session.dir / "korvo.dat");
    return readFile(QString::fromStdString((folder / "window").string()));
}

// A drag of the boundary between the tree and the list, `by` pixels to the right.
void dragTreeEdge(frmMain& w, int by) {
    QWidget* edge = w.treeEdge();
    const QPoint grip(edge->width() / 2, edge->height() / 2);
    QTest::mousePress(edge, Qt::LeftButton, {}, grip);
    QTest::mouseMove(edge, grip + QPoint(by, 0));
    QTest::mouseRelease(edge, Qt::LeftButton, {}, grip + QPoint(by, 0));
}

// Whether the window's frame lies wholly on one of the screens present.
bool onAScreen(const frmMain& w) {
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s->availableGeometry().contains(w.frameGeometry())) {
            return true;
        }
    }
    return false;
}

} // namespace

class WindowStateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // A run that moves and resizes the window, drags the tree wider, opens folders and selects
    // one, and ends; the next run in the same folder opens as it was left, and neither touched
    // korvo.dat. The record names folders by identifier alone.
    void comesBackAsItWasLeft() {
        Program first(nestedDatabase());
        QVERIFY(first.startShown());
        frmMain& w = first.window();
        QVERIFY(activate(w));
        w.setGeometry(QRect(QPoint(37, 41), w.minimumSize() + QSize(60, 45)));
        QTRY_COMPARE(w.geometry().topLeft(), QPoint(37, 41));
        const int treeBefore = first.tree().width();
        dragTreeEdge(w, 90);
        QTRY_VERIFY(std::abs(first.tree().width() - (treeBefore + 90)) <= 1);
        QCOMPARE(first.list().x(), first.tree().width());
        first.tree().node(1)->setExpanded(true); // Banking
        first.tree().node(4)->setExpanded(true); // Travel
        first.clickNode(6);                      // Hotels
        QTRY_COMPARE(first.tree().selectedIndex(), 6);
        QTRY_COMPARE(first.listTexts(), QStringList{"innkeep"});
        const QRect geometry = w.geometry();
        const int treeWidth = first.tree().width();
        const std::set<int> open = openNodes(first.tree());
        QCOMPARE(open, (std::set<int>{1, 4}));
        KORVO_TRIGGER(first, "toolExit");
        QCOMPARE(first.exits.calls, 1);
        first.dropWindow();
        QCOMPARE(first.bytes("korvo.dat"), first.fileBefore);

        const QByteArray record = windowRecordOf(first);
        QVERIFY(!record.isEmpty());
        for (const Folder& f : nestedDatabase().folders) {
            const QByteArray name = QByteArray::fromStdString(std::string(trimBlanks(f.name)));
            QVERIFY2(!record.contains(name), name.constData());
            QVERIFY2(!record.contains(QByteArray::fromStdString(f.folderID)), "a bare identifier");
        }
        for (const char* cell : {"innkeep", "guest", "pw3", "fund"}) {
            QVERIFY2(!record.contains(cell), cell);
        }

        Program next;
        next.session.dir = first.session.dir;
        next.fileBefore = next.bytes("korvo.dat");
        QVERIFY(next.startShown());
        frmMain& again = next.window();
        QTRY_COMPARE(again.geometry(), geometry);
        QCOMPARE(next.tree().width(), treeWidth);
        QCOMPARE(openNodes(next.tree()), open);
        QCOMPARE(next.tree().selectedIndex(), 6);
        QCOMPARE(next.listTexts(), QStringList{"innkeep"});
        KORVO_TRIGGER(next, "toolExit");
        QCOMPARE(next.bytes("korvo.dat"), next.fileBefore);
    }

    // The folders are found again by identifier: a folder moved in the table since keeps its
    // place open and selected, one deleted since is passed over.
    void foldersFoundByIdentifier() {
        Program first(nestedDatabase());
        QVERIFY(first.startShown());
        first.tree().node(4)->setExpanded(true); // Travel
        first.clickNode(5);                      // Airlines
        QTRY_COMPARE(first.tree().selectedIndex(), 5);
        KORVO_TRIGGER(first, "toolExit");
        first.dropWindow();

        // Elsewhere, Banking and its subfolders were deleted: Travel is folder 1 now.
        Database changed = nestedDatabase();
        changed.folders = {changed.folders[3], changed.folders[4], changed.folders[5],
                           changed.folders[6]};
        Program next;
        next.session.dir = first.session.dir;
        next.writeDatabase(changed);
        QVERIFY(next.startShown());
        QCOMPARE(openNodes(next.tree()), (std::set<int>{1}));
        QCOMPARE(next.tree().selectedIndex(), 2);
        QCOMPARE(next.listTexts(), QStringList{"skyways"});
    }

    // A window left maximised comes back maximised, and its record keeps the normal size it
    // returns to; a record without a place (a platform that places windows itself) gives the
    // size alone, centred as a first start is.
    void maximisedAndSizeAlone() {
        WindowState state;
        state.width = 640;
        state.height = 430;
        state.maximised = true;
        Program p;
        p.writeDatabase(nestedDatabase());
        rememberWindowState(p.session, state);
        QVERIFY(p.startShown());
        QTRY_VERIFY(p.window().isMaximized());
        KORVO_TRIGGER(p, "toolExit");
        const std::optional<WindowState> left = lastWindowState(p.session);
        QVERIFY(left.has_value());
        QVERIFY(left->maximised);
        QCOMPARE(QSize(left->width, left->height), QSize(640, 430));
        p.dropWindow();

        state.maximised = false;
        Program next;
        next.session.dir = p.session.dir;
        rememberWindowState(next.session, state);
        QVERIFY(next.startShown());
        frmMain& w = next.window();
        QVERIFY(!w.isMaximized());
        QCOMPARE(w.size(), QSize(640, 430));
        const QRect area = w.screen()->geometry();
        QTRY_VERIFY(std::abs(w.frameGeometry().center().x() - area.center().x()) <= 1);
        QTRY_VERIFY(std::abs(w.frameGeometry().center().y() - area.center().y()) <= 1);
    }

    // A record from a run whose screens are gone, or that no longer fits them, still opens the
    // window whole on a screen present, and never under its least size.
    void keptOnTheScreensPresent_data() {
        QTest::addColumn<QRect>("kept");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("left of every screen") << QRect(-5000, 40, 900, 640) << false;
        QTest::newRow("far right and below") << QRect(90000, 70000, 900, 640) << false;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("half off the bottom right")
            << QRect(area.right() - 300, area.bottom() - 200, 600, 420) << false;
        QTest::newRow("larger than the screen") << QRect(0, 0, 6000, 5000) << false;
        QTest::newRow("below the least size") << QRect(10, 10, 20, 20) << false;
        QTest::newRow("damaged record") << QRect(-5000, -5000, 900, 640) << true;
    }
    void keptOnTheScreensPresent() {
        QFETCH(QRect, kept);
        QFETCH(bool, damaged);
        Program p;
        p.writeDatabase(nestedDatabase());
        const WindowState state = placedAt(kept);
        if (damaged) {
            stateOf(p.session).write("window", windowStateRecord(state) + "zoom 3\n");
        } else {
            rememberWindowState(p.session, state);
        }
        QVERIFY(p.startShown());
        frmMain& w = p.window();
        QTRY_VERIFY2(onAScreen(w), qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                                                  .arg(w.frameGeometry().x())
                                                  .arg(w.frameGeometry().y())
                                                  .arg(w.frameGeometry().width())
                                                  .arg(w.frameGeometry().height())));
        QVERIFY(w.width() >= w.minimumWidth());
        QVERIFY(w.height() >= w.minimumHeight());
        if (QTest::currentDataTag() == QByteArray("half off the bottom right")) {
            // Moved only as far as it must: its size stays where the screen has room for it.
            QCOMPARE(w.size(), kept.size());
        }
        if (damaged) {
            // As the first start places it: in the middle of the screen.
            const QRect area = w.screen()->geometry();
            QTRY_VERIFY(std::abs(w.frameGeometry().center().x() - area.center().x()) <= 1);
        }
    }
};

QTEST_MAIN(WindowStateTest)
#include "tst_windowstate.moc"
