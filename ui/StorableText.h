#pragma once

#include "db/charset.h"

#include <QPointer>
#include <QString>
#include <QValidator>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QWidget;

namespace korvo {

// What a text box may take in: a value that is stored in a field of the file (every character of
// the file's character set, each at a place the file can hold it, within the field's 30), or a
// text only compared with the stored ones (the character set alone, whatever the storage).
enum class TextRule { storedField, characterSet };

// The first character of `text` that the file cannot hold under `rule`. A stored field is judged
// by its first 30 characters, which are all of it that is stored.
std::optional<UnstorableCharacter> firstRefused(const QString& text, TextRule rule,
                                                TextStorage storage);

// The one wording of a refusal: why the file cannot hold `bad` in `what`, the place named in
// words with its article ("a value", "a folder name", "a column title", "a password").
QString refusalText(const UnstorableCharacter& bad, const QString& what);

// The refusal of the first character refused; empty when the file can hold the text.
QString refusalFor(const QString& text, TextRule rule, TextStorage storage, const QString& what);

// The bytes of a field for `text`: its first 30 characters in the file's character set,
// blank-filled to 30. Nothing when one of them lies outside the set.
std::optional<std::string> fieldBytes(const QString& text);

// A hidden note over `area`, where a validator below says why it refused a change. It never takes
// the focus, so an edit in progress goes on.
QLabel* makeRefusalNote(QWidget& area);

// Blocks a typed or pasted change that the file could not hold, keeping everything typed before,
// and says why in `note` next to the box without ending the edit. The note goes when an accepted
// change follows or the box goes.
class StorableTextValidator : public QValidator {
    Q_OBJECT
public:
    // `what` names the box's text in the refusal, as refusalText does.
    StorableTextValidator(TextRule rule, TextStorage storage, QString what, QLineEdit& edit,
                          QLabel& note);
    ~StorableTextValidator() override;

    State validate(QString& input, int& pos) const override;

private:
    void showNote(const QString& why) const;
    void hideNote() const;

    TextRule rule_;
    TextStorage storage_;
    QString what_;
    QPointer<QLineEdit> edit_;
    QPointer<QLabel> note_;
};

} // namespace korvo
