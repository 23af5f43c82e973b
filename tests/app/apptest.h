#pragma once

// What the shell tests share beyond the program fixture: the texts of the error report and the
// save question, file times.

#include "app/SessionEnd.h"
#include "app/frmMain.h"
#include "db/build3.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/files.h"
#include "db/model.h"
#include "db/session.h"
#include "db/state.h"
#include "entries/frmEntryEdit.h"
#include "entries/frmMergeReport.h"
#include "security/frmLogin.h"
#include "tests/support/fixtures.h"
#include "tests/support/listview.h"
#include "tests/support/program.h"
#include "tests/support/testdatabase.h"
#include "tests/support/treeview.h"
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

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvo::test {

// The too-old message as this build's support addresses make it (tst_support holds its wordings).
inline QString tooOldText() {
    return QStringLiteral("Korvo (Build 3) is too old to read the database file.\r") +
           updateHelp(builtSupportAddresses());
}

inline QString errorReportText(int number, const QString& description) {
    return QStringLiteral("An error has occurred in Korvo 3.1:\r\r") + QString::number(number) +
           QStringLiteral(":  ") + description + QStringLiteral("\r\r") +
           errorReportHelp(builtSupportAddresses());
}

// The record of a window left placed at `place`, its client area in the desktop's coordinates.
inline WindowState placedAt(const QRect& place) {
    WindowState state;
    state.placed = true;
    state.x = place.x();
    state.y = place.y();
    state.width = place.width();
    state.height = place.height();
    return state;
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

// The same key again: a second session sealing with the run's own password and salt.
inline FileKey copyOfKey(const FileKey& k) {
    SecretBytes bytes(k.key.size());
    std::copy_n(k.key.data(), k.key.size(), bytes.data());
    return FileKey{k.params, k.salt, std::move(bytes)};
}

// Closes each merge report that opens while it lives, once the window system made it active, and
// counts them. Every other dialog is left to the test's own watch.
class ReportCloser {
public:
    ReportCloser() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            auto* report = qobject_cast<frmMergeReport*>(QApplication::activeModalWidget());
            if (report != nullptr && report->isVisible() && report->isActiveWindow()) {
                ++opened;
                QTest::mouseClick(report->cmdClose, Qt::LeftButton);
            }
        });
        timer_.start();
    }
    int opened = 0;

private:
    QTimer timer_;
};

// Another machine's save of `db`, as the sync engines bring it: written to a file of its own beside
// korvo.dat (in the engine's own folder), sealed with the run's key where the run is encrypted.
inline std::filesystem::path readyElsewhere(Program& p, const Database& db) {
    Session other;
    other.dir = p.wd.path().toStdString() + "/.engine";
    std::filesystem::create_directories(other.dir);
    if (p.session.key) {
        turnOnEncryption(other, copyOfKey(*p.session.key));
    }
    other.db = db;
    saveDatabase(other);
    return other.dir / "korvo.dat";
}

// That save renamed over korvo.dat. Returns the bytes that arrived.
inline QByteArray arriveFromElsewhere(Program& p, const Database& db) {
    const std::filesystem::path ready = readyElsewhere(p, db);
    std::filesystem::rename(ready, p.session.dir / "korvo.dat");
    std::filesystem::remove_all(ready.parent_path());
    return p.bytes(QStringLiteral("korvo.dat"));
}

// A sync engine that renames a save made elsewhere over korvo.dat just as a save's last step
// begins, after the save's first looks found korvo.dat as this run last wrote it.
class ArrivesAtLastStep : public PosixFileLayer {
public:
    ArrivesAtLastStep(std::filesystem::path ready, std::filesystem::path data)
        : ready_(std::move(ready)), data_(std::move(data)) {}
    bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) override {
        if (!ready_.empty()) {
            std::filesystem::rename(ready_, data_);
            ready_.clear();
        }
        return PosixFileLayer::exchange(a, b);
    }

private:
    std::filesystem::path ready_;
    std::filesystem::path data_;
};

// The open in-place edit of the entry editor, once it has the keys.
inline QLineEdit* valueEditor(frmEntryEdit& form) {
    auto* e = qobject_cast<QLineEdit*>(keyTarget(form, nullptr));
    return e != nullptr && e->objectName() == QLatin1String("valueEdit") ? e : nullptr;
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
