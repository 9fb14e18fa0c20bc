#include "forms/toolbar.h"

#include "forms/toolbar_button.h"

#include <QAction>
#include <QChildEvent>
#include <QEvent>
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
    // A floated toolbar is a window without a frame (window managers give a toolbar none), so it
    // names itself: its caption stands first in it while it floats. Docked, the window around
    // it says what it is.
    auto *title = new QLabel(caption, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(4, 0, 6, 0);
    captionAction_ = addWidget(title);
    captionAction_->setVisible(false);
    connect(this, &QToolBar::topLevelChanged, this, [this] { showCaptionWhileFloating(); });
}

void TToolbar::showCaptionWhileFloating() {
    if (captionAction_ != nullptr && captionAction_->isVisible() != isFloating()) {
        captionAction_->setVisible(isFloating());
    }
}

bool TToolbar::event(QEvent *event) {
    // A toolbar floated by a drag says so (topLevelChanged); one restored floating from the
    // window's saved state does not, but is shown as a window of its own.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        showCaptionWhileFloating();
    }
    return QToolBar::event(event);
}

QWidget *TToolbar::addLabel(const QString &text) {
    auto *label = new QLabel(text, this);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    addWidget(label);
    return label;
}

const std::vector<TToolbarButton *> &TToolbar::buttons() {
    if (!buttonsKnown_) {
        buttons_.clear();
        for (QObject *child : children()) {
            if (auto *button = qobject_cast<TToolbarButton *>(child)) {
                buttons_.push_back(button);
            }
        }
        buttonsKnown_ = true;
    }
    return buttons_;
}

void TToolbar::childEvent(QChildEvent *event) {
    // A child being added is not fully constructed yet: only note that the list is stale.
    if (event->added() || event->removed()) {
        buttonsKnown_ = false;
    }
    QToolBar::childEvent(event);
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
