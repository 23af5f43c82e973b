#include "entries/frmSearch.h"

#include "db/model.h"
#include "ui/StorableText.h"
#include "ui/fit.h"
#include "ui/focus.h"
#include "ui/text.h"
#include "ui/twips.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

namespace korvo {

namespace {
// The number that a text's leading digits read; 0 when it has none.
int leadingNumber(const QString& text) {
    int n = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9') || n > 1000) {
            break;
        }
        n = n * 10 + (ch.unicode() - '0');
    }
    return n;
}

int decimalDigits(int n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

frmSearch::frmSearch(const Database& db, RunTime& rt, TextStorage storage, QWidget* owner)
    : ModalForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), db_(db),
      rt_(rt) {
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Search Database"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Search Text:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    inSearchText = new QLineEdit(this);
    inSearchText->setObjectName(QStringLiteral("inSearchText"));
    Label1->setBuddy(inSearchText);
    inSearchCol[0] = new QRadioButton(this);
    inSearchCol[0]->setObjectName(QStringLiteral("inSearchCol0"));
    inSearchCol[1] = new QRadioButton(QStringLiteral("Search specified column"), this);
    inSearchCol[1]->setObjectName(QStringLiteral("inSearchCol1"));
    inSearchColValue = new QLineEdit(this);
    inSearchColValue->setObjectName(QStringLiteral("inSearchColValue"));
    // The option beside it says what the number is.
    inSearchColValue->setAccessibleName(QStringLiteral("Column number"));
    cmdSearch = new QPushButton(QStringLiteral("Search"), this);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {cmdSearch, cmdCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // No cell holds a character outside the file's set; say so rather than search for it.
    QLabel* note = makeRefusalNote(*this);
    inSearchText->setValidator(new StorableTextValidator(
        TextRule::characterSet, storage, QStringLiteral("a value"), *inSearchText, *note));

    // Load
    inSearchText->clear();
    inSearchText->setMaxLength(static_cast<int>(kTextWidth));
    inSearchColValue->setMaxLength(decimalDigits(db_.columnCount()));
    inSearchCol[0]->setText(QStringLiteral("Search all %1 columns").arg(db_.columnCount()));
    inSearchCol[1]->setChecked(true);
    inSearchColValue->setText(QStringLiteral("1"));
    rt_.searchText.clear();
    rt_.searchColumn = 1;
    placeControls();

    for (QObject* o :
         std::initializer_list<QObject*>{this, inSearchText, inSearchCol[0], inSearchCol[1],
                                         inSearchColValue, cmdSearch, cmdCancel}) {
        o->installEventFilter(this);
    }
    ownConnections_ = {
        connect(inSearchCol[0], &QRadioButton::toggled, this,
                [this](bool on) {
                    if (on) {
                        columnOptionChosen(0);
                    }
                }),
        connect(inSearchCol[1], &QRadioButton::toggled, this,
                [this](bool on) {
                    if (on) {
                        columnOptionChosen(1);
                    }
                }),
        connect(inSearchColValue, &QLineEdit::textChanged, this, &frmSearch::columnValueChanged),
        connect(cmdSearch, &QPushButton::clicked, this, &frmSearch::searchClicked),
        connect(cmdCancel, &QPushButton::clicked, this, &frmSearch::cancelClicked),
    };
}

frmSearch::~frmSearch() {
    for (const QMetaObject::Connection& c : ownConnections_) {
        disconnect(c);
    }
}

void frmSearch::placeControls() {
    const auto at = [this](double x, double y, double width, double height) {
        return QRect(twipsToPxX(this, x), twipsToPxY(this, y), twipsToPxX(this, width),
                     twipsToPxY(this, height));
    };
    const int gap = twipsToPxX(this, 60);
    Label1->adjustSize();
    Label1->move(at(120, 240, 0, 0).topLeft());
    // The boxes and the options stand in one column right of the label's text.
    const int column = std::max(0, Label1->geometry().right() + 1 + gap - at(1200, 0, 0, 0).x());
    placeToFit(inSearchText, at(1200, 120, 2775, 375).translated(column, 0));
    placeToFit(inSearchCol[0], at(1200, 600, 2055, 255).translated(column, 0));
    placeToFit(inSearchCol[1], at(1200, 960, 2175, 255).translated(column, 0));
    // The number stands right of what the options say, which its measures do not keep clear of
    // "Search specified column" in every font.
    QRect number = at(3360, 840, 495, 375).translated(column, 0);
    for (const QRadioButton* option : inSearchCol) {
        number.moveLeft(std::max(number.x(), option->x() + option->sizeHint().width() + gap));
    }
    placeToFit(inSearchColValue, number);
    placeToFit(cmdSearch, at(840, 1440, 1455, 375));
    QRect cancel = at(2400, 1440, 1575, 375);
    cancel.moveLeft(std::max(cancel.x(), cmdSearch->geometry().right() + 1 + at(105, 0, 0, 0).x()));
    placeToFit(cmdCancel, cancel);
    // The form's measures are the least it takes; it grows with its controls, keeping the margins
    // the measures leave right of the text box and below the buttons.
    setFixedSize(sizeToHold(*this, at(0, 0, 4095, 1950).size(), at(0, 0, 120, 135).size()));
}

void frmSearch::showEvent(QShowEvent* event) {
    ModalForm::showEvent(event);
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    inSearchText->setFocus(Qt::OtherFocusReason);
}

bool frmSearch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnterKey(key->key())) {
            searchClicked();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            cancelClicked();
            return true;
        }
        if (watched == inSearchColValue) {
            // Only digits may be typed; Backspace goes too. Keys that type nothing (Delete, the
            // arrows) and Tab, which leaves the box, do their usual work.
            const QString typed = key->text();
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            const bool digits = std::all_of(typed.begin(), typed.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
            if (key->key() == Qt::Key_Backspace || (!tab && !digits)) {
                return true;
            }
        }
    }
    return ModalForm::eventFilter(watched, event);
}

void frmSearch::columnOptionChosen(int index) {
    if (index == 0) {
        inSearchColValue->setEnabled(false);
        rt_.searchColumn = 0;
        return;
    }
    inSearchColValue->setEnabled(true);
    columnValueChanged();
}

void frmSearch::columnValueChanged() {
    const int n = leadingNumber(inSearchColValue->text());
    if (n < 1 || n > db_.columnCount()) {
        inSearchColValue->setText(QStringLiteral("1")); // runs this again, which finds 1 valid
    }
    rt_.searchColumn = static_cast<std::uint8_t>(leadingNumber(inSearchColValue->text()));
}

void frmSearch::searchClicked() {
    const auto bytes = fromScreen(trimBlanks(inSearchText->text()));
    rt_.searchText = bytes ? *bytes : std::string();
    accept();
}

void frmSearch::cancelClicked() {
    reject();
}

void frmSearch::reject() {
    // Escape, Cancel and the window manager's close alike: no search.
    rt_.searchText.clear();
    ModalForm::reject();
}

} // namespace korvo
