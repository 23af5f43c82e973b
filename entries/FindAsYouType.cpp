#include "entries/FindAsYouType.h"

#include "db/entries.h"
#include "db/session.h"
#include "entries/EntryList.h"
#include "ui/Shell.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolBar>

#include <algorithm>
#include <string>

namespace korvo {

namespace {
// Measures in twips.
constexpr double kBoxWidth = 2400;
constexpr double kLeastBoxWidth = 1000;
constexpr double kGap = 90;    // from the last button
constexpr double kMargin = 60; // from the toolbar's right end
} // namespace

FindAsYouType::FindAsYouType(Session& session, EntryList& list, Shell& shell, QWidget* toolbar)
    : QObject(toolbar), s_(session), list_(list), shell_(shell) {
    box_ = new QLineEdit(toolbar);
    box_->setObjectName(QStringLiteral("inFind"));
    box_->setPlaceholderText(QStringLiteral("Find"));
    box_->setAccessibleName(QStringLiteral("Find"));
    box_->setToolTip(QStringLiteral("Find as you type: the entries of every folder holding every "
                                    "word typed (Ctrl+F)"));
    box_->installEventFilter(this);
    list_.installEventFilter(this);
    toolbar->installEventFilter(this);
    connections_ = {
        connect(box_, &QLineEdit::textChanged, this,
                [this] {
                    if (!quiet_) {
                        guarded(shell_, true, [this] { typed(); });
                    }
                    place();
                }),
        connect(&list_, &EntryList::foundEnded, this,
                [this] {
                    // The find ended by another way (a row gone to, a folder chosen): its text
                    // goes with it.
                    quiet_ = true;
                    box_->setText(QString());
                    quiet_ = false;
                }),
    };
    place();
}

FindAsYouType::~FindAsYouType() {
    for (const QMetaObject::Connection& c : connections_) {
        disconnect(c);
    }
    list_.removeEventFilter(this);
    if (QObject* toolbar = parent()) {
        toolbar->removeEventFilter(this);
    }
    if (!notice_.isNull()) {
        notice_->removeEventFilter(this);
    }
}

int FindAsYouType::leastWidth() const {
    return twipsToPxX(box_, kLeastBoxWidth + kGap + kMargin);
}

bool FindAsYouType::inUse() const {
    return claiming_ || box_->hasFocus() || !box_->text().isEmpty();
}

NoticeLine::Room FindAsYouType::room() const {
    return {twipsToPxX(box_, kBoxWidth + kGap + kMargin), inUse() ? leastWidth() : 0};
}

void FindAsYouType::keepRightOf(QWidget* notice) {
    notice_ = notice;
    notice_->installEventFilter(this);
    place();
}

void FindAsYouType::focusBox() {
    // In use from now on: it has its room before it takes the focus, which a hidden box could not.
    claiming_ = true;
    place();
    box_->setFocus(Qt::ShortcutFocusReason);
    claiming_ = false;
    box_->selectAll();
}

void FindAsYouType::empty() {
    // setText forgets the box's undo steps as well, which the emptying of an edit would keep.
    box_->setText(QString());
}

void FindAsYouType::typed() {
    const QStringList words = box_->text().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        if (list_.showsFound()) {
            backToFolder();
        }
        return;
    }
    std::vector<std::string> folded;
    for (const QString& word : words) {
        const std::optional<std::string> bytes = fromScreen(word);
        // No cell holds a character outside the file's set: a word longer than any cell stands
        // for such a word and finds nothing.
        folded.push_back(bytes ? foldCase(*bytes) : std::string(kTextWidth + 1, 'x'));
    }
    if (!list_.showsFound()) {
        returnTo_ = s_.rt.searchShown ? shell_.selectedFolder() : s_.rt.shownFolder;
    }
    list_.showFound(std::move(folded));
    shell_.updateCommandState();
}

void FindAsYouType::backToFolder() {
    const int f =
        returnTo_ >= 1 && returnTo_ <= s_.db.folderCount() ? returnTo_ : shell_.selectedFolder();
    if (f >= 1) {
        shell_.showFolder(f);
    } else {
        list_.setupListColumns();
        shell_.updateCommandState();
    }
}

void FindAsYouType::place() {
    const auto* toolbar = qobject_cast<const QToolBar*>(parent());
    if (toolbar == nullptr) {
        return;
    }
    if (inUse() != wasInUse_) {
        wasInUse_ = inUse();
        emit roomChanged(); // the notice line moves, and this runs again from its move
    }
    int left = 0;
    for (QAction* a : toolbar->actions()) {
        const QWidget* button = toolbar->widgetForAction(a);
        if (button != nullptr && button->isVisibleTo(toolbar)) {
            left = std::max(left, button->geometry().right() + 1);
        }
    }
    if (!notice_.isNull() && notice_->isVisibleTo(toolbar)) {
        left = std::max(left, notice_->geometry().right() + 1);
    }
    left += twipsToPxX(box_, kGap);
    const int right = toolbar->width() - twipsToPxX(box_, kMargin);
    const int width = std::clamp(right - left, 0, twipsToPxX(box_, kBoxWidth));
    // Too narrow to type in, an unused box gives its room to the notice; Ctrl+F brings it back.
    if (!inUse() && width < twipsToPxX(box_, kLeastBoxWidth)) {
        box_->hide();
        return;
    }
    const int height = box_->sizeHint().height();
    box_->setGeometry(right - width, (toolbar->height() - height) / 2, width, height);
    box_->show();
}

bool FindAsYouType::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == parent() && (type == QEvent::Resize || type == QEvent::LayoutRequest)) ||
        (watched == notice_ && !notice_.isNull() &&
         (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show ||
          type == QEvent::Hide)) ||
        (watched == box_ && (type == QEvent::FocusIn || type == QEvent::FocusOut))) {
        place();
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (watched == box_ && plain && key->key() == Qt::Key_Escape && !box_->text().isEmpty()) {
        box_->setText(QString());
        return true;
    }
    if (watched == box_ && plain && list_.showsFound() &&
        (key->key() == Qt::Key_Down || key->key() == Qt::Key_Tab)) {
        // Into the results, on their first row: from the box the tree would come next, and its
        // focus would end the find.
        list_.setFocus(Qt::TabFocusReason);
        if (list_.itemCount() > 0 && !list_.selectionModel()->hasSelection()) {
            list_.selectionModel()->setCurrentIndex(
                list_.rowIndex(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        return true;
    }
    if (watched == &list_ && plain && key->key() == Qt::Key_Escape && list_.showsFound()) {
        box_->setText(QString());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvo
