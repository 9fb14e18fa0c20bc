#include "monitor/find_bar.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vexlor {

namespace {

QToolButton *addButton(QHBoxLayout *layout, QWidget *parent, const QString &caption,
                       const QString &tip) {
    auto *button = new QToolButton(parent);
    button->setText(caption);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    layout->addWidget(button);
    return button;
}

} // namespace

FindBar::FindBar(QWidget *parent)
    : QFrame(parent) {
    setFrameStyle(QFrame::NoFrame);
    // One line high, whatever room the window has: the log view takes the rest.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(4);

    layout->addWidget(new QLabel(QStringLiteral("Find"), this));
    ComboFindMode = new QComboBox(this);
    ComboFindMode->addItems({QStringLiteral("Hex"), QStringLiteral("Text"),
                             QStringLiteral("Bad frames"), QStringLiteral("Line event")});
    layout->addWidget(ComboFindMode);
    ComboFindEvent = new QComboBox(this);
    ComboFindEvent->addItems({QStringLiteral("Any"), QStringLiteral("CTS"), QStringLiteral("DSR"),
                              QStringLiteral("DCD"), QStringLiteral("RI"), QStringLiteral("DTR"),
                              QStringLiteral("RTS"), QStringLiteral("Break"),
                              QStringLiteral("Parity"), QStringLiteral("Framing"),
                              QStringLiteral("Overrun")});
    ComboFindEvent->setToolTip(QStringLiteral("Kind of line event"));
    ComboFindEvent->hide();
    layout->addWidget(ComboFindEvent);
    EditFind = new QLineEdit(this);
    EditFind->setMinimumWidth(60);
    EditFind->setPlaceholderText(QStringLiteral("0D 0A"));
    EditFind->installEventFilter(this);
    layout->addWidget(EditFind, 1);
    CheckIgnoreCase = new QCheckBox(QStringLiteral("Ignore case"), this);
    CheckIgnoreCase->setEnabled(false);
    layout->addWidget(CheckIgnoreCase);
    ComboFindDirection = new QComboBox(this);
    // One word each, so that a window of its default width keeps room for the status.
    ComboFindDirection->addItems(
        {QStringLiteral("Both"), QStringLiteral("Received"), QStringLiteral("Transmitted")});
    ComboFindDirection->setToolTip(QStringLiteral("Direction of the bytes of a match"));
    layout->addWidget(ComboFindDirection);
    ButtonFindPrevious = addButton(layout, this, QStringLiteral("Previous"),
                                   QStringLiteral("Previous match (Shift+Enter)"));
    ButtonFindNext =
        addButton(layout, this, QStringLiteral("Next"), QStringLiteral("Next match (Enter)"));
    LabelFindStatus = new QLabel(this);
    // The status takes the room it needs before the pattern field grows (setStatus).
    LabelFindStatus->setMinimumWidth(40);
    layout->addWidget(LabelFindStatus, 1);
    ButtonFindClose =
        addButton(layout, this, QStringLiteral("\u2715"), QStringLiteral("Close (Escape)"));

    connect(ComboFindMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool text = index == 1;
        const bool bad = index == 2;
        const bool event = index == 3;
        CheckIgnoreCase->setEnabled(text);
        // Bad frames are the decoder's: no pattern, no direction. A line event is chosen by
        // kind: no pattern to type.
        EditFind->setEnabled(!bad);
        ComboFindDirection->setEnabled(!bad);
        EditFind->setVisible(!event);
        ComboFindEvent->setVisible(event);
        EditFind->setPlaceholderText(text ? QStringLiteral("OK") : QStringLiteral("0D 0A"));
        queryChanged();
    });
    connect(EditFind, &QLineEdit::textEdited, this, [this] { queryChanged(); });
    connect(ComboFindEvent, &QComboBox::currentIndexChanged, this, [this] { queryChanged(); });
    connect(CheckIgnoreCase, &QCheckBox::toggled, this, [this] { queryChanged(); });
    connect(ComboFindDirection, &QComboBox::currentIndexChanged, this, [this] { queryChanged(); });
    connect(ButtonFindPrevious, &QToolButton::clicked, this,
            [this] { find(SearchStep::Previous); });
    connect(ButtonFindNext, &QToolButton::clicked, this, [this] { find(SearchStep::Next); });
    connect(ButtonFindClose, &QToolButton::clicked, this, [this] { closeBar(); });
    setFocusProxy(EditFind);
}

FindQuery FindBar::query() const {
    FindQuery query;
    query.text = EditFind->text();
    query.syntax = ComboFindMode->currentIndex() == 1 ? PatternSyntax::Text : PatternSyntax::Hex;
    query.ignoreCase = query.syntax == PatternSyntax::Text && CheckIgnoreCase->isChecked();
    query.badFrames = ComboFindMode->currentIndex() == 2;
    query.lineEvent = ComboFindMode->currentIndex() == 3;
    // The kinds follow LineSignal's order after "Any".
    query.eventSignal = query.lineEvent ? ComboFindEvent->currentIndex() - 1 : -1;
    switch (ComboFindDirection->currentIndex()) {
    case 1:
        query.direction = SearchDirection::Received;
        break;
    case 2:
        query.direction = SearchDirection::Transmitted;
        break;
    default:
        query.direction = SearchDirection::Both;
        break;
    }
    return query;
}

void FindBar::open() {
    show();
    if (ComboFindEvent->isVisible()) {
        ComboFindEvent->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    EditFind->setFocus(Qt::ShortcutFocusReason);
    EditFind->selectAll();
}

void FindBar::setStatus(const QString &text, bool problem) {
    LabelFindStatus->setText(text);
    // The status is read whole: the pattern field gives up its room first (it keeps enough for
    // a few bytes, and scrolls).
    LabelFindStatus->setMinimumWidth(
        std::max(40, LabelFindStatus->fontMetrics().horizontalAdvance(text) + 4));
    // Starts from the parent's palette, not the label's own, so the red of an earlier problem does
    // not stay for a normal status.
    QPalette palette = LabelFindStatus->parentWidget()->palette();
    if (problem) {
        palette.setColor(QPalette::WindowText, QColor(192, 0, 0));
    }
    LabelFindStatus->setPalette(palette);
}

QString FindBar::status() const {
    return LabelFindStatus->text();
}

// Enter and Shift+Enter are taken at the text field, before it sees them.
bool FindBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == EditFind && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find((key->modifiers() & Qt::ShiftModifier) != 0 ? SearchStep::Previous
                                                             : SearchStep::Next);
            // True ends the event here, so the field does not act on Enter too.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Keys the controls of the bar leave alone end up here: Escape closes the bar from any of them.
void FindBar::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        closeBar();
        return;
    }
    // Bad frames have no text field to type Enter in: the bar takes it from its other controls.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && query().badFrames) {
        find((event->modifiers() & Qt::ShiftModifier) != 0 ? SearchStep::Previous
                                                           : SearchStep::Next);
        return;
    }
    QFrame::keyPressEvent(event);
}

// Without a callback set, the command does nothing.
void FindBar::find(SearchStep step) {
    if (OnFind) {
        OnFind(step);
    }
}

// Only hides the bar: the pattern, the mode and the status remain for the next open().
void FindBar::closeBar() {
    hide();
    if (OnClose) {
        OnClose();
    }
}

// Runs for each edit and each changed option, so OnQueryChange is called once per typed character.
void FindBar::queryChanged() {
    if (OnQueryChange) {
        OnQueryChange();
    }
}

} // namespace vexlor
