// Korvo in a folder that Syncthing itself keeps the same as a second machine's: two Syncthing
// instances of the test's own on 127.0.0.1, one folder shared between data folder A, where this
// program runs, and data folder B, where the test saves through db/ as the other machine's Korvo
// would. Every wait for the engine is on its event stream, each with a time of its own.

#include "apptest.h"

#include "db/conflicts.h"
#include "db/merge.h"
#include "entries/frmMergeReport.h"
#include "tests/support/syncthing.h"
#include "ui/NoticeLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>

using namespace korvo;
using namespace korvo::test;
using namespace std::chrono_literals;

// What the engine answered was nothing, or the test fails with it told whole (QtTest cuts a
// failure's message short).
#define KORVO_ENGINE_OK(answer)                                                                    \
    do {                                                                                           \
        const QString engineProblem = (answer);                                                    \
        if (!engineProblem.isEmpty()) {                                                            \
            qWarning().noquote() << engineProblem;                                                 \
        }                                                                                          \
        QVERIFY2(engineProblem.isEmpty(), qPrintable(engineProblem.left(400)));                    \
    } while (false)

namespace {

const QString kMergedSaveText =
    QStringLiteral("korvo.dat was changed elsewhere since Korvo last read it. Save the merged "
                   "database?");

// How long each step may wait for the engine. A save arrives within about a second here, but
// now and then a side drops the connection over a folder it did not run yet ("no such folder")
// and is back only some 20 s later.
constexpr auto kArrival = 45s;

Database startingDatabase() {
    return makeDatabase(
        {{"Mail", 0, {{"work", "me", "pw"}}}, {"Bank", 0, {{"card", "me", "1234"}}}});
}

// The first cells of a folder's entries, trimmed.
QStringList firstCells(const Database& db, int folder) {
    QStringList out;
    const CellTable& table = db.folder(folder).entries;
    for (int n = 1; n <= table.entryCount(); ++n) {
        out.append(QString::fromStdString(std::string(table.cell(n, 1))).trimmed());
    }
    return out;
}

QStringList sortedCells(const Database& db, int folder) {
    QStringList cells = firstCells(db, folder);
    cells.sort();
    return cells;
}

void addEntry(Database& db, int folder, const char* first) {
    db.folder(folder).entries.appendEntry({first, "someone", "secret"});
}

Database decoded(const QByteArray& bytes) {
    return decodeBuild3(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        TextStorage::scrambled);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Syncthing's name for the copy of korvo.dat it keeps when two saves met: the time it made it
// and the short ID of the device whose version won.
const QRegularExpression
    kConflictName(QStringLiteral(R"(^korvo\.sync-conflict-(\d{8})-(\d{6})-([A-Z0-9]{7})\.dat$)"));

QStringList conflictCopies(const QString& dir) {
    QStringList out;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (kConflictName.match(name).hasMatch()) {
            out.append(name);
        }
    }
    return out;
}

// Closes each merge report that opens, as its Close button does, and counts them; any other
// dialog is noted and let out.
struct Reports {
    int shown = 0;
    QStringList others;
    ModalWatch watch{[this](QWidget* modal) {
        if (auto* form = qobject_cast<frmMergeReport*>(modal)) {
            ++shown;
            QTest::mouseClick(form->cmdClose, Qt::LeftButton);
            return;
        }
        others.append(modal->objectName());
        letOut(modal);
    }};
};

// A key every 300 ms while it lives: the program does not look at the folder under the user's
// fingers, so what the engine brings waits until it ends.
class Typing {
public:
    explicit Typing(QWidget& target) {
        QTest::keyClick(&target, Qt::Key_Down);
        QObject::connect(&timer_, &QTimer::timeout,
                         [&target] { QTest::keyClick(&target, Qt::Key_Down); });
        timer_.start(300);
    }
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
};

} // namespace

class SyncthingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncthingPair> engine_;
    QElapsedTimer whole_;
    int shared_ = 0;

    // One step's folders: the program's own working folder A, shared with a folder B of the
    // other machine, which has its Korvo's session and state folder.
    struct Machines {
        Program a;
        QTemporaryDir bDir;
        QTemporaryDir bState;
        Session b;
        SyncthingPair& engine;
        QString folderId;
        Machines(const Database& db, SyncthingPair& e, QString id)
            : a(db), engine(e), folderId(std::move(id)) {
            b.dir = bDir.path().toStdString();
            b.stateRoot = bState.path().toStdString();
        }
        // The engine lets go of the folders before they go, so it carries no removal across.
        ~Machines() {
            if (const QString problem = engine.unshare(folderId, kArrival); !problem.isEmpty()) {
                qWarning().noquote() << problem;
            }
        }
        Machines(const Machines&) = delete;
        Machines& operator=(const Machines&) = delete;
        QString aFile(const QString& name) const { return a.file(name); }
        QString bFile(const QString& name) const { return QDir(bDir.path()).filePath(name); }
        // The other machine's Korvo reads korvo.dat as it is now, changes it and saves.
        QByteArray saveOnB(const std::function<void(Database&)>& change) {
            loadDatabase(b);
            change(b.db);
            saveDatabase(b);
            return fileBytes(bFile(QStringLiteral("korvo.dat")));
        }
    };

    // A fresh pair of data folders on the running engine, with the program started in A.
    std::unique_ptr<Machines> share() {
        auto m = std::make_unique<Machines>(startingDatabase(), *engine_,
                                            QStringLiteral("korvo-%1").arg(++shared_));
        const QString problem =
            engine_->share(m->folderId, m->a.wd.path(), m->bDir.path(), kArrival);
        if (!problem.isEmpty()) {
            qWarning().noquote() << problem;
            return nullptr;
        }
        if (!m->a.startShown() || !activate(m->a.window())) {
            return nullptr;
        }
        return m;
    }

    // Waits until the file at `path` holds `bytes`.
    QString arrived(const QString& path, const QByteArray& bytes, const QString& what) {
        return engine_->waitUntil([&] { return fileBytes(path) == bytes; }, kArrival, what);
    }

