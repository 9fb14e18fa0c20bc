#include "forms/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace vexlor::forms {

namespace {

QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1c, 0x2b, 0x4a));
    p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.16 * s, 0.16 * s);

    // Two square-wave traces: received above in green, transmitted below in red.
    auto trace = [&](qreal top, const QColor &colour) {
        QPainterPath path;
        const qreal low = top + 0.18 * s;
        path.moveTo(0.14 * s, low);
        const qreal steps[] = {0.26, 0.38, 0.50, 0.62, 0.74, 0.86};
        bool high = false;
        for (qreal x : steps) {
            path.lineTo(x * s, high ? top : low);
            high = !high;
            path.lineTo(x * s, high ? top : low);
        }
        p.setPen(QPen(colour, std::max(1.0, 0.07 * s), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    trace(0.18 * s, QColor(0x3c, 0xd0, 0x5a));
    trace(0.58 * s, QColor(0xf0, 0x40, 0x40));
    return pixmap;
}

} // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        icon.addPixmap(drawIcon(size));
    }
    return icon;
}

} // namespace vexlor::forms
