#include "db/build3.h"
#include "db/error.h"
#include "db/files.h"
#include "security/frmLogin.h"
#include "security/frmSettings.h"
#include "tests/support/program.h"
#include "ui/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace korvo;
using namespace korvo::test;

namespace {

const QString kMismatchTitle = QStringLiteral("Cannot change password");
const QString kMismatchText = QStringLiteral("The passwords do not match. Try again.");
const QString kMajorTitle = QStringLiteral("Confirm major changes");
const QString kMajorText = QStringLiteral(
    "You have made major changes to the database. Are you sure you want to save them?");
const QString kInsertTitle = QStringLiteral("Confirm column insert");
const QString kInsertText =
    QStringLiteral("This change is permanent.\rAre you sure you wish to insert a column?");
const QString kDeleteTitle = QStringLiteral("Confirm column delete");
const QString kSwapTitle = QStringLiteral("Confirm column swap");
const QString kRefusedCharTitle = QStringLiteral("Cannot use character");
const QString kNoInsertTitle = QStringLiteral("Cannot insert column");

QString deleteText(const QString& title) {
    return QStringLiteral("This change is permanent.\rAre you sure you wish to delete %1?")
        .arg(title);
}
QString swapText(const QString& a, const QString& b) {
    return QStringLiteral("This change is permanent.\rAre you sure you wish to swap %1 with %2?")
        .arg(a, b);
}
QString refusedCharText(const QString& c, int place, const QString& what) {
    return QStringLiteral("The character \"%1\" cannot be stored as character %2 of %3, so it was "
                          "not taken.\rEverything else you typed is kept.")
        .arg(c)
        .arg(place)
        .arg(what);
}

// Two folders with entries, one without, the new database's columns and a password.
Database sample() {
    Database db = makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}, {"bank", "you", "pw2"}}},
                                {"Work", 0, {{"vpn", "admin", "pw3"}}},
                                {"Empty"}});
    db.ownerPassword = fitText("secret");
    return db;
}

using Cells = std::vector<std::vector<std::string>>;
using MaybeText = std::optional<QString>;

Cells cellsOf(const CellTable& t) {
    Cells out;
    for (int e = 1; e <= t.entryCount(); ++e) {
        std::vector<std::string> row;
        for (int k = 1; k <= t.columnCount(); ++k) {
            row.emplace_back(trimBlanks(t.cell(e, k)));
        }
        out.push_back(std::move(row));
    }
    return out;
}

QStringList titlesOf(const Database& db) {
    QStringList out;
    for (const Column& c : db.columns) {
        out.append(QString::fromStdString(std::string(trimBlanks(c.title))));
    }
    return out;
}

QList<int> widthsOf(const Database& db) {
    QList<int> out;
    for (const Column& c : db.columns) {
        out.append(c.width);
    }
    return out;
}

QStringList rowsOf(const QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        out.append(list->topLevelItem(i)->text(0));
    }
    return out;
}

QStringList headersOf(EntryList& list) {
    QStringList out;
    for (int k = 0; k < list.columnCount(); ++k) {
        out.append(list.headerItem()->text(k));
    }
    return out;
}

Database savedDatabase(const Program& p) {
    PosixFileLayer files;
    return loadDatabase(files, p.session.dir);
}

void clickTab(frmSettings& d, int index) {
    QTest::mouseClick(d.TabStrip, Qt::LeftButton, {}, d.TabStrip->tabRect(index).center());
}

void clickRow(frmSettings& d, int row, Qt::KeyboardModifiers mods = {}) {
    const QRect r = d.showCols->visualItemRect(d.showCols->topLevelItem(row));
    QTest::mouseClick(d.showCols->viewport(), Qt::LeftButton, mods, r.center());
}

// As the desktop makes a new dialog the active window; focus only moves inside the active one.
bool activate(QWidget& w) {
    if (!QTest::qWaitForWindowExposed(&w)) {
        return false;
    }
    QApplication::setActiveWindow(&w);
    return QTest::qWaitFor([&] { return w.isActiveWindow(); }, 2000);
}

// The pointer moved over a widget without a button down. The test library moves the cursor for
// that, which the headless platform turns into no move at all.
void hover(QWidget* w, const QPoint& at) {
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Types any text, also characters that no key of the test keyboard carries.
void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces a box's text as the user does: select it all with the keyboard, then type.
void retype(QLineEdit* box, const QString& text) {
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Delete);
    } else {
        QTest::keyClicks(box, text);
    }
}

// Answers each confirmation and the major-changes question through the scripted boxes.
void expectInsert(Program& p, BoxAnswer a = BoxAnswer::Yes) {
    p.boxes.expect(kInsertTitle, kInsertText, a);
}

bool onlyVisible(frmSettings& d, QWidget* frame) {
    for (QWidget* w : {d.winAbout, d.winStructure, d.winSecurity, d.winContact}) {
        if (w->isVisible() != (w == frame)) {
            return false;
        }
    }
    return true;
}

bool selectorOpen(frmSettings& d) {
    return !d.cmdSwapSel->isVisible() && d.selSwap1->isVisible() && d.selSwapLabel->isVisible() &&
           d.selSwap2->isVisible() && d.cmdSwapYes->isVisible() && d.cmdSwapNo->isVisible();
}
bool selectorClosed(frmSettings& d) {
    return d.cmdSwapSel->isVisible() && !d.selSwap1->isVisible() && !d.selSwapLabel->isVisible() &&
           !d.selSwap2->isVisible() && !d.cmdSwapYes->isVisible() && !d.cmdSwapNo->isVisible();
}

// The program started on a database, with the settings dialog opened through its toolbar.
struct SettingsRun {
    explicit SettingsRun(const Database& db) : p(db) {}

    // False when the program did not start, the dialog did not open once, or stayed open.
    bool open(const std::function<void(frmSettings&)>& drive) {
        if (!p.window().isVisible() && !p.startShown()) {
            return false;
        }
        ModalRun<frmSettings> run;
        QString problem;
        run.run([&] { problem = p.trigger(QStringLiteral("toolSettings")); },
                [&](frmSettings& d) {
                    if (activate(d)) {
                        drive(d);
                    }
                });
        leftOpen = run.leftOpen;
        others = run.others;
        return problem.isEmpty() && run.opened == 1 && !run.leftOpen;
    }

