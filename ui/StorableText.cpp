#include "ui/StorableText.h"

#include "db/charset.h"
#include "db/model.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace korvo {

namespace {
QString named(char32_t c) {
    const QString code = QStringLiteral("%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\"%1\" (U+%2)").arg(QString::fromUcs4(&c, 1), code.toUpper());
}
} // namespace

std::optional<UnstorableCharacter> firstRefused(const QString& text, TextRule rule,
                                                TextStorage storage) {
    QList<uint> chars = text.toUcs4();
    if (rule == TextRule::characterSet) {
        // Plain storage refuses only what lies outside the set.
        storage = TextStorage::plain;
    } else if (chars.size() > static_cast<qsizetype>(kTextWidth)) {
        chars.resize(static_cast<qsizetype>(kTextWidth));
    }
    const std::u32string wide(chars.begin(), chars.end());
    return firstUnstorableCharacter(wide, storage);
}

QString refusalText(const UnstorableCharacter& bad, const QString& what) {
    if (charsetCode(bad.character) < 0) {
        return QStringLiteral("The character %1 cannot be stored in %2: the database file has no "
                              "code for it.")
            .arg(named(bad.character), what);
    }
    if (bad.lastPosition < 1) {
        return QStringLiteral("The character %1 cannot be stored in %2: the database file cannot "
                              "hold it at any place.")
            .arg(named(bad.character), what);
    }
    return QStringLiteral("The character %1 cannot be stored at place %2 of %3: the database file "
                          "holds it only %4.")
        .arg(named(bad.character), QString::number(bad.position), what,
             bad.lastPosition == 1
                 ? QStringLiteral("at the first place")
                 : QStringLiteral("within the first %1 places").arg(bad.lastPosition));
}

QString refusalFor(const QString& text, TextRule rule, TextStorage storage, const QString& what) {
    const auto bad = firstRefused(text, rule, storage);
    return bad ? refusalText(*bad, what) : QString();
}

std::optional<std::string> fieldBytes(const QString& text) {
    QList<uint> chars = text.toUcs4();
    if (chars.size() > static_cast<qsizetype>(kTextWidth)) {
        chars.resize(static_cast<qsizetype>(kTextWidth));
    }
    const std::u32string wide(chars.begin(), chars.end());
    const auto bytes = encodeCharset(wide);
    if (!bytes) {
        return std::nullopt;
    }
    return fitText(*bytes);
}

StorableTextValidator::StorableTextValidator(TextRule rule, TextStorage storage, QString what,
                                             QLineEdit& edit, QLabel& note)
    : QValidator(&edit), rule_(rule), storage_(storage), what_(std::move(what)), edit_(&edit),
      note_(&note) {}

StorableTextValidator::~StorableTextValidator() {
    hideNote();
}

QValidator::State StorableTextValidator::validate(QString& input, int&) const {
    const QString why = refusalFor(input, rule_, storage_, what_);
    if (why.isEmpty()) {
        hideNote();
        return Acceptable;
    }
    showNote(why);
    return Invalid;
}

void StorableTextValidator::showNote(const QString& why) const {
    if (note_.isNull() || edit_.isNull()) {
        return;
    }
    QWidget* area = note_->parentWidget();
    note_->setText(why);
    const int width = area != nullptr ? area->width() : edit_->width();
    note_->setFixedWidth(width);
    note_->adjustSize();
    // Below the box, or above it where the window ends first.
    QPoint at = area != nullptr ? edit_->mapTo(area, QPoint(0, edit_->height())) : QPoint();
    at.setX(0);
    if (area != nullptr && at.y() + note_->height() > area->height()) {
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
    note->setAutoFillBackground(true);
    note->setFrameShape(QFrame::Box);
    note->setMargin(2);
    note->hide();
    return note;
}

} // namespace korvo
