/*
 * Checks that guarded() turns whatever its callback throws into one error report on the shell, and
 * makes no report when the callback runs to its end. Each data row picks a kind of exception, the
 * callback throws it, and a shell that stores its reports lets the test compare number,
 * description and the flag for ending the program. The return value is checked in the same run.
 */
#include "db/error.h"
#include "ui/Shell.h"

#include <QtTest>

#include <stdexcept>
#include <vector>

using namespace korvo;

namespace {

// A shell that only records the error reports it is asked for.
class RecordingShell : public Shell {
public:
    const SupportAddresses& support() const override { return support_; }
    SupportAddresses support_;
    struct Report {
        Failure failure;
        bool endsProgram;
    };
    std::vector<Report> reports;

    QWidget* dialogOwner() override { return nullptr; }
    // A reference must be returned and there is no seam to give, so asking for a box throws
    // instead.
    MessageSeam& messages() override { throw std::logic_error("no boxes here"); }
    void updateCommandState() override {}
    bool windowEnabled() const override { return true; }
    int selectedFolder() const override { return 0; }
    void showFolder(int) override {}
    void fillEntryList(int) override {}
    void rebuildEntryList() override {}
    int runModal(ModalForm&) override { return 0; }
    // Keeps a copy of the failure, so the test can still read it after guarded() has returned.
    void reportError(const Failure& failure, bool endsProgram) override {
        reports.push_back({failure, endsProgram});
    }
    void saveCommand() override {}
    void requestClose() override {}
    void notify(const QString&, const QStringList&) override {}
};

// Travels through the data table as an int and is cast back in the test's switch.
enum class Thrown { Nothing, DbFailure, StdFailure, OutOfMemory, Other };

} // namespace

class FailureTest : public QObject {
    Q_OBJECT
private slots:
    void boundaryTurnsAnyExceptionIntoOneReport_data() {
        QTest::addColumn<int>("thrown");
        QTest::addColumn<bool>("endsProgram");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        QTest::newRow("nothing") << int(Thrown::Nothing) << true << 0 << QString();
        QTest::newRow("database failure")
            << int(Thrown::DbFailure) << true << 28 << QStringLiteral("No space left on device");
        // The same failure with the flag turned round, showing that guarded() hands on the
        // caller's flag and not a fixed one.
        QTest::newRow("database failure, program goes on")
            << int(Thrown::DbFailure) << false << 28 << QStringLiteral("No space left on device");
        QTest::newRow("standard exception") << int(Thrown::StdFailure) << true << kUnexpectedFailure
                                            << QStringLiteral("vector::at");
        // The description is what() of the standard library's own exception, so this text depends
        // on the library in use.
        QTest::newRow("out of memory") << int(Thrown::OutOfMemory) << true << kUnexpectedFailure
                                       << QStringLiteral("std::bad_alloc");
        // The thrown int has no what(), so a fixed text is expected.
        QTest::newRow("anything else") << int(Thrown::Other) << true << kUnexpectedFailure
                                       << QStringLiteral("Unknown failure");
    }
    void boundaryTurnsAnyExceptionIntoOneReport() {
        QFETCH(int, thrown);
        QFETCH(bool, endsProgram);
        QFETCH(int, number);
        QFETCH(QString, description);
        RecordingShell shell;
        bool ranThrough = false;
        const bool result = guarded(shell, endsProgram, [&] {
            switch (Thrown(thrown)) {
            case Thrown::Nothing:
                break;
            case Thrown::DbFailure:
                throw DbError(28, "No space left on device");
            case Thrown::StdFailure:
                throw std::out_of_range("vector::at");
            case Thrown::OutOfMemory:
                throw std::bad_alloc();
            case Thrown::Other:
                throw 42;
            }
            // Reached only when nothing was thrown, which makes it the expected return value of
            // guarded().
            ranThrough = true;
        });
        QCOMPARE(result, ranThrough);
        if (Thrown(thrown) == Thrown::Nothing) {
            QVERIFY(shell.reports.empty());
            return;
        }
        // A failed comparison leaves the test here, so reports[0] below is not read from an empty
        // vector.
        QCOMPARE(shell.reports.size(), std::size_t(1));
        QCOMPARE(shell.reports[0].failure.number, number);
        QCOMPARE(shell.reports[0].failure.description, description);
        QCOMPARE(shell.reports[0].endsProgram, endsProgram);
    }
};

QTEST_MAIN(FailureTest)
#include "tst_failure.moc"
