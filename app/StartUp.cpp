#include "app/StartUp.h"

#include "app/SingleInstance.h"
#include "app/UnsavedWork.h"
#include "db/build2.h"
#include "db/build3.h"
#include "db/error.h"
#include "db/pending.h"
#include "db/recovery.h"
#include "db/session.h"
#include "db/state.h"
#include "db/storable.h"
#include "ui/failure.h"
#include "ui/seams.h"

#include <QDateTime>

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

namespace korvo {

BoxRequest notEncryptedQuestion(const QDateTime& encryptedAt) {
    return {QStringLiteral("Database Not Encrypted"),
            QStringLiteral("korvo.dat is no longer encrypted, but Korvo last saved it encrypted "
                           "on %1. Someone may have replaced it. Open it anyway?")
                .arg(encryptedAt.toString(QStringLiteral("yyyy-MM-dd"))),
            BoxIcon::None, BoxButtons::YesNo, BoxAnswer::No};
}

StartUp::StartUp(Session& session, SingleInstance& instance, MessageSeam& boxes, QWidget* boxOwner,
                 FailureReport report, OpenEncrypted openEncrypted, OpenKeptCopy openKept,
                 CopyMerging merging, SupportAddresses support)
    : s_(session), instance_(instance), boxes_(boxes), boxOwner_(boxOwner),
      report_(std::move(report)), openEncrypted_(std::move(openEncrypted)),
      openKept_(std::move(openKept)), merging_(std::move(merging)), support_(std::move(support)) {}

bool StartUp::run() {
    resetRunTime();
    if (!claimFolder()) {
        return false;
    }
    if (!linkLeadsSomewhere()) {
        return false;
    }
    int build = 0;
    if (!attempt([&] { build = probeDatabaseBuild(*s_.files, s_.dir); }) || !canRead(build)) {
        return false;
    }
    bool trusted = true;
    if (!attempt([&] { trusted = plainFileTrusted(build); })) {
        return false;
    }
    if (!trusted) {
        return stop(0);
    }
    const bool ran = attempt([&] {
        switch (build) {
        case 0: // missing, empty or zero-filled: nothing that can be opened
            recoverOrCreate();
            break;
        case 2:
            importOlderBuild();
            break;
        case kEncryptedFirstByte:
            // Read once, whole, before anything else: the file is decrypted from memory.
            if (!loadEncrypted(readWholeFile(s_), OpenedFile::dataFile)) {
                return;
            }
            break;
        default: // the current build
            load();
            break;
        }
    });
    return ran && !ending_;
}

template <class Step> bool StartUp::attempt(Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (...) {
        report_(describeFailure(std::current_exception()));
        return stop(1);
    }
}

bool StartUp::stop(int code) {
    exitCode_ = code;
    return false;
}

void StartUp::resetRunTime() {
    s_.undo.clear();
    markSaved(s_);
    s_.rt.entriesActive = false;
    s_.rt.clipboardFull = false;
    s_.rt.searchShown = false;
    s_.rt.shownFolder = 1;
}

bool StartUp::claimFolder() {
    const QString cannotGuard =
        QStringLiteral("Korvo cannot guard the database in this folder against a second Korvo: ");
    QString text;
    switch (instance_.claim(s_.dir)) {
    case SingleInstance::Claim::ours:
        return true;
    case SingleInstance::Claim::broughtBack:
        return stop(0);
    case SingleInstance::Claim::heldElsewhere:
        boxes_.ask(boxOwner_,
                   {QStringLiteral("Korvo Is Already Open"),
                    QStringLiteral("Korvo is already open on the database in this folder.\r"
                                   "Use the Korvo that is running, or close it first."),
                    BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
        return stop(1);
    case SingleInstance::Claim::notALockFile:
        text = cannotGuard +
               QStringLiteral(".korvo.lock there is not a lock file.\r"
                              "Remove .korvo.lock or give it another name, then start Korvo "
                              "again.");
        break;
    case SingleInstance::Claim::unguarded:
        text = cannotGuard +
               QStringLiteral("it cannot make its lock file .korvo.lock there.\r"
                              "Make sure that the folder can be written, then start Korvo again.");
        break;
    case SingleInstance::Claim::foreignGuardFolder:
        text = cannotGuard +
               QStringLiteral("%1, where it keeps its guard, is not a folder of "
                              "this user's alone.\r"
                              "Remove %1 (Korvo makes it again), then start Korvo again.")
                   .arg(SingleInstance::guardFolder());
        break;
    case SingleInstance::Claim::noGuardFolder:
        text = cannotGuard +
               QStringLiteral("it cannot keep its guard in %1.\r"
                              "Make sure that the folder can be made and written, then start "
                              "Korvo again.")
                   .arg(SingleInstance::guardFolder());
        break;
    }
    // Unguarded, a second program could save over this one's changes without a word: nothing
    // is read or written.
    boxes_.ask(boxOwner_, {QStringLiteral("Cannot Guard Database"), text, BoxIcon::Information,
                           BoxButtons::Ok, BoxAnswer::Ok});
    return stop(1);
}

bool StartUp::linkLeadsSomewhere() {
    std::optional<std::filesystem::path> missing;
    if (!attempt([&] { missing = missingLinkTarget(*s_.files, s_.dir); })) {
        return false;
    }
    if (!missing) {
        return true;
    }
    // Most likely a synced folder not mounted yet: a new database now would stand in for the one
    // the link was made for.
    boxes_.ask(boxOwner_,
               {QStringLiteral("Cannot find database"),
                QStringLiteral("korvo.dat is a link to %1, which cannot be found.\r"
                               "Make it available, for example by connecting the drive that "
                               "holds it, and start Korvo again. Nothing has been written.")
                    .arg(QString::fromStdString(missing->string())),
                BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
    return stop(1);
}

bool StartUp::canRead(int build) {
    if (build == 0 || build == 2 || build == 3 || build == kEncryptedFirstByte) {
        return true;
    }
    boxes_.ask(boxOwner_, {QStringLiteral("Cannot read database"),
                           QStringLiteral("Korvo (Build %1) is too old to read the database file.\r"
                                          "%2")
                               .arg(kBuild)
                               .arg(updateHelp(support_)),
                           BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
    return stop(1);
}

void StartUp::rememberEncrypted() {
    // A database encrypted before Korvo kept the record gets it at its first open, so that a
    // plain file put in its place is asked about from then on.
    try {
        if (!lastSavedForm(s_)) {
            const DataFiles where = locateDataFiles(*s_.files, s_.dir);
            recordSavedForm(s_, {true, s_.files->modifiedAt(where.data)});
        }
    } catch (const DbError&) {
    }
}

bool StartUp::plainFileTrusted(int build) {
    if (build != 2 && build != kBuild) {
        return true;
    }
    // A synced or shared folder can be written by others: a plain file put in place of the
    // encrypted one would otherwise open without a word, and the next save would write the
    // owner's new work unencrypted.
    QDateTime encryptedAt;
    if (const std::optional<SavedForm> last = lastSavedForm(s_)) {
        if (!last->encrypted) {
            return true;
        }
        encryptedAt = QDateTime::fromSecsSinceEpoch(last->at);
    } else {
        // Nothing remembered (a first start of this build, or of this user): an encrypted
        // korvo.bak beside it says the same.
        const DataFiles where = locateDataFiles(*s_.files, s_.dir);
        try {
            if (!s_.files->exists(where.backup)) {
                return true;
            }
            const std::string first = s_.files->readPrefix(where.backup, 1);
            if (first.empty() || static_cast<unsigned char>(first[0]) != kEncryptedFirstByte) {
                return true;
            }
            encryptedAt = QDateTime::fromSecsSinceEpoch(s_.files->modifiedAt(where.backup));
        } catch (const DbError&) {
            return true; // no file of Korvo's (a link, a special file): the next save removes it
        }
    }
    if (boxes_.ask(boxOwner_, notEncryptedQuestion(encryptedAt)) != BoxAnswer::Yes) {
        return false;
    }
    try {
        recordSavedForm(s_, {false, QDateTime::currentSecsSinceEpoch()});
    } catch (const DbError&) {
        // Not remembered: the question comes again at the next start, which costs a question.
    }
    return true;
}

void StartUp::noteLoadedFile() {
    try {
        loadedWrittenAt_ = s_.files->modifiedAt(locateDataFiles(*s_.files, s_.dir).data);
    } catch (const DbError&) {
        loadedWrittenAt_.reset(); // then only the machine tells
    }
}

void StartUp::load() {
    noteLoadedFile();
    loadDatabase(s_);
    tellDamagedSettings();
}

void StartUp::tellDamagedSettings() {
    if (!s_.settingsDamaged) {
        return;
    }
    // The file is left as it is: the settings now in memory differ from it, so the database
    // counts as unsaved, and the user saves it, or is asked to, as after any change.
    noLongerInFile(s_);
    boxes_.ask(boxOwner_,
               {QStringLiteral("Settings Reset"),
                QStringLiteral("The settings stored after the folders in korvo.dat are damaged. "
                               "Korvo has opened your folders and entries with the default "
                               "settings.\rSave to store them again; until then korvo.dat stays "
                               "as it is."),
                BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
}

bool StartUp::loadEncrypted(std::string file, OpenedFile opened) {
    // A damaged file is reported here, before any login: no password could open it.
    const EnvelopeHeader header = readEnvelopeHeader(file);
    if (!openEncrypted_ || !openEncrypted_(std::move(file), header, opened)) {
        ending_ = true;
        return stop(0);
    }
    loggedIn_ = true;
    if (opened == OpenedFile::dataFile) {
        noteLoadedFile();
        rememberEncrypted();
    }
    tellDamagedSettings();
    return true;
}

void StartUp::importOlderBuild() {
    s_.db = importBuild2(*s_.files, s_.dir, s_.ids);
    makeImportStorable();
    saveDatabase(s_);
    rememberSavedForm(s_, QDateTime::currentSecsSinceEpoch());
}

void StartUp::makeImportStorable() {
    // The older build stored characters that the current one cannot store where they stand; the
    // save would refuse them at every start, and the database would never open.
    const StorableChanges changes = makeStorable(s_.db, TextStorage::scrambled);
    if (changes.texts == 0) {
        return;
    }
    const auto data = locateDataFiles(*s_.files, s_.dir).data;
    const auto kept = keepUnder(*s_.files, data, data.filename().string() + ".build2");
    QString among;
    if (changes.ownerName && changes.ownerPassword) {
        among = QStringLiteral("Your user name and your password were among them; type them as "
                               "before, the login accepts them.\r");
    } else if (changes.ownerName) {
        among = QStringLiteral(
            "Your user name was among them; type it as before, the login accepts it.\r");
    } else if (changes.ownerPassword) {
        among = QStringLiteral(
            "Your password was among them; type it as before, the login accepts it.\r");
    }
    const QString text =
        QStringLiteral("Korvo has converted your database from the older build. %1 of its "
                       "texts held characters that cannot be stored where they stand; they "
                       "were replaced by the same letters without accents, or by \"?\".\r")
            .arg(changes.texts) +
        among +
        QStringLiteral("The original file is kept unchanged as %1.")
            .arg(QString::fromStdString(kept.filename().string()));
    boxes_.ask(boxOwner_, {QStringLiteral("Database Converted"), text, BoxIcon::Information,
                           BoxButtons::Ok, BoxAnswer::Ok});
}

void StartUp::recoverOrCreate() {
    const DataFiles where = locateDataFiles(*s_.files, s_.dir);
    const auto& dat = where.data;
    std::vector<SavedCopy> copies = findSavedCopies(*s_.files, s_.dir, s_.ids);
    const std::string stamp = fileStamp(QDateTime::currentSecsSinceEpoch());
    const SavedCopy* opened = nullptr;
    if (!copies.empty()) {
        // Asked before anything is written: a save now would rotate the useless korvo.dat over
        // the copy that may be all that is left of the user's database.
        const SavedCopy& newest = copies.front();
        const QDateTime written = QDateTime::fromSecsSinceEpoch(newest.writtenAt);
        const QString name = QString::fromStdString(newest.path.filename().string());
        // An encrypted copy tells nothing of what it holds before its password is given.
        const QString holds =
            newest.encrypted
                ? QStringLiteral("holds a complete encrypted database of %1 bytes.\r"
                                 "Would you like to open it? Korvo asks for its password.")
                      .arg(newest.size)
                : QStringLiteral("holds a complete database with %1 folders and %2 entries.\r"
                                 "Would you like to open it?")
                      .arg(newest.db.folderCount())
                      .arg(totalEntryCount(newest.db));
        const QString text =
            QStringLiteral("Korvo found no database in korvo.dat, but %1, saved on %2 at %3, ")
                .arg(name, written.toString(QStringLiteral("yyyy-MM-dd")),
                     written.toString(QStringLiteral("HH:mm:ss"))) +
            holds +
            QStringLiteral("\r\rIf you choose No, Korvo starts a new database and keeps %1 "
                           "beside it under a name of its own.")
                .arg(name);
        if (boxes_.ask(boxOwner_, {QStringLiteral("Open Saved Copy"), text, BoxIcon::None,
                                   BoxButtons::YesNo, BoxAnswer::Yes}) == BoxAnswer::Yes) {
            opened = &newest;
        }
    }
    // Opened before anything is moved: leaving at its login leaves every file as it was.
    if (opened != nullptr && opened->encrypted &&
        !loadEncrypted(readWholeFile(*s_.files, opened->path), OpenedFile::savedCopy)) {
        return;
    }
    if (s_.files->exists(dat)) {
        moveAside(*s_.files, dat, "unreadable", stamp);
    }
    for (const SavedCopy& copy : copies) {
        // korvo.bak is safe from the save while korvo.dat is missing; an interrupted save's new
        // file gets a name of its own before the save needs its name.
        const bool keepsItsName = opened != nullptr && copy.path == where.backup;
        if (!keepsItsName) {
            moveAside(*s_.files, copy.path, "kept", keptStamp(QDateTime::currentSecsSinceEpoch()));
        }
    }
    createdNew_ = opened == nullptr;
    if (opened == nullptr) {
        s_.db = createNewDatabase(s_.ids, defaultOwnerName(currentLoginName()));
    } else if (!opened->encrypted) {
        s_.db = opened->db;
    }
    // Through a link, the file moved aside above is the one written again now.
    saveDatabase(s_, MissingLinkTarget::create);
    rememberSavedForm(s_, QDateTime::currentSecsSinceEpoch());
}

bool StartUp::offerUnsaved() {
    // Asked once korvo.dat holds a database again, whatever the questions before settled: the
    // work kept at an end is newer than any saved copy, and taking it changes only what is in
    // memory.
    return attempt([this] {
        openedUnsaved_ =
            offerUnsavedWork(s_, boxes_, boxOwner_, openKept_, merging_, loadedWrittenAt_);
        // Taken up, the file's note of what its end lost has been told: it is not told again.
        forgetLostEdits(s_, openedUnsaved_);
        createdNew_ = createdNew_ && openedUnsaved_.empty();
    });
}

} // namespace korvo
