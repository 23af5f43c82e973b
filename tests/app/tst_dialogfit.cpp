// Every dialog's texts fit their controls in the current font: no label, button, check box or
// option text is cut, covered or outside its dialog. Run once at the platform's dpi and once at
// a logical 192 dpi, where the fonts grow but the styles' fixed pixel measures do not.

#include "apptest.h"
#include "entries/EntryList.h"
#include "entries/frmEntryEdit.h"
#include "entries/frmImportCsv.h"
#include "entries/frmSearch.h"
#include "security/frmLogin.h"
#include "security/frmSettings.h"
#include "tests/support/settingsrun.h"
#include "tests/support/userinput.h"
#include "tree/frmCsvExport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

#include <string>
#include <vector>

using namespace korvo;
using namespace korvo::test;

namespace {

// Where a control's style draws its text, and the rectangle the text takes there, in the
// control's own coordinates. Empty when the control shows no text.
struct TextPlace {
    QRect room;
    // Left as a default-constructed rectangle when there is nothing to measure; misfits tests for
    // exactly that and skips the control.
    QRect text;
};

// Labels are measured from their own geometry, buttons by asking their style, and other widgets
// come back empty. The text rectangle is not clipped to the room, so an overflow stays visible to
// the caller: text 80 wide centred in a room 60 wide at x 10 starts at x 0 and is still reported
// as 80 wide.
TextPlace textPlace(QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) {
            return {};
        }
        const int m = label->margin();
        // The margin comes off both sides, so a margin of 2 takes 4 from each dimension.
        // heightForWidth below answers for the whole label, frame and margins included, and that
        // surplus is taken off again: a label 40 high with a room of 36 and an answer of 56 has
        // text 52 high, which does not fit. Wrapped text is given the room's own width, so it can
        // fail on height but not on width.
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        // A wrapped text takes the width it is given and the height its lines need there.
        const QSize size = label->wordWrap()
                               ? QSize(room.width(), label->heightForWidth(label->width()) -
                                                         (label->height() - room.height()))
                               : fm.size(Qt::TextShowMnemonic, label->text());
        return {room,
                QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, room)};
    }
    // A widget that is neither label nor button ends here with an empty result, and so does a
    // button that shows just an icon.
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (button == nullptr || button->text().isEmpty()) {
        return {};
    }
    QStyleOptionButton option;
    // initFrom knows the control only as a plain QWidget (state, rectangle, font metrics), so the
    // text and the icon have to be added by hand before the style is asked.
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // The push button is the default case. Check boxes and radio buttons replace both values,
    // because their text starts beside the indicator instead of being centred.
    QStyle::SubElement where = QStyle::SE_PushButtonContents;
    Qt::Alignment align = Qt::AlignCenter;
    if (qobject_cast<QCheckBox*>(button) != nullptr) {
        where = QStyle::SE_CheckBoxContents;
        align = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (qobject_cast<QRadioButton*>(button) != nullptr) {
        where = QStyle::SE_RadioButtonContents;
        align = Qt::AlignLeft | Qt::AlignVCenter;
    }
    // The style decides the room, so the space of a check box's or radio button's indicator is not
    // counted as room for its text.
    const QRect room = button->style()->subElementRect(where, &option, button);
    // TextShowMnemonic leaves the ampersand of a shortcut out of the width: "&Save" is measured as
    // "Save".
    QSize size = fm.size(Qt::TextShowMnemonic, button->text());
    if (!button->icon().isNull()) {
        // The icon shares the room with the text, so its width and a gap of 4 pixels count as
        // needed width: an icon 16 wide adds 20. The height is not raised for a tall icon.
        size.rwidth() += button->iconSize().width() + 4;
    }
    return {room, QStyle::alignedRect(button->layoutDirection(), align, size, room)};
}

