// The one rule for every box that edits a stored text: the words of a refusal, and the four kinds
// of box (a value in the entry editor, a folder name, a column title, a password) driven with real
// keys: each takes what is typed, marks it and says why, and refuses the commit, text kept.

#include "entries/frmEntryEdit.h"
#include "entries/frmSearch.h"
#include "security/frmLogin.h"
#include "security/frmSettings.h"
#include "tests/support/program.h"
#include "tests/support/settingsrun.h"
#include "tests/support/userinput.h"
#include "tree/FolderTree.h"
#include "ui/StorableText.h"
#include "ui/text.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace korvo;
using namespace korvo::test;

Q_DECLARE_METATYPE(korvo::TextRule)
Q_DECLARE_METATYPE(korvo::TextStorage)

namespace {

// The kinds of box that edit a stored text.
enum class Kind { value, folderName, columnTitle, password };

// How a test ends what it typed: the commit the kind's window offers.
enum class Commit { enter, button, leave, escape };

// How a test takes the focus from a box: Tab, or a click into the folder list.
enum class Leave { tab, clickList };

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Leave)
Q_DECLARE_METATYPE(Commit)

namespace {

const QString kTyped = QStringLiteral("Gr\u00FC\u00DFe aus M\u00FCnchen \u00FCber");
const QString kMended = QStringLiteral("Gruesse aus Muenchen");
const QString kLong = QStringLiteral("A title much longer than thirty characters");

// The count a box shows at its right edge; empty while it shows none.
QString shownCount(const QLineEdit* box) {
    const auto* count = box == nullptr ? nullptr : box->findChild<QLabel*>("storableCount");
    return count != nullptr && count->isVisible() ? count->text() : QString();
}

// Every count shown anywhere in `window`.
QStringList countsShown(const QWidget& window) {
    QStringList shown;
    for (const QLabel* count : window.findChildren<QLabel*>("storableCount")) {
        if (count->isVisible()) {
            shown.append(count->text());
        }
    }
    return shown;
}

// A box of one kind as the user meets it, opened on the program's database: the box, the notice
// that tells about it, and the commit.
struct Opened {
    QLineEdit* box = nullptr;
    std::function<QString()> notice;    // what the box's notice shows, empty while hidden
    std::function<void(Commit)> commit; // ends the edit, or closes the window
    std::function<bool()> stillOpen;    // the edit, or its window, is still open
    std::function<void()> finish;       // commits a storable text and closes what is open
};

// The entry editor, a folder's in-place edit and the settings dialog, each opened on a program
// of its own. `drive` plays the user at the open box; what was stored is read afterwards.
class Boxes {
public:
    // `firstHidden`: the first column, the value's, hides its texts.
    explicit Boxes(Kind kind, bool firstHidden = false) : kind_(kind), p_(database(firstHidden)) {}

    Program& program() { return p_; }

    // Opens the box, hands it to `drive`, and lets the window go once `drive` is done.
    bool run(const std::function<void(Opened&)>& drive) {
        if (!p_.startShown() || !activate(p_.window())) {
            return false;
        }
        switch (kind_) {
        case Kind::value:
            return runValue(drive);
        case Kind::folderName:
            return runFolderName(drive);
        case Kind::columnTitle:
        case Kind::password:
            return runSettings(drive);
        }
        return false;
    }

    // What the kind's field holds now, trimmed.
    QString stored() {
        switch (kind_) {
        case Kind::value:
            return toScreenTrimmed(p_.db().folder(1).entries.cell(1, 1));
        case Kind::folderName:
            return toScreenTrimmed(p_.db().folder(1).name);
        case Kind::columnTitle:
            return toScreenTrimmed(p_.db().columns[0].title);
        case Kind::password:
            return toScreenTrimmed(p_.db().ownerPassword);
        }
        return {};
    }

