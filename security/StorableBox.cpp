/*
 * Connects a settings box to the message that explains a refused text, and turns a text into the
 * bytes its field stores.
 */
#include "security/StorableBox.h"

#include "ui/Shell.h"
#include "ui/seams.h"

#include <QLineEdit>
#include <QWidget>

#include <optional>
#include <stdexcept>
#include <utility>

namespace korvo {

StorableEdit* watchStorable(QLineEdit& box, StoredText how, const QString& title,
                            const QString& advice, QWidget* owner, Shell& shell,
                            MessageSeam& boxes) {
    auto* watch = new StorableEdit(box, std::move(how));
    // With `owner` as context the connection ends when it does. `shell` and `boxes` are captured
    // by reference, so they must outlive it.
    QObject::connect(watch, &StorableEdit::endRefused, owner,
                     [owner, &shell, &boxes, title, advice](const QString& refusal) {
                         guarded(shell, true, [&] {
                             boxes.ask(owner->window(),
                                       {title, refusal + QStringLiteral("\r") + advice,
                                        BoxIcon::Information, BoxButtons::Ok, BoxAnswer::Ok});
                         });
                     });
    return watch;
}

std::string storedBytes(const QString& text) {
    const std::optional<std::string> bytes = fieldBytes(text);
    // Throwing, rather than dropping or replacing the character, keeps a password from being
    // stored as something other than what was typed.
    if (!bytes) {
        // The watched boxes refuse to commit such characters.
        throw std::invalid_argument("a text holds a character outside the file's character set");
    }
    return *bytes;
}

} // namespace korvo
