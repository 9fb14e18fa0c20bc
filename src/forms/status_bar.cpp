#include "forms/status_bar.h"

#include <QLabel>

namespace vexlor::forms {

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent) {
    setSizeGripEnabled(false);
}

int TStatusBar::addPanel(int width, Qt::Alignment alignment) {
    auto *panel = new QLabel(this);
    panel->setFixedWidth(width);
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
}

} // namespace vexlor::forms
