/*
 * Finds the databases an earlier end of the program kept unsaved, asks about them one at a time
 * and brings the first accepted one into the session. offerUnsavedWork reads a copy, lets
 * toBeMerged choose between merging and replacing, and hands it to mergeKeptCopy or take; a
 * refusal or a failure moves on to the next file. The path it returns is meant for
 * forgetUnsavedWork after the work is saved, so the kept file stays on disk until then.
 */
#include "app/UnsavedWork.h"

#include "app/ConflictCopies.h"
#include "db/envelope.h"
#include "db/error.h"
#include "db/pending.h"
#include "db/recovery.h"
#include "db/session.h"
#include "db/unsaved.h"
#include "ui/seams.h"

#include <QStringList>

namespace korvo {

QString lostEditsSentence(const std::vector<LostEdit>& lost) {
    if (lost.empty()) {
        return {};
    }
    QStringList parts;
    for (const LostEdit kind : lost) {
        switch (kind) {
        case LostEdit::settings:
            parts.append(QStringLiteral("the changes in the open Korvo Settings window"));
            break;
        case LostEdit::entryValue:
            parts.append(QStringLiteral(
                "a value typed in Entry Details that the database file cannot store"));
            break;
        case LostEdit::folderName:
            parts.append(
                QStringLiteral("a folder name being typed that the database file cannot store"));
            break;
        case LostEdit::columnTitle:
            parts.append(
                QStringLiteral("a column title being typed that the database file cannot store"));
            break;
        }
    }
    return QStringLiteral("\rSome of what was open could not be kept and is lost: ") +
           parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

namespace {

// Takes the copy the owner said Yes to into the session. False when it stays closed: kept under a
// password the owner did not give, or damaged inside.
bool take(Session& session, KeptCopy& copy, const OpenKeptLogin& login) {
    if (!copy.encrypted()) {
        // The copy's password gives way to the run's before the move below overwrites session.db.
        // Afterwards the run's password would be gone, and the copy's need not match session.key.
        if (session.key) {
            copy.db->ownerPassword = session.db.ownerPassword;
        }
        session.db = std::move(*copy.db);
        return true;
    }
    try {
        if (session.key) {
            // There are three outcomes: a database means the run's key fits and stays; an empty
            // result leads on to the login at the end; a DbError ends the attempt without a login.
            if (std::optional<Database> db = openSealedCopy(copy.sealed, session.key->key)) {
                session.db = std::move(*db);
                return true;
            }
        }
    } catch (const DbError&) {
        return false; // sealed with the key, yet no database inside: nothing to open
    }
    // An empty login function counts as a refusal. The login itself puts the database and its key
    // into the session, so nothing is moved here.
    return login && login(copy.sealed, copy.header);
}

} // namespace

namespace {

// Kept on another machine, or before korvo.dat was last saved: korvo.dat may hold work the copy
// does not, which taking the copy in its place would drop.
bool toBeMerged(Session& session, const UnsavedFile& file,
                std::optional<std::int64_t> dataSavedAt) {
    // A file that names no host is treated as this machine's and goes on to the comparison of
    // times.
    if (!file.host.empty() && file.host != thisHostName()) {
        return true;
    }
    if (!dataSavedAt) {
        return false;
    }
    try {
        // The copy has to be strictly older: modified at 100 with korvo.dat saved at 200 it is
        // merged, modified at exactly 200 it replaces the session's database.
        return session.files->modifiedAt(file.path) < *dataSavedAt;
    } catch (const DbError&) {
        return true; // nothing tells: the merge loses nothing either way
    }
}

} // namespace

std::filesystem::path offerUnsavedWork(Session& session, MessageSeam& boxes, QWidget* boxOwner,
                                       const OpenKeptLogin& login, const CopyMerging& merging,
                                       std::optional<std::int64_t> dataSavedAt) {
    const std::string thisHost = thisHostName();
    for (const UnsavedFile& file : findUnsaved(session.dir)) {
        KeptCopy copy;
        try {
            copy = readUnsaved(*session.files, file.path);
        } catch (const DbError&) {
            continue; // damaged or unreadable: nothing to open, and it stays as it is
        }
        const bool merge = toBeMerged(session, file, dataSavedAt);
        const QString who =
            !file.host.empty() && file.host != thisHost
                ? QStringLiteral("Korvo on the machine %1").arg(QString::fromStdString(file.host))
                : QStringLiteral("Korvo");
        const QString question = !merge ? QStringLiteral("open them?")
                                 : file.host.empty() || file.host == thisHost
                                     ? QStringLiteral("korvo.dat was saved since; merge them "
                                                      "into this database?")
                                     : QStringLiteral("merge them into this database?");
        const QString text = QStringLiteral("%1 ended with unsaved changes on %2 at %3; %4")
                                 .arg(who, QString::fromStdString(file.date),
                                      QString::fromStdString(file.time), question) +
                             lostEditsSentence(lostEditsOf(session, file.path));
        if (boxes.ask(boxOwner, {QStringLiteral("Open Unsaved Changes"), text, BoxIcon::None,
                                 BoxButtons::YesNo, BoxAnswer::Yes}) != BoxAnswer::Yes) {
            continue;
        }
        // Only a finished merge counts as taken. Either way, false leads on to the next kept file,
        // and this one is not removed here.
        const bool taken =
            merge ? mergeKeptCopy(session, boxes, boxOwner,
                                  QString::fromStdString(file.path.filename().string()), copy,
                                  merging) == CopyMerged::merged
                  : take(session, copy, login);
        if (taken) {
            changedWithoutStep(session);
            return file.path;
        }
    }
    return {};
}

void forgetUnsavedWork(Session& session, const std::filesystem::path& file) {
    if (file.empty()) {
        return;
    }
    try {
        if (session.files->exists(file)) {
            session.files->remove(file);
            session.files->syncDirectory(file.parent_path());
        }
    } catch (const DbError&) {
        return;
    }
    // Reached once the file is gone, even if it was gone before the call. A failed removal returns
    // above, so what is noted of its lost edits stays for the next offer of the file.
    forgetLostEdits(session, file);
}

} // namespace korvo
