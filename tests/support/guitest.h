#pragma once

#include "ui/seams.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <filesystem>
#include <functional>
#include <utility>

class QWidget;

namespace korvo::test {

// Fails the test when a message box came that it did not expect, or an expected one never came.
#define KORVO_VERIFY_BOXES(scripted)                                                               \
    QVERIFY2((scripted).problems().isEmpty(), qPrintable((scripted).problems()))

// Answers the message boxes a test expects, in order; any other box is a failure, answered with
// the least harmful button so the test can go on and report it.
class ScriptedBoxes : public MessageSeam {
public:
    void expect(const QString& title, const QString& text, BoxAnswer answer = BoxAnswer::Ok);
    // As expect, with `meanwhile` run while the box stands, before its answer comes back: what
    // the program meets with a box open (an end, a lock). The answer is then the one a box gives
    // when it is closed unanswered.
    void expect(const QString& title, const QString& text, BoxAnswer answer,
                std::function<void()> meanwhile);
    BoxAnswer ask(QWidget* parent, const BoxRequest& box) override;

    // Empty when every expected box came and nothing else did.
    QString problems() const;
    bool allShown() const { return expected_.empty(); }
    const QList<BoxRequest>& shown() const { return shown_; }

private:
    struct Expected {
        QString title;
        QString text;
        BoxAnswer answer;
        std::function<void()> meanwhile;
    };
    std::deque<Expected> expected_;
    QList<BoxRequest> shown_;
    QStringList problems_;
};

// The paths the file dialogs a test expects are answered with, by title and in order (empty:
// cancelled); any other dialog is a failure, answered as cancelled.
class ScriptedFileAnswers {
public:
    explicit ScriptedFileAnswers(QString kind) : kind_(std::move(kind)) {}
    void expect(const QString& title, const QString& path) { expected_.push_back({title, path}); }
    // Empty when every expected dialog came and nothing else did.
    QString problems() const;

protected:
    QString answer(const QString& title);

private:
    struct Expected {
        QString title;
        QString path;
    };
    QString kind_; // "file dialog", "save-file dialog"
    std::deque<Expected> expected_;
    QStringList problems_;
};

class ScriptedSaveFiles : public SaveFileSeam, public ScriptedFileAnswers {
public:
    ScriptedSaveFiles() : ScriptedFileAnswers(QStringLiteral("save-file dialog")) {}
    QString saveFileName(QWidget*, const QString& title, const QString& suggested,
                         const QString&) override {
        lastSuggested = suggested;
        return answer(title);
    }
    QString lastSuggested;
};

class ScriptedOpenFiles : public OpenFileSeam, public ScriptedFileAnswers {
public:
    ScriptedOpenFiles() : ScriptedFileAnswers(QStringLiteral("file dialog")) {}
    QString openFileName(QWidget*, const QString& title, const QString&) override {
        return answer(title);
    }
};

class RecordingExit : public ExitSeam {
public:
    void endProgram(int code) override {
        ++calls;
        lastCode = code;
    }
    int calls = 0;
    int lastCode = -1;
};

// The desktop as a test has it: what would have been opened and what the tray icon would have
// said, and nothing shown or opened.
class RecordingDesktop : public DesktopSeam {
public:
    void openUrl(const QUrl& url) override { opened.append(url); }
    void trayMessage(QSystemTrayIcon&, const QString& title, const QString& text) override {
        trayMessages.append(title + QStringLiteral(": ") + text);
    }
    QList<QUrl> opened;
    QStringList trayMessages;
};

// Makes a fresh temporary folder the working directory for as long as it lives.
// The state folder's root for every program this test process starts, outside every working
// folder (as the user's own is) and gone with the process; each database gets its own folder in it.
std::filesystem::path testStateRoot();

class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Closes a modal dialog without any of its consequences.
void letOut(QWidget* modal);

// Watches for modal dialogs (a dialog's exec() blocks the test) for as long as it lives. Each one
// that opens is noted and, once it is the active window, handed to `handle`; one that is still open
// afterwards (an unexpected dialog, or a check in `handle` that failed) is let out, so the test
// goes on to report instead of blocking.
class ModalWatch {
public:
    explicit ModalWatch(std::function<void(QWidget*)> handle);
    QStringList seen;

private:
    std::function<void(QWidget*)> handle_;
    QTimer timer_;
    bool handling_ = false;
};

// The pictures live in a static library; call once before the first window is made.
void initResources();

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace korvo::test
