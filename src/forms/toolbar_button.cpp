/*
 * Push buttons that stay down and release one another by group index, built on Qt's checkable
 * state. A click reaches setDownState() through nextCheckState(), so clicks and program calls
 * follow the same group rules. Siblings are looked up under the parent widget, so a button without
 * a parent releases nobody.
 */
#include "forms/toolbar_button.h"

#include <QFont>

namespace vexlor::forms {

TToolbarButton::TToolbarButton(const QString &caption, QWidget *parent)
    : QToolButton(parent) {
    setText(caption);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    setFixedSize(80, 22);
    setFocusPolicy(Qt::NoFocus);
}

void TToolbarButton::setGroupIndex(int group) {
    group_ = group;
    // Group buttons keep a down state; plain buttons only press and release.
    setCheckable(group_ > 0);
    // A button moved to group 0 ends up not down; one moved between groups while down stays down
    // and releases nobody.
    down_ = isCheckable() && isChecked();
}

void TToolbarButton::setDownState(bool down) {
    if (!isCheckable()) {
        return;
    }
    if (down) {
        setChecked(true);
        releaseGroup();
    } else if (allowAllUp_) {
        setChecked(false);
    }
}

void TToolbarButton::checkStateSet() {
    QToolButton::checkStateSet();
    down_ = isCheckable() && isChecked();
}

void TToolbarButton::nextCheckState() {
    if (!isCheckable()) {
        return;
    }
    setDownState(allowAllUp_ ? !isChecked() : true);
}

void TToolbarButton::releaseGroup() {
    QWidget *toolbar = parentWidget();
    if (toolbar == nullptr || group_ <= 0) {
        return;
    }
    const auto siblings = toolbar->findChildren<TToolbarButton *>(Qt::FindDirectChildrenOnly);
    for (TToolbarButton *other : siblings) {
        if (other != this && other->group_ == group_) {
            // Calls setChecked() directly, because setDownState(false) does nothing on a sibling
            // whose allowAllUp_ is false.
            other->setChecked(false);
        }
    }
}

void TToolbarButton::updateCaptionFont() {
    const bool down = downState();
    if (down == fontBold_) {
        return;
    }
    QFont f = font();
    f.setBold(down);
    setFont(f);
    fontBold_ = down;
}

} // namespace vexlor::forms
