#include "security/StorableBox.h"

#include "db/charset.h"
#include "db/model.h"
#include "ui/Shell.h"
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

// The characters of a text that reach a field: the first 30, counted as the file counts them,
// one per code point.
std::u32string fieldCharacters(const QString& text) {
    const QList<uint> codes = text.toUcs4();
    std::u32string out;
    for (qsizetype i = 0; i < codes.size() && out.size() < kTextWidth; ++i) {
        out.push_back(static_cast<char32_t>(codes[i]));
    }
    return out;
}

struct Unstorable {
    int place = 0; // from 1; 0 when every character can be stored where it stands
    QString character;
};

// The first character of those that reach the field that the file cannot store at its place.
Unstorable firstUnstorable(const QString& text) {
    const std::u32string chars = fieldCharacters(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const int place = static_cast<int>(i) + 1;
        const int code = charsetCode(chars[i]);
        if (code < 0 || code > highestStorableCode(place)) {
            return {place, QString::fromUcs4(&chars[i], 1)};
        }
    }
    return {};
}

void refuseCharacter(const QString& character, int place, const QString& what, QWidget* owner,
                     Shell& shell, MessageSeam& boxes) {
    const QString text =
        QStringLiteral("The character \"%1\" cannot be stored as character %2 of %3, so it was "
                       "not taken.\rEverything else you typed is kept.")
            .arg(character)
            .arg(place)
            .arg(what);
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

void guardStorable(QLineEdit* box, const QString& what, bool trimmed, QWidget* owner, Shell& shell,
                   MessageSeam& boxes) {
    auto accepted = std::make_shared<QString>(box->text());
    const auto stored = [trimmed](const QString& text) {
        return trimmed ? trimBlanks(text) : text;
    };
    QObject::connect(box, &QLineEdit::textChanged, owner,
                     [&shell, accepted, stored](const QString& text) {
                         guarded(shell, true, [&] {
                             if (firstUnstorable(stored(text)).place == 0) {
                                 *accepted = text;
                             }
                         });
                     });
    QObject::connect(
        box, &QLineEdit::textEdited, owner,
        [box, owner, &shell, &boxes, accepted, stored, what](const QString& text) {
            guarded(shell, true, [&] {
                const Unstorable bad = firstUnstorable(stored(text));
                // A text that was already unstorable is not made worse by an edit: the user must
                // be able to type it away.
                if (bad.place == 0 || firstUnstorable(stored(*accepted)).place != 0) {
                    return;
                }
                const auto cursor =
                    box->cursorPosition() - static_cast<int>(text.size() - accepted->size());
                box->setText(*accepted);
                box->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(accepted->size())));
                refuseCharacter(bad.character, bad.place, what, owner, shell, boxes);
            });
        });
}

std::string storedBytes(const QString& text) {
    const std::optional<std::string> bytes = encodeCharset(fieldCharacters(text));
    if (!bytes) {
        // The boxes refuse such characters as they are typed.
        throw std::invalid_argument("a text holds a character outside the file's character set");
    }
    return fitText(*bytes);
}

} // namespace korvo