private slots:
    void initTestCase() {
        whole_.start();
        initResources();
        if (SyncthingNode::program().isEmpty()) {
            QSKIP("syncthing is not installed (scripts/setup installs it)");
        }
        engine_ = std::make_unique<SyncthingPair>();
        const QString problem = engine_->start(30s);
        KORVO_ENGINE_OK(problem);
    }

    void cleanupTestCase() {
        engine_.reset();
        qInfo("the whole test took %lld ms", static_cast<long long>(whole_.elapsed()));
    }

    // With nothing unsaved here, the other machine's save is loaded in place as soon as the
    // engine has put it there: the notice line says so, the entry is in the list, and nothing
    // is written.
    void loadsTheOtherMachinesSave() {
        std::unique_ptr<Machines> m = share();
        QVERIFY(m);
        const QByteArray theirs = m->saveOnB([](Database& db) { addEntry(db, 1, "added on B"); });
        QString problem =
            arrived(m->aFile(QStringLiteral("korvo.dat")), theirs, QStringLiteral("B's save in A"));
        KORVO_ENGINE_OK(problem);

        QTRY_VERIFY_WITH_TIMEOUT(m->a.db() == m->b.db, 10000);
        QVERIFY(m->a.rt().isSaved);
        // The file's time as the program read it: Syncthing may give the file the other
        // machine's time only once it is in place, so a minute from that save's to now.
        QStringList times;
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime saved = modified(m->bFile(QStringLiteral("korvo.dat")));
        for (QDateTime t(saved.date(), QTime(saved.time().hour(), saved.time().minute())); t <= now;
             t = t.addSecs(60)) {
            times.append(QStringLiteral("Loaded the changes saved elsewhere (korvo.dat of %1).")
                             .arg(t.toString(QStringLiteral("HH:mm"))));
        }
        QVERIFY2(times.contains(m->a.window().noticeLine().notice()),
                 qPrintable(m->a.window().noticeLine().notice()));
        QCOMPARE(m->a.tree().selectedIndex(), 1);
        QStringList shown = m->a.listTexts();
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("added on B"), QStringLiteral("work")}));
        QCOMPARE(m->a.bytes(QStringLiteral("korvo.dat")), theirs);
        KORVO_VERIFY_BOXES(m->a.boxes);
    }

    // Unsaved work here meets the other machine's save: the two are merged, and what this side
    // saves then reaches the other machine with both changes. Whether Korvo notices the save
    // first or finds it when it saves (the keys keep it from looking until then) makes no
    // difference to the result.
    void mergesUnsavedWorkWithTheOtherMachinesSave_data() {
        QTest::addColumn<bool>("foundBySave");
        QTest::newRow("noticed while running") << false;
        QTest::newRow("found by the save") << true;
    }
    void mergesUnsavedWorkWithTheOtherMachinesSave() {
        QFETCH(bool, foundBySave);
        std::unique_ptr<Machines> m = share();
        QVERIFY(m);
        Program& a = m->a;
        a.db().folder(2).name = fitText("Bank on A");
        a.markUnsaved();
        Reports reports;
        std::optional<Typing> typing;
        if (foundBySave) {
            typing.emplace(a.list());
        }
        const QByteArray theirs = m->saveOnB([](Database& db) { addEntry(db, 1, "added on B"); });
        const QString problem =
            arrived(m->aFile(QStringLiteral("korvo.dat")), theirs, QStringLiteral("B's save in A"));
        KORVO_ENGINE_OK(problem);

        if (foundBySave) {
            QCOMPARE(reports.shown, 0); // the keys kept it from looking
            a.boxes.expect(QStringLiteral("Changed Elsewhere"), kMergedSaveText, BoxAnswer::Yes);
            typing->stop();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(firstCells(a.db(), 1).contains(QStringLiteral("added on B")),
                                     10000);
            QVERIFY(!a.rt().isSaved); // the merge is left for the owner to save
        }
        KORVO_TRIGGER(a, "toolSave");
        QVERIFY(a.rt().isSaved);
        KORVO_VERIFY_BOXES(a.boxes);
        QCOMPARE(reports.shown, 1);
        QVERIFY2(reports.others.isEmpty(), qPrintable(reports.others.join(u' ')));

        const QByteArray merged = a.bytes(QStringLiteral("korvo.dat"));
        const QString back = arrived(m->bFile(QStringLiteral("korvo.dat")), merged,
                                     QStringLiteral("A's merged save in B"));
        KORVO_ENGINE_OK(back);
        loadDatabase(m->b);
        QCOMPARE(sortedCells(m->b.db, 1),
                 (QStringList{QStringLiteral("added on B"), QStringLiteral("work")}));
        QCOMPARE(m->b.db.folder(2).name, fitText("Bank on A"));
    }

    // Saves on both machines while the folder is paused on B, as on a machine that is off: when
    // it resumes, Syncthing keeps one of the two as a conflict copy beside korvo.dat, and Korvo
    // offers it and merges it in, so neither save is lost.
    void conflictCopyOfSavesWhilePaused() {
        std::unique_ptr<Machines> m = share();
        QVERIFY(m);
        Program& a = m->a;
        // Paused with nothing on the way, as a machine that is off, not one cut off mid-sync.
        KORVO_ENGINE_OK(engine_->settle(m->folderId, kArrival));
        QString problem = engine_->setPaused(engine_->b, m->folderId, true, kArrival);
        KORVO_ENGINE_OK(problem);

        addEntry(a.db(), 1, "added on A");
        a.markUnsaved();
        KORVO_TRIGGER(a, "toolSave");
        QVERIFY(a.rt().isSaved);
        const QByteArray ours = a.bytes(QStringLiteral("korvo.dat"));
        const QByteArray theirs = m->saveOnB([](Database& db) { addEntry(db, 1, "added on B"); });
        QVERIFY(ours != theirs);

        // The copy is asked about by its name, known once it is there: until then the program
        // is kept from looking.
        Reports reports;
        Typing typing(a.list());
        problem = engine_->setPaused(engine_->b, m->folderId, false, kArrival);
        KORVO_ENGINE_OK(problem);
        const QSet<QByteArray> both{ours, theirs};
        const auto versionsIn = [&](const QString& dir) {
            QSet<QByteArray> found{fileBytes(QDir(dir).filePath(QStringLiteral("korvo.dat")))};
            for (const QString& name : conflictCopies(dir)) {
                found.insert(fileBytes(QDir(dir).filePath(name)));
            }
            return found;
        };
        problem = engine_->waitUntil(
            [&] {
                return conflictCopies(a.wd.path()).size() == 1 && versionsIn(a.wd.path()) == both;
            },
            kArrival, QStringLiteral("a conflict copy in A beside korvo.dat"));
        const auto describe = [&](const QString& dir) {
            QString out;
            for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
                const QByteArray b = fileBytes(QDir(dir).filePath(name));
                out += QStringLiteral("\n  %1: %2")
                           .arg(name, b == ours     ? QStringLiteral("A's save")
                                      : b == theirs ? QStringLiteral("B's save")
                                                    : QString::number(b.size()));
            }
            return out;
        };
        KORVO_ENGINE_OK(problem.isEmpty()
                            ? problem
                            : problem + QStringLiteral("\nA:") + describe(a.wd.path()) +
                                  QStringLiteral("\nB:") + describe(m->bDir.path()));
        const QString copy = conflictCopies(a.wd.path()).front();
        const QString winner = kConflictName.match(copy).captured(3);
        QVERIFY2(engine_->a.deviceId().startsWith(winner) ||
                     engine_->b.deviceId().startsWith(winner),
                 qPrintable(copy));

        // What the program finds there: the copy by Syncthing's own name, and a two-way merge of
        // the two files that loses neither save.
        PosixFileLayer files;
        const std::vector<ConflictCopy> found =
            findConflictCopies(files, a.session.dir, "korvo.dat");
        QCOMPARE(found.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(found.front().path.filename().string()), copy);
        FolderIdGenerator ids(28);
        const MergeResult joined = mergeTwoWay(decoded(a.bytes(QStringLiteral("korvo.dat"))),
                                               decoded(a.bytes(copy)), TextStorage::scrambled, ids);
        QVERIFY(joined.merged);
        const QStringList kept{QStringLiteral("added on A"), QStringLiteral("added on B"),
                               QStringLiteral("work")};
        QCOMPARE(sortedCells(*joined.merged, 1), kept);
        // Whichever save won is what A holds now; the other is in the copy, and merged in. The
        // copy is dated by the time in its name.
        const QRegularExpressionMatch stamp = kConflictName.match(copy);
        const QString date = QDateTime::fromString(stamp.captured(1) + stamp.captured(2),
                                                   QStringLiteral("yyyyMMddHHmmss"))
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        a.boxes.expect(QStringLiteral("Conflict Copy"),
                       QStringLiteral("One of two versions saved at the same time was kept as %1 "
                                      "(%2). Merge it into this database?")
                           .arg(copy, date),
                       BoxAnswer::Yes);
        QCOMPARE(reports.shown, 0);
        typing.stop();
        QTRY_VERIFY_WITH_TIMEOUT(a.boxes.allShown(), 10000);
        KORVO_VERIFY_BOXES(a.boxes);
        QTRY_COMPARE_WITH_TIMEOUT(sortedCells(a.db(), 1), kept, 10000);
        QVERIFY(reports.shown >= 1);
        QVERIFY2(reports.others.isEmpty(), qPrintable(reports.others.join(u' ')));
        KORVO_TRIGGER(a, "toolSave");
        QVERIFY(a.rt().isSaved);
        QVERIFY(!QFile::exists(a.file(copy))); // gone with the first save that holds it

        const QByteArray merged = a.bytes(QStringLiteral("korvo.dat"));
        problem = arrived(m->bFile(QStringLiteral("korvo.dat")), merged,
                          QStringLiteral("A's merged save in B"));
        KORVO_ENGINE_OK(problem);
        loadDatabase(m->b);
        QCOMPARE(sortedCells(m->b.db, 1), kept);
    }
};

QTEST_MAIN(SyncthingTest)
#include "tst_syncthing.moc"