    Program p;
    bool leftOpen = false;
    QStringList others;
};

// Writes until the disk is "full".
class FullDiskFiles : public PosixFileLayer {
public:
    bool full = false;
    void writeNewFile(const std::filesystem::path& p, std::string_view data) override {
        if (full) {
            throw DbError(28, "No space left on device");
        }
        PosixFileLayer::writeNewFile(p, data);
    }
};

// Message boxes that are real: each takes the focus from the dialog until it is answered, by its
// default button. What they said and what the test answers come from the scripted boxes.
class FocusTakingBoxes : public MessageSeam {
public:
    explicit FocusTakingBoxes(ScriptedBoxes& script) : script_(script) {}
    int shown = 0;
    int tookFocus = 0;

    BoxAnswer ask(QWidget* parent, const BoxRequest& box) override {
        const BoxAnswer answer = script_.ask(parent, box);
        ++shown;
        QTimer answerer;
        answerer.setInterval(20);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (mb != nullptr && mb->isActiveWindow()) {
                ++tookFocus;
                mb->defaultButton()->click();
            }
        });
        answerer.start();
        // The desktop makes the box the active window as it opens, and the dialog again once it
        // has gone.
        QTimer::singleShot(0, [] {
            if (QWidget* mb = QApplication::activeModalWidget()) {
                QApplication::setActiveWindow(mb);
            }
        });
        QtMessageSeam().ask(parent, box);
        if (parent != nullptr) {
            QApplication::setActiveWindow(parent->window());
        }
        return answer;
    }

private:
    ScriptedBoxes& script_;
};

// Notes why a widget lost the focus, each time.
class FocusOutReasons : public QObject {
public:
    explicit FocusOutReasons(QObject* watched) { watched->installEventFilter(this); }
    QList<Qt::FocusReason> reasons;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            reasons.append(static_cast<QFocusEvent*>(event)->reason());
        }
        return false;
    }
};

