/*
 * Keeps text fields within what the database file can store and words the reason when they are
 * not. The free functions find the first character the file has no place for, build the messages
 * and turn text into a field's bytes. StorableEdit watches a line edit through its textChanged
 * signal and an event filter: it lets unstorable characters in but marks the box, and it reports
 * pastes and keys that the width cuts. StorableTextValidator is stricter and makes the box refuse
 * such input. The notice labels show the sentences they are given.
 */
#include "ui/StorableText.h"

#include "db/charset.h"
#include "db/model.h"
#include "ui/text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace korvo {

namespace {
QString named(char32_t c) {
    // Pads the code to at least four hex digits: é gives U+00E9, while a longer code such as 1F600
    // keeps all five.
    const QString code = QStringLiteral("%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\"%1\" (U+%2)").arg(QString::fromUcs4(&c, 1), code.toUpper());
}

// The dynamic property that mark() sets and isMarked() reads, so a widget can be asked without
// looking up its StorableEdit.
const char* const kUnstorable = "unstorable";
const int kFieldWidth = static_cast<int>(kTextWidth);
} // namespace

std::optional<UnstorableCharacter> firstRefused(const QString& text, TextRule rule,
                                                TextStorage storage) {
    // UCS-4 makes a surrogate pair one element, so the places reported count characters, not
    // UTF-16 units.
    QList<uint> chars = text.toUcs4();
    if (rule == TextRule::characterSet) {
        // Plain storage refuses only what lies outside the set.
        storage = TextStorage::plain;
    } else if (chars.size() > static_cast<qsizetype>(kTextWidth)) {
        // What lies beyond the field's width is not stored, so a bad character there is no reason
        // to refuse the text.
        chars.resize(static_cast<qsizetype>(kTextWidth));
    }
    const std::u32string wide(chars.begin(), chars.end());
    return firstUnstorableCharacter(wide, storage);
}

std::optional<UnstorableCharacter> firstRefused(const QString& text, const StoredText& how) {
    // With how.trimmed set, the place reported is counted in the trimmed text.
    return firstRefused(how.trimmed ? trimBlanks(text) : text, TextRule::storedField, how.storage);
}

