// The system clipboard as the copy commands fill it: the hint for clipboard managers, the text of
// a cell (a hidden one's real text), the clearing after the delay and on hide and exit, what
// another program copied left alone, the toolbar's countdown, and Copy and Cut in the program's
// own text boxes.
#include "entrytest.h"

#include "entries/FindAsYouType.h"
#include "entries/frmSearch.h"
#include "security/frmSettings.h"
#include "tests/support/settingsrun.h"
#include "ui/ClearingClipboard.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;
using namespace std::chrono_literals;

namespace {

const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

// Blanks around the cells, which the list shows trimmed; the Password column hides its texts.
Database sample() {
    return makeDatabase(
        {{"Web", 0, {{" shop ", " anna ", "  s3cret pw "}, {"bank", "bob", "b4nk"}}}});
}

// A second lasts 20 ms here, so the delay runs out within a test.
const MainOptions kQuick{.trayAvailable = true, .clipboardSecond = 20ms};

QClipboard& board() {
    return *QGuiApplication::clipboard();
}
QString boardText() {
    const QMimeData* data = board().mimeData(QClipboard::Clipboard);
    return data != nullptr && data->hasText() ? data->text() : QString();
}
bool boardHasHint() {
    const QMimeData* data = board().mimeData(QClipboard::Clipboard);
    return data != nullptr && data->formats().contains(kHint) && data->data(kHint) == "secret";
}

// The program on `db`, shown and active, with the list's item at `position` clicked.
bool startOnItem(Program& p, int position = 1) {
    if (!p.startShown(kQuick) || !activate(p.window()) || !focusList(p)) {
        return false;
    }
    clickItem(p, position);
    return QTest::qWaitFor([&] { return p.list().currentPosition() == position; }, 2000);
}

QLabel* countdown(Program& p) {
    return p.window().commands().toolbar()->findChild<QLabel*>(QStringLiteral("showNotice"));
}

// Searches every column for `text` through the Search dialog.
bool search(Program& p, const QString& text) {
    return searchAllColumns(p, text, [&] { KORVO_TRIGGER(p, "toolSearch"); });
}

// The context menu of a line edit, opened from the keyboard; its item whose text starts so.
QAction* contextItem(QLineEdit* box, const QString& startsWith) {
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(2, 2),
                           box->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(box, &menu);
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000)) {
        return nullptr;
    }
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (popup == nullptr) {
        return nullptr;
    }
    for (QAction* a : popup->actions()) {
        if (a->text().startsWith(startsWith)) {
            return a;
        }
    }
    return nullptr;
}

} // namespace

class SystemClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }
    void init() { board().setText(QStringLiteral("before")); }

    // Each way of copying a cell puts its trimmed text, the real one of a hidden column, with the
    // hint; the entry clipboard of Copy, Cut and Paste is not touched.
    void aCellGoesWithTheHint_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("copied");
        QTest::newRow("Ctrl+1") << "Ctrl+1" << 2 << "shop";
        QTest::newRow("Ctrl+2") << "Ctrl+2" << 2 << "anna";
        QTest::newRow("Ctrl+3, a hidden column") << "Ctrl+3" << 2 << "s3cret pw";
        QTest::newRow("the menu's Password item") << "menuEntryCopyColumn3" << 1 << "b4nk";
        QTest::newRow("the menu's Name item") << "menuEntryCopyColumn1" << 1 << "bank";
    }
    void aCellGoesWithTheHint() {
        QFETCH(QString, how);
        QFETCH(int, position);
        QFETCH(QString, copied);
        Program p(sample());
        QVERIFY(startOnItem(p, position));
        QCOMPARE(listText(p.list(), p.list().currentPosition(), 2), QString(8, QChar(0x2022)));
        if (how.startsWith(QLatin1String("Ctrl"))) {
            QTest::keySequence(&p.list(), QKeySequence(how));
        } else {
            QAction* item = p.window().commands().copyColumnItem(how.right(1).toInt());
            QVERIFY(p.window().commands().menuListView()->actions().contains(item));
            KORVO_TRIGGER(p, how);
        }
        QCOMPARE(boardText(), copied);
        QVERIFY(boardHasHint());
        QVERIFY(board().mimeData()->formats().contains(QStringLiteral("text/plain")));
        QVERIFY(!p.rt().clipboardFull);
    }

    // The menu names each item by its column's title, and has one for every column, the tenth
    // and on without keys.
    void everyColumnHasItsItem() {
        const Database db = makeDatabase(
            {{"F", 0, {{"1", "2", "3", "4", "5", "6", "7", "8", "9", " ten ", "11"}}}},
            columnsTitled({"C1", "C2", "C3", "   ", "A&B", "C6", "C7", "C8", "C9", "C10", "C11"}));
        Program p(db);
        QVERIFY(startOnItem(p));
        Commands& c = p.window().commands();
        QCOMPARE(c.copyColumnItem(1)->text(), QStringLiteral("Copy C1 to Clipboard"));
        QCOMPARE(c.copyColumnItem(4)->text(), QStringLiteral("Copy Column 4 to Clipboard"));
        QCOMPARE(c.copyColumnItem(5)->text(), QStringLiteral("Copy A&&B to Clipboard"));
        QCOMPARE(c.copyColumnItem(10)->text(), QStringLiteral("Copy C10 to Clipboard"));
        QVERIFY(c.copyColumnItem(12) == nullptr);
        QVERIFY(c.copyColumnItem(10)->shortcut().isEmpty());
        QCOMPARE(c.copyColumnItem(9)->shortcut(), QKeySequence(QStringLiteral("Ctrl+9")));
        QVERIFY(c.menuListView()->actions().contains(c.copyColumnItem(11)));
        KORVO_TRIGGER(p, "menuEntryCopyColumn10");
        QCOMPARE(boardText(), QStringLiteral("ten"));
        QVERIFY(boardHasHint());
    }

    // Lit only while a row is selected, and for the columns there are.
    void theItemsNeedARowAndTheirColumn() {
        Program p(makeDatabase({{"F", 0, {{"a", "b"}}}, {"Empty"}}));
        QVERIFY(p.startShown(kQuick));
        QVERIFY(activate(p.window()));
        const auto lit = [&] {
            QString on;
            for (int k = 1; k <= 9; ++k) {
                if (p.window()
                        .commands()
                        .byTag(QStringLiteral("menuEntryCopyColumn%1").arg(k))
                        ->isEnabled()) {
                    on += QString::number(k);
                }
            }
            return on;
        };
        QCOMPARE(lit(), QString());
        QVERIFY(focusList(p));
        clickItem(p, 1);
        QTRY_COMPARE(lit(), QStringLiteral("123"));
        p.list().clearSelection();
        QTRY_COMPARE(lit(), QString());
        // The key of a column that is not there does nothing.
        clickItem(p, 1);
        QTRY_COMPARE(lit(), QStringLiteral("123"));
        QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+4")));
        QCOMPARE(boardText(), QStringLiteral("before"));
        p.clickNode(2);
        QTRY_COMPARE(lit(), QString());
    }

    // In a search display the selected row's cell is copied.
    void aSearchRowsCell() {
        Program p(sample());
        QVERIFY(startOnItem(p));
        QVERIFY(search(p, QStringLiteral("anna")));
        QCOMPARE(p.list().itemCount(), 1);
        QVERIFY(activate(p.window()));
        QTRY_VERIFY(p.list().hasFocus());
        clickItem(p, 1);
        QTRY_VERIFY(isEnabled(p, "menuEntryCopyColumn3"));
        // The entry command Copy is off here, and its key gives the system clipboard nothing.
        QVERIFY(!isEnabled(p, "toolCopy"));
        QTest::keyClick(&p.list(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(boardText(), QStringLiteral("before"));
        QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+3")));
        QCOMPARE(boardText(), QStringLiteral("s3cret pw"));
        QVERIFY(boardHasHint());
        QVERIFY(p.rt().searchShown);
    }

    // The delay counts down on the toolbar and then clears; 0 never clears on time.
    void theDelayClearsIt_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("after 3 seconds") << 3;
        QTest::newRow("never") << 0;
    }
    void theDelayClearsIt() {
        QFETCH(int, seconds);
        Database db = sample();
        db.clearClipboardSeconds = static_cast<std::uint16_t>(seconds);
        // Before the program, which tells its last 0 on the way out, also after a failed check.
        QList<int> shown;
        Program p(db);
        QVERIFY(startOnItem(p));
        const QRect tree = p.tree().geometry();
        const QRect list = p.list().geometry();
        connect(&p.window().clipboard(), &ClearingClipboard::countdownChanged, this,
                [&](int left) { shown.append(left); });
        QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+3")));
        QCOMPARE(boardText(), QStringLiteral("b4nk"));
        QLabel* label = countdown(p);
        QVERIFY(label != nullptr);
        if (seconds == 0) {
            QTest::qWait(200);
            QCOMPARE(boardText(), QStringLiteral("b4nk"));
            QVERIFY(!label->isVisible());
            QCOMPARE(shown, QList<int>());
            return;
        }
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Clipboard clears in 3 s"));
        // At the right end of the toolbar, right of its last button.
        const QToolBar* bar = p.window().commands().toolbar();
        const QWidget* exit = bar->widgetForAction(p.window().commands().byTag("toolExit"));
        QVERIFY(label->geometry().left() >= exit->geometry().right());
        QVERIFY(bar->rect().contains(label->geometry()));
        QCOMPARE(label->width(), label->sizeHint().width()); // the whole text, at the start size
        QCOMPARE(p.tree().geometry(), tree);
        QCOMPARE(p.list().geometry(), list);
        QTRY_COMPARE(boardText(), QString());
        QVERIFY(!label->isVisible());
        QCOMPARE(shown, (QList<int>{3, 2, 1, 0}));
    }

    // The countdown never shows a cut text: at every width from the window's minimum to a little
    // past its start width it says "Clipboard clears in N s" where that fits right of the last
    // button, else the longest shorter form that fits, with the whole sentence in its tooltip and
    // for a screen reader, or nothing; and it grows back when the window does.
    void theCountdownIsNeverCut() {
        Database db = sample();
        db.clearClipboardSeconds = 20;
        Program p(db);
        // A second long enough for the count to stay put while the window is resized.
        QVERIFY(p.startShown({.trayAvailable = true, .clipboardSecond = std::chrono::hours(1)}));
        QVERIFY(activate(p.window()) && focusList(p));
        clickItem(p, 1);
        QTRY_COMPARE(p.list().currentPosition(), 1);
        QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+3")));
        QLabel* label = countdown(p);
        QVERIFY(label != nullptr);
        QTRY_VERIFY(label->isVisible());
        const QString whole = QStringLiteral("Clipboard clears in 20 s");
        // At the start size the whole sentence shows.
        QCOMPARE(label->text(), whole);
        const QStringList forms{whole, QStringLiteral("Clears in 20 s"), QStringLiteral("20 s")};
        const QToolBar* bar = p.window().commands().toolbar();
        const QWidget* exit = bar->widgetForAction(p.window().commands().byTag("toolExit"));
        const int start = p.window().width();
        // The find box in use keeps its least room at the toolbar's end at every width; the
        // captions shrink for it only where the window is narrow.
        QTest::keyClick(&p.window(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(p.window().findAsYouType().box()->hasFocus());
        const int boxRoom = p.window().findAsYouType().leastWidth();
        // The few pixels the label may keep from the buttons and the toolbar's end.
        constexpr int kGaps = 12;
        QVERIFY(p.window().minimumWidth() < start);
        QStringList seen;
        for (int w = p.window().minimumWidth(); w <= start + 200; w += 4) {
            p.window().resize(w, p.window().height());
            QTRY_COMPARE(p.window().width(), w);
            QCoreApplication::processEvents();
            const QString at = QStringLiteral("at width %1").arg(p.window().width());
            // Room right of the last button, as far as the find box leaves it.
            const int room = bar->width() - boxRoom - (exit->geometry().right() + 1);
            // Whether `text` would not fit, even with the gaps left out.
            const auto tooLong = [&](const QString& text) {
                return label->fontMetrics().horizontalAdvance(text) > room - kGaps;
            };
            if (!label->isVisible()) {
                QVERIFY2(tooLong(forms.last()), qPrintable(at));
                seen.append(QStringLiteral("nothing"));
                continue;
            }
            const qsizetype form = forms.indexOf(label->text());
            QVERIFY2(form >= 0, qPrintable(at + ": " + label->text()));
            seen.append(label->text());
            // The whole text, in the label's own width, right of Exit and inside the toolbar.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <=
                         label->contentsRect().width(),
                     qPrintable(at));
            QVERIFY2(label->geometry().left() > exit->geometry().right(), qPrintable(at));
            QVERIFY2(bar->rect().contains(label->geometry()), qPrintable(at));
            QVERIFY2(label->geometry().right() < p.window().findAsYouType().box()->x(),
                     qPrintable(at));
            // No longer form would have fitted, even with the gaps.
            for (qsizetype k = 0; k < form; ++k) {
                QVERIFY2(tooLong(forms[k]), qPrintable(at + ": " + forms[k]));
            }
            QCOMPARE(label->toolTip(), form == 0 ? QString() : whole);
            QCOMPARE(label->accessibleName(), whole);
        }
        seen.removeDuplicates();
        // Every form in turn, as the window grows from its minimum, where the buttons and the box
        // in use leave no room for any.
        QCOMPARE(seen.join(QStringLiteral(", ")),
                 QStringList({"nothing", forms[2], forms[1], whole}).join(QStringLiteral(", ")));
        p.window().resize(p.window().minimumWidth(), p.window().height());
        QTRY_VERIFY(!label->isVisible());
        p.window().resize(start + 200, p.window().height());
        QTRY_COMPARE(label->text(), whole);
        QVERIFY(label->isVisible());
    }

    // What another program copied meanwhile stays, and the countdown ends with nothing to clear.
    void anotherProgramsTextStays() {
        Database db = sample();
        db.clearClipboardSeconds = 2;
        Program p(db);
        QVERIFY(startOnItem(p));
        QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(boardText(), QStringLiteral("bank"));
        board().setText(QStringLiteral("from elsewhere"));
        QTRY_VERIFY(!countdown(p)->isVisible());
        QTest::qWait(100);
        QCOMPARE(boardText(), QStringLiteral("from elsewhere"));
        p.window().hideMainWindow();
        QCOMPARE(boardText(), QStringLiteral("from elsewhere"));
    }

    // Hide (with or without the lock) and the program's end clear at once, whatever the delay;
    // another program's text they leave.
    void hideAndExitClearAtOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("others"); // another program copied after Korvo
        QTest::newRow("hide") << "hide" << false;
        QTest::newRow("hide, locked") << "lock" << false;
        QTest::newRow("exit") << "exit" << false;
        QTest::newRow("hide, another program's text") << "hide" << true;
        QTest::newRow("exit, another program's text") << "exit" << true;
    }
    void hideAndExitClearAtOnce() {
        QFETCH(QString, how);
        QFETCH(bool, others);
        Database db = sample();
        db.clearClipboardSeconds = 0; // never on time: only the hide or the end clears
        if (how == QLatin1String("lock")) {
            db.ownerPassword = fitText("pw");
            db.lockMinimized = kTrue;
        }
        Program p(db);
        QVERIFY(startOnItem(p));
        QTest::keySequence(&p.list(), QKeySequence(QStringLiteral("Ctrl+2")));
        QCOMPARE(boardText(), QStringLiteral("bob"));
        if (others) {
            board().setText(QStringLiteral("mine"));
        }
        if (how == QLatin1String("exit")) {
            KORVO_TRIGGER(p, "toolExit");
            QCOMPARE(p.exits.calls, 1);
        } else {
            KORVO_TRIGGER(p, "toolHide");
            QTRY_VERIFY(!p.window().isVisible());
        }
        QCOMPARE(boardText(), others ? QStringLiteral("mine") : QString());
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // In the entry editor Ctrl+C copies the selected row's value, a hidden one's real text; in its
    // in-place edit Copy and Cut, by key and from the menu, go the same way.
    void theEditorCopies() {
        Program p(sample());
        QVERIFY(startOnItem(p, 2));
        QString rowCopy, rowHint, keyCopy, menuCopy, cutCopy, leftAfterCut;
        bool hints = true;
        ModalRun<frmEntryEdit> run;
        run.run([&] { KORVO_TRIGGER(p, "menuEntryEdit"); },
                [&](frmEntryEdit& f) {
                    QTest::keyClick(f.EntryValues, Qt::Key_End); // the Password row
                    QTest::keyClick(f.EntryValues, Qt::Key_C, Qt::ControlModifier);
                    rowCopy = boardText();
                    hints = hints && boardHasHint();
                    QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Tab); // edits row 1
                    QLineEdit* e = valueEditor(f);
                    if (e == nullptr) {
                        f.reject();
                        return;
                    }
                    board().setText(QStringLiteral("before"));
                    e->selectAll();
                    QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
                    keyCopy = boardText();
                    hints = hints && boardHasHint();
                    board().setText(QStringLiteral("before"));
                    e->setSelection(0, 2);
                    if (QAction* copy = contextItem(e, QStringLiteral("&Copy"))) {
                        copy->trigger();
                        QApplication::activePopupWidget()->close();
                    }
                    menuCopy = boardText();
                    hints = hints && boardHasHint();
                    e->setSelection(1, 3);
                    QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
                    cutCopy = boardText();
                    hints = hints && boardHasHint();
                    leftAfterCut = e->text();
                    f.reject();
                });
        QCOMPARE(run.opened, 1);
        QCOMPARE(rowCopy, QStringLiteral("s3cret pw"));
        QCOMPARE(keyCopy, QStringLiteral("shop"));
        QCOMPARE(menuCopy, QStringLiteral("sh"));
        QCOMPARE(cutCopy, QStringLiteral("hop"));
        QCOMPARE(leftAfterCut, QStringLiteral("s"));
        QVERIFY(hints);
    }

    // In the settings a title's box copies and cuts through the clearing clipboard; a password
    // box gives nothing to the clipboard, as before.
    void theSettingsBoxesCopy() {
        SettingsRun r(settingsSample());
        QString password, title, cut;
        bool hints = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            d.inPassword1->selectAll();
            QTest::keyClick(d.inPassword1, Qt::Key_C, Qt::ControlModifier);
            password = boardText();
            clickTab(d, 1);
            clickRow(d, 0);
            QTest::qWaitFor([&] { return d.titleEditor() != nullptr; }, 2000);
            QLineEdit* e = d.titleEditor();
            if (e == nullptr) {
                d.reject();
                return;
            }
            e->selectAll();
            QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
            title = boardText();
            hints = boardHasHint();
            board().setText(QStringLiteral("before"));
            e->setSelection(0, 2);
            QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
            cut = boardText();
            hints = hints && boardHasHint();
            QTest::keyClick(e, Qt::Key_Escape); // the title stays as it was
            d.reject();
        }));
        QCOMPARE(password, QStringLiteral("before"));
        QCOMPARE(title, QStringLiteral("Name"));
        QCOMPARE(cut, QStringLiteral("Na"));
        QVERIFY(hints);
    }

    // The security page's delay: 20 at first, 0 to 999, kept in the database with its save.
    void theSecurityPageSetsTheDelay() {
        SettingsRun r(settingsSample());
        int first = -1, lowest = -1, highest = -1;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            auto* box = d.findChild<QSpinBox*>(QStringLiteral("inClearSeconds"));
            if (box == nullptr) {
                d.reject();
                return;
            }
            first = box->value();
            lowest = box->minimum();
            highest = box->maximum();
            box->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, QStringLiteral("45"));
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QCOMPARE(first, 20);
        QCOMPARE(lowest, 0);
        QCOMPARE(highest, 999);
        QCOMPARE(int(r.p.db().clearClipboardSeconds), 45);
        QCOMPARE(int(savedDatabase(r.p).clearClipboardSeconds), 45);
    }
};

QTEST_MAIN(SystemClipboardTest)
#include "tst_systemclipboard.moc"
