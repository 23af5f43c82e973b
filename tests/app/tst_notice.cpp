// The notice line in the toolbar's free room: the newest notice until the next command, the
// clipboard's countdown while no newer notice stands, never a cut text.

#include "apptest.h"
#include "entries/EntryList.h"
#include "entries/FindAsYouType.h"
#include "tests/support/userinput.h"
#include "ui/NoticeLine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;
using namespace std::chrono_literals;

namespace {

Database sample() {
    Database db = makeDatabase({{"Web", 0, {{"bank", "anna", "b4nk"}, {"mail", "anna", "m41l"}}}},
                               {{"Name", 33}, {"User", 35}, {"Password", 32}});
    db.clearClipboardSeconds = 30;
    return db;
}

} // namespace

class NoticeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    // A notice stands until the next command, whatever that command is; the countdown stands
    // under it and comes back once the notice has gone.
    void standsUntilTheNextCommand() {
        Program p(sample());
        QVERIFY(startOnTheList(p, {.trayAvailable = true, .clipboardSecond = 1s}));
        NoticeLine& line = p.window().noticeLine();
        QVERIFY(!line.isVisible());
        // At the start size the whole text is too long; its shorter form stands in.
        const QString whole = QStringLiteral("korvo.dat is now encrypted.");
        p.window().notify(whole, {QStringLiteral("Now encrypted")});
        QVERIFY(line.isVisible());
        QCOMPARE(line.text(), QStringLiteral("Now encrypted"));
        QCOMPARE(line.toolTip(), whole);
        QCOMPARE(line.accessibleName(), whole);

        // A command: the notice goes, and the countdown the copy started shows.
        QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+3")));
        QCOMPARE(line.notice(), QString());
        QTRY_VERIFY(line.text().startsWith(QStringLiteral("Clipboard clears in ")));

        // A newer notice stands over the pending countdown, which goes on meanwhile.
        p.window().notify(QStringLiteral("Password in use"), {});
        QCOMPARE(line.text(), QStringLiteral("Password in use"));
        QTest::qWait(1100);
        QCOMPARE(line.text(), QStringLiteral("Password in use"));
        KORVO_TRIGGER(p, "toolCopy"); // copies entries inside Korvo: the clipboard stays
        QTRY_VERIFY(line.text().startsWith(QStringLiteral("Clipboard clears in ")));
        QVERIFY(line.isVisible());
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // At every width from the minimum to past the start: the whole text where it fits, else the
    // longest shorter form that does, with the whole in the tooltip; never a cut text, and
    // nothing at the minimum width.
    void neverCutAtAnyWidth() {
        Program p(sample());
        QVERIFY(p.startShown());
        const QString whole =
            QStringLiteral("korvo.bak was a link, not a file: Korvo removed it before the save.");
        const QStringList shorter{QStringLiteral("korvo.bak was a link: removed"),
                                  QStringLiteral("Link removed")};
        p.window().notify(whole, shorter);
        NoticeLine& line = p.window().noticeLine();
        const QStringList forms = QStringList{whole} + shorter;
        QStringList seen;
        const int start = p.window().width() + 400;
        for (int w = p.window().minimumWidth(); w <= start; w += 8) {
            p.window().resize(w, p.window().height());
            QTRY_COMPARE(p.window().width(), w);
            QCoreApplication::processEvents();
            const QString at = QStringLiteral("at width %1").arg(w);
            QCOMPARE(line.accessibleName(), whole);
            if (!line.isVisible()) {
                seen.append(QString());
                continue;
            }
            QVERIFY2(forms.contains(line.text()), qPrintable(at + ": " + line.text()));
            QVERIFY2(line.width() >= line.sizeHint().width(), qPrintable(at + ": cut"));
            QCOMPARE(line.toolTip(), line.text() == whole ? QString() : whole);
            if (seen.isEmpty() || seen.back() != line.text()) {
                seen.append(line.text());
            }
        }
        QVERIFY2(seen.contains(whole), qPrintable(seen.join(QLatin1Char('|'))));
        QVERIFY2(seen.contains(shorter.front()), qPrintable(seen.join(QLatin1Char('|'))));

        // At the minimum width the find box, once in use, keeps its least room: no form of the
        // notice fits beside it, so none shows, and the box is not covered.
        p.window().resize(p.window().minimumWidth(), p.window().height());
        QTRY_COMPARE(p.window().width(), p.window().minimumWidth());
        QVERIFY(activate(p.window()));
        QTest::keyClick(&p.window(), Qt::Key_F, Qt::ControlModifier);
        QLineEdit* find = p.window().findAsYouType().box();
        QTRY_VERIFY(find->hasFocus());
        QCOMPARE(line.notice(), QString()); // Ctrl+F is a command: the notice was seen
        p.window().notify(whole, shorter);
        QCoreApplication::processEvents();
        QVERIFY(!line.isVisible());
        QCOMPARE(line.accessibleName(), whole);
        QVERIFY(find->isVisible());
        // Its least room is 1000 twips.
        QVERIFY2(find->width() >= 1000 * find->logicalDpiX() / 1440 - 1,
                 qPrintable(QString::number(find->width())));
    }

    // A link someone put at korvo.bak is removed, not followed, by the next save, and the notice
    // line says so; what the link led to stays as it was.
    void aRemovedLinkIsTold() {
        Program p(sample());
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("elsewhere"));
        writeFile(target, "not Korvo's");
        QFile::remove(p.file("korvo.bak"));
        QVERIFY(QFile::link(target, p.file("korvo.bak")));
        QVERIFY(p.startShown());
        p.markUnsaved();
        KORVO_TRIGGER(p, "toolSave");
        KORVO_VERIFY_BOXES(p.boxes);
        QVERIFY(p.rt().isSaved);
        NoticeLine& line = p.window().noticeLine();
        QCOMPARE(line.notice(), QStringLiteral("korvo.bak was a link or special file, not "
                                               "Korvo's: removed before the save."));
        QVERIFY(line.isVisible());
        QVERIFY(!QFileInfo(p.file("korvo.bak")).isSymLink());
        QCOMPARE(readFile(target), QByteArray("not Korvo's"));
    }
};

QTEST_MAIN(NoticeTest)
#include "tst_notice.moc"
