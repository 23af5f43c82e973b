// The real program on a Wayland session: under a compositor of the test's own it starts on the
// platform it asks for, shows its window, copies a cell for other programs to paste and empties
// the clipboard after the delay while another program has the focus.
#include "db/build3.h"
#include "db/files.h"
#include "tests/support/testdatabase.h"
#include "tests/support/weston.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using korvo::test::Weston;

namespace {

const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

// Reads a process's error output as it comes, where the Wayland library traces what the
// compositor tells the program.
struct Trace {
    QProcess& process;
    QByteArray seen;
    bool has(const QRegularExpression& line) {
        seen += process.readAllStandardError();
        return line.match(QString::fromLocal8Bit(seen)).hasMatch();
    }
};

// Runs xdotool against XWayland's display; true when it found a window.
bool visibleOnX(const Weston& weston, const QString& name) {
    QProcess tool;
    tool.setProcessEnvironment(weston.environment());
    tool.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
               {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), name});
    return tool.waitForFinished(15000) && tool.exitCode() == 0 &&
           !tool.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT
private slots:
    // `asked`: QT_QPA_PLATFORM as the user set it, empty for none; `platform`: what the program
    // is to run on.
    void theProgramCopiesAndClears_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("xwayland");
        QTest::addColumn<QString>("platform");
        QTest::newRow("by default, through XWayland") << QString() << true << "xcb";
        QTest::newRow("by default, without XWayland") << QString() << false << "wayland";
        QTest::newRow("asked for Wayland where XWayland is") << "wayland" << true << "wayland";
    }
    void theProgramCopiesAndClears() {
        QFETCH(QString, asked);
        QFETCH(bool, xwayland);
        QFETCH(QString, platform);
        if (!Weston::installed()) {
            QSKIP("needs weston, Xvfb, xdotool and wl-clipboard (scripts/setup installs them)");
        }
        Weston weston(Weston::Options{.xwayland = xwayland});
        QVERIFY2(weston.problem().isEmpty(), qPrintable(weston.problem()));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        korvo::Database db = korvo::test::makeDatabase(
            {{"Web", 0, {{"shop 0", "anna", "first pw"}, {"shop 1", "anna", "  s3cret pw "}}}});
        db.clearClipboardSeconds = 2;
        korvo::PosixFileLayer files;
        korvo::saveDatabase(db, files, dir.path().toStdString());

        QProcessEnvironment env = weston.environment();
        if (!asked.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), asked);
        }
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        QProcess korvo;
        korvo.setWorkingDirectory(dir.path());
        korvo.setProcessEnvironment(env);
        korvo.start(QStringLiteral(KORVO_BINARY), {});
        QVERIFY(korvo.waitForStarted(10000));
        const auto end = qScopeGuard([&] {
            korvo.kill();
            korvo.waitForFinished(10000);
        });
        Trace trace{korvo, {}};
        // Shown: on Wayland the compositor gives the keyboard to its window; on X the window is
        // mapped on XWayland's display, and the program never spoke Wayland.
        if (platform == QLatin1String("wayland")) {
            const QRegularExpression focused(QStringLiteral("wl_keyboard@\\d+\\.enter\\("));
            QTRY_VERIFY_WITH_TIMEOUT(trace.has(focused), 20000);
            QVERIFY(trace.has(QRegularExpression(QStringLiteral("set_title\\(\".*Korvo\"\\)"))));
        } else {
            QVERIFY(visibleOnX(weston, QStringLiteral("Korvo$")));
            QVERIFY2(!trace.has(QRegularExpression(QStringLiteral("wl_display@"))),
                     trace.seen.left(2000).constData());
        }

        // From the folder tree into the list, onto the second entry, and its third column.
        QVERIFY(
            weston.keys({QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("ctrl+3")}));
        QTRY_COMPARE_WITH_TIMEOUT(weston.paste(), QStringLiteral("s3cret pw"), 10000);
        // Weston hands an X program's copy on to Wayland programs as text alone.
        if (platform == QLatin1String("wayland")) {
            QVERIFY2(weston.types().contains(kHint), qPrintable(weston.types().join(' ')));
        }

        // Another program takes the focus while the delay runs out.
        QProcess other;
        QProcessEnvironment otherEnv = weston.environment();
        otherEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        other.setProcessEnvironment(otherEnv);
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QStringLiteral(KORVO_CLIPBOARD_HELPER),
                    {QStringLiteral("typed"), QStringLiteral("0"), QStringLiteral("1000"),
                     QStringLiteral("select")});
        const auto endOther = qScopeGuard([&] {
            other.closeWriteChannel();
            if (!other.waitForFinished(5000)) {
                other.kill();
                other.waitForFinished(5000);
            }
        });
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += other.readAllStandardOutput()).contains("selected"),
                                 15000);

        QTRY_COMPARE_WITH_TIMEOUT(weston.paste(), std::nullopt, 10000);
        QCOMPARE(weston.types(), QStringList());
        QCOMPARE(korvo.state(), QProcess::Running);
    }
};

QTEST_MAIN(WaylandTest)
#include "tst_wayland.moc"
