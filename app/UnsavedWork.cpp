#include "app/UnsavedWork.h"

#include "db/error.h"
#include "db/pending.h"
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
                .arg(QString::fromStdString(file.date), QString::fromStdString(file.time)) +
            lostEditsSentence(lostEditsOf(session, file.path));
        if (boxes.ask(boxOwner, {QStringLiteral("Open Unsaved Changes"), text, BoxIcon::None,
                                 BoxButtons::YesNo, BoxAnswer::Yes}) == BoxAnswer::Yes) {
            session.db = std::move(db);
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
            session.files->syncDirectory(file.parent_path());
        }
    } catch (const DbError&) {
        return;
    }
    forgetLostEdits(session, file);
}

} // namespace korvo
