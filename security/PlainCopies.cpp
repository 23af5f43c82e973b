#include "security/PlainCopies.h"

#include "db/error.h"
#include "db/pending.h"
#include "db/session.h"
#include "ui/seams.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace korvo {

namespace {

QString listed(const std::vector<std::filesystem::path>& paths) {
    QString list;
    for (const std::filesystem::path& p : paths) {
        list += QString::fromStdString(p.string()) + QStringLiteral("\r");
    }
    return list;
}

// The question itself, for both callers; `opening` says how korvo.dat and korvo.bak stand.
void askToDelete(Session& s, MessageSeam& boxes, QWidget* owner,
                 const std::vector<std::filesystem::path>& copies, const QString& opening) {
    if (copies.empty()) {
        try {
            forgetPlainCopiesDeclined(s);
        } catch (const DbError&) {
        }
        return;
    }
    const BoxAnswer answer = boxes.ask(
        owner, {QStringLiteral("Delete Unencrypted Copies"),
                opening +
                    QStringLiteral(", but these files beside them still hold your database "
                                   "unencrypted:\r") +
                    listed(copies) +
                    QStringLiteral("Would you like to delete them?\r\rDeleted or replaced "
                                   "unencrypted files may survive on the disk until they are "
                                   "overwritten."),
                BoxIcon::None, BoxButtons::YesNo, BoxAnswer::Yes});
    try {
        if (answer == BoxAnswer::Yes) {
            // Forgotten first: a copy that cannot go is asked about again at the next start.
            forgetPlainCopiesDeclined(s);
        } else {
            rememberPlainCopiesDeclined(s, copies);
        }
    } catch (const DbError&) {
        // The worst that follows is the same question once more at a later start.
    }
    if (answer != BoxAnswer::Yes) {
        return;
    }
    // Each copy on its own: one that cannot go keeps none of the others.
    std::vector<std::filesystem::path> kept;
    for (const std::filesystem::path& p : copies) {
        try {
            s.files->remove(p);
            forgetLostEdits(s, p); // a kept file's note of what its end lost goes with it
        } catch (const DbError&) {
            kept.push_back(p);
        }
    }
    if (kept.empty()) {
        return;
    }
    boxes.ask(owner, {QStringLiteral("Cannot Delete Copies"),
                      QStringLiteral("Korvo could not delete these files:\r") + listed(kept) +
                          QStringLiteral("Delete them yourself, or move them somewhere safe."),
                      BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
}

} // namespace

void offerToDeletePlainCopies(Session& s, MessageSeam& boxes, QWidget* owner) {
    askToDelete(s, boxes, owner, findPlainCopies(s),
                QStringLiteral("korvo.dat and korvo.bak are encrypted now"));
}

void offerToDeletePlainCopiesAtStart(Session& s, MessageSeam& boxes, QWidget* owner,
                                     const std::filesystem::path& openedUnsaved) {
    if (!s.key) {
        return;
    }
    std::vector<std::filesystem::path> copies;
    try {
        copies = findPlainCopies(s);
    } catch (const DbError&) {
        return; // the start has what it needs; the copies are looked for again next time
    }
    std::erase_if(copies, [&](const std::filesystem::path& p) { return p == openedUnsaved; });
    if (!copies.empty() && plainCopiesDeclined(s, copies)) {
        return;
    }
    askToDelete(s, boxes, owner, copies, QStringLiteral("korvo.dat and korvo.bak are encrypted"));
}

} // namespace korvo