// Where the desktop would open an address.
class Opened : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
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
        const std::vector<ColumnRow> all = {{"  Name", 33}, {"User  ", 35}, {"Password", 32}};
        Database db = makeDatabase(
            folders, std::vector<ColumnRow>(all.begin(), all.begin() + columns), "  Otis Smith");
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
            QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
            QVERIFY(!(flags & Qt::WindowSystemMenuHint));
            QCOMPARE(d.parentWidget(), static_cast<QWidget*>(&r.p.window()));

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
            QCOMPARE(rowsOf(d.showCols), QStringList({"Name", "User", "Password"}).mid(0, columns));
            QCOMPARE(
                d.showNumCols->text(),
                QStringLiteral("* There are currently %1 columns in the database").arg(columns));
            QCOMPARE(d.cmdRemove->isEnabled(), columns > 1);
            QVERIFY(!d.hasMajorChanges());

            QCOMPARE(d.inUserName->text(), QStringLiteral("Otis Smith"));
            QVERIFY(d.inUserName->isReadOnly());
            QCOMPARE(d.inUserName->palette().color(QPalette::Base),
                     d.inUserName->palette().color(QPalette::Button));
            QCOMPARE(d.inPassword1->text(), QStringLiteral("secret"));
            QCOMPARE(d.inPassword2->text(), QString());
            for (QLineEdit* box : {d.inPassword1, d.inPassword2}) {
                QCOMPARE(box->echoMode(), QLineEdit::Password);
                QCOMPARE(box->maxLength(), 30);
            }
            QCOMPARE(d.selLockStartup->isChecked(), lockStartup);
            QCOMPARE(d.selLockMinimized->isChecked(), lockMinimized);
            QCOMPARE(d.showPadlock->pixmap().size(), QSize(32, 32));

            QCOMPARE(d.linkWebsite->text(), QStringLiteral(KORVO_SUPPORT_URL));
            QCOMPARE(d.linkEmail->text(),
                     QStringLiteral("mailto:") + QStringLiteral(KORVO_SUPPORT_EMAIL));
            // Leave without a save question: nothing changed.
            QTest::keyClick(d.TabStrip, Qt::Key_Escape);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    void tabSwitch() {
        SettingsRun r(sample());
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            QVERIFY(onlyVisible(d, d.winSecurity));
            clickTab(d, 3);
            QVERIFY(onlyVisible(d, d.winContact));
            d.showCols->setCurrentItem(d.showCols->topLevelItem(0));
            clickTab(d, 1);
            QVERIFY(onlyVisible(d, d.winStructure));
            // The last column is selected and the list has the focus.
            QCOMPARE(d.showCols->currentItem(), d.showCols->topLevelItem(2));
            QVERIFY(d.showCols->currentItem()->isSelected());
            QTRY_COMPARE(QApplication::focusWidget(), d.showCols);
            QVERIFY(selectorClosed(d));
            clickTab(d, 0);
            QVERIFY(onlyVisible(d, d.winAbout));
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // Every way of closing is Close: it writes the file with a new backup, also when nothing has
    // changed. Enter and Escape close from whichever control has the focus.
    void everyWayOutSaves_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name"); // empty: the window manager closes the dialog
        QTest::addColumn<int>("key");
        QTest::newRow("Escape at once") << 0 << "TabStrip" << int(Qt::Key_Escape);
        QTest::newRow("Close button") << 0 << "cmdClose" << 0;
        QTest::newRow("Enter on the column list") << 1 << "showCols" << int(Qt::Key_Return);
        QTest::newRow("Enter on Insert Column") << 1 << "cmdInsert" << int(Qt::Key_Return);
        QTest::newRow("Enter in a swap number box") << 1 << "selSwap1" << int(Qt::Key_Return);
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
        const Database db = sample();
        SettingsRun r(db);
        QVERIFY(!QFile::exists(r.p.file(QStringLiteral("korvo.bak"))));
        bool closed = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, tab);
            if (name.startsWith(QLatin1String("selSwap"))) {
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            }
            if (name.isEmpty()) {
                d.close();
            } else if (key == 0) {
                QTest::mouseClick(control<QPushButton>(&d, name), Qt::LeftButton);
            } else {
                QWidget* target = control<QWidget>(&d, name);
                QVERIFY(target != nullptr);
                target->setFocus();
                QTest::keyClick(target, static_cast<Qt::Key>(key));
            }
            closed = !d.isVisible();
        }));
        QVERIFY(closed);
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.bytes(QStringLiteral("korvo.bak")), r.p.fileBefore);
        QCOMPARE(savedDatabase(r.p), db);
        QVERIFY(r.p.rt().isSaved);
        QVERIFY(!r.p.window().commands().byTag(QStringLiteral("toolSave"))->isEnabled());
        QCOMPARE(r.p.exits.calls, 0);
        QVERIFY(r.p.window().isVisible());
    }

    // P is the first box, R the retyped one and S the stored password, all without blanks around.
    void passwordCheckAtClose_data() {
        QTest::addColumn<MaybeText>("first"); // nothing: left as loaded
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("mismatch");
        QTest::addColumn<QString>("stored"); // after Close
        QTest::newRow("unchanged") << MaybeText() << "" << false << "secret";
        QTest::newRow("another retype with P unchanged is no change")
            << MaybeText() << "other" << false << "secret";
        QTest::newRow("retyped") << MaybeText("new pass") << "new pass" << false << "new pass";
        QTest::newRow("blanks around are dropped")
            << MaybeText("  new pass ") << "new pass  " << false << "new pass";
        QTest::newRow("both emptied removes the password") << MaybeText("") << "" << false << "";
        QTest::newRow("mismatch") << MaybeText("new pass") << "new pas" << true << "";
        QTest::newRow("first emptied only") << MaybeText("") << "secret" << true << "";
        QTest::newRow("letter case counts") << MaybeText("New") << "new" << true << "";
    }
    void passwordCheckAtClose() {
        QFETCH(MaybeText, first);
        QFETCH(QString, second);
        QFETCH(bool, mismatch);
        QFETCH(QString, stored);
        SettingsRun r(sample());
        if (mismatch) {
            r.p.boxes.expect(kMismatchTitle, kMismatchText);
        }
        bool openAfterMismatch = false;
        QString firstAfter;
        QString secondAfter;
        bool focusInFirst = false;
        std::string storedWhileOpen;
        std::int16_t lockWhileOpen = kTrue;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            if (first) {
                retype(d.inPassword1, *first);
            }
            QTest::keyClicks(d.inPassword2, second);
            QTest::mouseClick(d.selLockMinimized, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
            if (!mismatch) {
                return;
            }
            lockWhileOpen = r.p.db().lockMinimized;
            openAfterMismatch = d.isVisible();
            firstAfter = d.inPassword1->text();
            secondAfter = d.inPassword2->text();
            focusInFirst = QApplication::focusWidget() == d.inPassword1;
            storedWhileOpen = r.p.db().ownerPassword;
            // Close again with both boxes empty: the password goes.
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        if (mismatch) {
            QVERIFY(openAfterMismatch);
            QCOMPARE(firstAfter, QString());
            QCOMPARE(secondAfter, QString());
            QVERIFY(focusInFirst);
            // Nothing was applied.
            QCOMPARE(storedWhileOpen, fitText("secret"));
            QCOMPARE(lockWhileOpen, kFalse);
        }
        QCOMPARE(r.p.db().ownerPassword, fitText(stored.toStdString()));
        QCOMPARE(savedDatabase(r.p).ownerPassword, fitText(stored.toStdString()));
    }

    // After a mismatch the boxes are empty, and the login takes an empty password box.
    void anEmptiedPasswordLogsInEmpty() {
        Database db = sample();
        db.lockMinimized = kTrue;
        SettingsRun r(db);
        r.p.boxes.expect(kMismatchTitle, kMismatchText);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("one"));
            QTest::keyClicks(d.inPassword2, QStringLiteral("two"));
            QTest::keyClick(d.inPassword2, Qt::Key_Return);
            QVERIFY(d.isVisible());
            QTest::keyClick(d.inPassword1, Qt::Key_Return);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db().ownerPassword, fitText(""));
        r.p.window().hideMainWindow();
        ModalRun<frmLogin> login;
        login.run([&] { r.p.window().showMainWindow(); },
                  [&](frmLogin& l) { QTest::mouseClick(l.cmdLogin, Qt::LeftButton); });
        QCOMPARE(login.opened, 1);
        QVERIFY(!login.leftOpen);
        QVERIFY(r.p.window().windowShown());
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // Leaving the retype box checks once; its message box, the emptied boxes and the focus move
    // do not count as leaving it again.
    void leavingTheRetypeBox_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("Tab, mismatch") << "tab" << true;
        QTest::newRow("Tab, retyped") << "tab" << false;
        QTest::newRow("click on a check box, mismatch") << "check box" << true;
        QTest::newRow("another tab, mismatch") << "tab strip" << true;
    }
    void leavingTheRetypeBox() {
        QFETCH(QString, way);
        QFETCH(bool, mismatch);
        SettingsRun r(sample());
        if (mismatch) {
            r.p.boxes.expect(kMismatchTitle, kMismatchText);
        }
        bool lockTicked = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("new pass"));
            QTest::mouseClick(d.inPassword2, Qt::LeftButton);
            QTRY_COMPARE(QApplication::focusWidget(), d.inPassword2);
            QTest::keyClicks(d.inPassword2, mismatch ? QStringLiteral("other") : "new pass");
            if (way == QLatin1String("tab")) {
                QTest::keyClick(d.inPassword2, Qt::Key_Tab);
            } else if (way == QLatin1String("check box")) {
                QTest::mouseClick(d.selLockMinimized, Qt::LeftButton);
            } else {
                d.inPassword2->setFocus();
                clickTab(d, 0);
            }
            QTest::qWait(50);
            lockTicked = d.selLockMinimized->isChecked();
            if (mismatch) {
                QVERIFY(r.p.boxes.allShown());
                QCOMPARE(d.inPassword1->text(), QString());
                QCOMPARE(d.inPassword2->text(), QString());
                if (way != QLatin1String("tab strip")) {
                    QTRY_COMPARE(QApplication::focusWidget(), d.inPassword1);
                }
            } else {
                QCOMPARE(d.inPassword2->text(), QStringLiteral("new pass"));
            }
            QCOMPARE(r.p.boxes.shown().size(), mismatch ? 1 : 0);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(lockTicked, way == QLatin1String("check box"));
        QCOMPARE(r.p.db().ownerPassword, fitText(mismatch ? "" : "new pass"));
    }

    // Pressing Close leaves the retype box too; the check runs once, at Close, and a mismatch
    // keeps the dialog open with the stored password, however long the button is held.
    void closeChecksOnceWhenItTakesTheFocus() {
        SettingsRun r(sample());
        r.p.boxes.expect(kMismatchTitle, kMismatchText);
        bool openAfter = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("new pass"));
            QTest::mouseClick(d.inPassword2, Qt::LeftButton);
            QTest::keyClicks(d.inPassword2, QStringLiteral("other"));
            QTest::mousePress(d.cmdClose, Qt::LeftButton);
            QTest::qWait(50);
            QCOMPARE(r.p.boxes.shown().size(), 0);
            QTest::mouseRelease(d.cmdClose, Qt::LeftButton);
            QTest::qWait(50);
            openAfter = d.isVisible();
            QCOMPARE(r.p.boxes.shown().size(), 1);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(openAfter);
        // The second Close went through with the emptied boxes.
        QCOMPARE(r.p.db().ownerPassword, fitText(""));
    }

    // With a message box that really takes the focus from the dialog, as on the desktop.
    void aRealMismatchBoxComesOnce_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Enter in the retype box") << "enter";
        QTest::newRow("Tab out of the retype box") << "tab";
    }
    void aRealMismatchBoxComesOnce() {
        QFETCH(QString, way);
        Program p(sample());
        QVERIFY(p.startShown());
        p.boxes.expect(kMismatchTitle, kMismatchText);
        FocusTakingBoxes boxes(p.boxes);
        frmSettings dialog(p.session, p.window(), boxes, &p.window());
        FocusOutReasons reasons(dialog.inPassword2);
        bool openAfter = false;
        QWidget* focusAfter = nullptr;
        ModalRun<frmSettings> run;
        run.run([&] { p.window().runModal(dialog); },
                [&](frmSettings& d) {
                    QVERIFY(activate(d));
                    clickTab(d, 2);
                    retype(d.inPassword1, QStringLiteral("new pass"));
                    QTest::mouseClick(d.inPassword2, Qt::LeftButton);
                    QTRY_COMPARE(QApplication::focusWidget(), d.inPassword2);
                    QTest::keyClicks(d.inPassword2, QStringLiteral("other"));
                    QTest::keyClick(d.inPassword2,
                                    way == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Tab);
                    QTRY_COMPARE(boxes.shown, 1);
                    QTest::qWait(200);
                    openAfter = d.isVisible();
                    QTRY_VERIFY(d.isActiveWindow());
                    focusAfter = QApplication::focusWidget();
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        QCOMPARE(boxes.shown, 1);
        QCOMPARE(boxes.tookFocus, 1);
        if (way == QLatin1String("enter")) {
            // The box took the focus from the retype box itself.
            QVERIFY(reasons.reasons.contains(Qt::ActiveWindowFocusReason));
        }
        QVERIFY(openAfter);
        QCOMPARE(focusAfter, dialog.inPassword1);
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A character the file cannot store at its place is refused as it is typed, and told; the
    // rest of the text stays. Passwords are stored without blanks around, titles as typed.
    void unstorableCharactersAreRefused_data() {
        QTest::addColumn<bool>("title");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refused"); // empty: nothing refused
        QTest::addColumn<int>("place");
        const QString l = QStringLiteral("\u0141"); // L with stroke: outside the set
        const QString e = QStringLiteral("\u00E9"); // e acute: up to place 19
        const QString y = QStringLiteral("\u00FF"); // y diaeresis: nowhere
        const QString nineteen = QStringLiteral("abcdefghijklmnopqrs");
        const QString blanks18 = QStringLiteral("  abcdefghijklmnopqr");
        QTest::newRow("password: outside the set") << false << "pass" << l << l << 5;
        QTest::newRow("password: fits nowhere") << false << "" << y << y << 1;
        QTest::newRow("password: early enough") << false << "ab" << e << "" << 0;
        QTest::newRow("password: too late") << false << nineteen << e << e << 20;
        QTest::newRow("password: blanks in front are not stored")
            << false << blanks18 << e << "" << 0;
        QTest::newRow("title: outside the set") << true << "pass" << l << l << 5;
        QTest::newRow("title: too late") << true << nineteen << e << e << 20;
        QTest::newRow("title: blanks in front are stored") << true << blanks18 << e << e << 21;
        QTest::newRow("title: past 30 nothing is stored")
            << true << QStringLiteral("abcdefghijklmnopqrstuvwxyz1234") << l << "" << 0;
    }
    void unstorableCharactersAreRefused() {
        QFETCH(bool, title);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, refused);
        QFETCH(int, place);
        SettingsRun r(sample());
        if (!refused.isEmpty()) {
            r.p.boxes.expect(kRefusedCharTitle,
                             refusedCharText(refused, place,
                                             title ? QStringLiteral("a column title")
                                                   : QStringLiteral("a password")));
        }
        QString textAfter;
        int cursorAfter = -1;
        QVERIFY(r.open([&](frmSettings& d) {
            QLineEdit* target = nullptr;
            if (title) {
                clickTab(d, 1);
                clickRow(d, 1);
                QTRY_VERIFY(d.titleEditor() != nullptr);
                target = d.titleEditor();
            } else {
                clickTab(d, 2);
                target = d.inPassword1;
            }
            retype(target, before);
            typeText(target, typed);
            QTest::qWait(20);
            QTRY_VERIFY(r.p.boxes.allShown());
            textAfter = target->text();
            cursorAfter = target->cursorPosition();
            if (title) {
                QTest::keyClick(target, Qt::Key_Return);
                QTRY_VERIFY(d.titleEditor() == nullptr);
            } else {
                typeText(d.inPassword2, textAfter);
            }
            QVERIFY(d.isVisible());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        const QString kept = refused.isEmpty() ? before + typed : before;
        QCOMPARE(textAfter, kept);
        QCOMPARE(cursorAfter, static_cast<int>(kept.size()));
        // What was kept is what is stored and saved.
        const Database saved = savedDatabase(r.p);
        const QString field = toScreen(title ? saved.columns[1].title : saved.ownerPassword);
        const QString expected = title ? kept.left(30) : trimBlanks(kept);
        QCOMPARE(field, expected.leftJustified(30, QLatin1Char(' ')));
    }

    void insertColumn() {
        SettingsRun r(sample());
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.rt().clipboardFull = true;
        expectInsert(r.p);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            d.showCols->setCurrentItem(d.showCols->topLevelItem(0));
            QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            QCOMPARE(rowsOf(d.showCols), (QStringList{"Name", "User", "Password", "New Column"}));
            QCOMPARE(d.showNumCols->text(),
                     QStringLiteral("* There are currently 4 columns in the database"));
            QVERIFY(d.hasMajorChanges());
            QVERIFY(d.cmdRemove->isEnabled());
            // The main window's list is left as it was until the dialog has closed.
            QCOMPARE(r.p.list().columnCount(), 3);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        const Database& db = r.p.db();
        QCOMPARE(titlesOf(db), (QStringList{"Name", "User", "Password", "New Column"}));
        QCOMPARE(widthsOf(db), (QList<int>{25, 25, 25, 25}));
        QCOMPARE(cellsOf(db.folder(1).entries),
                 (Cells{{"web", "me", "pw1", ""}, {"bank", "you", "pw2", ""}}));
        QCOMPARE(cellsOf(db.folder(2).entries), (Cells{{"vpn", "admin", "pw3", ""}}));
        QCOMPARE(db.folder(3).entryCount(), 0);
        QCOMPARE(cellsOf(r.p.rt().clipboard), (Cells{{"cut", "x", "y", ""}}));
        QCOMPARE(savedDatabase(r.p), db);
        // The follow-up: the list has the new columns and shows the selected folder again.
        QCOMPARE(headersOf(r.p.list()), (QStringList{"Name", "User", "Password", "New Column"}));
        QCOMPARE(r.p.listTexts(), (QStringList{"bank", "web"}));
        QCOMPARE(r.p.list().itemAt(1)->text(3), QString());
        QVERIFY(r.p.rt().isSaved);
    }

    // A refusal, or a No at any confirmation, changes nothing: not the database, the list or
    // the question at Close.
    void refusedAndDeclinedChangesChangeNothing_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("insert answered No") << "insert";
        QTest::newRow("remove answered No") << "remove";
        QTest::newRow("swap answered No") << "swap";
        QTest::newRow("insert at 255 columns") << "255";
        QTest::newRow("insert past 32,767 texts") << "texts";
    }
    void refusedAndDeclinedChangesChangeNothing() {
        QFETCH(QString, change);
        Database db = sample();
        if (change == QLatin1String("255")) {
            db = makeDatabase({{"Wide", 0, {{"a"}}}},
                              std::vector<ColumnRow>(255, ColumnRow{"C", 0}));
        } else if (change == QLatin1String("texts")) {
            FolderTable rows{{"Full"}};
            rows[0].entries.assign(8190, {"x", "y", "z"});
            db = makeDatabase(rows);
        }
        SettingsRun r(db);
        if (change == QLatin1String("insert")) {
            expectInsert(r.p, BoxAnswer::No);
        } else if (change == QLatin1String("remove")) {
            r.p.boxes.expect(kDeleteTitle, deleteText("User"), BoxAnswer::No);
        } else if (change == QLatin1String("swap")) {
            r.p.boxes.expect(kSwapTitle, swapText("Name", "User"), BoxAnswer::No);
        } else if (change == QLatin1String("255")) {
            r.p.boxes.expect(kNoInsertTitle,
                             "The database already has 255 columns, the most it can hold.\r"
                             "Nothing has been changed.");
        } else {
            r.p.boxes.expect(kNoInsertTitle,
                             "Another column would give every entry one more cell, and the "
                             "database file cannot hold more than 32,767 texts.\r"
                             "Nothing has been changed.");
        }
        QStringList rowsBefore;
        QStringList rowsAfter;
        bool major = true;
        bool selectorStays = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            rowsBefore = rowsOf(d.showCols);
            if (change == QLatin1String("remove")) {
                clickRow(d, 1);
                QTest::qWait(20);
                if (QLineEdit* e = d.titleEditor()) {
                    QTest::keyClick(e, Qt::Key_Escape);
                }
                QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            } else if (change == QLatin1String("swap")) {
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
                QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
                selectorStays = selectorOpen(d);
            } else {
                QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            }
            rowsAfter = rowsOf(d.showCols);
            major = d.hasMajorChanges();
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(rowsAfter, rowsBefore);
        QVERIFY(!major);
        QCOMPARE(selectorStays, change == QLatin1String("swap"));
        QCOMPARE(r.p.db(), db);
        QCOMPARE(savedDatabase(r.p), db);
    }

    void removeColumn_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<Cells>("mail");
        QTest::addColumn<Cells>("work");
        QTest::newRow("the first")
            << 0 << "Name" << QStringList{"User", "Password"}
            << Cells{{"me", "pw1"}, {"you", "pw2"}} << Cells{{"admin", "pw3"}};
        QTest::newRow("the last") << 2 << "Password" << QStringList{"Name", "User"}
                                  << Cells{{"web", "me"}, {"bank", "you"}}
                                  << Cells{{"vpn", "admin"}};
    }
    void removeColumn() {
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(QStringList, titles);
        QFETCH(Cells, mail);
        QFETCH(Cells, work);
        SettingsRun r(sample());
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.boxes.expect(kDeleteTitle, deleteText(title), BoxAnswer::Yes);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            // Selecting a row by a click also starts its title's edit; Escape ends it unchanged.
            clickRow(d, row);
            QTRY_VERIFY(d.titleEditor() != nullptr);
            QTest::keyClick(d.titleEditor(), Qt::Key_Escape);
            QTRY_VERIFY(d.titleEditor() == nullptr);
            QVERIFY(d.isVisible());
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            QCOMPARE(rowsOf(d.showCols), titles);
            QCOMPARE(d.showNumCols->text(),
                     QStringLiteral("* There are currently 2 columns in the database"));
            QVERIFY(d.hasMajorChanges());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        const Database& db = r.p.db();
        QCOMPARE(titlesOf(db), titles);
        QCOMPARE(widthsOf(db), (QList<int>{50, 50}));
        QCOMPARE(cellsOf(db.folder(1).entries), mail);
        QCOMPARE(cellsOf(db.folder(2).entries), work);
        Cells clip = {{"cut", "x", "y"}};
        clip[0].erase(clip[0].begin() + row);
        QCOMPARE(cellsOf(r.p.rt().clipboard), clip);
        QCOMPARE(savedDatabase(r.p), db);
        QCOMPARE(headersOf(r.p.list()), titles);
    }

    // Remove is there exactly while more than one column is.
    void theRemoveButton() {
        Database db = makeDatabase({{"F", 0, {{"a", "b"}}}}, {{"One", 50}, {"Two", 50}});
        SettingsRun r(db);
        r.p.boxes.expect(kDeleteTitle, deleteText("Two"), BoxAnswer::Yes);
        expectInsert(r.p);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QVERIFY(d.cmdRemove->isEnabled());
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton); // the last row, selected by the tab
            QVERIFY(!d.cmdRemove->isEnabled());
            QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            QVERIFY(d.cmdRemove->isEnabled());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(titlesOf(r.p.db()), (QStringList{"One", "New Column"}));
        QCOMPARE(cellsOf(r.p.db().folder(1).entries), (Cells{{"a", ""}}));
    }

    void removeWithNoRowSelectedDoesNothing() {
        SettingsRun r(sample());
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            clickRow(d, 2, Qt::ControlModifier); // the selected last row, deselected
            QTest::qWait(20);
            QVERIFY(d.showCols->selectedItems().isEmpty());
            QVERIFY(d.titleEditor() == nullptr);
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            QVERIFY(!d.hasMajorChanges());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db(), sample());
    }

    void swapAndSwapBack() {
        SettingsRun r(sample());
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.boxes.expect(kSwapTitle, swapText("Name", "Password"), BoxAnswer::Yes);
        r.p.boxes.expect(kSwapTitle, swapText("Password", "Name"), BoxAnswer::Yes);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        QStringList rowsSwapped;
        bool closedAfterSwap = false;
        Database swapped;
        Cells clipSwapped;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            QVERIFY(selectorOpen(d));
            QCOMPARE(d.selSwap1->text(), QStringLiteral("1"));
            QCOMPARE(d.selSwap2->text(), QStringLiteral("2"));
            retype(d.selSwap2, QStringLiteral("3"));
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            rowsSwapped = rowsOf(d.showCols);
            closedAfterSwap = selectorClosed(d);
            swapped = r.p.db();
            clipSwapped = cellsOf(r.p.rt().clipboard);
            // The numbers are kept for the next opening of the selector.
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            QCOMPARE(d.selSwap2->text(), QStringLiteral("3"));
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(rowsSwapped, (QStringList{"Password", "User", "Name"}));
        QVERIFY(closedAfterSwap);
        QCOMPARE(titlesOf(swapped), (QStringList{"Password", "User", "Name"}));
        QCOMPARE(widthsOf(swapped), (QList<int>{32, 35, 33}));
        QCOMPARE(cellsOf(swapped.folder(1).entries),
                 (Cells{{"pw1", "me", "web"}, {"pw2", "you", "bank"}}));
        QCOMPARE(cellsOf(swapped.folder(2).entries), (Cells{{"pw3", "admin", "vpn"}}));
        QCOMPARE(clipSwapped, (Cells{{"y", "x", "cut"}}));
        // Swapped back: as it was, though the question at Close still comes.
        QCOMPARE(r.p.db(), sample());
        QCOMPARE(cellsOf(r.p.rt().clipboard), (Cells{{"cut", "x", "y"}}));
    }

    void swapSelectorWithoutASwap_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("removeFirst"); // a column removed after the numbers were typed
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("equal numbers close the selector") << "2"
                                                          << "2" << false << false;
        QTest::newRow("a number that has since gone stays silent") << "1"
                                                                   << "3" << true << true;
    }
    void swapSelectorWithoutASwap() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, removeFirst);
        QFETCH(bool, staysOpen);
        SettingsRun r(sample());
        if (removeFirst) {
            r.p.boxes.expect(kDeleteTitle, deleteText("Password"), BoxAnswer::Yes);
            r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        }
        bool open = !staysOpen;
        bool major = !removeFirst;
        Database before;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            retype(d.selSwap1, first);
            retype(d.selSwap2, second);
            if (removeFirst) {
                QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            }
            before = r.p.db();
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            open = selectorOpen(d);
            major = d.hasMajorChanges();
            QVERIFY(open || selectorClosed(d));
            if (open) {
                QTest::mouseClick(d.cmdSwapNo, Qt::LeftButton);
                QVERIFY(selectorClosed(d));
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(open, staysOpen);
        QCOMPARE(major, removeFirst);
        QCOMPARE(r.p.db(), before);
    }

    // Only digits can be typed into a number box; a number outside 1 to the column count, or
    // anything else that reaches the box, turns into "1".
    void numberBoxes_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::newRow("a digit in range") << "1"
                                          << "retype"
                                          << "3"
                                          << "3";
        QTest::newRow("letters are not taken") << "2"
                                               << "type"
                                               << "ab-"
                                               << "2";
        QTest::newRow("Backspace is not taken") << "2"
                                                << "backspace"
                                                << ""
                                                << "2";
        QTest::newRow("emptied") << "2"
                                 << "retype"
                                 << ""
                                 << "1";
        QTest::newRow("0 in place of the text") << "2"
                                                << "retype"
                                                << "0"
                                                << "1";
        QTest::newRow("past the last column") << "2"
                                              << "retype"
                                              << "4"
                                              << "1";
        QTest::newRow("a digit after the text") << "2"
                                                << "type"
                                                << "2"
                                                << "1";
        QTest::newRow("pasted number in range") << "1"
                                                << "paste"
                                                << "3"
                                                << "3";
        QTest::newRow("pasted text") << "2"
                                     << "paste"
                                     << "abc"
                                     << "1";
        QTest::newRow("pasted number with a blank") << "2"
                                                    << "paste"
                                                    << " 3"
                                                    << "1";
        QTest::newRow("pasted huge number") << "2"
                                            << "paste"
                                            << "99999999999999999999"
                                            << "1";
    }
    void numberBoxes() {
        QFETCH(QString, start);
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(QString, after);
        SettingsRun r(sample());
        QString result;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            for (QLineEdit* box : {d.selSwap1, d.selSwap2}) {
                box->setFocus();
                retype(box, start);
                QCOMPARE(box->text(), start);
                QTest::keyClick(box, Qt::Key_End);
                if (action == QLatin1String("retype")) {
                    retype(box, text);
                } else if (action == QLatin1String("type")) {
                    QTest::keyClicks(box, text);
                } else if (action == QLatin1String("backspace")) {
                    QTest::keyClick(box, Qt::Key_Backspace);
                } else {
                    QGuiApplication::clipboard()->setText(text);
                    QTest::keyClick(box, Qt::Key_Home);
                    QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
                    // Shift+Insert pastes, and carries no character.
                    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
                }
                QCOMPARE(box->text(), after);
                result = box->text();
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QCOMPARE(result, after);
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // A title is renamed in place: Enter ends and Escape cancels the edit, and neither closes
    // the dialog; the rename is saved at Close without the major-changes question.
    void renameInPlace_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("title"); // stored, without blanks after
        QTest::addColumn<QString>("row");
        QTest::newRow("Enter ends") << "Login" << int(Qt::Key_Return) << "Login"
                                    << "Login";
        QTest::newRow("keypad Enter ends") << "Login" << int(Qt::Key_Enter) << "Login"
                                           << "Login";
        QTest::newRow("Escape cancels") << "Login" << int(Qt::Key_Escape) << "User"
                                        << "User";
        QTest::newRow("cut to 30, shown whole")
            << "A title much longer than thirty characters" << int(Qt::Key_Return)
            << "A title much longer than thirt"
            << "A title much longer than thirty characters";
        QTest::newRow("an empty title") << "" << int(Qt::Key_Return) << ""
                                        << "";
        QTest::newRow("the focus moving on ends it") << "Login" << 0 << "Login"
                                                     << "Login";
    }
    void renameInPlace() {
        QFETCH(QString, typed);
        QFETCH(int, endKey);
        QFETCH(QString, title);
        QFETCH(QString, row);
        SettingsRun r(sample());
        bool openAfterEdit = false;
        QString rowAfter;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            clickRow(d, 1);
            QTRY_VERIFY(d.titleEditor() != nullptr);
            QLineEdit* editor = d.titleEditor();
            QCOMPARE(editor->text(), QStringLiteral("User"));
            retype(editor, typed);
            if (endKey != 0) {
                QTest::keyClick(editor, static_cast<Qt::Key>(endKey));
            } else {
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            }
            QTRY_VERIFY(d.titleEditor() == nullptr);
            openAfterEdit = d.isVisible();
            rowAfter = d.showCols->topLevelItem(1)->text(0);
            QVERIFY(!d.hasMajorChanges());
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QVERIFY(openAfterEdit);
        QCOMPARE(rowAfter, row);
        QCOMPARE(r.p.db().columns[1].title, fitText(title.toStdString()));
        QCOMPARE(r.p.db().columns[1].width, std::uint8_t{35});
        QCOMPARE(savedDatabase(r.p), r.p.db());
        QCOMPARE(headersOf(r.p.list()), (QStringList{"Name", title, "Password"}));
    }

    // Only a release over a row starts an edit, and only of the selected row.
    void renameStartsOnlyOverARow() {
        SettingsRun r(sample());
        bool editedOverEmptySpace = true;
        bool editedRightButton = false;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            const QRect last = d.showCols->visualItemRect(d.showCols->topLevelItem(2));
            const QPoint below(last.center().x(), d.showCols->viewport()->height() - 3);
            QVERIFY(below.y() > last.bottom());
            QTest::mouseClick(d.showCols->viewport(), Qt::LeftButton, {}, below);
            QTest::qWait(30);
            editedOverEmptySpace = d.titleEditor() != nullptr;
            const QRect first = d.showCols->visualItemRect(d.showCols->topLevelItem(0));
            QTest::mouseClick(d.showCols->viewport(), Qt::RightButton, {}, first.center());
            QTest::qWait(30);
            editedRightButton = d.titleEditor() != nullptr;
            if (QLineEdit* e = d.titleEditor()) {
                QTest::keyClick(e, Qt::Key_Escape);
            }
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QVERIFY(!editedOverEmptySpace);
        QVERIFY(editedRightButton);
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db(), sample());
    }

    // No to the major-changes question puts the columns and cells back, and goes on as a Close
    // without major changes: what changed before the dialog and the new password are saved, and
    // the program goes on.
    void declinedMajorChangesAreUndone() {
        SettingsRun r(sample());
        QVERIFY(r.p.startShown());
        // An earlier change, not yet saved, and entries waiting in the clipboard.
        r.p.db().folder(2).name = fitText("Job");
        r.p.db().folder(2).entries.setCell(1, 1, "vpn2");
        r.p.markUnsaved();
        r.p.rt().clipboard = CellTable(3);
        r.p.rt().clipboard.appendEntry({"cut", "x", "y"});
        r.p.rt().clipboardFull = true;
        const Database before = r.p.db();
        const QByteArray fileBefore = r.p.bytes(QStringLiteral("korvo.dat"));
        expectInsert(r.p);
        r.p.boxes.expect(kSwapTitle, swapText("Name", "User"), BoxAnswer::Yes);
        r.p.boxes.expect(kDeleteTitle, deleteText("New Column"), BoxAnswer::Yes);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::No);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 1);
            QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
            QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
            QTest::mouseClick(d.cmdSwapYes, Qt::LeftButton);
            d.showCols->setCurrentItem(d.showCols->topLevelItem(3));
            QTest::mouseClick(d.cmdRemove, Qt::LeftButton);
            clickTab(d, 2);
            retype(d.inPassword1, QStringLiteral("new pass"));
            QTest::keyClicks(d.inPassword2, QStringLiteral("new pass"));
            QTest::mouseClick(d.selLockStartup, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        Database expected = before;
        expected.ownerPassword = fitText("new pass");
        expected.lockStartup = kTrue;
        QCOMPARE(r.p.db(), expected);
        QCOMPARE(cellsOf(r.p.rt().clipboard), (Cells{{"cut", "x", "y"}}));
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
        QCOMPARE(r.p.list().itemAt(1)->text(1), QStringLiteral("you"));
    }

    // A save that fails at Close is reported as the Save command reports it; the dialog closes,
    // the changes stay in memory unsaved, the list follows the columns, the program goes on.
    void aFailedSaveAtClose() {
        SettingsRun r(sample());
        QVERIFY(r.p.startShown());
        auto disk = std::make_unique<FullDiskFiles>();
        FullDiskFiles& files = *disk;
        r.p.session.files = std::move(disk);
        files.full = true;
        expectInsert(r.p);
        r.p.boxes.expect(kMajorTitle, kMajorText, BoxAnswer::Yes);
        r.p.boxes.expect(QStringLiteral("Korvo Error"),
                         QStringLiteral("An error has occurred in Korvo 3.1:\r\r28:  No space left "
                                        "on device\r\rIf the error persists, visit ") +
                             QStringLiteral(KORVO_SUPPORT_URL) + QStringLiteral(" for details."));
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
        QCOMPARE(r.p.db().columnCount(), 4);
        QCOMPARE(r.p.db().ownerPassword, fitText("new pass"));
        QCOMPARE(r.p.bytes(QStringLiteral("korvo.dat")), r.p.fileBefore);
        QCOMPARE(headersOf(r.p.list()), (QStringList{"Name", "User", "Password", "New Column"}));
        QCOMPARE(r.p.exits.calls, 0);
        QVERIFY(r.p.window().isVisible());
        // Once there is room, Save writes what the dialog left.
        files.full = false;
        KORVO_TRIGGER(r.p, "toolSave");
        QCOMPARE(savedDatabase(r.p), r.p.db());
    }

    // What the dialog tells the Settings command, which goes by it alone.
    void outcomeOfClose_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("outcome");
        QTest::newRow("saved") << "close" << int(SettingsOutcome::saved);
        QTest::newRow("major changes kept") << "yes" << int(SettingsOutcome::saved);
        QTest::newRow("major changes declined") << "no" << int(SettingsOutcome::declined);
        QTest::newRow("save failed") << "full disk" << int(SettingsOutcome::saveFailed);
        QTest::newRow("closed for the shutdown") << "quietly" << int(SettingsOutcome::none);
    }
    void outcomeOfClose() {
        QFETCH(QString, way);
        QFETCH(int, outcome);
        Program p(sample());
        QVERIFY(p.startShown());
        auto disk = std::make_unique<FullDiskFiles>();
        disk->full = way == QLatin1String("full disk");
        p.session.files = std::move(disk);
        if (way == QLatin1String("yes") || way == QLatin1String("no")) {
            expectInsert(p);
            p.boxes.expect(kMajorTitle, kMajorText,
                           way == QLatin1String("yes") ? BoxAnswer::Yes : BoxAnswer::No);
        } else if (way == QLatin1String("full disk")) {
            p.boxes.expect(QStringLiteral("Korvo Error"),
                           QStringLiteral("An error has occurred in Korvo 3.1:\r\r28:  No space "
                                          "left on device\r\rIf the error persists, visit ") +
                               QStringLiteral(KORVO_SUPPORT_URL) + QStringLiteral(" for details."));
        }
        frmSettings dialog(p.session, p.window(), p.boxes, &p.window());
        QCOMPARE(int(dialog.outcome()), int(SettingsOutcome::none));
        ModalRun<frmSettings> run;
        run.run([&] { p.window().runModal(dialog); },
                [&](frmSettings& d) {
                    QVERIFY(activate(d));
                    if (way == QLatin1String("quietly")) {
                        d.closeQuietly();
                        return;
                    }
                    if (way == QLatin1String("yes") || way == QLatin1String("no")) {
                        clickTab(d, 1);
                        QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
                    }
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                });
        QCOMPARE(run.opened, 1);
        QVERIFY(!run.leftOpen);
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(int(dialog.outcome()), outcome);
    }

    // A lock option ticked takes effect at the next return from the tray and the next start.
    void lockOptionsTakeEffect() {
        Database db = sample();
        db.lockStartup = kFalse;
        db.lockMinimized = kFalse;
        SettingsRun r(db);
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 2);
            QTest::mouseClick(d.selLockStartup, Qt::LeftButton);
            QTest::mouseClick(d.selLockMinimized, Qt::LeftButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        KORVO_VERIFY_BOXES(r.p.boxes);
        QCOMPARE(r.p.db().lockStartup, kTrue);
        QCOMPARE(r.p.db().lockMinimized, kTrue);

        KORVO_TRIGGER(r.p, "toolHide");
        ModalRun<frmLogin> back;
        back.run([&] { r.p.window().showMainWindow(); },
                 [&](frmLogin& l) {
                     QTest::keyClicks(l.inPassword, QStringLiteral("secret"));
                     QTest::mouseClick(l.cmdLogin, Qt::LeftButton);
                 });
        QCOMPARE(back.opened, 1);
        QVERIFY(r.p.window().windowShown());

        Program next(savedDatabase(r.p));
        ModalRun<frmLogin> start;
        bool started = false;
        start.run([&] { started = next.start(); },
                  [&](frmLogin& l) {
                      QTest::keyClicks(l.inPassword, QStringLiteral("secret"));
                      QTest::mouseClick(l.cmdLogin, Qt::LeftButton);
                  });
        QCOMPARE(start.opened, 1);
        QVERIFY(started);
        KORVO_VERIFY_BOXES(next.boxes);
    }

    void contactLinks() {
        SettingsRun r(sample());
        Opened opened;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &opened, "open");
        const QColor blue(Qt::blue);
        const QColor black(Qt::black);
        QList<QColor> web;
        QList<QColor> mail;
        QVERIFY(r.open([&](frmSettings& d) {
            clickTab(d, 3);
            const auto note = [&] {
                web.append(d.linkWebsite->palette().color(QPalette::WindowText));
                mail.append(d.linkEmail->palette().color(QPalette::WindowText));
            };
            note();
            hover(d.linkWebsite, d.linkWebsite->rect().center());
            note();
            hover(d.linkEmail, d.linkEmail->rect().center());
            note();
            hover(d.winContact, QPoint(d.winContact->width() - 5, d.winContact->height() - 5));
            note();
            QTest::mouseClick(d.linkWebsite, Qt::LeftButton);
            QTest::mouseClick(d.linkEmail, Qt::LeftButton);
            QTest::mouseClick(d.linkEmail, Qt::RightButton);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QCOMPARE(web, (QList<QColor>{black, blue, blue, black}));
        QCOMPARE(mail, (QList<QColor>{black, black, blue, black}));
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl(QStringLiteral(KORVO_SUPPORT_URL)),
                                           QUrl(QStringLiteral("mailto:") +
                                                QStringLiteral(KORVO_SUPPORT_EMAIL))}));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }
};

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
