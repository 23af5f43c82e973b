// The settings dialog as a whole: its tabs as loaded, the tab strip, every way out through Close
// and what came of it, the storable-text rule both pages' boxes keep, and the Contact Us links.

#include "db/build3.h"
#include "security/frmSettings.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/settingsrun.h"
#include "tests/support/userinput.h"
#include "ui/StorableText.h"
#include "ui/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <vector>

using namespace korvo;
using namespace korvo::test;

namespace {

// A build's support addresses, as its maker gives them.
const SupportAddresses kAddresses{QStringLiteral("https://help.example.net/korvo"),
                                  QStringLiteral("help@example.net")};

// The check runs both ways: it fails when the wanted frame is hidden as well as when another one
// shows. isVisible is true only for a widget whose parents are shown too, so this has to be asked
// while the dialog is open.
bool onlyVisible(frmSettings& d, QWidget* frame) {
    for (QWidget* w : {d.winAbout, d.winStructure, d.winSecurity, d.winContact}) {
        if (w->isVisible() != (w == frame)) {
            return false;
        }
    }
    return true;
}

// The pointer moved over a widget without a button down. The test library moves the cursor for
// that, which the headless platform turns into no move at all.
void hover(QWidget* w, const QPoint& at) {
    // Button and buttons are both NoButton, which makes this a plain hover and not a drag. The
    // global position is worked out from the local one so that the two agree.
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers the event before it returns and does not take it over, so the event can
    // live on the stack and the caller may look at the result at once.
    QApplication::sendEvent(w, &move);
}

// Where the desktop would open an address.
class Opened : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened, a repeated one included, so a comparison with a
    // list also shows an opening too many.
    QList<QUrl> urls;
public slots:
    // This has to stay a slot under this name: QDesktopServices finds the handler's method by its
    // name at run time.
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name and
// _data at the end. Most tests drive the dialog from a lambda given to open. A failed QVERIFY or
// QCOMPARE returns from the function it stands in, so inside the lambda it leaves the lambda alone
// and skips the steps after it, the closing click included. That is why several tests carry values
// out in locals and compare them once the dialog is done.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls initTestCase once, before the first test, so the resources are ready before any
    // window is built.
    void initTestCase() { initResources(); }

    void dialogAsLoaded_data() {
        QTest::addColumn<FolderTable>("folders");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("lockStartup");
        QTest::addColumn<bool>("lockMinimized");
        QTest::addColumn<QString>("info");
        QTest::newRow("one entry in one folder keeps the plural")
            << FolderTable{{"Only", 0, {{"a"}}}} << 3 << true << false
            << "You have 1 entries in 1 folders.";
        QTest::newRow("folders without entries") << FolderTable{{"A"}, {"B", 1}} << 3 << false
                                                 << true << "You have 0 entries in 2 folders.";
        // The entries are added up over the folders, 2 + 1 + 0 = 3, and the empty folder still
        // counts among the 3 folders.
        QTest::newRow("one column: nothing to remove")
            << FolderTable{{"A", 0, {{"x"}, {"y"}}}, {"B", 0, {{"z"}}}, {"C"}} << 1 << false
            << false << "You have 3 entries in 3 folders.";
    }

    void dialogAsLoaded() {
        QFETCH(FolderTable, folders);
        QFETCH(int, columns);
        QFETCH(bool, lockStartup);
        QFETCH(bool, lockMinimized);
        QFETCH(QString, info);
        // The blanks around the first two titles are there on purpose: the list is expected to
        // give them back as "Name" and "User".
        const std::vector<ColumnRow> all = {{"  Name", 33}, {"User  ", 35}, {"Password", 32}};
        // Takes the first titles only: with columns at 1 the database has just "  Name". A row may
        // ask for 1 to 3 columns, as more would run past the end of the vector.
        Database db = makeDatabase(
            folders, std::vector<ColumnRow>(all.begin(), all.begin() + columns), "  Otis Smith");
        // Stored with blanks in front, while the password box is expected to show "secret" without
        // them. The owner's name above is tried in the same way.
        db.ownerPassword = fitText("  secret");
        SettingsRun r(db);
        QVERIFY(r.p.startShown());
        // Set once the program runs, so that its start asks for no login.
        r.p.db().lockStartup = lockStartup ? kTrue : kFalse;
        r.p.db().lockMinimized = lockMinimized ? 5 : kFalse; // any value but 0 is true
        QVERIFY(r.open([&](frmSettings& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Korvo Settings"));
            const Qt::WindowFlags flags = d.windowFlags();
            QVERIFY(!(flags & Qt::WindowCloseButtonHint));
            // This flag joins the minimize and the maximize bit, so the check holds only when both
            // are off.
            QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
            QVERIFY(!(flags & Qt::WindowSystemMenuHint));
            QCOMPARE(d.parentWidget(), static_cast<QWidget*>(&r.p.window()));

            // The count comes first so that the loop below, which looks at indexes 0 to 3, is
            // known to cover the whole strip.
            QCOMPARE(d.TabStrip->count(), 4);
            QStringList captions;
            QStringList ids;
            for (int i = 0; i < 4; ++i) {
                captions.append(d.TabStrip->tabText(i));
                ids.append(d.TabStrip->tabData(i).toString());
            }
            QCOMPARE(captions,
                     (QStringList{"About", "Database Structure", "Security", "Contact Us"}));
            QCOMPARE(ids, (QStringList{"tabAbout", "tabStructure", "tabSecurity", "tabContact"}));
            QCOMPARE(d.TabStrip->currentIndex(), 0);
            QVERIFY(onlyVisible(d, d.winAbout));

            QCOMPARE(d.showBuild->text(), QStringLiteral("3"));
            QCOMPARE(d.showRevision->text(), QStringLiteral("1"));
            QVERIFY(d.showBuild->font().bold());
            QVERIFY(d.showRevision->font().bold());
            QCOMPARE(d.showCardBox->pixmap().size(), QSize(32, 32));
            QVERIFY(!d.showCardBox->pixmap().toImage().isNull());
            QCOMPARE(d.DBInfo->text(), info);

            QCOMPARE(d.showCols->headerItem()->text(0), QStringLiteral("Title"));
            // mid cuts the expected titles to the same number as the database was given: 1 leaves
            // "Name" alone, 3 leaves them all.
            QCOMPARE(listedTitles(d.showCols),
                     QStringList({"Name", "User", "Password"}).mid(0, columns));
            // The wording does not change with the number, so a single column reads "1 columns".
            QCOMPARE(
                d.showNumCols->text(),
                QStringLiteral("* There are currently %1 columns in the database").arg(columns));
            // The last column cannot be removed: the button is off at 1 column and on at 3.
            QCOMPARE(d.cmdRemove->isEnabled(), columns > 1);
            // Loading the settings into the controls must not count as a change, or the Escape at
            // the end would bring up a question.
            QVERIFY(!d.hasMajorChanges());

            QCOMPARE(d.inUserName->text(), QStringLiteral("Otis Smith"));
            QVERIFY(d.inUserName->isReadOnly());
            // The read-only box takes the button colour as its background, which sets it apart
            // from the boxes that can be edited.
            QCOMPARE(d.inUserName->palette().color(QPalette::Base),
                     d.inUserName->palette().color(QPalette::Button));
            QCOMPARE(d.inPassword1->text(), QStringLiteral("secret"));
            // The retype box starts empty although a password is set, and the dialog still closes
            // without a complaint as long as the password is left alone.
            QCOMPARE(d.inPassword2->text(), QString());
            for (QLineEdit* box : {d.inPassword1, d.inPassword2}) {
                QCOMPARE(box->echoMode(), QLineEdit::Password);
                // 30 is also the width a stored title or password is padded to, as the comparison
                // at the end of unstorableCharactersAreRefused shows.
                QCOMPARE(box->maxLength(), 30);
            }
            QCOMPARE(d.selLockStartup->isChecked(), lockStartup);
            QCOMPARE(d.selLockMinimized->isChecked(), lockMinimized);
            QCOMPARE(d.showPadlock->pixmap().size(), QSize(32, 32));

            // Leave without a save question: nothing changed.
            QTest::keyClick(d.TabStrip, Qt::Key_Escape);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // About is the page on show at the start, so it is visited last; clicked first, it would prove
    // nothing about switching.
    void tabSwitch() {
        SettingsRun r(settingsSample());
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            QVERIFY(onlyVisible(d, d.winSecurity));
            clickTab(d, 3);
            QVERIFY(onlyVisible(d, d.winContact));
            // Selects the first row while the Structure page is still hidden. The check for row 2
            // after the switch can then pass only if opening the tab moved the selection.
            d.showCols->setCurrentItem(d.showCols->topLevelItem(0));
            clickTab(d, 1);
            QVERIFY(onlyVisible(d, d.winStructure));
            // The last column is selected and the list has the focus.
            QCOMPARE(d.showCols->currentItem(), d.showCols->topLevelItem(2));
            QVERIFY(d.showCols->currentItem()->isSelected());
            // Polls instead of comparing once, because the focus may settle only after further
            // events have been handled.
            QTRY_COMPARE(QApplication::focusWidget(), d.showCols);
            QVERIFY(selectorClosed(d));
            clickTab(d, 0);
            QVERIFY(onlyVisible(d, d.winAbout));
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // The keys step through the tabs from whichever control has the focus, round the ends, and
    // the tab opened by them or by a click puts the focus, drawn as a keyboard focus, on its first
    // control: the tab strip itself for a tab without one.
    void tabKeys_data() {
        // "from" and "to" are tab indexes, 0 for About to 3 for Contact Us. Key and modifiers
        // travel as plain ints and are cast back to their Qt types where the key is pressed.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("focus"); // the control the key is pressed on
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+Tab") << 0 << "TabStrip" << int(Qt::Key_Tab) << ctrl << 1;
        QTest::newRow("Ctrl+Tab from the column list")
            << 1 << "showCols" << int(Qt::Key_Tab) << ctrl << 2;
        QTest::newRow("Ctrl+Tab round the end") << 3 << "TabStrip" << int(Qt::Key_Tab) << ctrl << 0;
        // Qt usually reports Tab with Shift as Key_Backtab, but the plain Tab key with the Shift
        // modifier is possible too. This row and the one from the password box cover both forms.
        QTest::newRow("Ctrl+Shift+Tab round the start")
            << 0 << "TabStrip" << int(Qt::Key_Backtab) << ctrlShift << 3;
        QTest::newRow("Ctrl+Shift+Tab as a Tab with Shift")
            << 2 << "inPassword1" << int(Qt::Key_Tab) << ctrlShift << 1;
        QTest::newRow("Ctrl+PgDn from a password box")
            << 2 << "inPassword2" << int(Qt::Key_PageDown) << ctrl << 3;
        QTest::newRow("Ctrl+PgDn from the column list")
            << 1 << "showCols" << int(Qt::Key_PageDown) << ctrl << 2;
        QTest::newRow("Ctrl+PgUp from a check box")
            << 2 << "selLockMinimized" << int(Qt::Key_PageUp) << ctrl << 1;
        QTest::newRow("Ctrl+PgUp round the start")
            << 0 << "TabStrip" << int(Qt::Key_PageUp) << ctrl << 3;
        // The swap number boxes come into use only after a click on cmdSwapSel, which the test
        // makes for any name beginning with selSwap.
        QTest::newRow("Ctrl+PgDn from a swap number box")
            << 1 << "selSwap1" << int(Qt::Key_PageDown) << ctrl << 2;
        // The open edit ends as it would on any other way out of the page, and is kept.
        QTest::newRow("Ctrl+Tab from an open title edit")
            << 1 << "title editor" << int(Qt::Key_Tab) << ctrl << 2;
    }
    void tabKeys() {
        QFETCH(int, from);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        SettingsRun r(settingsSample());
        // No tab has the index -1, so a run that never gets to the key press cannot match "to" by
        // chance.
        int reached = -1;
        QWidget* focusAfter = nullptr;
        QWidget* expectedFocus = nullptr;
        bool frameShown = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, from);
            if (focus.startsWith(QLatin1String("selSwap"))) {
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            }
            // "title editor" stands for a widget that exists only during an edit. For that row the
            // result of this lookup is replaced below, and so the null check waits until after it.
            QWidget* target = control<QWidget>(&d, focus);
            if (focus == QLatin1String("title editor")) {
                // F2 edits the current row. Opening the Structure tab has just selected the last
                // column, index 2 of the sample's three, which is why the rename is expected on
                // columns[2] at the end.
                QTest::keyClick(d.showCols, Qt::Key_F2);
                QTRY_VERIFY(d.titleEditor() != nullptr);
                retype(d.titleEditor(), QStringLiteral("Secret"));
                target = d.titleEditor();
            }
            QVERIFY(target != nullptr);
            // The focus is given as if by the mouse, so this call does not itself account for the
            // keyboard focus frame checked after the key press.
            target->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), target);
            QTest::keyClick(target, static_cast<Qt::Key>(key),
                            static_cast<Qt::KeyboardModifiers>(modifiers));
            reached = d.TabStrip->currentIndex();
            // The control expected to have the focus, by tab index. About and Contact Us have no
            // first control of their own, so the strip stands in for both.
            QWidget* const firsts[] = {d.TabStrip, d.showCols, d.inUserName, d.TabStrip};
            expectedFocus = firsts[to];
            QVERIFY(onlyVisible(
                d, QList<QWidget*>{d.winAbout, d.winStructure, d.winSecurity, d.winContact}[to]));
            QTRY_COMPARE(QApplication::focusWidget(), expectedFocus);
            focusAfter = QApplication::focusWidget();
            QStyleOption drawn;
            // initFrom reads the widget's state as its painting would: State_HasFocus from the
            // widget, State_KeyboardFocusChange from the attribute its window keeps. Both are
            // needed for the focus frame to be drawn.
            drawn.initFrom(focusAfter);
            frameShown = (drawn.state & QStyle::State_HasFocus) != 0 &&
                         (drawn.state & QStyle::State_KeyboardFocusChange) != 0;
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QCOMPARE(reached, to);
        QVERIFY(frameShown);
        KORVO_VERIFY_BOXES(r.p.boxes);
        Database expected = settingsSample();
        if (focus == QLatin1String("title editor")) {
            // Only the row with the open edit changes anything. For the other rows the whole
            // database must equal the sample, so moving between tabs may not alter a thing.
            expected.columns[2].rename("Secret");
        }
        QCOMPARE(r.p.db(), expected);
    }

    // A tab opened with the mouse shows the focus on its first control as well, in a dialog the
    // keyboard has not been used in yet.
    void aClickedTabShowsItsFocus() {
        SettingsRun r(settingsSample());
        QStringList focused;
        QList<bool> framed;
        QVERIFY(r.open([&](frmSettings& d) {
            // The dialog opens on tab 0, so starting with 2 makes the first click a real change.
            // Tab 2 comes again at the end, this time reached from a tab whose focus lies on the
            // strip.
            for (const int tab : {2, 1, 3, 0, 2}) {
                // Cleared before every click, since otherwise the attribute set by the first tab
                // would still be there and the later rounds would pass without doing anything.
                d.setAttribute(Qt::WA_KeyboardFocusChange, false);
                clickTab(d, tab);
                // Lets focus changes still waiting in the event queue take effect before the focus
                // is read.
                QApplication::processEvents();
                QWidget* w = QApplication::focusWidget();
                // Without a focused widget an empty name is recorded, which keeps the two lists in
                // step and shows up as a difference in the comparison below.
                focused.append(w == nullptr ? QString() : w->objectName());
                QStyleOption drawn;
                if (w != nullptr) {
                    drawn.initFrom(w);
                }
                // A QStyleOption that was never filled from a widget has no state bits, so a
                // missing focus counts as not framed.
                framed.append((drawn.state & QStyle::State_KeyboardFocusChange) != 0);
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QCOMPARE(focused,
                 (QStringList{"inUserName", "showCols", "TabStrip", "TabStrip", "inUserName"}));
        QCOMPARE(framed, (QList<bool>{true, true, true, true, true}));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // Every way of closing is Close: it saves, which with nothing changed leaves korvo.dat as it
    // was and makes no backup of it. Enter and Escape close from whichever control has the focus.
    void everyWayOutSaves_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name"); // empty: the window manager closes the dialog
        // 0 means that no key is pressed: the named button is clicked, or the dialog is closed
        // from outside when the name is empty too.
        QTest::addColumn<int>("key");
        QTest::newRow("Escape at once") << 0 << "TabStrip" << int(Qt::Key_Escape);
        QTest::newRow("Close button") << 0 << "cmdClose" << 0;
        QTest::newRow("Escape on the column list") << 1 << "showCols" << int(Qt::Key_Escape);
        // Enter has to close the dialog here and not press the focused button. An inserted column
        // would show up as a difference from the sample.
        QTest::newRow("Enter on Insert Column") << 1 << "cmdInsert" << int(Qt::Key_Return);
        QTest::newRow("Enter in a swap number box") << 1 << "selSwap1" << int(Qt::Key_Return);
        // Qt has two codes for Enter, Key_Return on the main block and Key_Enter on the keypad,
        // and the dialog has to answer to both.
        QTest::newRow("keypad Enter in a swap number box") << 1 << "selSwap2" << int(Qt::Key_Enter);
        QTest::newRow("Escape in the retype box") << 2 << "inPassword2" << int(Qt::Key_Escape);
        QTest::newRow("Enter in the password box") << 2 << "inPassword1" << int(Qt::Key_Return);
        QTest::newRow("Enter on a check box") << 2 << "selLockStartup" << int(Qt::Key_Return);
        QTest::newRow("window manager close") << 3 << "" << 0;
    }

    void everyWayOutSaves() {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(int, key);
        const Database db = settingsSample();
        SettingsRun r(db);
        // Makes sure that there is no backup to begin with; only then does its absence after
        // closing say that none was made.
        QVERIFY(!QFile::exists(r.p.file(QStringLiteral("korvo.bak"))));
        bool closed = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, tab);
            if (name.startsWith(QLatin1String("selSwap"))) {
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            }
            if (name.isEmpty()) {
                // close sends the dialog a close event, the same event by which a window manager's
                // request reaches it.
                d.close();
            } else if (key == 0) {
                QTest::mouseClick(control<QPushButton>(&d, name), Qt::LeftButton);
            } else {
                QWidget* target = control<QWidget>(&d, name);
                QVERIFY(target != nullptr);
                target->setFocus();
                QTest::keyClick(target, static_cast<Qt::Key>(key));
            }
            // Read right after the action and inside the lambda, while the dialog is known to
            // exist.
            closed = !d.isVisible();
        }));
        QVERIFY(closed);
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(!QFile::exists(r.p.file(QStringLiteral("korvo.bak"))));
        // Compares the raw bytes, which is stricter than the comparison of the loaded database
        // below: a file rewritten with other bytes but the same content would fail here.
        QCOMPARE(r.p.bytes(QStringLiteral("korvo.dat")), r.p.fileBefore);
        QCOMPARE(savedDatabase(r.p), db);
        QVERIFY(r.p.rt().isSaved);
        QVERIFY(!r.p.window().commands().byTag(QStringLiteral("toolSave"))->isEnabled());
        // Closing the settings must not end the program, so no exit may have been asked for and
        // the main window has to be still on show.
        QCOMPARE(r.p.exits.calls, 0);
        QVERIFY(r.p.window().isVisible());
    }

    // A character the file cannot store at its place goes in as typed: the box is marked and the
    // page's line says why, a password by the place alone. Ending the edit or Close is refused
    // with the same words, the text still as typed; mended, it is stored. Passwords are stored
    // without blanks around, titles as typed.
    void unstorableCharactersAreRefused_data() {
        // "title" picks the box: the title editor on the Structure page when true, the password
        // box when false. "before" is put in first, then "typed" is added behind it, so the place
        // of the character tested is the length of "before" plus 1.
        QTest::addColumn<bool>("title");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");       // empty: nothing refused
        const QString l = QStringLiteral("\u0141"); // L with stroke: outside the set
        const QString e = QStringLiteral("\u00E9"); // e acute: up to place 19
        const QString y = QStringLiteral("\u00FF"); // y diaeresis: nowhere
        // 19 letters, a to s, so the next character lands on place 20, the first place where e
        // acute no longer fits.
        const QString nineteen = QStringLiteral("abcdefghijklmnopqrs");
        // 2 blanks and 18 letters make 20 characters, so e acute is typed at place 21. A password
        // loses the blanks, which moves it to place 19, where it fits. A title keeps them, so
        // there it is refused at place 21.
        const QString blanks18 = QStringLiteral("  abcdefghijklmnopqr");
        const QString lAt5 =
            QStringLiteral("The character \"\u0141\" (U+0141) cannot be stored in %1: "
                           "the database file has no code for it.");
        const QString eAt20 =
            QStringLiteral("The character \"\u00E9\" (U+00E9) cannot be stored at "
                           "place %1 of %2: the database file holds it only "
                           "within the first 19 places.");
        const QString masked = QStringLiteral("The character at place %1 of a password cannot be "
                                              "stored: the database file cannot hold it there.");
        const QString title = QStringLiteral("a column title");
        // "pass" fills places 1 to 4, so the refused character stands at place 5.
        QTest::newRow("password: outside the set") << false << "pass" << l << masked.arg(5);
        QTest::newRow("password: fits nowhere") << false << "" << y << masked.arg(1);
        QTest::newRow("password: early enough") << false << "ab" << e << "";
        QTest::newRow("password: too late") << false << nineteen << e << masked.arg(20);
        QTest::newRow("password: blanks in front are not stored") << false << blanks18 << e << "";
        QTest::newRow("title: outside the set") << true << "pass" << l << lAt5.arg(title);
        // Each arg call fills the lowest place marker left, so the number has to come before the
        // title: "place 20 of a column title".
        QTest::newRow("title: too late") << true << nineteen << e << eAt20.arg(20).arg(title);
        QTest::newRow("title: blanks in front are stored")
            << true << blanks18 << e << eAt20.arg(21).arg(title);
        // 26 letters and 4 digits fill the box to its 30 characters. The character typed after
        // them never gets in, so nothing is there to be refused, even though the file has no code
        // for it.
        QTest::newRow("title: a 31st character is not taken, and told")
            << true << QStringLiteral("abcdefghijklmnopqrstuvwxyz1234") << l << "";
    }

    void unstorableCharactersAreRefused() {
        QFETCH(bool, title);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        SettingsRun r(settingsSample());
        // The box is announced before the dialog opens, and only for rows with a refusal. Its text
        // is the refusal from the page's line with a request for another title or password added.
        if (!refusal.isEmpty()) {
            r.p.boxes.expect(title ? QStringLiteral("Cannot rename column") : kMismatchTitle,
                             refusal + (title
                                            ? QStringLiteral("\rPlease choose another title.")
                                            : QStringLiteral("\rPlease choose another password.")));
        }
        // What the box should hold after typing. Only the row with 30 characters is cut: 30 + 1
        // becomes the first 30, and the last one typed is gone.
        const QString kept = (before + typed).left(30);
        QString textAfter, lineAfter, textAfterRefusal;
        bool marked = false, openAfterRefusal = false;
        QVERIFY(r.open([&](frmSettings& d) {
            QLineEdit* target = nullptr;
            QWidget* page = title ? d.winStructure : d.winSecurity;
            if (title) {
                clickTab(d, 1);
                // Clicking the row opens its title for editing. It is column index 1, the one read
                // back from the saved file at the end.
                clickRow(d, 1);
                QTRY_VERIFY(d.titleEditor() != nullptr);
                target = d.titleEditor();
            } else {
                clickTab(d, 2);
                target = d.inPassword1;
            }
            retype(target, before);
            typeText(target, typed);
            textAfter = target->text();
            marked = StorableEdit::isMarked(target);
            // Searched from the page under test and not from the dialog, so that a notice of the
            // same name on another page is not taken by mistake.
            const auto* line = page->findChild<QLabel*>(QStringLiteral("storableNotice"));
            QVERIFY(line != nullptr);
            // A hidden line counts as empty whatever text it still holds, since the user would not
            // see it.
            lineAfter = line->isVisible() ? line->text() : QString();
            if (title) {
                QTest::keyClick(target, Qt::Key_Return);
            } else {
                // The retype box gets the very text of the first one, so that a refusal comes from
                // the character and not from two passwords that differ.
                typeText(d.inPassword2, textAfter);
                QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            }
            QTRY_VERIFY(r.p.boxes.allShown());
            if (!refusal.isEmpty()) {
                // For a title the dialog being open is not enough: the same editor must still be
                // there, with the edit going on where it was refused.
                openAfterRefusal = d.isVisible() && (!title || d.titleEditor() == target);
                textAfterRefusal = target->text();
                // Mended: what was typed before the refused character.
                retype(target, before);
                // Both password boxes have to be mended together, or the next Close would find
                // them different.
                if (!title) {
                    retype(d.inPassword2, before);
                }
            }
            // An accepted title ended its edit with the first Return, so there is no editor left
            // at this point. A refused one is still open and needs a second Return, now with the
            // mended text.
            if (title && d.titleEditor() != nullptr) {
                QTest::keyClick(target, Qt::Key_Return);
                QTRY_VERIFY(d.titleEditor() == nullptr);
            }
            // An accepted password has closed the dialog with the first click. The other cases
            // still have it open and close it here.
            if (d.isVisible()) {
                QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            }
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(textAfter, kept);
        QCOMPARE(marked, !refusal.isEmpty());
        // A character the full box did not take is told too, though nothing is refused.
        const QString told = refusal.isEmpty() && (before + typed).size() > 30
                                 ? fullFieldText(title ? QStringLiteral("a column title")
                                                       : QStringLiteral("a password"))
                                 : refusal;
        QCOMPARE(lineAfter, told);
        if (!refusal.isEmpty()) {
            QVERIFY(openAfterRefusal);
            QCOMPARE(textAfterRefusal, kept);
        }
        // What the box held at the end is what is stored and saved.
        const QString end = refusal.isEmpty() ? kept : before;
        const Database saved = savedDatabase(r.p);
        const QString field = toScreen(title ? saved.columns[1].title : saved.ownerPassword);
        // The two fields part ways here. The blanks in front of the 18 letters are dropped for the
        // password, leaving 19 characters with e acute, while a title is compared with its blanks
        // as typed.
        const QString expected = title ? end : trimBlanks(end);
        // The stored field always has its full width, so the 19 characters of that password are
        // followed by 11 blanks. An emptied password, as after the row that fits nowhere, is 30
        // blanks.
        QCOMPARE(field, expected.leftJustified(30, QLatin1Char(' ')));
    }

    // Settings have no Cancel and Escape is their Close: with a password the file cannot store,
    // Escape keeps the dialog open as Close does, whichever control has the focus. Escape in an
    // open title edit cancels that edit alone, its title put back.
    void escapeIsRefusedLikeClose() {
        SettingsRun r(settingsSample());
        const QString bad = QStringLiteral("se\u00FCret");
        const QString told = QStringLiteral("The character at place 3 of a password cannot be "
                                            "stored: the database file cannot hold it there.\r"
                                            "Please choose another password.");
        // Two refusals are expected, one for each Escape that tries to close the dialog. The
        // Escape that cancels the title edit in between has none of its own.
        r.p.boxes.expect(kMismatchTitle, told);
        r.p.boxes.expect(kMismatchTitle, told);
        bool openAfterEscapes = false;
        QString passwordAfter, titleAfterEscape;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, bad);
            typeText(d.inPassword2, bad);
            QTest::keyClick(d.inPassword2, Qt::Key_Escape);
            // Waits for the first box before going on, so that the first refusal is tied to the
            // Escape in the retype box. The count is cast because QCOMPARE wants the same type on
            // both sides.
            QTRY_COMPARE(r.p.boxes.shown().size(), qsizetype(1));
            // From the column list, after a title edit that Escape cancelled.
            clickTab(d, 1);
            clickRow(d, 0);
            QTRY_VERIFY(d.titleEditor() != nullptr);
            // The title too gets a character beyond plain ASCII, and yet cancelling the edit must
            // bring up no message about it.
            typeText(d.titleEditor(), QStringLiteral("x\u00FB"));
            QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
            QTRY_VERIFY(d.titleEditor() == nullptr);
            titleAfterEscape = d.showCols->topLevelItem(0)->text(0);
            QTest::keyClick(keyTarget(d, d.showCols), Qt::Key_Escape);
            QTRY_VERIFY(r.p.boxes.allShown());
            openAfterEscapes = d.isVisible();
            passwordAfter = d.inPassword1->text();
            // Puts the password boxes back as they were when the dialog opened, the second one
            // empty, so that the last Escape finds nothing to refuse and closes.
            retype(d.inPassword1, QStringLiteral("secret"));
            retype(d.inPassword2, QString());
            QTest::keyClick(keyTarget(d, d.showCols), Qt::Key_Escape);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(openAfterEscapes);
        QCOMPARE(passwordAfter, bad);
        QCOMPARE(titleAfterEscape, QStringLiteral("Name"));
        // Neither the refused password nor the cancelled title may have got into the file.
        QCOMPARE(savedDatabase(r.p), settingsSample());
    }

    // No to the major-changes question puts the columns and cells back, and goes on as a Close
    // without major changes: what changed before the dialog and the new password are saved, and
    // the program goes on.
    void declinedMajorChangesAreUndone() {
        SettingsRun r(settingsSample());
        QVERIFY(r.p.startShown());
        // An earlier change, not yet saved, and entries waiting in the clipboard.
        r.p.db().folder(2).name = fitText("Job");
        r.p.db().folder(2).entries.setCell(1, 1, "vpn2");
        r.p.markUnsaved();
        // The clipboard has three cells to an entry, like the database has columns. Column changes
        // could reach it as well, so its content is compared again after the No.
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.rt().clipboardFull = true;
        // Taken after the earlier change but before the dialog opens, so it holds "Job" and
        // "vpn2", which have to survive the undoing. The bytes of the file are from before that
        // change was saved.
        const Database before = r.p.db();
        const QByteArray fileBefore = r.p.bytes(QStringLiteral("korvo.dat"));
        // The boxes are announced in the order in which the steps below bring them up: insert,
        // swap, delete, and last the question at Close.
        expectInsert(r.p);
        r.p.boxes.expect(kSwapTitle, swapText("Name", "User"), BoxAnswer::Yes);
        r.p.boxes.expect(kDeleteTitle, deleteText("New Column"), BoxAnswer::Yes);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::No);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            // The selector opens on the selected column and the next.
            d.showCols->setCurrentItem(d.showCols->topLevelItem(0));
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            // The inserted column went to the end, so it is row 3 now. With it removed the number
            // of columns is back at three, yet the swap still makes the changes major and the
            // question is asked.
            d.showCols->setCurrentItem(d.showCols->topLevelItem(3));
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("new pass"));
            QTest::keyClicks(d.inPassword2, QStringLiteral("new pass"));
            // Neither this check box nor the password belongs to what No takes back, so both are
            // expected in the saved database.
            QTest::mouseClick(d.selLockStartup, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        Database expected = before;
        expected.ownerPassword = fitText("new pass");
        expected.lockStartup = kTrue;
        QCOMPARE(r.p.db(), expected);
        // The entry has its three cells in their old order: the insert, the swap and the removal
        // have left no trace in the clipboard.
        QCOMPARE(rowsOf(r.p.rt().clipboard), (QStringList{"cut|x|y"}));
        QVERIFY(r.p.rt().clipboardFull);
        // Saved: the earlier change and the password, without the column changes.
        QVERIFY(r.p.bytes(QStringLiteral("korvo.dat")) != fileBefore);
        QCOMPARE(savedDatabase(r.p), expected);
        QVERIFY(r.p.rt().isSaved);
        // The program goes on, with the list built on the columns put back.
        QCOMPARE(r.p.exits.calls, 0);
        QVERIFY(r.p.window().isVisible());
        QVERIFY(!r.p.window().hasEnded());
        QCOMPARE(headersOf(r.p.list()), (QStringList{"Name", "User", "Password"}));
        QCOMPARE(r.p.listTexts(), (QStringList{"bank", "web"}));
        // Looks at a cell as well as the headers. With the swap still in force in the list, the
        // second column of this row would show the name "web" and not the user.
        QCOMPARE(listText(r.p.list(), 1, 1), QStringLiteral("you"));
    }

    // A save that fails at Close is reported as the Save command reports it; the dialog closes,
    // the changes stay in memory unsaved, the list follows the columns, the program goes on.
    void aFailedSaveAtClose() {
        SettingsRun r(settingsSample());
        QVERIFY(r.p.startShown());
        auto disk = std::make_unique<FullDiskFiles>();
        // The pointer is moved into the session below. This reference keeps the object within
        // reach, so that the test can fill the disk and make room again, and is good only as long
        // as the session holds that object.
        FullDiskFiles& files = *disk;
        r.p.session.files = std::move(disk);
        files.full = true;
        // Three boxes in a row: the insert, the question about major changes answered with Yes,
        // and the error from the save that follows it.
        expectInsert(r.p);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        r.p.boxes.expect(QStringLiteral("Korvo Error"),
                         QStringLiteral("An error has occurred in Korvo 3.1:\r\r28:  No space left "
                                        "on device\r\r") +
                             errorReportHelp(builtSupportAddresses()));
        bool closed = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("new pass"));
            QTest::keyClicks(d.inPassword2, QStringLiteral("new pass"));
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            closed = !d.isVisible();
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(closed);
        QVERIFY(!r.p.rt().isSaved);
        QVERIFY(r.p.window().commands().byTag(QStringLiteral("toolSave"))->isEnabled());
        // The sample's three columns and the inserted one: a failed save takes nothing back in
        // memory.
        QCOMPARE(r.p.db().columnCount(), 4);
        QCOMPARE(r.p.db().ownerPassword, fitText("new pass"));
        // The save that failed must leave the old file whole, byte for byte.
        QCOMPARE(r.p.bytes(QStringLiteral("korvo.dat")), r.p.fileBefore);
        QCOMPARE(headersOf(r.p.list()), (QStringList{"Name", "User", "Password", "New Column"}));
        QCOMPARE(r.p.exits.calls, 0);
        QVERIFY(r.p.window().isVisible());
        // Once there is room, Save writes what the dialog left.
        files.full = false;
        KORVO_TRIGGER(r.p, "toolSave");
        // Compared with the database in memory and not with a list of changes, so everything the
        // dialog left there has to have reached the file.
        QCOMPARE(savedDatabase(r.p), r.p.db());
    }

    // What the dialog tells the Settings command, which goes by it alone.
    void outcomeOfClose_data() {
        // "way" does double duty: it says how the dialog is closed and also which boxes and what
        // kind of disk are set up beforehand.
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("outcome");
        // A Close with nothing to write counts as saved as well.
        QTest::newRow("saved") << "close" << int(SettingsOutcome::saved);
        QTest::newRow("major changes kept") << "yes" << int(SettingsOutcome::saved);
        QTest::newRow("major changes declined") << "no" << int(SettingsOutcome::declined);
        QTest::newRow("save failed") << "full disk" << int(SettingsOutcome::saveFailed);
        QTest::newRow("closed for the shutdown") << "quietly" << int(SettingsOutcome::none);
    }

    void outcomeOfClose() {
        QFETCH(QString, way);
        QFETCH(int, outcome);
        // Built from Program and not SettingsRun because the test needs the dialog object itself,
        // both before it is shown and after it has closed, to ask for its outcome.
        Program p(settingsSample());
        QVERIFY(p.startShown());
        auto disk = std::make_unique<FullDiskFiles>();
        disk->full = way == QLatin1String("full disk");
        if (disk->full) {
            // Something to write: a save of nothing new writes nothing, and cannot fail so.
            p.session.db.folder(1).name = fitText("Changed");
        }
        p.session.files = std::move(disk);
        if (way == QLatin1String("yes") || way == QLatin1String("no")) {
            expectInsert(p);
            p.boxes.expect(kMajorTitle, kMajorText,
                           way == QLatin1String("yes") ? BoxAnswer::Yes : BoxAnswer::No);
        } else if (way == QLatin1String("full disk")) {
            p.boxes.expect(QStringLiteral("Korvo Error"),
                           QStringLiteral("An error has occurred in Korvo 3.1:\r\r28:  No space "
                                          "left on device\r\r") +
                               errorReportHelp(builtSupportAddresses()));
        }
        frmSettings dialog(p.session, p.window(), p.boxes, &p.window());
        // The outcome starts as none. Closing for the shutdown must leave it so, while the other
        // ways have to change it.
        QCOMPARE(int(dialog.outcome()), int(SettingsOutcome::none));
        ModalRun<frmSettings> run;
        // The first function shows the dialog and blocks until it is closed; the second one works
        // the dialog in the meantime.
        run.run([&] { p.window().runModal(dialog); },
                [&](frmSettings& d) {
                    QVERIFY(activate(d));
                    if (way == QLatin1String("quietly")) {
                        // Returns right after this, with no click on Close. No box is announced
                        // for this way either, so it has to pass without a question.
                        d.closeQuietly();
                        return;
                    }
                    if (way == QLatin1String("yes") || way == QLatin1String("no")) {
                        clickTab(d, 1);
                        QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
                    }
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                });
        // The dialog came up exactly once and closed by the steps above, so the outcome read below
        // is that of a finished run.
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        KORVO_VERIFY_BOXES(p.boxes);
        // Both sides are ints because the data column holds an int, and a scoped enum does not
        // convert to one by itself.
        QCOMPARE(int(dialog.outcome()), outcome);
    }

    void contactLinks() {
        SettingsRun r(settingsSample(), {.trayAvailable = true, .support = kAddresses});
        Opened opened;
        // With a handler set for its scheme, openUrl calls the handler instead of starting a
        // browser or mail program. Plain http is caught as well, so an address opened in that form
        // would be recorded too and show up as a difference.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &opened, "open");
        const QColor blue(Qt::blue);
        const QColor black(Qt::black);
        QList<QColor> web;
        QList<QColor> mail;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 3);
            // Records the colours of both links at one moment, so that the two lists stay in step:
            // entry 0 at rest, 1 over the website, 2 over the mail address, 3 back over the frame.
            const auto note = [&] {
                web.append(d.linkWebsite->palette().color(QPalette::WindowText));
                mail.append(d.linkEmail->palette().color(QPalette::WindowText));
            };
            note();
            hover(d.linkWebsite, d.linkWebsite->rect().center());
            note();
            hover(d.linkEmail, d.linkEmail->rect().center());
            note();
            // A point 5 pixels in from the lower right corner of the frame. The move goes to the
            // frame itself, which is what turns the links black again.
            hover(d.winContact, QPoint(d.winContact->width() - 5, d.winContact->height() - 5));
            note();
            QTest::mouseClick(d.linkWebsite, Qt::LeftButton);
            QTest::mouseClick(d.linkEmail, Qt::LeftButton);
            // A right click must open nothing, which is why the list of opened addresses ends
            // after two.
            QTest::mouseClick(d.linkEmail, Qt::RightButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        // The handlers hold for the whole process and not just for this dialog, so they are taken
        // out again while the object behind them still exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        // The website link is still blue at the third entry, with the pointer already on the mail
        // link: moving to the other link does not reset it, only the move over the frame does.
        QCOMPARE(web, (QList<QColor>{black, blue, blue, black}));
        QCOMPARE(mail, (QList<QColor>{black, black, blue, black}));
        // The web address is opened as given, while the mail address gets "mailto:" put in front
        // to make it a link.
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl(kAddresses.web),
                                           QUrl(QStringLiteral("mailto:") + kAddresses.mail)}));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }
};

// Supplies the main function, with the application object the widgets need, and runs the slots of
// SettingsTest. The moc file is included after it because this source file itself defines classes
// with Q_OBJECT.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