// Every shown control of the dialog whose text does not fit: cut by its own edges, covered by
// another control, or outside the dialog.
QStringList misfits(QWidget& dialog) {
    // The checks below are independent, so one control can add several entries, including one for
    // each sibling that covers it. An empty list means that nothing was found, which is also the
    // result for a dialog that is not shown yet.
    QStringList out;
    const QRect inside = dialog.rect();
    // The search is recursive, so controls inside frames and tab pages are visited too. isVisible
    // is false for a control whose page or dialog is hidden; a caller must therefore show the
    // dialog and bring the wanted page to the front first.
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisible()) {
            continue;
        }
        const TextPlace place = textPlace(w);
        if (place.text.isNull()) {
            continue;
        }
        // The static_cast to a button holds because textPlace gives a text rectangle to labels and
        // buttons alone. A control without an object name is reported by its class name.
        const QString name =
            QStringLiteral("%1 \"%2\"")
                .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                               : w->objectName(),
                     qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text()
                                              : static_cast<QAbstractButton*>(w)->text());
        // An exact fit passes; one pixel more in either direction is reported with both sizes,
        // such as "needs 80x16, has 60x20".
        if (place.text.width() > place.room.width() || place.text.height() > place.room.height()) {
            out.append(QStringLiteral("%1 needs %2x%3, has %4x%5")
                           .arg(name)
                           .arg(place.text.width())
                           .arg(place.text.height())
                           .arg(place.room.width())
                           .arg(place.room.height()));
        }
        // A nested control's position is relative to its parent, so it is mapped to the dialog
        // before the comparison. The whole control has to lie inside, not just its text.
        const QRect onDialog(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        if (!inside.contains(onDialog)) {
            out.append(QStringLiteral("%1 lies outside the dialog").arg(name));
        }
        // A sibling over the text hides it, whichever of the two is drawn last.
        QWidget* parent = w->parentWidget();
        // geometry() of the siblings is in the parent's coordinates, so the text is moved there:
        // text at (4, 3) in a control at (100, 20) becomes (104, 23). Testing the text instead of
        // the whole control lets a sibling overlap the blank part of a wide label.
        const QRect text = place.text.translated(w->pos());
        for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != w && other->isVisible() && other->geometry().intersects(text)) {
                out.append(QStringLiteral("%1 is covered by %2").arg(name, other->objectName()));
            }
        }
    }
    return out;
}

// Column numbers count from 1: n = 12 gives Name, User, Password and then "Column 4" to "Column
// 12". With n of 3 or less, just the leading names are used.
Database withColumns(int n) {
    std::vector<std::string> titles;
    for (int k = 1; k <= n; ++k) {
        titles.push_back(k <= 3 ? std::vector<std::string>{"Name", "User", "Password"}[k - 1]
                                : "Column " + std::to_string(k));
    }
    return makeDatabase({{"Mail", 0, {{"web", "me", "pw1"}}}, {"Empty"}}, columnsTitled(titles));
}

} // namespace

// The tests that run a dialog modally collect its misfits into a local inside the callback and
// check them after the dialog has closed. A QVERIFY that fails inside a callback returns from that
// callback alone, so the outcome is judged in the test function itself.
class DialogFitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        initResources();
        // The second run sets this with the platform's dpi, so that it cannot pass at another.
        if (const QByteArray dpi = qgetenv("KORVO_TEST_DPI"); !dpi.isEmpty()) {
            // The logical dpi is read from a real widget, as the dialogs will see it. A mismatch
            // fails initTestCase, and QtTest then runs none of the tests, so a run at the wrong
            // dpi cannot look like a pass. Without the variable the check is skipped.
            QWidget probe;
            QCOMPARE(probe.logicalDpiX(), dpi.toInt());
        }
    }

    void searchDialog_data() {
        // The three counts have one, two and three digits, which the width check of the number box
        // depends on.
        QTest::addColumn<int>("columns");
        QTest::newRow("3 columns") << 3;
        QTest::newRow("12 columns") << 12;
        QTest::newRow("255 columns") << 255;
    }
    void searchDialog() {
        QFETCH(int, columns);
        Program p(withColumns(columns));
        QVERIFY(p.startShown());
        QStringList found;
        QSize size;
        ModalRun<frmSearch> run;
        run.run([&] { KORVO_TRIGGER(p, "toolSearch"); },
                [&](frmSearch& d) {
                    // Measured once the window is exposed, because misfits passes over controls
                    // that are not visible.
                    QVERIFY(QTest::qWaitForWindowExposed(&d));
                    found = misfits(d);
                    size = d.size();
                    // The number box is no narrower than the digits it takes.
                    const int digits = QString::number(columns).size();
                    // A row of zeros stands for any number of that length: 255 columns gives
                    // "000".
                    const QString widest(digits, QLatin1Char('0'));
                    if (d.inSearchColValue->fontMetrics().horizontalAdvance(widest) >
                        d.inSearchColValue->width()) {
                        found.append(QStringLiteral("the column box is narrower than its digits"));
                    }
                    d.reject();
                });
        // Checked before the list, which would also be empty if the dialog had never opened.
        QCOMPARE(run.opened, 1);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        // The form's own measures are the least it takes.
        QVERIFY(size.width() >= std::lround(4095 * p.window().logicalDpiX() / 1440.0) - 1);
        // The measure is scaled by the window's logical dpi: 1950 gives 130 pixels at 96 dpi and
        // 260 at 192. One pixel less is accepted, so the least heights are 129 and 259. The width
        // above is checked in the same way.
        QVERIFY(size.height() >= std::lround(1950 * p.window().logicalDpiY() / 1440.0) - 1);
    }

    void entryEditor_data() {
        QTest::addColumn<bool>("showOn");
        QTest::newRow("as opened") << false;
        QTest::newRow("a hidden row shown") << true;
    }
    void entryEditor() {
        QFETCH(bool, showOn);
        Program p(withColumns(3));
        QVERIFY(p.startShown());
        QVERIFY(activate(p.window()));
        QStringList found;
        ModalRun<frmEntryEdit> run;
        run.run([&] { doubleClickItem(p, 1); },
                [&](frmEntryEdit& f) {
                    QVERIFY(QTest::qWaitForWindowExposed(&f));
                    if (showOn) {
                        // Index 2 is the third row, counting from zero. It is made current before
                        // the click, so the button is pressed with that row selected.
                        f.EntryValues->setCurrentItem(f.EntryValues->topLevelItem(2));
                        f.cmdShow->click();
                    }
                    found = misfits(f);
                    f.reject();
                });
        QCOMPARE(run.opened, 1);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    void loginDialog_data() {
        QTest::addColumn<bool>("newDatabase");
        QTest::newRow("a database with a password") << false;
        QTest::newRow("a new database") << true;
    }
    void loginDialog() {
        QFETCH(bool, newDatabase);
        const Database db = withColumns(3);
        ScriptedBoxes boxes;
        frmLogin login(
            db, boxes, [] { return true; }, nullptr, newDatabase, frmLogin::Leaving::exits);
        // Shown without a modal loop, so the login can be measured in line and needs no ModalRun;
        // it stays open until closeQuietly below.
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        const QStringList found = misfits(login);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        login.closeQuietly();
        KORVO_VERIFY_BOXES(boxes);
    }

    // Every tab of the settings, and the column page's swap selector open.
    void settingsDialog_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("selector");
        QTest::newRow("About") << 0 << false;
        QTest::newRow("Database Structure") << 1 << false;
        QTest::newRow("Database Structure, swap selector") << 1 << true;
        QTest::newRow("Security") << 2 << false;
        QTest::newRow("Contact Us") << 3 << false;
    }
    void settingsDialog() {
        QFETCH(int, tab);
        QFETCH(bool, selector);
        SettingsRun r(withColumns(3));
        QStringList found;
        QVERIFY(r.open([&](frmSettings& d) {
            // The tab comes first: the controls of the other pages are hidden and misfits would
            // leave them out.
            clickTab(d, tab);
            if (selector) {
                QTest::mouseClick(d.cmdSwapSel, Qt::LeftButton);
                // Without this check a selector that failed to open would turn the row into a
                // silent repeat of the plain "Database Structure" row.
                QVERIFY(selectorOpen(d));
            }
            found = misfits(d);
            QTest::mouseClick(d.cmdClose, Qt::LeftButton);
        }));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        KORVO_VERIFY_BOXES(r.p.boxes);
    }

    // The export's choices with the longest folder name the file holds, from the real command.
    void csvExportDialog() {
        const std::string longest = "Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwww";
        // The name is cut to 30 characters, and its wide letters make the option text about as
        // long as it gets.
        Program p(makeDatabase({{longest.substr(0, 30), 0, {{"web", "me", "pw1"}}}}));
        QVERIFY(p.startShown());
        // The folder is selected before the command runs; the callback then confirms that the
        // folder option is enabled.
        p.clickNode(1);
        QStringList found;
        ModalRun<frmCsvExport> run;
        run.run([&] { KORVO_TRIGGER(p, "menuFolderExportCsv"); },
                [&](frmCsvExport& d) {
                    QVERIFY(QTest::qWaitForWindowExposed(&d));
                    QVERIFY(d.optFolder->isEnabled());
                    found = misfits(d);
                    d.reject();
                });
        QCOMPARE(run.opened, 1);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        KORVO_VERIFY_BOXES(p.boxes);
    }

    // The message boxes as the program shows them, the longest texts among them.
    void messageBoxes_data() {
        QTest::addColumn<QString>("text");
        // The button set travels as an int through the data table, and messageBoxes casts it back
        // to BoxButtons.
        QTest::addColumn<int>("buttons");
        QTest::newRow("the save question")
            << "You have not saved your changes. Would you like to save them now?"
            << int(BoxButtons::YesNoCancel);
        QTest::newRow("the error report")
            << errorReportText(53, QStringLiteral("File not found")) << int(BoxButtons::Ok);
        QTest::newRow("a confirmation over two lines")
            << "This change is permanent.\rAre you sure you wish to insert a column?"
            << int(BoxButtons::YesNo);
        QTest::newRow("the refusal to save over a file that cannot be read")
            << "korvo.dat was changed elsewhere but cannot be read (it is encrypted with a "
               "password Korvo was not given); Korvo keeps your database and will not save over "
               "it."
            << int(BoxButtons::OkSaveOverIt);
        QTest::newRow("the export's question")
            << "a-file-name-of-some-length.csv will hold every password unencrypted, the cells of "
               "hidden columns included: anyone who can read the file can read them.\r\rExport "
               "to a-file-name-of-some-length.csv?"
            << int(BoxButtons::YesNo);
    }
    // The import dialog with every line it can show (the reason OK is off, why the selected
    // folder cannot take the rows), then the list of the texts that do not fit.
    void importDialogs() {
        Program p(withColumns(3));
        QVERIFY(p.startShown());
        const QString csv = p.file("in.csv");
        writeFile(csv, "Group,Title,Username,Password\r\n"
                       "Root/Mail,abcdefghijklmnopqrstuvwxyz0123456789,me,pw\r\n");
        p.openFiles.expect(QStringLiteral("Import CSV"), csv);
        QStringList found;
        QStringList seen;
        // One watch serves both dialogs in turn and tells them apart by type. It has to exist
        // before the command is triggered, since the dialogs open during that call.
        ModalWatch watch([&](QWidget* modal) {
            QVERIFY(QTest::qWaitForWindowExposed(modal));
            seen.append(modal->objectName());
            if (auto* form = qobject_cast<frmImportCsv*>(modal)) {
                // Both lines have to be showing here; hidden ones would be skipped by misfits and
                // the test would prove nothing about them.
                QVERIFY(form->lblTarget->isVisible() && form->lblReason->isVisible());
                found += misfits(*form);
                QRadioButton* into = form->optNewFolder;
                // Clicks 8 pixels from the left edge at half height, on the indicator's side,
                // because the middle of a wide radio button can lie beyond its text, where a click
                // may not count.
                QTest::mouseClick(into, Qt::LeftButton, {}, QPoint(8, into->height() / 2));
                // A click on a disabled button does nothing, so the test waits until choosing the
                // new folder has turned OK on.
                QTRY_VERIFY(form->cmdOK->isEnabled());
                QTest::mouseClick(form->cmdOK, Qt::LeftButton);
            } else if (auto* list = qobject_cast<frmImportProblems*>(modal)) {
                // Appended, so the misfits of the import dialog are kept beside those of the list.
                found += misfits(*list);
                QTest::mouseClick(list->cmdCancel, Qt::LeftButton);
            }
        });
        KORVO_TRIGGER(p, "menuFolderImportCsv");
        // Fixes the order as well as the number of dialogs: an import that skipped the list would
        // otherwise pass with half of the texts unmeasured.
        QCOMPARE(seen, (QStringList{"frmImportCsv", "frmImportProblems"}));
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    void messageBoxes() {
        QFETCH(QString, text);
        QFETCH(int, buttons);
        QtMessageSeam seam;
        QStringList found;
        // Set up before the question is asked, because ask does not return until the box has been
        // answered or closed.
        ModalWatch watch([&](QWidget* box) {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            found = misfits(*box);
            box->close();
        });
        seam.ask(nullptr, {QStringLiteral("Korvo"), text, BoxIcon::Information,
                           static_cast<BoxButtons>(buttons), BoxAnswer::Ok});
        QCOMPARE(watch.seen.size(), 1);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DialogFitTest)
#include "tst_dialogfit.moc"
