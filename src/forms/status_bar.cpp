#include "forms/status_bar.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace vexlor::forms {

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent) {
    setSizeGripEnabled(false);
    if (parent != nullptr) {
        parent->installEventFilter(this);
    }
}

void TStatusBar::stepAsideWhenTooShort() {
    // A window made shorter than its toolbars and this bar need (eight monitor windows tiled in
    // a small frame) would have the bar drawn over its toolbars' buttons: the bar steps aside
    // until the window is tall enough again. The room is judged without the bar, so that hiding
    // it (which makes the window's minimum smaller) cannot make it come back at once.
    // A window of its own is never made shorter than its layout's minimum; only one inside
    // another (the frame's workspace) can be.
    QWidget *window = parentWidget();
    if (window == nullptr || !window->isVisible() || window->isWindow()) {
        return;
    }
    const bool shown = !isHidden();
    const int bar = sizeHint().height();
    const int withoutBar = window->minimumSizeHint().height() - (shown ? bar : 0);
    const bool room = window->height() >= withoutBar + bar;
    if (room != shown) {
        setVisible(room);
    }
}

int TStatusBar::addPanel(int width, Qt::Alignment alignment) {
    auto *panel = new QLabel(this);
    panel->setFixedWidth(width);
    widths_.push_back(width);
    panel->setAlignment(alignment);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A panel's text can be selected and copied: a path or a device name is often wanted
    // elsewhere (the virtual port's path, for the program under test).
    panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panel->installEventFilter(this);
    addWidget(panel);
    panels_.push_back(panel);
    return panelCount() - 1;
}

QString TStatusBar::panelText(int index) const {
    if (index < 0 || index >= panelCount()) {
        return {};
    }
    return panels_[static_cast<std::size_t>(index)]->text();
}

void TStatusBar::setPanelText(int index, const QString &text) {
    if (index < 0 || index >= panelCount()) {
        return;
    }
    panels_[static_cast<std::size_t>(index)]->setText(text);
    fitPanel(static_cast<std::size_t>(index));
}

QString TStatusBar::panelToolTip(int index) const {
    if (index < 0 || index >= panelCount()) {
        return {};
    }
    return panels_[static_cast<std::size_t>(index)]->toolTip();
}

void TStatusBar::setPanelToolTip(int index, const QString &text) {
    if (index < 0 || index >= panelCount()) {
        return;
    }
    panels_[static_cast<std::size_t>(index)]->setToolTip(text);
}

bool TStatusBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            stepAsideWhenTooShort();
        }
        return QStatusBar::eventFilter(watched, event);
    }
    // A text is measured when it is set; the font it is drawn in may be settled only later (the
    // style's polish when the window first shows, a font or scale change of the desktop).
    const QEvent::Type type = event->type();
    if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Polish) {
        const auto at = std::find(panels_.begin(), panels_.end(), watched);
        if (at != panels_.end()) {
            fitPanel(static_cast<std::size_t>(at - panels_.begin()));
        }
    }
    return QStatusBar::eventFilter(watched, event);
}

void TStatusBar::fitPanel(std::size_t index) {
    QLabel *panel = panels_[index];
    // The text, its frame and a few pixels of air on each side.
    const int needed = panel->fontMetrics().horizontalAdvance(panel->text()) +
                       2 * panel->frameWidth() + 2 * panel->margin() + 8;
    const int width = std::max(widths_[index], needed);
    if (panel->width() != width || panel->minimumWidth() != width) {
        panel->setFixedWidth(width);
    }
}

} // namespace vexlor::forms
