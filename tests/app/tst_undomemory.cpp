// What a step costs in memory on the biggest folder a file can hold, counted by a replaced
// operator new: deleting the folder keeps one copy of the database in the step, no more, and the
// stack counts it as the heap holds it, so that its limit holds; taking the step back costs what
// showing the folder costs, and neither way makes another copy.

#include "apptest.h"
#include "tests/support/allocation_counter.h"

#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// The most entries of three cells beside an empty folder: 2 + 3 + 3 + 3 x 10,918 + 3 texts.
constexpr int kMostEntries = 10918;

Database biggestFolder() {
    Database db = makeDatabase({{"Big"}, {"Empty"}});
    db.folder(1).entries.appendEntries(kMostEntries);
    for (int e = 1; e <= kMostEntries; ++e) {
        db.folder(1).entries.setCell(e, 1, fitText("site " + std::to_string(e)));
    }
    return db;
}

double mib(std::size_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

} // namespace

class UndoMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void aStepOfTheBiggestFolderHoldsOneCopy() {
        Program p(biggestFolder());
        QVERIFY(p.startShown());
        // What the list keeps for showing the folder, which the undo shows again.
        p.clickNode(2);
        QTRY_COMPARE(p.list().itemCount(), 0);
        restartPeak();
        const auto beforeShown = allocationsSoFar();
        p.clickNode(1);
        QTRY_COMPARE(p.list().itemCount(), kMostEntries);
        const auto shown = allocationsSoFar();
        const std::size_t shownBytes = shown.liveBytes - beforeShown.liveBytes;
        const std::size_t shownPeak = shown.peakLiveBytes - shown.liveBytes;
        // What one copy of the database takes on the heap.
        std::size_t copyBytes = 0;
        {
            const auto before = allocationsSoFar();
            const Database copy = p.db();
            copyBytes = allocationsSoFar().liveBytes - before.liveBytes;
        }
        p.boxes.expect(
            QStringLiteral("Delete confirmation"),
            QStringLiteral("This folder contains entries. Are you sure you want to delete them?"),
            BoxAnswer::Yes);
        KORVO_TRIGGER(p, "toolDelFolder");
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(p.db().folderCount(), 1);

        restartPeak();
        const auto beforeUndo = allocationsSoFar();
        KORVO_TRIGGER(p, "menuUndo");
        const auto afterUndo = allocationsSoFar();
        QCOMPARE(p.list().itemCount(), kMostEntries);
        // The folder comes back from the step: what stays is the list's, and what went past it
        // on the way is all the undo took for a while.
        const std::size_t undoKept = afterUndo.liveBytes - beforeUndo.liveBytes;
        const std::size_t undoPeak = afterUndo.peakLiveBytes - afterUndo.liveBytes;

        restartPeak();
        const auto beforeRedo = allocationsSoFar();
        KORVO_TRIGGER(p, "menuRedo");
        const auto afterRedo = allocationsSoFar();
        QCOMPARE(p.db().folderCount(), 1);
        const std::size_t redoPeak = afterRedo.peakLiveBytes - beforeRedo.liveBytes;
        QVERIFY(afterRedo.liveBytes <= beforeRedo.liveBytes);

        // The one step there is now holds the database with the folder; forgetting it frees that.
        const std::size_t counted = p.session.undo.bytes();
        const auto withStep = allocationsSoFar();
        changedWithoutStep(p.session);
        const std::size_t held = withStep.liveBytes - allocationsSoFar().liveBytes;

        qInfo("a copy of the database: %zu bytes (%.2f MiB); showing the folder keeps %zu bytes, "
              "at most %zu more for a while",
              copyBytes, mib(copyBytes), shownBytes, shownPeak);
        qInfo("the step holds %zu bytes (%.2f MiB); the stack counts %zu", held, mib(held),
              counted);
        qInfo("undo: %zu allocations, %zu bytes kept, at most %zu bytes more for a while; redo: "
              "%zu allocations, at most %zu bytes more for a while",
              afterUndo.count - beforeUndo.count, undoKept, undoPeak,
              afterRedo.count - beforeRedo.count, redoPeak);

        QVERIFY2(held <= copyBytes + copyBytes / 20, "the step holds more than one copy");
        QVERIFY2(held >= copyBytes / 2, "the step holds less than the database it takes back");
        // Counted low, the 64 MiB the stack may hold would be passed.
        QVERIFY2(counted >= held - held / 10, "the stack counts less than the step holds");
        QVERIFY2(undoKept <= shownBytes + copyBytes / 20,
                 "the undo keeps more than showing the folder does");
        // Neither takes a copy of the cells on the way: the undo no more than showing the folder
        // takes while it orders the rows.
        QVERIFY2(undoPeak <= shownPeak + copyBytes / 20, "the undo copied the database");
        QVERIFY2(redoPeak < copyBytes / 2, "the redo copied the database");
    }
};

QTEST_MAIN(UndoMemoryTest)
#include "tst_undomemory.moc"
