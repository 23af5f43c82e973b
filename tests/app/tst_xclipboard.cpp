// The clipboard as other programs on an X display read it: each case starts an X server of its
// own, a program that copies through the clearing clipboard, and reads with xclip.
#include "db/build3.h"
#include "db/files.h"
#include "tests/support/testdatabase.h"
#include "tests/support/xserver.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using korvo::test::XServer;

namespace {

// Another program that owns a selection with its text until it is ended.
class OtherOwner {
public:
    OtherOwner(const XServer& x, const QString& selection, const QByteArray& text) {
        // In the foreground, xclip serves its text until it is ended.
        xclip.setProcessEnvironment(x.environment());
        xclip.start(QStandardPaths::findExecutable(QStringLiteral("xclip")),
                    {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                     selection});
        if (xclip.waitForStarted(5000)) {
            xclip.write(text);
            xclip.closeWriteChannel();
        }
    }
    ~OtherOwner() {
        xclip.kill();
        xclip.waitForFinished(5000);
    }
    OtherOwner(const OtherOwner&) = delete;
    OtherOwner& operator=(const OtherOwner&) = delete;

    QProcess xclip;
};

// The copying program on the server, started with its text and delay.
class Copier {
public:
    // `select`: the text is selected in a line edit instead, not copied.
    Copier(const XServer& x, const QString& text, int seconds, int msPerSecond,
           bool select = false) {
        process.setProcessEnvironment(x.environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{text, QString::number(seconds), QString::number(msPerSecond)};
        if (select) {
            args << QStringLiteral("select");
        }
        process.start(QStringLiteral(KORVO_CLIPBOARD_HELPER), args);
        process.waitForStarted(10000);
    }
    ~Copier() {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;

    // Waits for a line of its output.
    bool says(const QByteArray& line) {
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            while (process.canReadLine()) {
                if (process.readLine().trimmed() == line) {
                    return true;
                }
            }
            if (process.state() != QProcess::Running) {
                return false;
            }
            process.waitForReadyRead(100);
        }
        return false;
    }

    QProcess process;
};

bool haveTools() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

const QString kClipboard = QStringLiteral("clipboard");
const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

} // namespace

#define KORVO_NEED_X(x)                                                                            \
    do {                                                                                           \
        if (!haveTools()) {                                                                        \
            QSKIP("needs Xvfb and xclip (scripts/setup installs them)");                           \
        }                                                                                          \
        QVERIFY2(!(x).display.isEmpty(), "Xvfb did not start");                                    \
    } while (false)

class XClipboardTest : public QObject {
    Q_OBJECT
private slots:
    // Other programs find the text, and the hint among its targets; the primary selection stays
    // unset.
    void theTextGoesWithTheHint() {
        XServer x;
        KORVO_NEED_X(x);
        Copier copier(x, QStringLiteral("s3cret pw"), 0, 1000);
        QVERIFY(copier.says("copied"));
        const std::optional<QString> targets = x.read(kClipboard, QStringLiteral("TARGETS"));
        QVERIFY(targets.has_value());
        const QStringList listed = targets->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(listed.contains(kHint), qPrintable(listed.join(QLatin1Char(' '))));
        QVERIFY2(listed.contains(QStringLiteral("UTF8_STRING")),
                 qPrintable(listed.join(QLatin1Char(' '))));
        QCOMPARE(x.read(kClipboard, kHint), QStringLiteral("secret"));
        QCOMPARE(x.read(kClipboard), QStringLiteral("s3cret pw"));
        QCOMPARE(x.read(QStringLiteral("primary")), std::nullopt);
    }

    // After the delay the text is gone: no program owns the clipboard any more.
    void theDelayClearsIt() {
        XServer x;
        KORVO_NEED_X(x);
        Copier copier(x, QStringLiteral("s3cret pw"), 2, 300);
        QVERIFY(copier.says("copied"));
        QCOMPARE(x.read(kClipboard), QStringLiteral("s3cret pw"));
        QVERIFY(copier.says("countdown ended"));
        QTRY_COMPARE_WITH_TIMEOUT(x.read(kClipboard, QStringLiteral("UTF8_STRING")), std::nullopt,
                                  10000);
        QCOMPARE(x.read(kClipboard, QStringLiteral("STRING")), std::nullopt);
        QCOMPARE(copier.process.state(), QProcess::Running);
    }

    // What another program copied before the delay ran out stays after it, and after a clear of
    // hide or lock.
    void anotherProgramsCopyStays() {
        XServer x;
        KORVO_NEED_X(x);
        Copier copier(x, QStringLiteral("s3cret pw"), 2, 300);
        QVERIFY(copier.says("copied"));
        OtherOwner other(x, kClipboard, "from elsewhere");
        QTRY_COMPARE_WITH_TIMEOUT(x.read(kClipboard), QStringLiteral("from elsewhere"), 10000);
        QVERIFY(copier.says("countdown ended"));
        QTest::qWait(300);
        QCOMPARE(x.read(kClipboard), QStringLiteral("from elsewhere"));
        copier.process.write("clear\n");
        QVERIFY(copier.says("cleared"));
        QCOMPARE(x.read(kClipboard), QStringLiteral("from elsewhere"));
    }

