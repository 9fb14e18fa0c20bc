#pragma once
// Probes for painting tests: which ink covers a region of a rendered widget, and how many paint
// events a widget received.

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QWidget>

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
