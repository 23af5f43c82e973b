#pragma once

#include "ui/ModalForm.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvo {

class MessageSeam;
struct Database;

// Returns to its caller only after a successful login. Every other way out (Exit, Escape, the
// window manager's close, a rejection) runs `onExit`, which ends the program.
class frmLogin : public ModalForm {
    Q_OBJECT
public:
    // `newDatabase`: the database was created by this start, so it has no password yet.
    frmLogin(const Database& db, MessageSeam& boxes, std::function<void()> onExit, QWidget* owner,
             bool newDatabase = false);

    // Closes the dialog without ending the program, for the main window's own shutdown.
    void closeQuietly() override;

    QLineEdit* inUserName = nullptr;
    QLineEdit* inPassword = nullptr;
    QPushButton* cmdLogin = nullptr;
    QPushButton* cmdExit = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* showNewDatabase = nullptr; // only on the start that created the database

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void check();
    static QString asStored(const QString& typed);
    void exitProgram();

    const Database& db_;
    MessageSeam& boxes_;
    std::function<void()> onExit_;
    bool quiet_ = false;
    bool exiting_ = false;
};

} // namespace korvo
