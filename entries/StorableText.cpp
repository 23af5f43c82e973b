/*
 * Decides whether typed text can be kept in the database file's character set, and turns accepted
 * text into field bytes. The validator runs each input through the refusal check and blocks what
 * fails, showing the reason in a label beside the edit box. Check and encoding cut a field at the
 * same width, counted in code points, so characters beyond it are neither refused nor stored.
 */
#include "entries/StorableText.h"

#include "db/charset.h"
#include "db/model.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace korvo {

namespace {
// Pads the code to four hex digits, so U+E9 reads U+00E9; longer codes keep all their digits.
QString named(char32_t c) {
    const QString code = QStringLiteral("%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\"%1\" (U+%2)").arg(QString::fromUcs4(&c, 1), code.toUpper());
}
} // namespace

// Returns the reason for the first character that fails, or an empty string when the text is
// accepted. Places count from 1, and a surrogate pair takes one place.
QString refusalFor(const QString& text, TextRule rule) {
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const auto c = static_cast<char32_t>(chars[i]);
        const int place = static_cast<int>(i) + 1;
        if (rule == TextRule::storedField && place > static_cast<int>(kTextWidth)) {
            break; // cut when stored
        }
        const int code = charsetCode(c);
        if (code < 0) {
            return QStringLiteral("The character %1 cannot be kept: the database file has no code "
                                  "for it.")
                .arg(named(c));
        }
        if (rule == TextRule::storedField && code > highestStorableCode(place)) {
            // The last place whose highest code still reaches this one.
            int last = 0;
            // Stops at the first place whose limit is too low: if places 1 to 3 reach the code and
            // place 4 does not, `last` is 3.
            while (last + 1 <= static_cast<int>(kTextWidth) &&
                   highestStorableCode(last + 1) >= code) {
                ++last;
            }
            if (last == 0) {
                return QStringLiteral("The character %1 cannot be kept in a value: the database "
                                      "file cannot hold it at any place.")
                    .arg(named(c));
            }
            return QStringLiteral("The character %1 cannot stand at place %2 of a value: the "
                                  "database file holds it only within the first %3.")
                .arg(named(c))
                .arg(place)
                .arg(last == 1 ? QStringLiteral("place") : QStringLiteral("%1 places").arg(last));
        }
    }
    return {};
}

std::optional<std::string> fieldBytes(const QString& text) {
    QList<uint> chars = text.toUcs4();
    if (chars.size() > static_cast<qsizetype>(kTextWidth)) {
        // Cutting before encoding keeps an unencodable character past the width from failing the
        // whole field.
        chars.resize(static_cast<qsizetype>(kTextWidth));
    }
    const std::u32string wide(chars.begin(), chars.end());
    const auto bytes = encodeCharset(wide);
    if (!bytes) {
        return std::nullopt;
    }
    return fitText(*bytes);
}

// The edit box becomes the validator's parent and so deletes it.
StorableTextValidator::StorableTextValidator(TextRule rule, QLineEdit& edit, QLabel& note)
    : QValidator(&edit), rule_(rule), edit_(&edit), note_(&note) {}

StorableTextValidator::~StorableTextValidator() {
    hideNote();
}

QValidator::State StorableTextValidator::validate(QString& input, int&) const {
    const QString why = refusalFor(input, rule_);
    if (why.isEmpty()) {
        hideNote();
        return Acceptable;
    }
    showNote(why);
    // Invalid makes the line edit drop the change, so the note is what tells the user why.
    return Invalid;
}

void StorableTextValidator::showNote(const QString& why) const {
    if (note_.isNull() || edit_.isNull()) {
        return;
    }
    QWidget* area = note_->parentWidget();
    note_->setText(why);
    const int width = area != nullptr ? area->width() : edit_->width();
    // The width must be fixed first: the wrapped text's height, used below for placing, depends on
    // it.
    note_->setFixedWidth(width);
    note_->adjustSize();
    // Below the box, or above it where the window ends first.
    QPoint at = area != nullptr ? edit_->mapTo(area, QPoint(0, edit_->height())) : QPoint();
    at.setX(0);
    if (area != nullptr && at.y() + note_->height() > area->height()) {
        // With an area 200 high, a box from 170 to 190 and a note 30 high, 190 + 30 does not fit,
        // so the note goes to 140.
        at.setY(std::max(0, edit_->mapTo(area, QPoint(0, 0)).y() - note_->height()));
    }
    note_->move(at);
    note_->raise();
    note_->show();
}

void StorableTextValidator::hideNote() const {
    if (!note_.isNull()) {
        note_->hide();
    }
}

QLabel* makeRefusalNote(QWidget& area) {
    auto* note = new QLabel(&area);
    note->setObjectName(QStringLiteral("refusalNote"));
    note->setWordWrap(true);
    note->setFocusPolicy(Qt::NoFocus);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setForegroundRole(QPalette::ToolTipText);
    note->setBackgroundRole(QPalette::ToolTipBase);
    // Without this the background role would not be painted and the controls underneath would show
    // through.
    note->setAutoFillBackground(true);
    note->setFrameShape(QFrame::Box);
    note->setMargin(2);
    note->hide();
    return note;
}

} // namespace korvo
