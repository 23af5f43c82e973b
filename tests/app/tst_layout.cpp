#include "apptest.h"
#include "entries/EntryList.h"
#include "tree/FolderTree.h"

#include <QHeaderView>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace korvo;
using namespace korvo::test;

namespace {

// Expectations are worked out in twips from the window's own logical DPI, independently of the
// program's conversion helpers.
double twipsX(const QWidget* w, int px) {
    // There are 1440 twips to an inch, so at 96 DPI a pixel is 15 twips and 100 pixels give 1500.
    return px * 1440.0 / w->logicalDpiX();
}
int pxX(const QWidget* w, double twips) {
    // Rounds to the nearest pixel: at 96 DPI, 40 twips are 2.67 pixels and give 3.
    return static_cast<int>(std::lround(twips * w->logicalDpiX() / 1440.0));
}
double twipsY(const QWidget* w, int px) {
    return px * 1440.0 / w->logicalDpiY();
}
// The vertical pair reads its own DPI, because a screen may report different values for the two
// axes.
int pxY(const QWidget* w, double twips) {
    return static_cast<int>(std::lround(twips * w->logicalDpiY() / 1440.0));
}

// Twips become pixels in whole steps, so each measure may be one pixel off.
#define COMPARE_PX(actual, expected)                                                               \
    QVERIFY2(std::abs((actual) - (expected)) <= 1,                                                 \
             qPrintable(QStringLiteral("%1 is %2, expected %3 (one pixel either way)")             \
                            .arg(QStringLiteral(#actual))                                          \
                            .arg(actual)                                                           \
                            .arg(expected)))

// The window's minimum size bounds resize(), so asking for 1 by 1 yields the smallest window
// allowed. Pending events are handled before returning, so that callers measure the finished
// layout.
void resizeTo(frmMain& w, int width, int height) {
    w.resize(width, height);
    QCoreApplication::processEvents();
}

// The areas filling the client area under the toolbar: no strip below them, no gap at the right.
void verifyAreas(frmMain& w) {
    const QWidget* tree = w.TreeView();
    const QWidget* list = w.ListView();
    const QToolBar* bar = w.commands().toolbar();

    QCOMPARE(bar->y(), 0);
    // The tree begins 40 twips below the toolbar. With a toolbar 30 pixels high at 96 DPI that is
    // 450 + 40 = 490 twips, or pixel 33.
    const double treeTop = twipsY(&w, bar->height()) + 40;
    COMPARE_PX(tree->y(), pxY(&w, treeTop));
    QCOMPARE(tree->x(), 0);
    // The tree takes 30 percent of the client width, so 270 of 900 pixels.
    COMPARE_PX(tree->width(), pxX(&w, twipsX(&w, w.width()) * 0.3));
    // QRect::bottom() is the last row inside the rectangle, so one more gives the edge to compare
    // with the height. The same goes for right() below.
    QCOMPARE(tree->geometry().bottom() + 1, w.height());

    // The list is compared exactly, without the pixel of tolerance: it has to start where the tree
    // really ends and take what is left, or rounding would show as a gap or an overlap.
    QCOMPARE(list->y(), tree->y());
    QCOMPARE(list->x(), tree->width());
    QCOMPARE(list->geometry().right() + 1, w.width());
    QCOMPARE(list->geometry().bottom() + 1, w.height());
}

// The column headers as the stored percentages and the list's width ask for them.
void verifyColumns(frmMain& w, const QList<int>& widths) {
    // The number of percentages has to match the list's columns, and there must be at least one.
    const EntryList* list = w.ListView();
    const QHeaderView* header = list->header();
    const int n = static_cast<int>(widths.size());
    QCOMPARE(list->columnCount(), n);
    const double listWidth = twipsX(list, list->width());
    // A lone column ignores its percentage and gets the list's width less 335 twips, about 22
    // pixels at 96 DPI.
    if (n == 1) {
        COMPARE_PX(header->sectionSize(0), pxX(list, listWidth - 335));
        return;
    }
    // Every column but the last follows its percentage: 33 percent of a list 600 pixels wide is
    // 198 pixels.
    for (int i = 0; i < n - 1; ++i) {
        COMPARE_PX(header->sectionSize(i), pxX(list, listWidth * widths[i] / 100.0));
    }
    // The last column's own percentage is not used; it gets the space after the previous column,
    // less 335 twips. The start is read from the real header, so rounding in earlier columns does
    // not add up. When the others overrun the list, the absolute value counts: at 96 DPI, 60 and
    // 55 percent of 600 pixels end at 690, so 9000 - 10350 - 335 = -1685 twips gives 112 pixels.
    const int previousRight = header->sectionPosition(n - 2) + header->sectionSize(n - 2);
    COMPARE_PX(header->sectionSize(n - 1),
               pxX(list, std::fabs(listWidth - twipsX(list, previousRight) - 335)));
}

// The single entry carries four texts, as many as the largest column set used below.
Database databaseWithColumns(const QList<int>& widths) {
    std::vector<int> w(widths.begin(), widths.end());
    return makeDatabase({{"Home", 0, {{"site", "me", "pw", "note"}}}}, columnsWithWidths(w));
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void minimumSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("narrowed");
        QTest::addColumn<bool>("lowered");
        // At 96 DPI the minimum is 589 by 385 pixels, frame included. The requests lie well to
        // either side of it, so each flag stays right for moderate differences in DPI or frame.
        QTest::newRow("too small both ways") << 100 << 100 << true << true;
        QTest::newRow("too narrow") << 300 << 700 << true << false;
        QTest::newRow("too low") << 900 << 200 << false << true;
        QTest::newRow("large enough") << 900 << 700 << false << false;
    }
    void minimumSize() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, narrowed);
        QFETCH(bool, lowered);
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        resizeTo(w, width, height);
        // The minimum is of the outer size, with the frame the platform reports.
        const QSize outer = w.frameGeometry().size();
        if (narrowed) {
            COMPARE_PX(outer.width(), pxX(&w, 8835));
        } else {
            // A request above the minimum must be met exactly, and it sets the client size, not
            // the outer one.
            QCOMPARE(w.width(), width);
        }
        if (lowered) {
            COMPARE_PX(outer.height(), pxY(&w, 5775));
        } else {
            QCOMPARE(w.height(), height);
        }
        verifyAreas(w);
    }

