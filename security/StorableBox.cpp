#include "security/StorableBox.h"

#include "db/model.h"
#include "ui/Shell.h"
#include "ui/StorableText.h"
#include "ui/seams.h"
#include "ui/text.h"

#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

namespace korvo {

namespace {

void refuseCharacter(const UnstorableCharacter& bad, const QString& what, QWidget* owner,
                     Shell& shell, MessageSeam& boxes) {
    const QString text = refusalText(bad, what) +
                         QStringLiteral("\rIt was not taken; everything else you typed is kept.");
    // Told once the typing is done with: the box may take the focus and end an edit in place.
    QMetaObject::invokeMethod(
        owner,
        [owner, &shell, &boxes, text] {
            guarded(shell, true, [&] {
                boxes.ask(owner->window(), {QStringLiteral("Cannot use character"), text,
                                            BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
            });
        },
        Qt::QueuedConnection);
}

} // namespace

void guardStorable(QLineEdit* box, const QString& what, bool trimmed, TextStorage storage,
                   QWidget* owner, Shell& shell, MessageSeam& boxes) {
    auto accepted = std::make_shared<QString>(box->text());
    const auto refused = [trimmed, storage](const QString& text) {
        return firstRefused(trimmed ? trimBlanks(text) : text, TextRule::storedField, storage);
    };
    QObject::connect(box, &QLineEdit::textChanged, owner,
                     [&shell, accepted, refused](const QString& text) {
                         guarded(shell, true, [&] {
                             if (!refused(text)) {
                                 *accepted = text;
                             }
                         });
                     });
    QObject::connect(
        box, &QLineEdit::textEdited, owner,
        [box, owner, &shell, &boxes, accepted, refused, what](const QString& text) {
            guarded(shell, true, [&] {
                const auto bad = refused(text);
                // A text that was already unstorable is not made worse by an edit: the user must
                // be able to type it away.
                if (!bad || refused(*accepted)) {
                    return;
                }
                const auto cursor =
                    box->cursorPosition() - static_cast<int>(text.size() - accepted->size());
                box->setText(*accepted);
                box->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(accepted->size())));
                refuseCharacter(*bad, what, owner, shell, boxes);
            });
        });
}

std::string storedBytes(const QString& text) {
    const std::optional<std::string> bytes = fieldBytes(text);
    if (!bytes) {
        // The boxes refuse such characters as they are typed.
        throw std::invalid_argument("a text holds a character outside the file's character set");
    }
    return *bytes;
}

} // namespace korvo