    // A selection made in one of the program's line edits is the primary selection; hide and
    // lock clear it, unless another program has taken the primary selection since.
    void aLineEditsSelectionGoes_data() {
        QTest::addColumn<bool>("others");
        QTest::newRow("still the line edit's") << false;
        QTest::newRow("taken by another program") << true;
    }
    void aLineEditsSelectionGoes() {
        QFETCH(bool, others);
        const QString primary = QStringLiteral("primary");
        XServer x;
        KORVO_NEED_X(x);
        Copier copier(x, QStringLiteral("typed text"), 0, 1000, true);
        QVERIFY(copier.says("selected"));
        QTRY_COMPARE_WITH_TIMEOUT(x.read(primary), QStringLiteral("typed text"), 10000);
        std::optional<OtherOwner> other;
        if (others) {
            other.emplace(x, primary, "from elsewhere");
            QTRY_COMPARE_WITH_TIMEOUT(x.read(primary), QStringLiteral("from elsewhere"), 10000);
        }
        copier.process.write("clear\n");
        QVERIFY(copier.says("cleared"));
        QCOMPARE(x.read(primary),
                 others ? std::optional<QString>(QStringLiteral("from elsewhere")) : std::nullopt);
    }

    // The primary selection a line edit made goes with the hint, and after the clipboard's delay
    // it is cleared while it is still the line edit's; another program's selection stays.
    void aLineEditsSelectionGoesAfterTheDelay_data() {
        QTest::addColumn<bool>("others");
        QTest::newRow("still the line edit's") << false;
        QTest::newRow("taken by another program") << true;
    }
    void aLineEditsSelectionGoesAfterTheDelay() {
        QFETCH(bool, others);
        const QString primary = QStringLiteral("primary");
        XServer x;
        KORVO_NEED_X(x);
        Copier copier(x, QStringLiteral("shown pw"), 2, 300, true);
        QVERIFY(copier.says("selected"));
        QTRY_COMPARE_WITH_TIMEOUT(x.read(primary), QStringLiteral("shown pw"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(x.read(primary, kHint), QStringLiteral("secret"), 10000);
        std::optional<OtherOwner> other;
        if (others) {
            other.emplace(x, primary, "from elsewhere");
            QTRY_COMPARE_WITH_TIMEOUT(x.read(primary), QStringLiteral("from elsewhere"), 10000);
            QTest::qWait(1500); // past the delay
            QCOMPARE(x.read(primary), QStringLiteral("from elsewhere"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(x.read(primary, QStringLiteral("UTF8_STRING")), std::nullopt,
                                  10000);
        QCOMPARE(copier.process.state(), QProcess::Running);
    }

    // The real program, driven with the mouse and keys: Ctrl+3 on the selected entry puts its
    // hidden password, trimmed, with the hint; it is gone after the delay, or at once when the
    // window hides.
    void theRealProgramCopiesACell_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("then"); // the key pressed after the copy, if any
        QTest::newRow("after the delay") << 2 << QString();
        QTest::newRow("on hide") << 999 << QStringLiteral("ctrl+h");
    }
    void theRealProgramCopiesACell() {
        QFETCH(int, seconds);
        QFETCH(QString, then);
        XServer x;
        KORVO_NEED_X(x);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("needs xdotool (scripts/setup installs it)");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Rows enough to fill the list's upper half, so that a click there finds one.
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 30; ++i) {
            rows.push_back({"shop " + std::to_string(i), "anna", "  s3cret pw "});
        }
        korvo::Database db = korvo::test::makeDatabase({{"Web", 0, rows}});
        db.clearClipboardSeconds = static_cast<std::uint16_t>(seconds);
        korvo::PosixFileLayer files;
        korvo::saveDatabase(db, files, dir.path().toStdString());

        QProcess korvo;
        korvo.setWorkingDirectory(dir.path());
        korvo.setProcessEnvironment(x.environment());
        korvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvo.start(QStringLiteral(KORVO_BINARY), {});
        QVERIFY(korvo.waitForStarted(10000));
        const auto end = qScopeGuard([&] {
            korvo.kill();
            korvo.waitForFinished(10000);
        });
        const std::optional<QString> window = x.xdotool(
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("Korvo$")});
        QVERIFY(window.has_value() && !window->isEmpty());
        const QString id = window->section(QLatin1Char('\n'), 0, 0);
        const std::optional<QString> size =
            x.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        QVERIFY(size.has_value());
        int width = 0;
        int height = 0;
        for (const QString& line : size->split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("WIDTH="))) {
                width = line.mid(6).toInt();
            } else if (line.startsWith(QLatin1String("HEIGHT="))) {
                height = line.mid(7).toInt();
            }
        }
        QVERIFY(width > 0 && height > 0);
        QVERIFY(x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}));
        // A click on a row in the middle of the list, then its third column's key.
        QVERIFY(x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                           QString::number(width * 2 / 3), QString::number(height / 2),
                           QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+3")}));
        QTRY_COMPARE_WITH_TIMEOUT(x.read(kClipboard), QStringLiteral("s3cret pw"), 10000);
        QCOMPARE(x.read(kClipboard, kHint), QStringLiteral("secret"));
        if (!then.isEmpty()) {
            QVERIFY(x.xdotool({QStringLiteral("key"), then}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(x.read(kClipboard, QStringLiteral("UTF8_STRING")), std::nullopt,
                                  10000);
        QCOMPARE(korvo.state(), QProcess::Running);
    }

    // Hide and lock clear at once, without a delay to wait for.
    void aClearTakesItAtOnce() {
        XServer x;
        KORVO_NEED_X(x);
        Copier copier(x, QStringLiteral("s3cret pw"), 0, 1000);
        QVERIFY(copier.says("copied"));
        QCOMPARE(x.read(kClipboard), QStringLiteral("s3cret pw"));
        copier.process.write("clear\n");
        QVERIFY(copier.says("cleared"));
        QCOMPARE(x.read(kClipboard, QStringLiteral("UTF8_STRING")), std::nullopt);
        QCOMPARE(copier.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(XClipboardTest)
#include "tst_xclipboard.moc"
