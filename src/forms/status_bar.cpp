#include "forms/status_bar.h"

#include <QLabel>

#include <algorithm>

namespace vexlor::forms {

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent) {
    setSizeGripEnabled(false);
}

int TStatusBar::addPanel(int width, Qt::Alignment alignment) {
    auto *panel = new QLabel(this);
    panel->setFixedWidth(width);
    widths_.push_back(width);
    panel->setAlignment(alignment);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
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
