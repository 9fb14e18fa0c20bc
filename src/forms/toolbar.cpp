#include "forms/toolbar.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>

namespace vexlor::forms {

TToolbar::TToolbar(const QString &caption, QWidget *parent)
    : QToolBar(caption, parent) {
    setObjectName(caption);
    setMovable(true);
    setFloatable(true);
    setAllowedAreas(Qt::AllToolBarAreas);
    // The toggle action would let a window menu hide the toolbar; toolbars are never closed.
    toggleViewAction()->setEnabled(false);
    toggleViewAction()->setVisible(false);
}

QWidget *TToolbar::addLabel(const QString &text) {
    auto *label = new QLabel(text, this);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    addWidget(label);
    return label;
}

TDock::TDock(QMainWindow *window, Qt::ToolBarArea edge)
    : window_(window)
    , edge_(edge) {}

void TDock::addToolbar(TToolbar *toolbar, int row) {
    while (rows_ <= row) {
        if (rows_ > 0) {
            window_->addToolBarBreak(edge_);
        }
        ++rows_;
    }
    window_->addToolBar(edge_, toolbar);
}

} // namespace vexlor::forms
