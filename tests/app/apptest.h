#pragma once

// What the shell tests share beyond the program fixture: the texts of the error report and the
// save question, file times.

#include "app/SessionEnd.h"
#include "app/frmMain.h"
#include "db/build3.h"
#include "db/error.h"
#include "db/files.h"
#include "db/model.h"
#include "db/session.h"
#include "entries/frmEntryEdit.h"
#include "security/frmLogin.h"
#include "tests/support/fixtures.h"
#include "tests/support/listview.h"
#include "tests/support/program.h"
#include "tests/support/testdatabase.h"
#include "tests/support/userinput.h"
#include "tree/FolderTree.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvo::test {

inline QString supportUrlText() {
    return QStringLiteral(KORVO_SUPPORT_URL);
}

inline QString errorReportText(int number, const QString& description) {
    return QStringLiteral("An error has occurred in Korvo 3.1:\r\r") + QString::number(number) +
           QStringLiteral(":  ") + description +
           QStringLiteral("\r\rIf the error persists, visit ") + supportUrlText() +
           QStringLiteral(" for details.");
}

inline QByteArray asBytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

inline const QString kSaveTitle = QStringLiteral("Save Database");
inline const QString kSaveText =
    QStringLiteral("You have not saved your changes. Would you like to save them now?");

// Moves a file's modification time into the past, so that any later write shows in it.
inline void ageFile(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite)) {
        f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    }
}

inline QDateTime modified(const QString& path) {
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// The desktop's request to end the session, answering as a session manager would.
class FakeRequest : public SessionRequest {
public:
    explicit FakeRequest(bool interaction) : interaction_(interaction) {}
    bool allowsInteraction() override { return interaction_; }
    void release() override { ++released; }
    void cancel() override { ++cancelled; }
    int released = 0;
    int cancelled = 0;

private:
    bool interaction_;
};

// One login try as the user makes it; false when the login did not answer.
inline bool tryLogin(frmLogin& login, const QString& name, const QString& password) {
    retype(login.inUserName, name);
    retype(login.inPassword, password);
    QTest::mouseClick(login.cmdLogin, Qt::LeftButton);
    return QTest::qWaitFor([&] { return !login.isVisible() || login.cmdLogin->isEnabled(); },
                           10000);
}

// Every file of the data folder with its bytes, hidden ones too, but for the lock file that
// guards the folder while the program runs.
using FolderFiles = std::map<QString, QByteArray>;
inline FolderFiles folderFiles(const Program& h) {
    FolderFiles out;
    for (const QString& name : QDir(h.wd.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (name != QLatin1String(".korvo.lock")) {
            out[name] = h.bytes(name);
        }
    }
    return out;
}

// Starts shown on the first folder with the list's first row clicked, as a user leaves it.
inline bool startOnTheList(Program& p, MainOptions options = {.trayAvailable = true}) {
    if (!p.startShown(options) || !activate(p.window())) {
        return false;
    }
    EntryList& l = p.list();
    l.setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([&] { return l.hasFocus(); }, 2000)) {
        return false;
    }
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, listRowCentre(l, 1));
    return QTest::qWaitFor([&] { return l.currentPosition() == 1 && p.rt().entriesActive; }, 2000);
}

// The open in-place edit of the entry editor, once it has the keys.
inline QLineEdit* valueEditor(frmEntryEdit& form) {
    auto* e = qobject_cast<QLineEdit*>(keyTarget(form, nullptr));
    return e != nullptr && e->objectName() == QLatin1String("valueEdit") ? e : nullptr;
}

// The open in-place edit of a folder's name.
inline QLineEdit* labelEditor(FolderTree& tree) {
    for (QLineEdit* e : tree.viewport()->findChildren<QLineEdit*>()) {
        if (e->isVisible()) {
            return e;
        }
    }
    return nullptr;
}

// Another machine's save as the engines bring it: `write` puts a korvo.dat in a folder of its
// own beside the program's, which is then renamed over the program's korvo.dat. Empty when it
// was, else why not.
inline QString arriveAsEnginesDo(Program& p, const std::function<void(const QString& dir)>& write) {
    QTemporaryDir engine(p.file(QStringLiteral("engine-XXXXXX")));
    write(engine.path());
    if (std::rename(engine.filePath(QStringLiteral("korvo.dat")).toLocal8Bit().constData(),
                    p.file(QStringLiteral("korvo.dat")).toLocal8Bit().constData()) != 0) {
        return QStringLiteral("the other machine's save could not be renamed into place");
    }
    return {};
}

// Plays the owner at each login that opens while it waits, until one has come and gone.
inline void untilALoginCameAndWent(ModalRun<frmLogin>& run,
                                   const std::function<void(frmLogin&)>& play) {
    run.run(
        [&] {
            (void)QTest::qWaitFor(
                [&] { return run.opened >= 1 && QApplication::activeModalWidget() == nullptr; },
                15000);
        },
        play);
}

} // namespace korvo::test
