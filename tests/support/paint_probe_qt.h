#pragma once
// Probes for painting tests: which ink covers a region of a rendered widget, and how many paint
// events a widget received.

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace vexlor::test {

enum class Ink { None, Green, Red, Mixed };

// What colour of text covers a region: green (0,128,0) or red (255,0,0), blended with the light
// background by anti-aliasing, or none when every pixel is the background exactly.
inline Ink inkIn(const QImage &image, const QRect &region, const QColor &background) {
    bool green = false;
    bool red = false;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == background) {
                continue;
            }
            // Over the light background, green (0,128,0) lowers red more than green and red
            // (255,0,0) keeps red at 255 while it lowers green.
            if (c.red() < 255 && c.green() >= c.red()) {
                green = true;
            } else if (c.red() == 255 && c.green() < 255) {
                red = true;
            } else {
                return Ink::Mixed; // neither: something the view should not draw
            }
        }
    }
    return green && red ? Ink::Mixed : green ? Ink::Green : red ? Ink::Red : Ink::None;
}

// Brings a shown widget to a state where nothing is left to paint, so that a paint counted from
// here on was asked for from here on. A paint asked for earlier can otherwise arrive late, after
// a counter was reset: the window system answers a show with exposure, activation and the
// pointer's entry (a hovered scroll bar repaints), and widgets may defer their own updates to a
// posted event. So: wait until the window is on screen, deliver what is queued, and paint the
// widget synchronously, which also paints whatever else of its window was waiting. False when
// the window never came on screen.
inline bool settlePaints(QWidget *widget) {
    QElapsedTimer clock;
    clock.start();
    while (widget->window()->windowHandle() == nullptr ||
           !widget->window()->windowHandle()->isExposed()) {
        if (clock.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget->repaint();
    return true;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

} // namespace vexlor::test
