#pragma once

#include "ui/ModalForm.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QWidget;

namespace korvo {

class ColumnStructurePage;
class ContactPage;
class MessageSeam;
class SecurityPage;
class Shell;
struct Session;

// How the settings dialog ended, which is all the Settings command's follow-up goes by.
enum class SettingsOutcome {
    none,       // still open, or closed without its consequences because the program ends
    saved,      // everything applied and written
    saveFailed, // applied; the save was reported as failed and every change stays unsaved
    declined,   // the major column changes were put back, everything else applied and written
};

// The settings: build and revision, the column structure, the password and the two lock options.
// Closing applies and saves; there is no way out without closing. Each tab but About is a page of
// its own; the dialog holds the tab strip, Close and what came of it, and the controls of every
// page by their names.
class frmSettings : public ModalForm {
    Q_OBJECT
public:
    frmSettings(Session& session, Shell& shell, MessageSeam& boxes, QWidget* owner);
    ~frmSettings() override;

    // Closes the dialog for the main window's own shutdown: nothing is applied or saved, and the
    // column changes already made stay in the database, unsaved.
    void closeQuietly() override;

    SettingsOutcome outcome() const { return outcome_; }
    bool hasMajorChanges() const;

    QTabBar* TabStrip = nullptr;
    QWidget* winAbout = nullptr;
    QWidget* winStructure = nullptr;
    QWidget* winSecurity = nullptr;
    QWidget* winContact = nullptr;
    QLabel* DBInfo = nullptr;
    QPushButton* cmdClose = nullptr;

    QLabel* showBuild = nullptr;
    QLabel* showRevision = nullptr;
    QLabel* showCardBox = nullptr;

    // The controls of the pages, which own them.
    QTreeWidget* showCols = nullptr;
    QLabel* showNumCols = nullptr;
    QPushButton* cmdInsert = nullptr;
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdSwapSel = nullptr;
    QLineEdit* selSwap1 = nullptr;
    QLabel* selSwapLabel = nullptr;
    QLineEdit* selSwap2 = nullptr;
    QPushButton* cmdSwapYes = nullptr;
    QPushButton* cmdSwapNo = nullptr;

    QLineEdit* inUserName = nullptr;
    QLineEdit* inPassword1 = nullptr;
    QLineEdit* inPassword2 = nullptr;
    QCheckBox* selLockStartup = nullptr;
    QCheckBox* selLockMinimized = nullptr;
    QLabel* showPadlock = nullptr;

    QLabel* linkWebsite = nullptr;
    QLabel* linkEmail = nullptr;

    // The in-place editor of a column title while one is open.
    QLineEdit* titleEditor() const;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildAbout();
    void load();

    void switchTab();
    // The keys that step through the tabs, from any control: the next tab (1), the one before
    // (-1), or 0 for any other key.
    static int tabStep(const QKeyEvent& key);
    void stepTab(int step);
    // The focus on the first control of `frame` that the keyboard reaches, or on the tab strip
    // when it has none, drawn as a focus the keyboard moved.
    void focusFirstControl(QWidget* frame);
    void showFocusFrame();
    // Leaving the retype box checks the passwords, unless Close has the check in hand.
    void retypeLeft(Qt::FocusReason reason);
    void closeSettings();
    // The rest of Close once any key is made: the save, what came of it, the dialog closed.
    void save(bool declined);
    void setWaiting(bool waiting);

    // Runs `work` behind the failure boundary, as every handler of the main window runs.
    template <class Work> void safely(Work&& work);

    Session& s_;
    Shell& shell_;
    MessageSeam& boxes_;
    ColumnStructurePage* structure_ = nullptr;
    SecurityPage* security_ = nullptr;
    ContactPage* contact_ = nullptr;
    SettingsOutcome outcome_ = SettingsOutcome::none;
    bool closing_ = false;  // inside Close
    bool finished_ = false; // closed, one way or the other
    bool waiting_ = false;  // for the key that Close needs
};

} // namespace korvo
