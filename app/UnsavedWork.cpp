/*
 * Offers leftover unsaved databases one by one and, on a Yes, moves the chosen one into the
 * session. The file itself stays on disk until forgetUnsavedWork is called with the path returned
 * here.
 */
#include "app/UnsavedWork.h"

#include "db/error.h"
#include "db/session.h"
#include "db/unsaved.h"
#include "ui/seams.h"

namespace korvo {

std::filesystem::path offerUnsavedWork(Session& session, MessageSeam& boxes, QWidget* boxOwner) {
    for (const UnsavedFile& file : findUnsaved(session.dir)) {
        Database db;
        try {
            db = readUnsaved(*session.files, file.path);
        } catch (const DbError&) {
            continue; // damaged or unreadable: nothing to open, and it stays as it is
        }
        const QString text =
            QStringLiteral("Korvo ended with unsaved changes on %1 at %2; open them?")
                .arg(QString::fromStdString(file.date), QString::fromStdString(file.time));
        if (boxes.ask(boxOwner, {QStringLiteral("Open Unsaved Changes"), text, BoxIcon::None,
                                 BoxButtons::YesNo, BoxAnswer::Yes}) == BoxAnswer::Yes) {
            session.db = std::move(db);
            // Marks the taken work as not yet saved, which the session's former database may have
            // been.
            session.rt.isSaved = false;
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
            // Syncing the folder makes the removal itself durable; without it a crash could bring
            // the file back and the question with it.
            session.files->syncDirectory(file.parent_path());
        }
    } catch (const DbError&) {
    }
}

} // namespace korvo
