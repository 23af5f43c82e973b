#pragma once

#include "app/ConflictCopies.h"
#include "db/envelope.h"
#include "db/session.h"
#include "ui/support.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QDateTime;
class QWidget;

namespace korvo {

class MessageSeam;
class SingleInstance;
struct BoxRequest;
struct Failure;

// The question before a plain korvo.dat is opened where Korvo last saved it encrypted (at
// `encryptedAt`): someone may have put it there, and the next save would write the work plain.
BoxRequest notEncryptedQuestion(const QDateTime& encryptedAt);

// Start-up up to an open database: the folder claimed, the file probed and then created,
// recovered, converted or loaded, with the questions and messages on the way. It sees the
// session, the message seam and the error report; the window only owns the boxes.
class StartUp {
public:
    // Shows the error report of a failed step; the program then ends.
    using FailureReport = std::function<void(const Failure&)>;
    // The login that opens an encrypted file held in memory, whose header has been checked.
    // False when the program ends instead.
    using OpenEncrypted =
        std::function<bool(std::string file, const EnvelopeHeader& header, OpenedFile opened)>;

    // The login that opens an encrypted copy of unsaved work the run's key does not open. True
    // once the session holds it; false when the owner left that login.
    using OpenKeptCopy = std::function<bool(const std::string& file, const EnvelopeHeader& header)>;

    StartUp(Session& session, SingleInstance& instance, MessageSeam& boxes, QWidget* boxOwner,
            FailureReport report, OpenEncrypted openEncrypted = {}, OpenKeptCopy openKept = {},
            CopyMerging merging = {}, SupportAddresses support = builtSupportAddresses());

    // Runs the steps up to an open database, in order. False when the program ends instead, with
    // exitCode().
    bool run();
    // Offers the work kept at an unexpected end. Asked only after the login: a file anyone can
    // put in the folder must not stand in for the database before the owner is known. False when
    // it failed, with exitCode().
    bool offerUnsaved();
    int exitCode() const { return exitCode_; }
    // This start made a new database rather than opening one.
    bool createdNew() const { return createdNew_; }
    // The file of unsaved work this start opened instead, empty when none.
    const std::filesystem::path& openedUnsaved() const { return openedUnsaved_; }
    // The owner logged in on the way, to open an encrypted file: no other login is due.
    bool loggedIn() const { return loggedIn_; }

private:
    void resetRunTime();
    bool claimFolder();
    // False, after its message, where korvo.dat is a link to a file that is missing.
    bool linkLeadsSomewhere();
    bool canRead(int build);
    // Whether a plain korvo.dat may be opened: not without the owner's word where Korvo last
    // saved the database encrypted. False when the owner said No.
    bool plainFileTrusted(int build);
    void rememberEncrypted();
    void noteLoadedFile();
    void recoverOrCreate();
    void importOlderBuild();
    void load();
    void tellDamagedSettings();
    // False when the program ends instead of logging in.
    bool loadEncrypted(std::string file, OpenedFile opened);
    void makeImportStorable();
    // Runs one step behind the error report. False when it failed.
    template <class Step> bool attempt(Step&& step);
    bool stop(int code);

    Session& s_;
    SingleInstance& instance_;
    MessageSeam& boxes_;
    QWidget* boxOwner_;
    FailureReport report_;
    OpenEncrypted openEncrypted_;
    OpenKeptCopy openKept_;
    CopyMerging merging_; // of unsaved work kept elsewhere, or before korvo.dat's last save
    SupportAddresses support_;
    // When the korvo.dat this start opened was written, before anything wrote it again.
    std::optional<std::int64_t> loadedWrittenAt_;
    bool loggedIn_ = false;
    bool ending_ = false; // the owner left at the login of an encrypted file
    int exitCode_ = 0;
    bool createdNew_ = false;
    std::filesystem::path openedUnsaved_;
};

} // namespace korvo
