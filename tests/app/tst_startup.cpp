#include "app/frmMain.h"
#include "app/session.h"
#include "db/build3.h"
#include "guitest.h"
#include "security/frmLogin.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace korvo;
using namespace korvo::test;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initResources(); }

    void firstStartWritesNewDatabaseAndAsksLoginBeforeShowing() {
        TempWorkDir wd;
        Session session;
        ScriptedBoxes boxes;
        RecordingExit exits;
        frmMain w(session, boxes, exits, {.trayAvailable = true});

        bool loginSeen = false;
        bool mainVisibleDuringLogin = true;
        whenModal(
            [&](QWidget* modal) {
                auto* login = qobject_cast<frmLogin*>(modal);
                QVERIFY(login != nullptr);
                mainVisibleDuringLogin = w.isVisible();
                QVERIFY(QFile::exists(wd.file("korvo.dat")));
                QTest::mouseClick(login->cmdLogin, Qt::LeftButton);
            },
            &loginSeen);
        QVERIFY(w.startup());
        QVERIFY(loginSeen);
        QVERIFY(!mainVisibleDuringLogin);
        QCOMPARE(readFile(wd.file("korvo.dat")).size(), 216);
        QVERIFY(!QFile::exists(wd.file("korvo.bak")));
        QCOMPARE(exits.calls, 0);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
