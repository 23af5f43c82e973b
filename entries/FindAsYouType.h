#pragma once

#include "ui/NoticeLine.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QLineEdit;
class QWidget;

namespace korvo {

class EntryList;
class Shell;
struct Session;

// The toolbar's find box. Every key filters: the list shows the entries of every folder holding
// all the words typed, until the box is emptied, Escape brings back the folder shown before, or a
// row is gone to. The box sits over the toolbar's free room at its right end, outside its layout,
// so the buttons stay where they are; the notice line keeps left of it.
class FindAsYouType : public QObject {
    Q_OBJECT
public:
    FindAsYouType(Session& session, EntryList& list, Shell& shell, QWidget* toolbar);
    ~FindAsYouType() override;

    QLineEdit* box() const { return box_; }
    // The room the box takes at the least while in use: the toolbar's buttons must leave it.
    int leastWidth() const;
    // The room the box asks of the notice line: an unused box (empty, without the focus) gives
    // way to a notice that does not fit beside it.
    NoticeLine::Room room() const;
    // The box stands right of this line, in the room it leaves.
    void keepRightOf(QWidget* notice);
    // Ctrl+F.
    void focusBox();
    // Before the window hides or locks: what the box holds may be part of a password. It goes,
    // from the box's undo too, and the folder shown before comes back.
    void empty();

signals:
    // The room the box asks for changed.
    void roomChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed();
    void backToFolder();
    void place();
    bool inUse() const;

    Session& s_;
    EntryList& list_;
    Shell& shell_;
    QLineEdit* box_ = nullptr;
    QPointer<QWidget> notice_; // goes before this, with the toolbar
    bool wasInUse_ = false;
    bool claiming_ = false; // Ctrl+F is giving the box the focus
    int returnTo_ = 0;      // the folder shown before the find
    bool quiet_ = false;    // the box is emptied because the find has ended already
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace korvo
