// A lock hides the open dialogs and message boxes without ending them: each waits, hidden, with
// what it holds, and comes back over the one it was over, still waiting for its answer.

#include "tests/support/guitest.h"
#include "ui/Concealment.h"
#include "ui/ModalForm.h"
#include "ui/seams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

namespace {

// A dialog with a box to type into, opened over a window of its own.
class TypingForm : public ModalForm {
public:
    explicit TypingForm(QWidget* owner) : ModalForm(owner) {
        setObjectName(QStringLiteral("TypingForm"));
        setModal(true);
        box = new QLineEdit(this);
    }
    QLineEdit* box = nullptr;
};

const BoxRequest kQuestion{QStringLiteral("Confirm"), QStringLiteral("Go on?"), BoxIcon::None,
                           BoxButtons::YesNo, BoxAnswer::No};

QMessageBox* openBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

QAbstractButton* yesOf(QMessageBox* box) {
    return box->button(QMessageBox::Yes);
}

} // namespace

class ConcealmentTest : public QObject {
    Q_OBJECT
private slots:
    // A message box hidden by a lock gives no answer of its own: it is answered after it came
    // back, as the user answers it.
    void aMessageBoxWaitsHidden() {
        QStringList steps;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(openBox() != nullptr && openBox()->isVisible());
            QPointer<QMessageBox> box = openBox();
            QVERIFY(concealDialogs());
            QVERIFY(!box->isVisible());
            QVERIFY(dialogsConcealed());
            steps.append(QStringLiteral("hidden"));
            QTimer::singleShot(100, [&, box] {
                steps.append(QStringLiteral("revealed"));
                revealDialogs();
                QVERIFY(!dialogsConcealed());
                QTRY_VERIFY(!box.isNull() && box->isVisible());
                QCOMPARE(QApplication::activeModalWidget(), box.data());
                QTest::mouseClick(yesOf(box), Qt::LeftButton);
            });
        });
        const BoxAnswer answer = QtMessageSeam().ask(nullptr, kQuestion);
        steps.append(QStringLiteral("answered"));
        QCOMPARE(steps, (QStringList{"hidden", "revealed", "answered"}));
        QCOMPARE(answer, BoxAnswer::Yes);
    }

    // A box over a dialog: both hide, and both come back in their order with the typing kept;
    // each run then ends with its own answer.
    void aBoxOverADialog() {
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TypingForm form(&owner);
        BoxAnswer boxAnswer = BoxAnswer::Cancel;
        bool formShownUnder = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(form.isVisible());
            QTest::keyClicks(form.box, QStringLiteral("half typed"));
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(openBox() != nullptr && openBox()->isVisible());
                QPointer<QMessageBox> box = openBox();
                QVERIFY(concealDialogs());
                QVERIFY(!box->isVisible());
                QVERIFY(!form.isVisible());
                QTimer::singleShot(50, [&, box] {
                    revealDialogs();
                    QTRY_VERIFY(!box.isNull() && box->isVisible());
                    formShownUnder = form.isVisible() && QApplication::activeModalWidget() == box;
                    QTest::mouseClick(yesOf(box), Qt::LeftButton);
                });
            });
            boxAnswer = QtMessageSeam().ask(&form, kQuestion);
            QCOMPARE(form.box->text(), QStringLiteral("half typed"));
            QVERIFY(form.isVisible());
            form.accept();
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QCOMPARE(boxAnswer, BoxAnswer::Yes);
        QVERIFY(formShownUnder);
        QVERIFY(!dialogsConcealed());
    }

    // A dialog closed while hidden (the program's shutdown closing it quietly) ends its run
    // there, without coming back.
    void closedWhileHidden() {
        TypingForm form(nullptr);
        bool shownAgain = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(form.isVisible());
            QVERIFY(concealDialogs());
            QTimer::singleShot(50, [&] {
                form.closeQuietly();
                shownAgain = form.isVisible();
            });
        });
        QCOMPARE(form.exec(), int(QDialog::Rejected));
        QVERIFY(!shownAgain);
        QVERIFY(!form.isVisible());
        QVERIFY(!dialogsConcealed());
    }

    // Nothing open: nothing to hide, and a pop-up menu is not a dialog to bring back.
    void nothingOpen() {
        QVERIFY(!concealDialogs());
        QVERIFY(!dialogsConcealed());
        revealDialogs();
        QVERIFY(!dialogsConcealed());
    }
};

QTEST_MAIN(ConcealmentTest)
#include "tst_concealment.moc"
