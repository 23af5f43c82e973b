/*
 * Runs QtMessageSeam::ask() with real message boxes and checks both what the user sees and what
 * the caller is told. Since ask() returns only after the box is answered, each test first sets up
 * a ModalWatch whose callback reads the open box and then presses a key or button in it. The
 * callback leaves its findings in local variables, and the test compares them once ask() is back.
 * A table of cases drives the first test; the others cover the extra "Not this one" button and a
 * box whose owner was never shown.
 */
#include "tests/support/guitest.h"
#include "ui/seams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <vector>

using namespace korvo;
using namespace korvo::test;

namespace {

using Button = QMessageBox::StandardButton;

// How the user leaves the box: a key, or a click on one of its buttons.
struct Press {
    // Looked at only when click is NoButton, because pressIn returns after a click.
    Qt::Key key = Qt::Key_unknown;
    Button click = QMessageBox::NoButton;
    Button focus = QMessageBox::NoButton; // the button given the focus before the key
};
constexpr Press pressEscape{Qt::Key_Escape};
constexpr Press pressReturn{Qt::Key_Return};
constexpr Press clickOn(Button b) {
    return {Qt::Key_unknown, b};
}
// The members are filled in the order key, click, focus; the NoButton in the middle keeps pressIn
// from taking this for a click.
constexpr Press keyOnFocused(Button b, Qt::Key key) {
    return {key, QMessageBox::NoButton, b};
}

struct Case {
    // Becomes the name of the data row in the test output.
    const char* name;
    BoxRequest request;
    // What the box shows.
    QString text;
    // This and the members down to defaultButton are expectations in Qt's own terms, set beside
    // the request so that the seam's translation is compared with a value written out by hand.
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Button defaultButton;
    // What the user does and what the caller is told.
    Press press;
    BoxAnswer answer;
};

// The data function and the test both go through this one table, so a row number means the same
// case in each.
const std::vector<Case>& cases() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. In a request the order is title, text, icon, buttons, default answer. A carriage
    // return in the request is expected as a newline in the box: "changes.\r\rSave" must show as
    // "changes.\n\nSave", with the blank line kept.
    static const std::vector<Case> table = {
        {"ok: information, two lines, Escape",
         {"Saved", "Your changes are saved.\rSee you soon.", BoxIcon::Information, BoxButtons::Ok,
          BoxAnswer::Ok},
         "Your changes are saved.\nSee you soon.",
         QMessageBox::Information,
         QMessageBox::Ok,
         QMessageBox::Ok,
         pressEscape,
         BoxAnswer::Ok},
        {"ok: no icon, markup left as typed, Return",
         {"Note", "a <b>bold</b> claim", BoxIcon::None, BoxButtons::Ok, BoxAnswer::Ok},
         "a <b>bold</b> claim",
         QMessageBox::NoIcon,
         QMessageBox::Ok,
         QMessageBox::Ok,
         pressReturn,
         BoxAnswer::Ok},
        {"yes/no: default yes, Return",
         {"Save", "Save changes?", BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes},
         "Save changes?",
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes,
         pressReturn,
         BoxAnswer::Yes},
        {"yes/no: default no, Return",
         {"Delete", "Delete the folder?", BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No},
         "Delete the folder?",
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::No,
         pressReturn,
         BoxAnswer::No},
        {"yes/no: Escape answers no even when yes is the default",
         {"Save", "Save changes?", BoxIcon::Information, BoxButtons::YesNo, BoxAnswer::Yes},
         "Save changes?",
         QMessageBox::Information,
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes,
         pressEscape,
         BoxAnswer::No},
        {"yes/no: click on yes past the default no",
         {"Delete", "Delete the folder?", BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No},
         "Delete the folder?",
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::No,
         clickOn(QMessageBox::Yes),
         BoxAnswer::Yes},
        {"yes/no/cancel: Escape answers cancel, default yes",
         {"Exit", "Save before leaving?", BoxIcon::None, BoxButtons::YesNoCancel, BoxAnswer::Yes},
         "Save before leaving?",
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Yes,
         pressEscape,
         BoxAnswer::Cancel},
        {"yes/no/cancel: default cancel, Return",
         {"Exit", "Save before leaving?", BoxIcon::None, BoxButtons::YesNoCancel,
          BoxAnswer::Cancel},
         "Save before leaving?",
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Cancel,
         pressReturn,
         BoxAnswer::Cancel},
        {"yes/no/cancel: information, blank line kept, click on no",
         {"Exit", "Unsaved changes.\r\rSave them?", BoxIcon::Information, BoxButtons::YesNoCancel,
          BoxAnswer::Yes},
         "Unsaved changes.\n\nSave them?",
         QMessageBox::Information,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Yes,
         clickOn(QMessageBox::No),
         BoxAnswer::No},
        {"yes/no: Return on the focused no, past the default yes",
         {"Save", "Save changes?", BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes},
         "Save changes?",
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes,
         keyOnFocused(QMessageBox::No, Qt::Key_Return),
         BoxAnswer::No},
        {"yes/no/cancel: keypad Enter on the focused cancel",
         {"Exit", "Save before leaving?", BoxIcon::None, BoxButtons::YesNoCancel, BoxAnswer::Yes},
         "Save before leaving?",
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Yes,
         keyOnFocused(QMessageBox::Cancel, Qt::Key_Enter),
         BoxAnswer::Cancel},
    };
    return table;
}