    // The message box a refused commit of the kind shows, for `why`.
    static QString refusedTitle(Kind kind) {
        switch (kind) {
        case Kind::value:
            return QStringLiteral("Cannot change entry");
        case Kind::folderName:
            return QStringLiteral("Cannot rename folder");
        case Kind::columnTitle:
            return QStringLiteral("Cannot rename column");
        case Kind::password:
            return QStringLiteral("Cannot change password");
        }
        return {};
    }
    static QString refusedText(Kind kind, const QString& why) {
        switch (kind) {
        case Kind::value:
            return why + QStringLiteral("\rPlease change the value.");
        case Kind::folderName:
            return why + QStringLiteral("\rPlease choose another name.");
        case Kind::columnTitle:
            return why + QStringLiteral("\rPlease choose another title.");
        case Kind::password:
            return why + QStringLiteral("\rPlease choose another password.");
        }
        return {};
    }
    static QString what(Kind kind) {
        switch (kind) {
        case Kind::value:
            return QStringLiteral("a value");
        case Kind::folderName:
            return QStringLiteral("a folder name");
        case Kind::columnTitle:
            return QStringLiteral("a column title");
        case Kind::password:
            return QStringLiteral("a password");
        }
        return {};
    }

private:
    static Database database(bool firstHidden) {
        Database db = makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}}}, {"Work", 0, {}}});
        db.ownerPassword = fitText("secret");
        db.columns[0].hideTexts = firstHidden;
        return db;
    }

    bool runValue(const std::function<void(Opened&)>& drive) {
        p_.list().setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([&] { return p_.list().hasFocus(); }, 2000)) {
            return false;
        }
        ModalRun<frmEntryEdit> run;
        run.run([&] { p_.trigger(QStringLiteral("menuEntryEdit")); },
                [&](frmEntryEdit& f) {
                    QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Tab);
                    Opened o;
                    o.box = editorOf(f);
                    o.notice = [&f] { return f.notice()->isVisible() ? f.notice()->text() : ""; };
                    o.commit = [&f, &o](Commit c) {
                        if (c == Commit::enter) {
                            // The first Enter ends the row's edit, the second is the form's OK.
                            QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Return);
                            QTRY_VERIFY(!f.editing());
                            QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_Return);
                        } else {
                            QTest::mouseClick(f.cmdOK, Qt::LeftButton);
                        }
                        // A refused OK opens the row again, to be mended.
                        QCoreApplication::processEvents();
                        o.box = editorOf(f);
                    };
                    o.stillOpen = [&f] { return f.isVisible(); };
                    o.finish = [&f] { QTest::mouseClick(f.cmdOK, Qt::LeftButton); };
                    if (o.box != nullptr) {
                        drive(o);
                    }
                });
        return run.opened == 1 && !run.leftOpen && run.others.isEmpty();
    }

    static QLineEdit* editorOf(frmEntryEdit& f) {
        for (QLineEdit* e : f.findChildren<QLineEdit*>(QStringLiteral("valueEdit"))) {
            if (e->isVisible()) {
                return e;
            }
        }
        return nullptr;
    }

    bool runFolderName(const std::function<void(Opened&)>& drive) {
        FolderTree& t = p_.tree();
        const QRect r = t.visualItemRect(t.node(1));
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, r.center());
        if (!p_.trigger(QStringLiteral("menuFolderRename")).isEmpty()) {
            return false;
        }
        Opened o;
        o.box = editorOf(t);
        if (o.box == nullptr) {
            return false;
        }
        QLineEdit* box = o.box;
        // The tip goes with the box, once the edit has ended.
        o.notice = [tipOf = QPointer<QLineEdit>(box)] {
            const QLineEdit* box = tipOf.data();
            if (box == nullptr) {
                return QString();
            }
            const auto* tip = box->findChild<QLabel*>(QStringLiteral("noticeTip"));
            // The tooltip says it, and shows it at once.
            return tip != nullptr && tip->isVisible() && tip->text() == box->toolTip() ? tip->text()
                                                                                       : QString();
        };
        o.commit = [this, box](Commit c) {
            if (c == Commit::leave) {
                EntryList& l = p_.list();
                QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, 1));
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
            QCoreApplication::processEvents();
        };
        o.stillOpen = [this] { return editorOf(p_.tree()) != nullptr; };
        // The edit may have ended already, and its box with it.
        o.finish = [this] {
            if (QLineEdit* open = editorOf(p_.tree())) {
                QTest::keyClick(open, Qt::Key_Return);
                QTRY_VERIFY(editorOf(p_.tree()) == nullptr);
            }
        };
        drive(o);
        return true;
    }

    static QLineEdit* editorOf(FolderTree& t) {
        for (QLineEdit* e : t.viewport()->findChildren<QLineEdit*>()) {
            if (e->isVisible()) {
                return e;
            }
        }
        return nullptr;
    }

    bool runSettings(const std::function<void(Opened&)>& drive) {
        ModalRun<frmSettings> run;
        run.run(
            [&] { p_.trigger(QStringLiteral("toolSettings")); },
            [&](frmSettings& d) {
                if (!activate(d)) {
                    return;
                }
                Opened o;
                QWidget* page = nullptr;
                if (kind_ == Kind::columnTitle) {
                    clickTab(d, 1);
                    clickRow(d, 0);
                    QTRY_VERIFY(d.titleEditor() != nullptr);
                    o.box = d.titleEditor();
                    page = d.winStructure;
                } else {
                    clickTab(d, 2);
                    o.box = d.inPassword1;
                    o.box->setFocus(Qt::TabFocusReason);
                    retype(o.box, QString());
                    page = d.winSecurity;
                }
                o.notice = [page] {
                    const auto* line = page->findChild<QLabel*>(QStringLiteral("storableNotice"));
                    return line != nullptr && line->isVisible() ? line->text() : QString();
                };
                QLineEdit* box = o.box;
                o.commit = [&d, box](Commit c) {
                    if (c == Commit::button) {
                        QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                    } else if (c == Commit::leave) {
                        QTest::mouseClick(d.cmdInsert, Qt::LeftButton);
                    } else {
                        QTest::keyClick(box, c == Commit::escape ? Qt::Key_Escape : Qt::Key_Return);
                    }
                    QCoreApplication::processEvents();
                };
                o.stillOpen = [this, &d] {
                    return d.isVisible() &&
                           (kind_ != Kind::columnTitle || d.titleEditor() != nullptr);
                };
                o.finish = [this, &d] {
                    if (kind_ == Kind::columnTitle) {
                        // The edit may have ended already, and its box with it.
                        if (QLineEdit* open = d.titleEditor()) {
                            QTest::keyClick(open, Qt::Key_Return);
                            QTRY_VERIFY(d.titleEditor() == nullptr);
                        }
                    } else {
                        typeText(d.inPassword2, d.inPassword1->text());
                    }
                    QTest::mouseClick(d.cmdClose, Qt::LeftButton);
                };
                drive(o);
            });
        return run.opened == 1 && !run.leftOpen && run.others.isEmpty();
    }

    Kind kind_;
    Program p_;
};

} // namespace

class StorableTextTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // A page destroyed while its watched box has the keyboard: the box's focus-out comes from
    // its own destructor, when it is a line edit no more, and the watch must let it pass.
    void aFocusedBoxCanGo() {
        QWidget window;
        auto* page = new QWidget(&window);
        auto* box = new QLineEdit(page);
        new StorableEdit(*box, StoredText{TextStorage::scrambled, "a password", true, true});
        window.show();
        QVERIFY(activate(window));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QPointer<QLineEdit> gone(box);
        delete page;
        QVERIFY(gone.isNull());
    }

    // The refusals the boxes show are checked with the boxes; these are the parts of the rule no
    // box shows on its own.
    void refusesWhatTheFileCannotHold_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextRule>("rule");
        QTest::addColumn<TextStorage>("storage");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("refusal"); // empty: the file can hold the text
        const QString a29(29, QLatin1Char('a'));
        const auto field = TextRule::storedField;
        const auto scrambled = TextStorage::scrambled;
        QTest::newRow("past the 30 stored characters")
            << a29 + "a\u00FF" << field << scrambled << "a value"
            << "";
        QTest::newRow("the 30th stored character")
            << a29 + "\u00FF" << field << scrambled << "a password"
            << "The character \"\u00FF\" (U+00FF) cannot be stored in a password: the database "
               "file cannot hold it at any place.";
        QTest::newRow("a compared text takes every character of the set at every place")
            << a29 + "\u00DF\u00FF" << TextRule::characterSet << scrambled << "a value"
            << "";
        QTest::newRow("a compared text is held to the set")
            << a29 + "a\u4E2D" << TextRule::characterSet << scrambled << "a value"
            << "The character \"\u4E2D\" (U+4E2D) cannot be stored in a value: the database file "
               "has no code for it.";
        QTest::newRow("plain storage holds every character of the set")
            << a29 + "\u00FF" << field << TextStorage::plain << "a column title"
            << "";
        QTest::newRow("plain storage still has no code outside the set")
            << QStringLiteral("x\U0001F600") << field << TextStorage::plain << "a column title"
            << "The character \"\U0001F600\" (U+1F600) cannot be stored in a column title: the "
               "database file has no code for it.";
        QTest::newRow("held at the first place only")
            << "x\u00FB" << field << scrambled << "a folder name"
            << "The character \"\u00FB\" (U+00FB) cannot be stored at place 2 of a folder name: "
               "the database file holds it only at the first place.";
    }
    void refusesWhatTheFileCannotHold() {
        QFETCH(QString, text);
        QFETCH(TextRule, rule);
        QFETCH(TextStorage, storage);
        QFETCH(QString, what);
        QFETCH(QString, refusal);
        QCOMPARE(refusalFor(text, rule, storage, what), refusal);
        QCOMPARE(firstRefused(text, rule, storage).has_value(), !refusal.isEmpty());
    }

    // A hidden text is told by its place alone: neither the character, its code, nor the places
    // that could hold it, which would give the code away.
    void maskedRefusalNamesThePlaceAlone_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("place");
        QTest::newRow("outside the set") << QStringLiteral("ab\u0141") << 3;
        QTest::newRow("at no place") << QStringLiteral("\u00FF") << 1;
        QTest::newRow("too late for it") << QStringLiteral("abcdefghijklmnopqrs\u00E9") << 20;
        QTest::newRow("blanks in front take no place")
            << QStringLiteral("   abcdefghijklmnopqrs\u00E9") << 20;
    }
    void maskedRefusalNamesThePlaceAlone() {
        QFETCH(QString, text);
        QFETCH(int, place);
        const auto bad =
            firstRefused(text, StoredText{TextStorage::scrambled, "a password", true, true});
        QVERIFY(bad.has_value());
        const QString told = refusalText(*bad, QStringLiteral("a password"), true);
        QCOMPARE(told, QStringLiteral("The character at place %1 of a password cannot be stored: "
                                      "the database file cannot hold it there.")
                           .arg(place));
        QVERIFY(!told.contains(QString::fromUcs4(&bad->character, 1)));
        QVERIFY(!told.contains(QStringLiteral("U+")));
    }

    // Typed at full speed, every character goes in; the box is marked and its notice stays while
    // the character is there; the commit is refused with a message and the text stays as typed,
    // nothing stored. Mended, the same commit stores it.
    void typedTextIsKeptAndItsCommitRefused_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Commit>("commit");
        QTest::newRow("value, Enter twice") << Kind::value << Commit::enter;
        QTest::newRow("value, OK while editing") << Kind::value << Commit::button;
        QTest::newRow("folder name, Enter") << Kind::folderName << Commit::enter;
        QTest::newRow("folder name, a click on the entry list")
            << Kind::folderName << Commit::leave;
        QTest::newRow("column title, Enter") << Kind::columnTitle << Commit::enter;
        QTest::newRow("column title, Close") << Kind::columnTitle << Commit::button;
        QTest::newRow("column title, Insert Column") << Kind::columnTitle << Commit::leave;
        QTest::newRow("password, Close") << Kind::password << Commit::button;
        QTest::newRow("password, Enter") << Kind::password << Commit::enter;
        QTest::newRow("password, Escape") << Kind::password << Commit::escape;
    }
    void typedTextIsKeptAndItsCommitRefused() {
        QFETCH(Kind, kind);
        QFETCH(Commit, commit);
        Boxes b(kind);
        const bool masked = kind == Kind::password;
        const bool trimmed = kind == Kind::password || kind == Kind::folderName;
        const auto bad = firstRefused(
            kTyped, StoredText{TextStorage::scrambled, Boxes::what(kind), trimmed, masked});
        QVERIFY(bad.has_value());
        const QString why = refusalText(*bad, Boxes::what(kind), masked);
        b.program().boxes.expect(Boxes::refusedTitle(kind), Boxes::refusedText(kind, why));
        QString before;
        int columnsBefore = 0;
        QString shown, noticeTyped, textAfter, noticeAfter, storedAfter;
        bool markedTyped = false, markedAfter = false, openAfter = false, markedMended = true;
        QString noticeMended = QStringLiteral("not read");
        QVERIFY(b.run([&](Opened& o) {
            before = b.stored();
            columnsBefore = b.program().db().columnCount();
            typeText(o.box, kTyped);
            shown = o.box->text();
            markedTyped = StorableEdit::isMarked(o.box) &&
                          o.box->palette().color(QPalette::Base) == refusedTint();
            noticeTyped = o.notice();
            o.commit(commit);
            QTRY_VERIFY(b.program().boxes.allShown());
            QTRY_VERIFY(o.box != nullptr && o.box->hasFocus());
            openAfter = o.stillOpen();
            textAfter = o.box->text();
            markedAfter = StorableEdit::isMarked(o.box);
            noticeAfter = o.notice();
            storedAfter = b.stored();
            retype(o.box, kMended);
            markedMended = StorableEdit::isMarked(o.box) ||
                           o.box->palette().color(QPalette::Base) == refusedTint();
            noticeMended = o.notice();
            o.finish();
        }));
        KORVO_VERIFY_BOXES(b.program().boxes);
        QCOMPARE(b.program().boxes.shown().front().icon, BoxIcon::Information);
        QCOMPARE(shown, kTyped);
        QVERIFY(markedTyped);
        QCOMPARE(noticeTyped, why);
        QVERIFY(openAfter);
        QCOMPARE(textAfter, kTyped);
        QVERIFY(markedAfter);
        QCOMPARE(noticeAfter, why);
        QCOMPARE(storedAfter, before);
        QCOMPARE(b.program().db().columnCount(), columnsBefore);
        QVERIFY(!markedMended);
        QCOMPARE(noticeMended, QString());
        QCOMPARE(b.stored(), kMended);
    }

    // A box holds at most the 30 characters of its field; a longer paste keeps what fits, and
    // the box says so, so that the text is never cut later without a word.
    void longPasteKeepsTheFirst30AndSaysSo_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("fromMenu"); // the context menu's Paste, not the keys
        QTest::newRow("value") << Kind::value << false;
        QTest::newRow("value, from the context menu") << Kind::value << true;
        QTest::newRow("folder name") << Kind::folderName << false;
        QTest::newRow("column title") << Kind::columnTitle << false;
        QTest::newRow("password") << Kind::password << false;
    }
    void longPasteKeepsTheFirst30AndSaysSo() {
        QFETCH(Kind, kind);
        QFETCH(bool, fromMenu);
        Boxes b(kind);
        QGuiApplication::clipboard()->setText(kLong);
        int maxLength = 0;
        QString shown, notice, noticeAfterTyping = QStringLiteral("not read");
        QVERIFY(b.run([&](Opened& o) {
            maxLength = o.box->maxLength();
            o.box->selectAll();
            if (fromMenu) {
                QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                       o.box->mapToGlobal(QPoint(2, 2)));
                QApplication::sendEvent(o.box, &menu);
                QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
                auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(popup != nullptr);
                QAction* paste = nullptr;
                for (QAction* a : popup->actions()) {
                    if (a->text().startsWith(QStringLiteral("&Paste"))) {
                        paste = a;
                    }
                }
                QVERIFY(paste != nullptr);
                paste->trigger();
                popup->close();
            } else {
                QTest::keyClick(o.box, Qt::Key_V, Qt::ControlModifier);
            }
            shown = o.box->text();
            notice = o.notice();
            // The next key typed is no paste: the notice has told it.
            QTest::keyClick(o.box, Qt::Key_Backspace);
            typeText(o.box, QStringLiteral("t"));
            noticeAfterTyping = o.notice();
            o.finish();
        }));
        KORVO_VERIFY_BOXES(b.program().boxes);
        QCOMPARE(maxLength, 30);
        QCOMPARE(shown, kLong.left(30));
        QCOMPARE(notice, cutPasteText(30, Boxes::what(kind)));
        QCOMPARE(notice, QStringLiteral("The text pasted did not fit: %1 holds at most 30 "
                                        "characters, and only its first 30 characters were kept.")
                             .arg(Boxes::what(kind)));
        QCOMPARE(noticeAfterTyping, QString());
        QCOMPARE(b.stored(), kLong.left(30));
    }

    // Typing into a full box takes no character, and the box says so from the first key it
    // refused until the text is shorter again; while it has the focus it shows how many of the
    // 30 it holds. A hidden column's value shows its count and never its text.
    void typingPastTheFieldIsToldAndCounted_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("hidden"); // the value's column hides its texts
        QTest::addColumn<QString>("told");
        const QString rest =
            QStringLiteral(" holds at most 30 characters; the rest was not taken.");
        QTest::newRow("value") << Kind::value << false << "A value" + rest;
        QTest::newRow("hidden column's value") << Kind::value << true << "A value" + rest;
        QTest::newRow("folder name") << Kind::folderName << false << "A folder name" + rest;
        QTest::newRow("column title") << Kind::columnTitle << false << "A column title" + rest;
        QTest::newRow("password") << Kind::password << false << "A password" + rest;
    }
    void typingPastTheFieldIsToldAndCounted() {
        QFETCH(Kind, kind);
        QFETCH(bool, hidden);
        QFETCH(QString, told);
        Boxes b(kind, hidden);
        const QString full(30, QLatin1Char('k'));
        QString count29, notice29, count30, notice30, noticeRefused, textRefused, noticeAgain;
        QString description, countShorter, noticeShorter, noticeBack, displayed, text;
        QStringList counts;
        QVERIFY(b.run([&](Opened& o) {
            o.box->selectAll();
            QTest::keyClick(o.box, Qt::Key_Backspace);
            QTest::keyClicks(o.box, full.left(29));
            count29 = shownCount(o.box);
            notice29 = o.notice();
            // Reaching the end refuses nothing yet.
            QTest::keyClicks(o.box, QStringLiteral("k"));
            count30 = shownCount(o.box);
            notice30 = o.notice();
            QTest::keyClicks(o.box, QStringLiteral("x"));
            noticeRefused = o.notice();
            textRefused = o.box->text();
            QTest::keyClicks(o.box, QStringLiteral("yz"));
            noticeAgain = o.notice();
            description = o.box->accessibleDescription();
            displayed = o.box->displayText();
            counts = countsShown(*o.box->window());
            QTest::keyClick(o.box, Qt::Key_Backspace);
            countShorter = shownCount(o.box);
            noticeShorter = o.notice();
            // Full again, and the next refused key is told again.
            QTest::keyClicks(o.box, QStringLiteral("wv"));
            noticeBack = o.notice();
            text = o.box->text();
            o.finish();
        }));
        KORVO_VERIFY_BOXES(b.program().boxes);
        QCOMPARE(told, fullFieldText(Boxes::what(kind)));
        QCOMPARE(count29, QStringLiteral("29/30"));
        QCOMPARE(notice29, QString());
        QCOMPARE(count30, QStringLiteral("30/30"));
        QCOMPARE(notice30, QString());
        QCOMPARE(textRefused, full);
        QCOMPARE(noticeRefused, told);
        QCOMPARE(noticeAgain, told);
        QCOMPARE(description, QStringLiteral("30 of 30 characters"));
        // The one count of the open box, and nothing else that would tell the text.
        QCOMPARE(counts, QStringList{QStringLiteral("30/30")});
        QCOMPARE(displayed == full, !hidden && kind != Kind::password);
        QCOMPARE(countShorter, QStringLiteral("29/30"));
        QCOMPARE(noticeShorter, QString());
        QCOMPARE(noticeBack, told);
        QCOMPARE(text, full.left(29) + QStringLiteral("w"));
        QCOMPARE(b.stored(), full.left(29) + QStringLiteral("w"));
    }

    // The count and the notice belong to the box with the focus: they go when it goes, and the
    // box that takes it shows its own count.
    void theCountAndTheNoticeGoWithTheFocus_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Leave>("leave");
        QTest::newRow("value, on to the next row") << Kind::value << Leave::tab;
        QTest::newRow("folder name, into the list") << Kind::folderName << Leave::clickList;
        QTest::newRow("column title, on to the next") << Kind::columnTitle << Leave::tab;
        QTest::newRow("password, on to the retype box") << Kind::password << Leave::tab;
    }
    void theCountAndTheNoticeGoWithTheFocus() {
        QFETCH(Kind, kind);
        QFETCH(Leave, leave);
        Boxes b(kind);
        QString noticeFull, noticeLeft, countLeft = QStringLiteral("not read"), countTaken;
        QString countWanted;
        QVERIFY(b.run([&](Opened& o) {
            o.box->selectAll();
            QTest::keyClicks(o.box, QString(31, QLatin1Char('k')));
            noticeFull = o.notice();
            const QPointer<QLineEdit> left = o.box;
            if (leave == Leave::tab) {
                QTest::keyClick(o.box, Qt::Key_Tab);
            } else {
                o.commit(Commit::leave);
            }
            QTRY_VERIFY(QApplication::focusWidget() != left.data());
            noticeLeft = o.notice();
            countLeft = shownCount(left);
            auto* taken = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (StorableEdit::of(taken) != nullptr) {
                countTaken = shownCount(taken);
                countWanted = countText(static_cast<int>(taken->text().size()));
            }
            o.finish();
        }));
        KORVO_VERIFY_BOXES(b.program().boxes);
        QCOMPARE(noticeFull, fullFieldText(Boxes::what(kind)));
        QCOMPARE(noticeLeft, QString());
        QCOMPARE(countLeft, QString());
        QCOMPARE(countTaken, countWanted);
        if (kind != Kind::folderName) {
            QVERIFY2(!countTaken.isEmpty(), "the box that took the focus shows no count");
        }
    }

    // A text composed by an input method is cut to the room left like typed keys, and told.
    void aComposedTextCutToTheRoomIsTold() {
        Boxes b(Kind::folderName);
        QString text, notice;
        QVERIFY(b.run([&](Opened& o) {
            o.box->selectAll();
            QTest::keyClicks(o.box, QString(28, QLatin1Char('k')));
            QInputMethodEvent composed;
            composed.setCommitString(QStringLiteral("xyz"));
            QApplication::sendEvent(o.box, &composed);
            text = o.box->text();
            notice = o.notice();
            o.finish();
        }));
        KORVO_VERIFY_BOXES(b.program().boxes);
        QCOMPARE(text, QString(28, QLatin1Char('k')) + QStringLiteral("xy"));
        QCOMPARE(notice, fullFieldText(QStringLiteral("a folder name")));
        QCOMPARE(b.stored(), text);
    }

    // The login and the search only compare what is typed with the stored texts: they count
    // nothing and tell no full field.
    void theLoginAndTheSearchCountNothing() {
        Database db = makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}}}});
        db.ownerPassword = fitText("secret");
        db.lockStartup = kTrue;
        Program p(db);
        const QString typed(31, QLatin1Char('k'));
        QStringList loginCounts = {QStringLiteral("not read")};
        bool loginWatched = true;
        ModalRun<frmLogin> login;
        login.run([&] { (void)p.startShown(); },
                  [&](frmLogin& f) {
                      retype(f.inPassword, typed);
                      loginCounts = countsShown(f);
                      loginWatched = StorableEdit::of(f.inPassword) != nullptr ||
                                     StorableEdit::of(f.inUserName) != nullptr;
                      retype(f.inUserName, QStringLiteral("Owner"));
                      retype(f.inPassword, QStringLiteral("secret"));
                      QTest::mouseClick(f.cmdLogin, Qt::LeftButton);
                  });
        QCOMPARE(login.opened, 1);
        QVERIFY(!login.leftOpen);
        QVERIFY(login.others.isEmpty());
        QCOMPARE(loginCounts, QStringList());
        QVERIFY(!loginWatched);
        QVERIFY(activate(p.window()));

        QStringList searchCounts = {QStringLiteral("not read")};
        bool searchWatched = true;
        ModalRun<frmSearch> search;
        search.run([&] { QCOMPARE(p.trigger(QStringLiteral("toolSearch")), QString()); },
                   [&](frmSearch& f) {
                       f.inSearchText->setFocus(Qt::TabFocusReason);
                       QTest::keyClicks(f.inSearchText, typed);
                       searchCounts = countsShown(f);
                       searchWatched = StorableEdit::of(f.inSearchText) != nullptr ||
                                       StorableEdit::of(f.inSearchColValue) != nullptr;
                       QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
                   });
        QCOMPARE(search.opened, 1);
        QVERIFY(!search.leftOpen);
        QCOMPARE(searchCounts, QStringList());
        QVERIFY(!searchWatched);
        KORVO_VERIFY_BOXES(p.boxes);
    }
};

QTEST_MAIN(StorableTextTest)
#include "tst_storabletext.moc"