QString refusalText(const UnstorableCharacter& bad, const QString& what, bool masked) {
    if (masked) {
        // Which places could hold a character tells its code.
        return QStringLiteral("The character at place %1 of %2 cannot be stored: the database "
                              "file cannot hold it there.")
            .arg(QString::number(bad.position), what);
    }
    // The tests go from the general to the particular: no code at all, then a code that fits at no
    // place, then one that fits at early places. The last message needs both earlier cases ruled
    // out, as it names a limit of at least 1.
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
    // A character at place 7 with lastPosition 3 reads "cannot be stored at place 7 ... only
    // within the first 3 places". The four strings go into one arg call, so a percent sign in one
    // of them is not taken for a placeholder.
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

QString cutPasteText(int kept, const QString& what) {
    const QString start =
        QStringLiteral("The text pasted did not fit: %1 holds at most %2 characters, and ")
            .arg(what)
            .arg(kFieldWidth);
    if (kept < 1) {
        return start + QStringLiteral("there was no room left for it.");
    }
    if (kept == 1) {
        return start + QStringLiteral("only its first character was kept.");
    }
    return start + QStringLiteral("only its first %1 characters were kept.").arg(kept);
}

QString fullFieldText(const QString& what) {
    QString subject = what;
    // `what` opens the sentence here, so "the title" becomes "The title". An empty string has no
    // first character to change.
    if (!subject.isEmpty()) {
        subject[0] = subject[0].toUpper();
    }
    return QStringLiteral("%1 holds at most %2 characters; the rest was not taken.")
        .arg(subject)
        .arg(kFieldWidth);
}

QString countText(int held) {
    return QStringLiteral("%1/%2").arg(held).arg(kFieldWidth);
}

QColor refusedTint() {
    return {255, 214, 214};
}

std::optional<std::string> fieldBytes(const QString& text) {
    QList<uint> chars = text.toUcs4();
    // Cut before encoding, so a character beyond the width cannot make the whole text fail. The
    // result is nullopt when encodeCharset finds no bytes for what remains.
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

// Becomes a child of the box, which is how of() finds it and why it goes when the box goes. The
// first update() runs before a creator can connect to noticeChanged, so the state of the initial
// text has to be asked for through refusal().
StorableEdit::StorableEdit(QLineEdit& box, StoredText how)
    : QObject(&box), box_(box), how_(std::move(how)), unmarked_(box.palette()) {
    setObjectName(QStringLiteral("storableEdit"));
    box_.setMaxLength(kFieldWidth);
    margins_ = box_.textMargins();
    counter_ = new QLabel(&box_);
    counter_->setObjectName(QStringLiteral("storableCount"));
    counter_->setFocusPolicy(Qt::NoFocus);
    counter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    counter_->setTextFormat(Qt::PlainText);
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter_->setForegroundRole(QPalette::PlaceholderText);
    // Hidden explicitly, else the label would appear together with the box; showCount() also reads
    // this state to tell whether it has anything to change.
    counter_->hide();
    box_.installEventFilter(this);
    connect(&box_, &QLineEdit::textChanged, this, &StorableEdit::textChanged);
    update();
    // A box that already has the focus sends no FocusIn for it, so its count is shown from here.
    showCount(box_.hasFocus());
}

// Also runs while the box is being destroyed and deletes its children. The box is then no longer a
// line edit, so the steps here use what QObject offers and do not restore margins or palette.
StorableEdit::~StorableEdit() {
    disconnect(&box_, nullptr, this, nullptr);
    box_.removeEventFilter(this);
    delete counter_.data();
}

StorableEdit* StorableEdit::of(const QObject* box) {
    // Looks at direct children alone, so a container is not mistaken for the line edit inside it.
    return box == nullptr ? nullptr
                          : box->findChild<StorableEdit*>(QStringLiteral("storableEdit"),
                                                          Qt::FindDirectChildrenOnly);
}

bool StorableEdit::isMarked(const QWidget* box) {
    return box != nullptr && box->property(kUnstorable).toBool();
}

void StorableEdit::setStorage(TextStorage storage) {
    how_.storage = storage;
    // The same text may be storable one way and not the other, so the mark and the notice are
    // worked out again.
    update();
}

std::optional<UnstorableCharacter> StorableEdit::refused() const {
    return firstRefused(box_.text(), how_);
}

QString StorableEdit::refusal() const {
    const auto bad = refused();
    return bad ? refusalText(*bad, how_.what, how_.masked) : QString();
}

QString StorableEdit::cutNote() const {
    return cut_ ? cutPasteText(*cut_, how_.what) : QString();
}

QString StorableEdit::fullNote() const {
    return full_ ? fullFieldText(how_.what) : QString();
}

void StorableEdit::textChanged() {
    // The insert in pasteCut() comes through here too and must keep the count it has just set; a
    // later change of the text makes that note stale.
    if (!pasting_) {
        cut_.reset();
    }
    // The note about a full field ends as soon as there is room for one more unit.
    if (box_.text().size() < box_.maxLength()) {
        full_ = false;
    }
    update();
    placeCount();
}

bool StorableEdit::refusedForWidth(const QKeyEvent& key) const {
    const QString typed = key.text();
    // A shortcut types nothing, though some keyboards reach their characters with Ctrl+Alt.
    const Qt::KeyboardModifiers mods = key.modifiers();
    // Ctrl alone, Alt alone or anything with Meta is a shortcut; Ctrl and Alt together are not,
    // since both flags are then equal.
    const bool shortcut = mods.testFlag(Qt::ControlModifier) != mods.testFlag(Qt::AltModifier) ||
                          mods.testFlag(Qt::MetaModifier);
    // A selection is replaced by what is typed, so a key that meets one is not counted as refused.
    if (typed.isEmpty() || !typed.front().isPrint() || shortcut || box_.hasSelectedText()) {
        return false;
    }
    return box_.text().size() + typed.size() > box_.maxLength();
}

void StorableEdit::showCount(bool on) {
    // Shown to the box, whether or not the box itself is on the screen just now.
    if (on == !counter_->isHidden()) {
        placeCount();
        return;
    }
    if (on) {
        // Taken just when the counter goes from hidden to shown. Taken again while it shows, the
        // margins would already include its room, and the room would grow each time.
        margins_ = box_.textMargins();
        counter_->show();
        placeCount();
    } else {
        counter_->hide();
        box_.setTextMargins(margins_);
    }
}

void StorableEdit::placeCount() {
    const QString count = countText(static_cast<int>(box_.text().size()));
    counter_->setText(count);
    // Told, not only shown: the count is the box's description while it lives.
    box_.setAccessibleDescription(
        QStringLiteral("%1 of %2 characters").arg(box_.text().size()).arg(box_.maxLength()));
    if (counter_->isHidden()) {
        return;
    }
    // As wide as the widest count, so the text beside it does not move as it grows.
    const int width = counter_->fontMetrics().horizontalAdvance(countText(kFieldWidth)) + 4;
    // With a width of 40 in a box 200 wide, the counter starts at 158 and ends 2 pixels before the
    // edge; the right margin grows by the same 42, so text does not run under it.
    counter_->setGeometry(box_.width() - width - 2, 0, width, box_.height());
    QMargins room = margins_;
    room.setRight(margins_.right() + width + 2);
    // Setting margins makes the box lay itself out again, which a key that changes just the number
    // does not need.
    if (box_.textMargins() != room) {
        box_.setTextMargins(room);
    }
}

// Brings mark and notice in line with the text and the cut_ and full_ flags, so it has to follow
// each change of those. The tint stands for a refused character alone; a cut paste or a full field
// gives a notice without it. The signal goes out just when the sentence differs from the last one.
void StorableEdit::update() {
    const QString why = refusal();
    mark(!why.isEmpty());
    QStringList parts;
    // A cut paste already says what the field holds; a refused key after it need not.
    const QString cut = cutNote();
    for (const QString& part : {why, cut.isEmpty() ? fullNote() : cut}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    const QString notice = parts.join(QLatin1Char(' '));
    if (notice != notice_) {
        notice_ = notice;
        emit noticeChanged(notice_);
    }
}

void StorableEdit::mark(bool on) {
    // Without this return a second call with `on` would save the tinted palette as the unmarked
    // one, and the tint would stay for good.
    if (on == marked_) {
        return;
    }
    marked_ = on;
    box_.setProperty(kUnstorable, on);
    if (on) {
        unmarked_ = box_.palette();
        QPalette tinted = unmarked_;
        tinted.setColor(QPalette::Base, refusedTint());
        box_.setPalette(tinted);
    } else {
        box_.setPalette(unmarked_);
    }
}

// Inserts as much of `text` as fits and returns true, or returns false with nothing done when all
// of it fits and the box can paste it itself. Selected text counts as room, since the insert
// replaces it: with a limit of 50, 48 units held and 3 selected, the room is 50 - 45 = 5.
bool StorableEdit::pasteCut(const QString& text) {
    const int room =
        box_.maxLength() - static_cast<int>(box_.text().size() - box_.selectedText().size());
    if (static_cast<int>(text.size()) <= room) {
        return false;
    }
    QString kept = text.left(std::max(room, 0));
    // The cut may fall inside a surrogate pair; the lone first half is dropped, so 5 units of room
    // may keep 4.
    if (!kept.isEmpty() && kept.back().isHighSurrogate()) {
        kept.chop(1);
    }
    // Set before the insert, because textChanged arrives during it and update() then already words
    // the note from this count.
    cut_ = static_cast<int>(kept.toUcs4().size());
    pasting_ = true;
    const QString before = box_.text();
    box_.insert(kept);
    pasting_ = false;
    if (box_.text() == before) {
        update(); // nothing changed, and the box did not say so
    }
    return true;
}

void StorableEdit::paste(const QString& text) {
    if (!pasteCut(text)) {
        box_.paste();
    }
}

// Returns true where the event is dealt with here and must not reach the box, and false where the
// box goes on as usual. A read-only box takes no input, so it gets neither notes nor a count from
// here.
bool StorableEdit::eventFilter(QObject* watched, QEvent* event) {
    // A box being destroyed still sends its focus-out from ~QWidget, when it is a line edit no
    // longer and none of its own members may be called.
    if (watched != &box_ || qobject_cast<QLineEdit*>(watched) == nullptr || box_.isReadOnly()) {
        return false;
    }
    // Every way into the box that its width would cut silently: the paste keys, the context
    // menu's Paste, a drop, and the selection pasted with the middle button.
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            // When the text fits, false lets the key through and the box does its own paste.
            return pasteCut(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
        }
        // Just raises the note: the key still goes to the box, whose maximum length turns it away.
        // While the note stands, further keys change nothing.
        if (!full_ && refusedForWidth(*key)) {
            full_ = true;
            update();
        }
        break;
    }
    case QEvent::InputMethod: {
        // A composed text is cut to the room left as a typed key is refused.
        const QString composed = static_cast<QInputMethodEvent*>(event)->commitString();
        if (!full_ && !composed.isEmpty() && !box_.hasSelectedText() &&
            box_.text().size() + composed.size() > box_.maxLength()) {
            full_ = true;
            update();
        }
        break;
    }
    case QEvent::FocusIn:
        showCount(true);
        break;
    case QEvent::FocusOut:
        // A menu of the box's own leaves it the edit.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            showCount(false);
            // Leaving the box ends the note about a full field, while a cut note stays, because
            // the field still holds the cut text.
            if (full_) {
                full_ = false;
                update();
            }
        }
        break;
    case QEvent::Resize:
        // The counter is in no layout, so it has to follow the box's size by hand.
        placeCount();
        break;
    case QEvent::ContextMenu: {
        QMenu* menu = box_.createStandardContextMenu();
        // The menu's Paste is the action that pastes into the box.
        const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
        for (QAction* action : menu->actions()) {
            // disconnect() returns true when it found the box's own paste connection; failing
            // that, the item is known by its text without the shortcut after the tab.
            const bool pastes = disconnect(action, &QAction::triggered, &box_, &QLineEdit::paste);
            if (pastes || action->text().section(QLatin1Char('\t'), 0, 0) == pasteText) {
                // Whatever else ties the item to the box goes too, or one click could paste twice.
                disconnect(action, &QAction::triggered, &box_, nullptr);
                connect(action, &QAction::triggered, this, [this] {
                    paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
                });
            }
        }
        // popup() returns while the menu is still open, and the menu belongs to whoever asked for
        // it, so it deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Text dragged within the box is left to the box, which moves or copies it itself.
        if (drop->source() == &box_ || drop->mimeData() == nullptr ||
            !drop->mimeData()->hasText()) {
            break;
        }
        const QString text = drop->mimeData()->text();
        const int room =
            box_.maxLength() - static_cast<int>(box_.text().size() - box_.selectedText().size());
        if (static_cast<int>(text.size()) <= room) {
            break;
        }
        // The text goes in at the drop point and replaces no selection. Without one the room can
        // only be the same or less, so pasteCut() is certain to cut here and its result needs no
        // check.
        box_.deselect();
        box_.setCursorPosition(box_.cursorPositionAt(drop->position().toPoint()));
        pasteCut(text);
        drop->acceptProposedAction();
        box_.setFocus(Qt::MouseFocusReason);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton &&
            QGuiApplication::clipboard()->supportsSelection() &&
            box_.rect().contains(mouse->position().toPoint())) {
            // The caret moves to the click before the room is measured; if the text fits, the box
            // pastes it itself.
            box_.deselect();
            box_.setCursorPosition(box_.cursorPositionAt(mouse->position().toPoint()));
            return pasteCut(QGuiApplication::clipboard()->text(QClipboard::Selection));
        }
        break;
    }
    default:
        break;
    }
    return false;
}