// What the open box looked like, read while `ask` waited for the user.
struct Seen {
    // Set on the first message box seen; it also stops a later call of the watch from reading or
    // pressing again.
    bool found = false;
    QWidget* parent = nullptr;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Counts the buttons really in the box, including ones that have no place in the standard
    // button flags.
    qsizetype buttonCount = 0;
    Button defaultButton = QMessageBox::NoButton;
    // Read straight after the press, while ask() has not yet returned.
    bool closedByPress = false;
};

// A click takes precedence over a key, and if the box lacks the wanted button nothing is clicked.
// For a key, the focus is moved first when the case names a button. With keyOnFocused(No,
// Key_Return) the key thus lands on No although Yes is the default.
void pressIn(QMessageBox* box, const Press& press) {
    if (press.click != QMessageBox::NoButton) {
        if (QAbstractButton* b = box->button(press.click)) {
            QTest::mouseClick(b, Qt::LeftButton);
        }
        return;
    }
    if (press.focus != QMessageBox::NoButton) {
        if (QAbstractButton* b = box->button(press.focus)) {
            b->setFocus(Qt::TabFocusReason);
        }
    }
    // The key goes where the user's would: to the control that has the focus.
    QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
    QTest::keyClick(target, press.key);
}

} // namespace

namespace korvo {
// Names the answer in a failed comparison.
char* toString(BoxAnswer a) {
    // Indexed by the value of the answer, so the order here must follow the enumerators, and a new
    // one needs its name added. The function sits in namespace korvo because QCOMPARE finds it
    // through the namespace of its argument.
    static const char* const names[] = {"Ok", "Yes", "No", "Cancel", "NotThisOne"};
    // Qt Test frees the returned text with delete[], which is why a copy from qstrdup is handed
    // out and not the literal itself.
    return qstrdup(names[int(a)]);
}
} // namespace korvo

// Qt Test runs each private slot as a test and takes the rows for it from the slot of the same
// name ending in _data.
class MessageSeamTest : public QObject {
    Q_OBJECT
private slots:
    void boxAsShownAndAnswered_data() {
        QTest::addColumn<int>("row");
        // Only the index goes into the table, which spares Case from being registered as a Qt meta
        // type.
        for (int i = 0; i < int(cases().size()); ++i) {
            QTest::newRow(cases()[i].name) << i;
        }
    }