    void areasFollowTheWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("minimum") << 1 << 1;
        QTest::newRow("medium") << 777 << 533;
        QTest::newRow("wide") << 1600 << 640;
        QTest::newRow("tall") << 640 << 1100;
    }
    void areasFollowTheWindow() {
        QFETCH(int, width);
        QFETCH(int, height);
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        resizeTo(h.window(), width, height);
        verifyAreas(h.window());
        verifyColumns(h.window(), {33, 35, 32});
    }

    void columnWidths_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("new database") << QList<int>{33, 35, 32};
        QTest::newRow("last column wider") << QList<int>{20, 15, 65};
        // The last column still takes the rest here, about 80 percent of the list, although 10 is
        // stored for it.
        QTest::newRow("percentages short of 100") << QList<int>{10, 10, 10};
        QTest::newRow("others take more than the list") << QList<int>{60, 55, 5};
        QTest::newRow("four columns") << QList<int>{25, 25, 25, 25};
        QTest::newRow("two columns") << QList<int>{40, 60};
        QTest::newRow("one column") << QList<int>{100};
    }
    // The stored percentages decide the widths again after every size change; a size change never
    // writes them back.
    void columnWidths() {
        QFETCH(QList<int>, widths);
        Program h;
        h.writeDatabase(databaseWithColumns(widths));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        // This is a copy, so a later change to the session's columns shows up as a difference.
        const std::vector<Column> stored = h.session.db.columns;
        verifyColumns(w, widths);

        for (const QSize size : {QSize(1300, 700), QSize(700, 450), QSize(1000, 600)}) {
            // As if the user had dragged the first header first.
            w.ListView()->header()->resizeSection(0, 17);
            // The dragged width of 17 pixels is far below what any row asks of its first column,
            // so a resize that left it alone would fail verifyColumns().
            resizeTo(w, size.width(), size.height());
            // The sizes in the loop must stay above the window's minimum for this to hold.
            QCOMPARE(w.size(), size);
            verifyColumns(w, widths);
            QVERIFY(h.session.db.columns == stored);
        }
    }

    // The frame the platform reports counts in the minimum outer size only: the areas reach the
    // client area's edges, whatever frame is around it.
    void outerSizeCountsTheFrame() {
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        const QSize frame = w.frameGeometry().size() - w.size();
        // QSize::isEmpty() is true when either side is zero or less, so the frame has to add to
        // both width and height.
        QVERIFY2(!frame.isEmpty(), "the test platform reports no frame");
        resizeTo(w, 900, 650);
        QCOMPARE(w.size(), QSize(900, 650));
        QCOMPARE(w.TreeView()->geometry().bottom() + 1, 650);
        QCOMPARE(w.ListView()->geometry().right() + 1, 900);
        QCOMPARE(w.ListView()->geometry().bottom() + 1, 650);
        resizeTo(w, 1, 1);
        COMPARE_PX(w.frameGeometry().height(), pxY(&w, 5775));
        QCOMPARE(w.TreeView()->geometry().bottom() + 1, w.height());
        QVERIFY(w.height() < w.frameGeometry().height());
    }

    // At the smallest size the window allows every button still shows, none in an overflow menu.
    void toolbarFitsAtTheMinimumSize() {
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        resizeTo(w, 1, 1);
        COMPARE_PX(w.frameGeometry().width(), pxX(&w, 8835));
        const QToolBar* bar = w.commands().toolbar();
        int shown = 0;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) {
                continue;
            }
            const QWidget* button = bar->widgetForAction(a);
            QVERIFY2(button != nullptr && button->isVisible(), qPrintable(a->objectName()));
            // A button's geometry is relative to the toolbar, as is rect(), so a button cut off at
            // the edge fails even though it counts as visible.
            QVERIFY2(bar->rect().contains(button->geometry()), qPrintable(a->objectName()));
            ++shown;
        }
        // The count catches a button missing from the toolbar altogether. Adding one means raising
        // this number and making sure it still fits at the minimum width.
        QCOMPARE(shown, 12);
        // Qt gives its overflow button this object name. It may exist and stay hidden, so both a
        // null pointer and an invisible button are accepted.
        const auto* more = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more == nullptr || !more->isVisible());
    }

    // The toolbar's pictures keep their size in inches, as its captions do: at a logical 192 dpi
    // without Qt's scaling they are twice as many pixels as at 96.
    void toolbarPicturesFollowTheDpi() {
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        const QByteArray dpi = qgetenv("KORVO_TEST_DPI");
        if (!dpi.isEmpty()) {
            QCOMPARE(w.logicalDpiY(), dpi.toInt()); // the run is at the dpi it claims
        }
        const QToolBar* bar = w.commands().toolbar();
        // 17 pixels at 96 dpi.
        QCOMPARE(bar->iconSize(), QSize(pxX(&w, 255), pxY(&w, 255)));
        const auto* button = qobject_cast<const QToolButton*>(
            bar->widgetForAction(w.commands().byTag(QStringLiteral("toolSave"))));
        QVERIFY(button != nullptr);
        QCOMPARE(button->iconSize(), bar->iconSize());
    }

    // The boundary between the tree and the list moves with a drag, but never so far that the
    // tree is under an inch or the list under two; the share it gives follows the window.
    void treeEdgeKeepsTheLeastWidths_data() {
        QTest::addColumn<int>("by");
        QTest::addColumn<QString>("bound");
        QTest::newRow("a little to the right") << 60 << "";
        QTest::newRow("a little to the left") << -40 << "";
        QTest::newRow("far to the left") << -2000 << "tree";
        QTest::newRow("far to the right") << 2000 << "list";
    }
    void treeEdgeKeepsTheLeastWidths() {
        QFETCH(int, by);
        QFETCH(QString, bound);
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        frmMain& w = h.window();
        resizeTo(w, 1000, 600);
        const int before = w.TreeView()->width();
        QWidget* edge = w.treeEdge();
        QCOMPARE(edge->geometry().center().x() + 1, before);
        const QPoint grip(edge->width() / 2, edge->height() / 2);
        QTest::mousePress(edge, Qt::LeftButton, {}, grip);
        QTest::mouseMove(edge, grip + QPoint(by, 0));
        QTest::mouseRelease(edge, Qt::LeftButton, {}, grip + QPoint(by, 0));
        const QWidget* tree = w.TreeView();
        const QWidget* list = w.ListView();
        if (bound == QLatin1String("tree")) {
            COMPARE_PX(tree->width(), pxX(&w, 1440));
        } else if (bound == QLatin1String("list")) {
            COMPARE_PX(list->width(), pxX(&w, 2880));
        } else {
            COMPARE_PX(tree->width(), before + by);
        }
        QCOMPARE(list->x(), tree->width());
        QCOMPARE(list->geometry().right() + 1, w.width());
        const double share = double(tree->width()) / w.width();
        resizeTo(w, 1400, 700);
        if (bound.isEmpty()) {
            QVERIFY(std::abs(tree->width() - share * 1400) <= 2);
        }
        QCOMPARE(list->x(), tree->width());
        QCOMPARE(list->geometry().right() + 1, w.width());
        resizeTo(w, 1, 1); // the least window keeps the least widths too
        QVERIFY(tree->width() >= pxX(&w, 1440) - 1);
        QVERIFY(list->width() >= pxX(&w, 2880) - 1);
    }

    void listRowsAsTallAsTreeRows() {
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        const int treeRow = h.tree().visualItemRect(h.tree().node(1)).height();
        const int listRow = listRowRect(h.list(), 1).height();
        QVERIFY(treeRow > 0);
        QCOMPARE(listRow, treeRow);
    }

    void startUpCentresTheWindow() {
        Program h;
        h.writeDatabase(databaseWithColumns({33, 35, 32}));
        QVERIFY(h.startShown());
        // A screen's origin need not be 0,0 on a desktop with several screens, so positions are
        // taken relative to it. An outer width of 900 on a screen 1920 wide should leave 510
        // pixels at the left.
        const QRect screen = h.window().screen()->geometry();
        const QRect outer = h.window().frameGeometry();
        COMPARE_PX(outer.x() - screen.x(), (screen.width() - outer.width()) / 2);
        COMPARE_PX(outer.y() - screen.y(), (screen.height() - outer.height()) / 2);
    }
};

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