// Asks for the refusal to be told later, once the focus change under way is over, since setting
// the focus back in the middle of it would interfere. refusalWaits_ joins repeated calls into one,
// and the text is tested again at that time because it may have been mended.
void StorableEdit::endHeld() {
    const QWidget* focus = QApplication::focusWidget();
    // Another window, a message box among them, took the keyboard: the edit waits for the user.
    if (focus == nullptr || focus->window() != box_.window() || refusalWaits_) {
        return;
    }
    refusalWaits_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (refusalWaits_ && refused()) {
                refuseEnd();
            }
            refusalWaits_ = false;
        },
        Qt::QueuedConnection);
}

void StorableEdit::refuseEnd() {
    // Cleared first, so a call still queued by endHeld() does not report the same refusal again.
    refusalWaits_ = false;
    emit endRefused(refusal());
    // Tested after the signal, since a receiver may have hidden the box meanwhile.
    if (box_.isVisible()) {
        box_.setFocus(Qt::OtherFocusReason);
    }
}

// A window of its own, so the box's parent does not clip it, and one that takes neither activation
// nor focus, so typing goes on in the box.
NoticeTip::NoticeTip(QWidget& box)
    : QLabel(&box, Qt::ToolTip | Qt::BypassGraphicsProxyWidget), box_(box) {
    setObjectName(QStringLiteral("noticeTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
    setPalette(QToolTip::palette());
    setFont(QToolTip::font());
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setMargin(3);
    hide();
}

void NoticeTip::showNotice(const QString& notice) {
    box_.setToolTip(notice);
    if (notice.isEmpty()) {
        hide();
        return;
    }
    setText(notice);
    // One line where it fits, else wrapped at about 60 characters: with a margin of 3 and
    // characters 7 wide, a notice of 300 pixels gets 310, and one of 600 gets 420.
    const int width = std::min(fontMetrics().horizontalAdvance(notice) + 2 * margin() + 4,
                               fontMetrics().averageCharWidth() * 60);
    setFixedWidth(width);
    setFixedHeight(heightForWidth(width));
    // Top-level windows are placed in screen coordinates, hence the mapping of the box's lower
    // left corner.
    move(box_.mapToGlobal(QPoint(0, box_.height())));
    show();
    raise();
}

QLabel* makeNoticeLine(QWidget& parent) {
    auto* line = new QLabel(&parent);
    line->setObjectName(QStringLiteral("storableNotice"));
    line->setWordWrap(true);
    line->setFocusPolicy(Qt::NoFocus);
    // A notice can quote the character typed, which must not be read as markup.
    line->setTextFormat(Qt::PlainText);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, QColor(150, 0, 0));
    line->setPalette(p);
    line->hide();
    return line;
}

void showNotice(QLabel& line, const QString& notice) {
    line.setText(notice);
    // A hidden label takes no room in a layout, so an empty notice leaves no gap.
    line.setVisible(!notice.isEmpty());
}

// Being the box's child sets just the lifetime; the box asks this validator after setValidator().
StorableTextValidator::StorableTextValidator(TextRule rule, TextStorage storage, QString what,
                                             QLineEdit& edit, QLabel& note)
    : QValidator(&edit), rule_(rule), storage_(storage), what_(std::move(what)), edit_(&edit),
      note_(&note) {}

StorableTextValidator::~StorableTextValidator() {
    // The note belongs to another widget and may outlive the validator, so it must not be left
    // showing.
    hideNote();
}

QValidator::State StorableTextValidator::validate(QString& input, int&) const {
    const QString why = refusalFor(input, rule_, storage_, what_);
    if (why.isEmpty()) {
        hideNote();
        return Acceptable;
    }
    showNote(why);
    // Invalid makes the box undo the edit, so a paste with one bad character is refused whole. The
    // note then stays until a later input passes.
    return Invalid;
}

void StorableTextValidator::showNote(const QString& why) const {
    if (note_.isNull() || edit_.isNull()) {
        return;
    }
    QWidget* area = note_->parentWidget();
    note_->setText(why);
    const int width = area != nullptr ? area->width() : edit_->width();
    // The width is fixed before adjustSize(), as the wrapped height follows from it and the
    // placing below needs that height. mapTo() requires the note's parent to be an ancestor of the
    // box.
    note_->setFixedWidth(width);
    note_->adjustSize();
    // Below the box, or above it where the window ends first.
    QPoint at = area != nullptr ? edit_->mapTo(area, QPoint(0, edit_->height())) : QPoint();
    at.setX(0);
    // In an area 400 high, a box at 370 and 24 high would put a note of 30 down to 424, so it goes
    // above, at 340. The floor of 0 keeps its top in sight.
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
    // The note may lie over other controls, and clicks on it go through to them.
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