    void boxAsShownAndAnswered() {
        QFETCH(int, row);
        const Case& c = cases()[row];

        QWidget owner;
        owner.show();
        // The owner has to be on screen here, since the box is expected to have it as parent; over
        // a window not yet shown the box has none, as the last test checks.
        QVERIFY(QTest::qWaitForWindowExposed(&owner));

        Seen seen;
        // Has to exist before ask() is called, because ask() blocks until something answers the
        // box.
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // Other modal widgets are passed over, and so is any call after the first box was
            // handled.
            if (box == nullptr || seen.found) {
                return;
            }
            seen.found = true;
            seen.parent = box->parentWidget();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.format = box->textFormat();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            seen.buttonCount = box->buttons().size();
            seen.defaultButton = box->standardButton(box->defaultButton());
            // Comes after all the reading, so that the values are those of the box while it was
            // still open.
            pressIn(box, c.press);
            seen.closedByPress = !box->isVisible();
        });

        QtMessageSeam seam;
        const BoxAnswer answer = seam.ask(&owner, c.request);

        // Checked first, as otherwise the defaults of Seen would be compared and the failure would
        // point to the wrong cause.
        QVERIFY2(seen.found, "no message box came up");
        QCOMPARE(seen.parent, &owner);
        QCOMPARE(seen.title, c.request.title);
        QCOMPARE(seen.text, c.text);
        // text() returns the same string whether or not markup is rendered, so only the format
        // proves that "<b>bold</b>" is shown as typed.
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.icon, c.icon);
        QCOMPARE(seen.buttons, c.buttons);
        // Each standard button is one bit, so the bits set give the number expected: Yes, No and
        // Cancel make 3. A button added beside the standard ones would show up here.
        QCOMPARE(seen.buttonCount, qsizetype(qPopulationCount(uint(c.buttons.toInt()))));
        QCOMPARE(seen.defaultButton, c.defaultButton);
        QVERIFY2(seen.closedByPress, "the box stayed open after the key or click");
        QCOMPARE(answer, c.answer);
    }

    // The offer that can be turned down for good has a button of its own besides Yes and No;
    // Escape is No, which asks again later, never the button that turns it down.
    void notThisOneIsAButtonOfItsOwn_data() {
        QTest::addColumn<QString>("press"); // a button's text, or a key
        QTest::addColumn<int>("answer");
        QTest::newRow("Not this one")
            << QStringLiteral("Not this one") << int(BoxAnswer::NotThisOne);
        // The ampersand marks the shortcut letter and is part of what text() returns, so it has to
        // be in the row too.
        QTest::newRow("Yes") << QStringLiteral("&Yes") << int(BoxAnswer::Yes);
        QTest::newRow("No") << QStringLiteral("&No") << int(BoxAnswer::No);
        // No button carries this text, nor "Return", so these two rows reach the branch that sends
        // a key.
        QTest::newRow("Escape") << QStringLiteral("Escape") << int(BoxAnswer::No);
        QTest::newRow("Return, default yes") << QStringLiteral("Return") << int(BoxAnswer::Yes);
    }
    void notThisOneIsAButtonOfItsOwn() {
        QFETCH(QString, press);
        QFETCH(int, answer);
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QStringList texts;
        bool pressed = false;
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // On failure this leaves only the callback, not the test; pressed is then still false,
            // and the test body checks it after ask().
            QVERIFY(box != nullptr);
            // Goes on after a click, so that all the labels are collected whichever button the row
            // presses.
            for (QAbstractButton* b : box->buttons()) {
                texts.append(b->text());
                if (b->text() == press) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    pressed = true;
                }
            }
            if (!pressed) {
                QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
                QTest::keyClick(target,
                                press == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
                pressed = true;
            }
        });
        QtMessageSeam seam;
        const BoxAnswer got = seam.ask(&owner, {"Conflict Copy", "Merge it?", BoxIcon::None,
                                                BoxButtons::YesNoNotThisOne, BoxAnswer::Yes});
        QVERIFY(pressed);
        // The order of the buttons in a box depends on the platform's style, so the labels are
        // sorted before they are compared.
        texts.sort();
        QCOMPARE(texts, (QStringList{"&No", "&Yes", "Not this one"}));
        QCOMPARE(got, BoxAnswer(answer));
    }

    // Start-up reports come before the main window is shown: such a box is centred on the screen.
    void boxOverAWindowNotYetShownIsCentred() {
        QWidget owner;
        owner.setGeometry(0, 0, 900, 700); // where the window might appear, never shown
        QRect shownAt;
        QRect screen;
        // Starts out as the owner, so the null check below passes only if the callback ran and
        // found a box without a parent.
        QWidget* parent = &owner;
        ModalWatch watch([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            // Position and screen are taken before Escape closes the box.
            shownAt = box->frameGeometry();
            screen = box->screen()->availableGeometry();
            parent = box->parentWidget();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QtMessageSeam seam;
        // The answer is dropped, as only the place of the box matters here.
        seam.ask(&owner,
                 {"Korvo Error", "It failed.", BoxIcon::None, BoxButtons::Ok, BoxAnswer::Ok});
        // Still a null rectangle if no box came up.
        QVERIFY(!shownAt.isNull());
        QVERIFY(parent == nullptr);
        // Centres are whole pixels, so a difference of up to 2 is let through: 959 against 961
        // passes, 962 does not. The owner's own centre would be 449,349, so on a screen centred
        // elsewhere a box placed over the owner fails.
        QVERIFY2(std::abs(shownAt.center().x() - screen.center().x()) <= 2 &&
                     std::abs(shownAt.center().y() - screen.center().y()) <= 2,
                 qPrintable(QStringLiteral("box at %1,%2 on a screen centred at %3,%4")
                                .arg(shownAt.center().x())
                                .arg(shownAt.center().y())
                                .arg(screen.center().x())
                                .arg(screen.center().y())));
    }
};

QTEST_MAIN(MessageSeamTest)
#include "tst_messageseam.moc"
