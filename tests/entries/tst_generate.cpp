#include "entrytest.h"

#include "db/charset.h"
#include "db/generator.h"
#include "ui/text.h"

#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <QSet>

#include <array>
#include <stdexcept>

using namespace korvo;
using namespace korvo::test;

namespace {

// Feeds a fixed byte sequence, over and over; each value is taken modulo the bound asked for.
class FixedSource final : public RandomSource {
public:
    std::uint32_t uniform(std::uint32_t upperBound) override {
        ++calls;
        return kBytes[next_++ % kBytes.size()] % upperBound;
    }
    int calls = 0;

private:
    // Walks the default set's four kinds in turn, so that the first draw holds each of them.
    static constexpr std::array<std::uint8_t, 30> kBytes{0,  26, 52, 62, 1,  27, 53, 63, 2,  28,
                                                         54, 64, 3,  29, 55, 65, 4,  30, 56, 66,
                                                         5,  31, 57, 67, 6,  32, 58, 68, 7,  33};
    std::size_t next_ = 0;
};

class FailingSource final : public RandomSource {
public:
    std::uint32_t uniform(std::uint32_t) override {
        throw std::runtime_error("The random source could not be started.");
    }
};

// Starts a poll, then `open`; once the poll finds Generate's options open, it hands them to
// `play`, which runs inside their own loop. Returns "the options did not open" where they did not,
// else what `play` returned.
QString withOptions(const std::function<void()>& open, const std::function<QString(QMenu&)>& play) {
    QString problem = QStringLiteral("the options did not open");
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        poll.stop();
        problem = play(*menu);
    });
    poll.start();
    open();
    // The options may open once `open` has been handled.
    QTest::qWaitFor([&] { return !poll.isActive(); }, 2000);
    return problem;
}

// Presses Escape at `target` to close the options; what is wrong where they stayed open.
QString closeWithEscape(QMenu& menu, QWidget* target) {
    QTest::keyClick(target, Qt::Key_Escape);
    if (!menu.isVisible()) {
        return {};
    }
    menu.close();
    return QStringLiteral("Escape left the options open");
}

// Opens Generate's options with a click on the button's arrow and plays `steps` at them:
//   length:N      types N over the length
//   up            the Up key in the length
//   toggle:NAME   a click on the choice of that object name; the options stay open
//   space:NAME    the Space key on that choice
// then closes them with Escape. Returns what kept a step from being played, empty when none did.
QString chooseOptions(frmEntryEdit& f, const QStringList& steps) {
    const auto open = [&f] {
        const QRect r = f.cmdGenerate->rect();
        QTest::mouseClick(f.cmdGenerate, Qt::LeftButton, {}, QPoint(r.right() - 3, r.center().y()));
    };
    return withOptions(open, [&](QMenu& menu) {
        QString problem;
        auto* length = menu.findChild<QSpinBox*>(QStringLiteral("inLength"));
        for (const QString& step : steps) {
            const QString arg = step.section(QLatin1Char(':'), 1);
            QAction* choice = menu.findChild<QAction*>(arg);
            if (step.startsWith(QLatin1String("length:")) && length != nullptr) {
                QTest::keyClick(length, Qt::Key_A, Qt::ControlModifier);
                typeText(length, arg);
            } else if (step == QLatin1String("up") && length != nullptr) {
                QTest::keyClick(length, Qt::Key_Up);
            } else if (step.startsWith(QLatin1String("toggle:")) && choice != nullptr) {
                QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(choice).center());
            } else if (step.startsWith(QLatin1String("space:")) && choice != nullptr) {
                menu.setActiveAction(choice);
                QTest::keyClick(&menu, Qt::Key_Space);
            } else {
                problem += QStringLiteral("cannot play %1; ").arg(step);
            }
            if (!menu.isVisible()) {
                return problem + QStringLiteral("the options closed after %1; ").arg(step);
            }
        }
        return problem + closeWithEscape(menu, &menu);
    });
}

// Opens Generate's options with Ctrl+Shift+G, pressed where the keyboard is in the editor, and
// plays keys at whatever has the keyboard in them:
//   down, up, tab, backtab, space, enter, escape   that key
//   type:TEXT                             the keys of TEXT
// and closes them with Escape where the steps did not. Returns what kept a step from being
// played, empty when none did; `closedBy` gets the step after which the options had closed.
QString chooseOptionsByKeys(frmEntryEdit& f, const QStringList& steps,
                            QString* closedBy = nullptr) {
    const auto open = [&f] {
        QTest::keyClick(keyTarget(f, f.EntryValues), Qt::Key_G,
                        Qt::ControlModifier | Qt::ShiftModifier);
    };
    QString problem = withOptions(open, [&](QMenu& menu) {
        QString problem;
        const auto target = [&menu] {
            QWidget* w = QApplication::focusWidget();
            return w != nullptr && w->window() == &menu ? w : static_cast<QWidget*>(&menu);
        };
        const QStringList with = {"down", "up", "tab", "backtab", "space", "enter", "escape"};
        const Qt::Key keys[] = {Qt::Key_Down,  Qt::Key_Up,     Qt::Key_Tab,   Qt::Key_Backtab,
                                Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape};
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1String("type:"))) {
                QTest::keyClicks(target(), step.mid(5));
            } else if (const qsizetype k = with.indexOf(step); k >= 0) {
                QTest::keyClick(target(), keys[k]);
            } else {
                problem += QStringLiteral("cannot play %1; ").arg(step);
            }
            if (!menu.isVisible()) {
                if (closedBy != nullptr) {
                    *closedBy = step;
                }
                return problem;
            }
        }
        return problem + closeWithEscape(menu, target());
    });
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; })) {
        problem += QStringLiteral("the options stayed open");
    }
    return problem;
}

// Plays one step of the user at the open editor:
//   select:N        makes row N the selected one: a click, which opens its edit, then Escape
//   click:N         a click on row N, which opens its edit
//   type:TEXT       replaces the open edit's text, as keys
//   end:TEXT        types at the end of the open edit
//   enter, escape   the key to the control that has the focus
//   up, down        the arrow key to the rows
//   ctrl+g          Ctrl+G to the control that has the focus
//   generate        a click on Generate itself, beside its arrow
//   ok, cancel      a click on the button
// Returns what kept the step from being played, empty when it was.
QString play(frmEntryEdit& f, const QString& step) {
    const QString arg = step.section(QLatin1Char(':'), 1);
    const auto key = [&f](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(keyTarget(f, f.EntryValues), k, m);
    };
    if (step.startsWith(QLatin1String("select:")) || step.startsWith(QLatin1String("click:"))) {
        QTest::mouseClick(f.EntryValues->viewport(), Qt::LeftButton, {},
                          rowRect(f, arg.toInt()).center());
        if (step.startsWith(QLatin1String("select:"))) {
            key(Qt::Key_Escape);
        }
    } else if (step.startsWith(QLatin1String("type:")) || step.startsWith(QLatin1String("end:"))) {
        if (QString problem = typeInEdit(f, step); !problem.isEmpty()) {
            return problem;
        }
    } else if (step == QLatin1String("enter")) {
        key(Qt::Key_Return);
    } else if (step == QLatin1String("escape")) {
        key(Qt::Key_Escape);
    } else if (step == QLatin1String("up") || step == QLatin1String("down")) {
        QTest::keyClick(f.EntryValues, step == QLatin1String("up") ? Qt::Key_Up : Qt::Key_Down);
    } else if (step == QLatin1String("ctrl+g")) {
        key(Qt::Key_G, Qt::ControlModifier);
    } else if (step == QLatin1String("generate")) {
        QTest::mouseClick(f.cmdGenerate, Qt::LeftButton, {},
                          QPoint(4, f.cmdGenerate->height() / 2));
    } else if (step == QLatin1String("ok")) {
        QTest::mouseClick(f.cmdOK, Qt::LeftButton);
    } else if (step == QLatin1String("cancel")) {
        QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
    } else {
        return QStringLiteral("unknown step %1").arg(step);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return {};
}

QString cellOf(Program& p, int entry, int column) {
    return toScreen(p.db().folder(1).entries.cell(entry, column));
}

QStringList choicesOf(frmEntryEdit& f) {
    QStringList on;
    for (QAction* a : f.cmdGenerate->menu()->findChildren<QAction*>()) {
        if (a->isCheckable() && a->isChecked()) {
            on.append(a->objectName().mid(QStringLiteral("menuGenerate").size()));
        }
    }
    on.sort();
    return on;
}

// A database of one entry, its last column hidden by its title.
Database oneEntry() {
    return makeDatabase({{"Mail", 0, {{"web", "me", "old secret"}}}});
}

// Opens the editor on the one entry with the list's Edit, gives it `source` unless that is
// null, and plays `drive`. Returns the number of editors that opened.
int withEditor(Program& p, RandomSource* source, const std::function<void(frmEntryEdit&)>& drive) {
    ModalRun<frmEntryEdit> run;
    run.run([&] { p.window().commands().byTag(QStringLiteral("menuEntryEdit"))->trigger(); },
            [&](frmEntryEdit& f) {
                if (source != nullptr) {
                    f.setRandomSource(*source);
                }
                drive(f);
            });
    return run.leftOpen ? -1 : run.opened;
}

bool started(Program& p) {
    return p.startShown() && activate(p.window()) && focusList(p);
}

} // namespace

class GenerateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    // Generate, from its key and its button, fills the selected row with what the options and
    // the random source make, told at the strength of the set it came from; OK stores it.
    void generateFillsTheSelectedRow_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("steps"); // up to the value's strength being read
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("strength");
        QTest::newRow("Ctrl+G with the defaults, on the hidden row")
            << QStringList{} << QStringList{"select:3", "ctrl+g"} << 3 << "aA0!bB1\"cC2#dD3$eE4%"
            << "131 bits";
        QTest::newRow("the button, 8 lower case letters")
            << QStringList{"length:8", "toggle:menuGenerateUpper", "toggle:menuGenerateDigits",
                           "toggle:menuGenerateSymbols"}
            << QStringList{"select:3", "generate"} << 3 << "aaakbbbl"
            << "37 bits";
        QTest::newRow("digits and symbols, 10 long, Space on the choices")
            << QStringList{"space:menuGenerateLower", "space:menuGenerateUpper", "length:10"}
            << QStringList{"select:3", "ctrl+g"} << 3 << "0;!+1<\",2="
            << "53 bits";
        // Its characters alone (lower case and digits) would tell 62 bits.
        QTest::newRow("without look-alikes the set is smaller")
            << QStringList{"length:12", "toggle:menuGenerateUpper", "toggle:menuGenerateSymbols",
                           "toggle:menuGenerateNoLookAlikes"}
            << QStringList{"select:3", "generate"} << 3 << "a4w8b5x9c6ya"
            << "60 bits";
        QTest::newRow("Ctrl+G in an open edit takes the place of what was typed")
            << QStringList{"length:29", "up", "toggle:menuGenerateLower",
                           "toggle:menuGenerateUpper", "toggle:menuGenerateDigits"}
            << QStringList{"click:3", "type:typed", "ctrl+g"} << 3
            << "!_?}\"`@~#{[!$|\\\"%}]#&~^$'!_%(\""
            << "150 bits";
        QTest::newRow("the button, over a row being edited")
            << QStringList{} << QStringList{"click:3", "type:typed", "generate"} << 3
            << "aA0!bB1\"cC2#dD3$eE4%"
            << "131 bits";
    }
    void generateFillsTheSelectedRow() {
        QFETCH(QStringList, options);
        QFETCH(QStringList, steps);
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(QString, strength);
        Program p(oneEntry());
        QVERIFY(started(p));
        FixedSource source;
        QStringList problems;
        QStringList rows;
        QString shown;
        bool editing = true;
        const int opened = withEditor(p, &source, [&](frmEntryEdit& f) {
            problems << chooseOptions(f, options);
            for (const QString& step : steps) {
                problems << play(f, step);
            }
            rows = valueRows(f);
            shown = f.showStrength->text();
            editing = f.editing();
            problems << play(f, "ok");
        });
        QCOMPARE(opened, 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QStringList before{"web", "me", "old secret"};
        QStringList after = before;
        after[row - 1] = value;
        QCOMPARE(rows, after);
        QCOMPARE(shown, strength);
        QVERIFY(!editing);
        QCOMPARE(cellOf(p, 1, row), value.leftJustified(30));
        QVERIFY(!p.rt().isSaved);
        QVERIFY(isEnabled(p, "toolSave"));
        QCOMPARE(shownRows(p), QStringList{after.join('|')});
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // A typed value's strength: its length times log2 of the size of the kinds found in it,
    // a character that is no ASCII letter or digit counting as a symbol; told while it is typed
    // and after.
    void strengthOfTypedValues_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("strength");
        QTest::newRow("empty") << ""
                               << "0 bits";
        QTest::newRow("lower case: 26") << "abc"
                                        << "14 bits";
        QTest::newRow("both cases: 52") << "abcABC"
                                        << "34 bits";
        QTest::newRow("lower case and digits: 36") << "pass1234"
                                                   << "41 bits";
        QTest::newRow("digits alone: 10") << "12345678"
                                          << "26 bits";
        QTest::newRow("every kind: 94") << "Tr0ub4dor&3"
                                        << "72 bits";
        QTest::newRow("a blank inside is a symbol: 58") << "a b"
                                                        << "17 bits";
        QTest::newRow("an accented letter is a symbol: 58")
            << QString::fromUtf8("caf\u00e9") << "23 bits";
        QTest::newRow("symbols alone: 32, a whole number") << "!#$%"
                                                           << "20 bits";
    }
    void strengthOfTypedValues() {
        QFETCH(QString, typed);
        QFETCH(QString, strength);
        Program p(oneEntry());
        QVERIFY(started(p));
        QStringList problems;
        QString whileTyped, afterEnter;
        const int opened = withEditor(p, nullptr, [&](frmEntryEdit& f) {
            problems << play(f, "click:3") << play(f, "type:" + typed);
            whileTyped = f.showStrength->text();
            problems << play(f, "enter");
            afterEnter = f.showStrength->text();
            expectDiscard(p, BoxAnswer::Yes);
            problems << play(f, "cancel");
        });
        QCOMPARE(opened, 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(whileTyped, strength);
        QCOMPARE(afterEnter, strength);
    }

    // The strength is the selected row's; a generated value keeps the strength of its set until
    // it is edited by hand.
    void strengthFollowsTheSelectedRow() {
        Program p(makeDatabase({{"Mail", 0, {{"web", "me", "Tr0ub4dor&3"}}}}));
        QVERIFY(started(p));
        FixedSource source;
        QStringList problems;
        QStringList seen;
        const int opened = withEditor(p, &source, [&](frmEntryEdit& f) {
            const auto look = [&](const QString& step) {
                problems << play(f, step);
                seen << f.showStrength->text();
            };
            problems << chooseOptions(f, {"length:12", "toggle:menuGenerateUpper",
                                          "toggle:menuGenerateSymbols",
                                          "toggle:menuGenerateNoLookAlikes"});
            look("select:1");
            look("down");
            look("down");
            look("ctrl+g");
            look("up");
            look("down");
            look("click:3");
            look("end:x");
            look("enter");
            expectDiscard(p, BoxAnswer::Yes);
            problems << play(f, "cancel");
        });
        QCOMPARE(opened, 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // Only the hidden row, whose value the eye cannot judge, tells its strength.
        QCOMPARE(seen, QStringList({"", "", "72 bits", "60 bits", "", "60 bits", "60 bits",
                                    "67 bits", "67 bits"}));
        QCOMPARE(cellOf(p, 1, 3).trimmed(), QStringLiteral("Tr0ub4dor&3"));
        QVERIFY(p.rt().isSaved);
    }

    // The options are kept from one editor to the next, whether it ended with OK or Cancel.
    void optionsAreKeptForTheRun() {
        Program p(oneEntry());
        QVERIFY(started(p));
        FixedSource source;
        QStringList problems;
        int firstLength = 0, secondLength = 0;
        QStringList firstChoices, secondChoices;
        QString value;
        QCOMPARE(withEditor(p, nullptr,
                            [&](frmEntryEdit& f) {
                                firstLength = f.findChild<QSpinBox*>("inLength")->value();
                                firstChoices = choicesOf(f);
                                problems
                                    << chooseOptions(f, {"length:12", "toggle:menuGenerateDigits",
                                                         "toggle:menuGenerateNoLookAlikes"});
                                problems << play(f, "cancel");
                            }),
                 1);
        QCOMPARE(withEditor(p, &source,
                            [&](frmEntryEdit& f) {
                                secondLength = f.findChild<QSpinBox*>("inLength")->value();
                                secondChoices = choicesOf(f);
                                problems << play(f, "select:1") << play(f, "ctrl+g");
                                value = valueRows(f).value(0);
                                expectDiscard(p, BoxAnswer::Yes);
                                problems << play(f, "cancel");
                            }),
                 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(firstLength, 20);
        QCOMPARE(firstChoices, QStringList({"Digits", "Lower", "Symbols", "Upper"}));
        QCOMPARE(secondLength, 12);
        QCOMPARE(secondChoices, QStringList({"Lower", "NoLookAlikes", "Symbols", "Upper"}));
        QCOMPARE(value, QStringLiteral("aC%/bD&:cE';"));
        QVERIFY(p.rt().isSaved);
        // A new run starts from the defaults.
        Program next(oneEntry());
        QVERIFY(started(next));
        QCOMPARE(withEditor(next, nullptr,
                            [&](frmEntryEdit& f) {
                                secondLength = f.findChild<QSpinBox*>("inLength")->value();
                                secondChoices = choicesOf(f);
                                f.cmdCancel->click();
                            }),
                 1);
        QCOMPARE(secondLength, 20);
        QCOMPARE(secondChoices, firstChoices);
    }

    // One kind stays chosen: the last one cannot be taken away, and comes free again once
    // another is chosen.
    void theLastKindStaysChosen() {
        Program p(oneEntry());
        QVERIFY(started(p));
        QStringList problems;
        QStringList choices, choicesAfter;
        bool lastEnabled = true, lastEnabledAfter = false;
        QString value;
        QCOMPARE(withEditor(p, nullptr,
                            [&](frmEntryEdit& f) {
                                QAction* symbols = f.cmdGenerate->menu()->findChild<QAction*>(
                                    "menuGenerateSymbols");
                                problems << chooseOptions(
                                    f, {"toggle:menuGenerateLower", "toggle:menuGenerateUpper",
                                        "toggle:menuGenerateDigits", "toggle:menuGenerateSymbols",
                                        "space:menuGenerateSymbols"});
                                choices = choicesOf(f);
                                lastEnabled = symbols->isEnabled();
                                problems << play(f, "select:2") << play(f, "ctrl+g");
                                value = valueRows(f).value(1);
                                problems << chooseOptions(f, {"toggle:menuGenerateDigits"});
                                choicesAfter = choicesOf(f);
                                lastEnabledAfter = symbols->isEnabled();
                                expectDiscard(p, BoxAnswer::Yes);
                                problems << play(f, "cancel");
                            }),
                 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(choices, QStringList{"Symbols"});
        QVERIFY(!lastEnabled);
        QCOMPARE(value.size(), 20);
        QVERIFY2(value.toStdString().find_first_not_of(kSymbols) == std::string::npos,
                 qPrintable(value));
        QCOMPARE(choicesAfter, QStringList({"Digits", "Symbols"}));
        QVERIFY(lastEnabledAfter);
    }

    // Generate's options open from the keyboard, from the rows and from an open edit, and are
    // chosen by keys: Down reaches the length, Tab and the arrows go from choice to choice,
    // Space or Enter toggles one and leaves them open, Escape closes them. The keys then come back
    // to the rows, and Ctrl+G generates with what was chosen.
    void optionsByKeys_data() {
        QTest::addColumn<QString>("from"); // where Ctrl+Shift+G is pressed
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("choices");
        const QStringList all{"Digits", "Lower", "Symbols", "Upper"};
        QTest::newRow("the length, from the rows")
            << "rows" << QStringList{"down", "type:12"} << 12 << all;
        QTest::newRow("two kinds off, from an open edit")
            << "edit" << QStringList{"down", "tab", "space", "down", "enter"} << 20
            << QStringList{"Digits", "Symbols"};
        QTest::newRow("the length and the look-alikes")
            << "rows" << QStringList{"down", "type:9", "tab", "tab", "tab", "tab", "tab", "space"}
            << 9 << QStringList{"Digits", "Lower", "NoLookAlikes", "Symbols", "Upper"};
        QTest::newRow("Up in the length, then Backtab to the last choice")
            << "rows" << QStringList{"down", "type:25", "up", "backtab", "space"} << 26
            << QStringList{"Digits", "Lower", "NoLookAlikes", "Symbols", "Upper"};
        QTest::newRow("up wraps to the look-alikes")
            << "edit" << QStringList{"up", "space"} << 20
            << QStringList{"Digits", "Lower", "NoLookAlikes", "Symbols", "Upper"};
    }
    void optionsByKeys() {
        QFETCH(QString, from);
        QFETCH(QStringList, keys);
        QFETCH(int, length);
        QFETCH(QStringList, choices);
        Program p(oneEntry());
        QVERIFY(started(p));
        FixedSource source;
        QStringList problems;
        QStringList chosen;
        QString value;
        PasswordOptions options;
        QString tip;
        QCOMPARE(withEditor(p, &source,
                            [&](frmEntryEdit& f) {
                                tip = f.cmdGenerate->toolTip();
                                problems << play(f, from == "edit" ? "click:2" : "select:2");
                                problems << chooseOptionsByKeys(f, keys);
                                chosen = choicesOf(f);
                                options = p.rt().passwordOptions;
                                problems << play(f, "ctrl+g");
                                value = valueRows(f).value(1);
                                expectDiscard(p, BoxAnswer::Yes);
                                problems << play(f, "cancel");
                            }),
                 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QVERIFY2(tip.contains(QLatin1String("Ctrl+Shift+G")), qPrintable(tip));
        QCOMPARE(chosen, choices);
        QCOMPARE(options.length, length);
        FixedSource again;
        QCOMPARE(value, toScreen(generatePassword(options, again, p.session.storage)));
    }

    // Where Generate cannot fill a row, every row keeps its text and nothing counts as changed.
    void whenGenerateLeavesTheRows_data() {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("box"); // the information box's text, empty for none
        QTest::addColumn<QString>("strength");
        QTest::newRow("no row is selected") << "no row"
                                            << ""
                                            << "";
        QTest::newRow("the entry list is not active") << "not active"
                                                      << ""
                                                      << "58 bits";
        QTest::newRow("the random source fails") << "failing"
                                                 << "The random source could not be started."
                                                 << "58 bits";
    }
    void whenGenerateLeavesTheRows() {
        QFETCH(QString, why);
        QFETCH(QString, box);
        QFETCH(QString, strength);
        Program p(oneEntry());
        QVERIFY(started(p));
        // One box for each of the key and the button.
        for (int i = 0; i < (box.isEmpty() ? 0 : 2); ++i) {
            p.boxes.expect(QStringLiteral("Cannot generate password"), box);
        }
        FixedSource fixed;
        FailingSource failing;
        RandomSource* source =
            why == QLatin1String("failing") ? static_cast<RandomSource*>(&failing) : &fixed;
        QStringList problems;
        QStringList rows;
        QString shown;
        bool buttonEnabled = false;
        const int opened = withEditor(p, source, [&](frmEntryEdit& f) {
            problems << play(f, "select:3");
            if (why == QLatin1String("no row")) {
                f.EntryValues->setCurrentItem(nullptr);
            }
            if (why == QLatin1String("not active")) {
                p.rt().entriesActive = false;
            }
            buttonEnabled = f.cmdGenerate->isEnabled();
            problems << play(f, "ctrl+g") << play(f, "generate");
            rows = valueRows(f);
            shown = f.showStrength->text();
            problems << play(f, "ok");
        });
        QCOMPARE(opened, 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(buttonEnabled, why != QLatin1String("no row"));
        QCOMPARE(rows, QStringList({"web", "me", "old secret"}));
        QCOMPARE(shown, strength);
        QCOMPARE(fixed.calls, 0);
        QVERIFY(p.rt().isSaved);
        QCOMPARE(entryRows(p, 1), QStringList{"web|me|old secret"});
    }

    // The real source: every value is new, as long as asked, of the chosen kinds, with no blank
    // at either end, storable where it stands, and stored by OK.
    void theRealSourceGivesStorableValues_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("kinds");
        QTest::newRow("the defaults")
            << QStringList{} << 20
            << QString::fromLatin1(std::string(kLowerCase) + std::string(kUpperCase) +
                                   std::string(kDigits) + std::string(kSymbols));
        QTest::newRow("30 digits")
            << QStringList{"length:30", "toggle:menuGenerateLower", "toggle:menuGenerateUpper",
                           "toggle:menuGenerateSymbols"}
            << 30 << QString::fromLatin1(kDigits);
    }
    void theRealSourceGivesStorableValues() {
        QFETCH(QStringList, options);
        QFETCH(int, length);
        QFETCH(QString, kinds);
        Program p(oneEntry());
        QVERIFY(started(p));
        QStringList problems;
        QStringList made;
        QStringList rows;
        const int opened = withEditor(p, nullptr, [&](frmEntryEdit& f) {
            problems << chooseOptions(f, options);
            for (int row = 1; row <= 3; ++row) {
                problems << play(f, QStringLiteral("select:%1").arg(row));
                for (int i = 0; i < 3; ++i) {
                    problems << play(f, "ctrl+g");
                    made << valueRows(f).value(row - 1);
                }
            }
            rows = valueRows(f);
            problems << play(f, "ok");
        });
        QCOMPARE(opened, 1);
        problems.removeAll(QString());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        KORVO_VERIFY_BOXES(p.boxes);
        QCOMPARE(made.size(), 9);
        QCOMPARE(QSet<QString>(made.begin(), made.end()).size(), 9);
        for (const QString& value : made) {
            QCOMPARE(value.size(), length);
            QCOMPARE(value.trimmed(), value);
            QVERIFY2(value.toStdString().find_first_not_of(kinds.toStdString()) ==
                         std::string::npos,
                     qPrintable(value));
            QVERIFY2(isStorableText(value.toStdU32String(), p.session.storage), qPrintable(value));
        }
        QCOMPARE(entryRows(p, 1), QStringList{rows.join('|')});
        QVERIFY(!p.rt().isSaved);
    }
};

QTEST_MAIN(GenerateTest)
#include "tst_generate.moc"
