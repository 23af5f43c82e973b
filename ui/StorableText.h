#pragma once

#include "db/charset.h"

#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QValidator>

#include <optional>
#include <string>

class QKeyEvent;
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

// How the text of a box that edits a stored field is kept in the file.
struct StoredText {
    TextStorage storage = TextStorage::scrambled;
    // The text named in words with its article: "a value", "a folder name", "a column title",
    // "a password".
    QString what;
    // Stored without the blanks around it, which then take no place of the field.
    bool trimmed = false;
    // The box hides what is typed: what it tells names places, never a character.
    bool masked = false;
};

// The first character of `text` that the file cannot hold where it stands once stored as `how`
// says.
std::optional<UnstorableCharacter> firstRefused(const QString& text, const StoredText& how);

// The one wording of a refusal: why the file cannot hold `bad` in `what`, the place named in
// words with its article ("a value", "a folder name", "a column title", "a password"). `masked`
// names the place alone: neither the character nor anything that would tell it.
QString refusalText(const UnstorableCharacter& bad, const QString& what, bool masked = false);

// The refusal of the first character refused; empty when the file can hold the text.
QString refusalFor(const QString& text, TextRule rule, TextStorage storage, const QString& what);

// What a box tells of a paste it cut: only `kept` characters of it fitted into `what`.
QString cutPasteText(int kept, const QString& what);

// What a box tells of a key it did not take because `what` already holds all its field's
// characters.
QString fullFieldText(const QString& what);

// What a box shows of how much of its field it holds: "12/30".
QString countText(int held);

// The background of a box, or a row, that holds a text the file cannot store.
QColor refusedTint();

// The bytes of a field for `text`: its first 30 characters in the file's character set,
// blank-filled to 30. Nothing when one of them lies outside the set.
std::optional<std::string> fieldBytes(const QString& text);

// Keeps watch over a box that edits a stored field. The box takes whatever is typed or pasted,
// as much as the field's 30 characters hold: a paste too long for the room left keeps its first
// characters and says so. While the box holds a character that the file cannot store at its
// place, the box is marked (its `unstorable` property, and its background tinted) and its notice
// says which character, where, and the last place that could hold it, until the character has
// gone. Nothing is ever blocked or taken away from what the user typed: the commits refuse.
// While the box has the focus it shows at its right edge how many of the 30 it holds, and a key
// that the full box does not take is told in its notice until the text is shorter or the box
// loses the focus, as a cut paste is: nothing typed goes missing without a word.
class StorableEdit : public QObject {
    Q_OBJECT
public:
    StorableEdit(QLineEdit& box, StoredText how);
    ~StorableEdit() override;

    // The watch over `box`, nullptr when it has none.
    static StorableEdit* of(const QObject* box);
    // Whether `box` is marked as holding a text the file cannot store.
    static bool isMarked(const QWidget* box);

    QLineEdit& box() const { return box_; }
    const StoredText& how() const { return how_; }
    // The text is judged as `storage` keeps it from now on, the mark and the notice with it.
    void setStorage(TextStorage storage);
    std::optional<UnstorableCharacter> refused() const;
    // Why the text cannot be stored, as the box may tell it; empty when it can.
    QString refusal() const;
    // What the last paste lost to the field's width, until the text changes otherwise.
    QString cutNote() const;
    // That a typed key found the box full, until the text is shorter or the box loses the focus.
    QString fullNote() const;
    // Everything the box has to tell, the refusal first; empty when nothing.
    QString notice() const { return notice_; }

    // The end of an in-place edit did not happen because the text cannot be stored. Unless the
    // user went to another window, where the edit simply waits, the refusal is told once the
    // event that ended it is done with.
    void endHeld();
    // Tells the refusal now, through endRefused, and gives the box the keyboard to mend it. A
    // refusal waiting from endHeld is told by this one.
    void refuseEnd();

signals:
    void noticeChanged(const QString& notice);
    // A commit of the box's text was refused; `refusal` says why.
    void endRefused(const QString& refusal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged();
    void update();
    void mark(bool on);
    // Pastes `text` at the cursor. Returns false when it fits, so the box's own paste may run.
    bool pasteCut(const QString& text);
    void paste(const QString& text);
    // Whether `key` would put a character into the box, which the box's width then refuses.
    bool refusedForWidth(const QKeyEvent& key) const;
    void showCount(bool on);
    void placeCount();

    QLineEdit& box_;
    StoredText how_;
    QPalette unmarked_;
    std::optional<int> cut_; // the characters kept of the last paste, when it was cut
    QString notice_;
    bool marked_ = false;
    bool pasting_ = false;
    bool refusalWaits_ = false;
    bool full_ = false; // a typed key found the box full
    QPointer<QLabel> counter_;
    QMargins margins_; // the box's own text margins, the counter's room aside
};

// A notice shown as a box's tooltip: at once, just below the box, and for as long as there is
// one. Unlike a passing tooltip it neither fades nor goes as the user types on.
class NoticeTip : public QLabel {
    Q_OBJECT
public:
    explicit NoticeTip(QWidget& box);
    void showNotice(const QString& notice);

private:
    QWidget& box_;
};

// A line that tells a notice on a dialog or a page, hidden while there is none.
QLabel* makeNoticeLine(QWidget& parent);
// Shows `notice` on the line, or hides the line for an empty one.
void showNotice(QLabel& line, const QString& notice);

// A hidden note over `area`, where a validator below says why it refused a change. It never takes
// the focus, so an edit in progress goes on.
QLabel* makeRefusalNote(QWidget& area);

// Blocks a typed or pasted change that the file could not hold, keeping everything typed before,
// and says why in `note` next to the box without ending the edit. The note goes when an accepted
// change follows or the box goes. For texts that are only compared with the stored ones: a box
// that edits a stored text takes everything, under a StorableEdit.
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
