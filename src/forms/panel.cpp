#include "forms/panel.h"

#include <QPaintEvent>
#include <QPainter>

namespace vexlor::forms {

TPanel::TPanel(QWidget *parent)
    : QFrame(parent) {}

void TPanel::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    if (OnResize) {
        OnResize();
    }
}

TPaintBox::TPaintBox(QWidget *parent)
    : QWidget(parent) {
    // The handler paints every pixel it is asked for; Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void TPaintBox::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    if (OnPaint) {
        OnPaint(painter, event->rect());
    } else {
        painter.fillRect(event->rect(), palette().brush(backgroundRole()));
    }
}

} // namespace vexlor::forms
