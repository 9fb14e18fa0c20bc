/*
 * Renders one drawing in two ways: paintIcon() paints it into an image of a given size, and
 * applicationIconSvg() writes it as SVG text. Both take colours, measures and the corners from
 * tracePoints() in units of the side and scale them at the end. The tile and the stroke style are
 * spelled out in each, so a change to those has to be made twice to keep the results alike.
 */
#include "forms/app_icon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace vexlor::forms {

namespace {

// The drawing, in units of the icon's side (0..1).
constexpr qreal kTileMargin = 0.04;
constexpr qreal kTileRadius = 0.16;
constexpr qreal kTraceWidth = 0.07;
constexpr qreal kTraceHeight = 0.18;
constexpr qreal kReceivedTop = 0.18;
constexpr qreal kTransmittedTop = 0.58;
const QColor kTile(0x1c, 0x2b, 0x4a);
const QColor kReceived(0x3c, 0xd0, 0x5a);
const QColor kTransmitted(0xf0, 0x40, 0x40);

// The corners of one square-wave trace whose high level is top: it starts low at the left and
// changes level at each step.
std::vector<QPointF> tracePoints(qreal top) {
    // y grows downwards, so the low level has the larger value: a top of 0.18 gives a low of 0.36.
    const qreal low = top + kTraceHeight;
    std::vector<QPointF> points{{0.14, low}};
    bool high = false;
    for (qreal x : {0.26, 0.38, 0.50, 0.62, 0.74, 0.86}) {
        // Each step adds two corners at the same x, the end of the old level and the start of the
        // new one, which makes the edge vertical. Six steps give 13 corners with the first, and
        // the even number brings the trace back to low.
        points.emplace_back(x, high ? top : low);
        high = !high;
        points.emplace_back(x, high ? top : low);
    }
    return points;
}

void paintIcon(QPainter &p, qreal s) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kTile);
    const qreal side = 1.0 - 2 * kTileMargin;
    p.drawRoundedRect(QRectF(kTileMargin * s, kTileMargin * s, side * s, side * s), kTileRadius * s,
                      kTileRadius * s);
    auto trace = [&](qreal top, const QColor &colour) {
        const std::vector<QPointF> points = tracePoints(top);
        QPainterPath path(points.front() * s);
        for (std::size_t i = 1; i < points.size(); ++i) {
            path.lineTo(points[i] * s);
        }
        // The pen never gets thinner than one pixel: at size 10 the scaled width would be 0.7.
        // Flat caps and mitred joins keep the corners square and match the "butt" and "miter" of
        // the SVG.
        p.setPen(QPen(colour, std::max(1.0, kTraceWidth * s), Qt::SolidLine, Qt::FlatCap,
                      Qt::MiterJoin));
        // The brush still holds the tile colour, and drawPath() would fill the area enclosed by
        // the open trace with it.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    trace(kReceivedTop, kReceived);
    trace(kTransmittedTop, kTransmitted);
}

// 0.5 becomes "128" and 0.04 becomes "10.24". QString::number() writes a decimal point in any
// locale, which matters because a comma separates x and y in the point list.
QString svgNumber(qreal unit) {
    // The SVG draws on a 256-unit canvas: whole or one-decimal numbers read well.
    return QString::number(unit * 256, 'g', 6);
}

} // namespace

QImage applicationIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so the area outside the rounded tile must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintIcon(p, size);
    return image;
}

QByteArray applicationIconSvg() {
    const qreal side = 1.0 - 2 * kTileMargin;
    QString svg =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                       "viewBox=\"0 0 256 256\">\n"
                       "  <rect x=\"%1\" y=\"%1\" width=\"%2\" height=\"%2\" rx=\"%3\" ry=\"%3\" "
                       "fill=\"%4\"/>\n")
            .arg(svgNumber(kTileMargin), svgNumber(side), svgNumber(kTileRadius), kTile.name());
    auto trace = [&](qreal top, const QColor &colour) {
        QStringList corners;
        for (const QPointF &point : tracePoints(top)) {
            corners << svgNumber(point.x()) + QLatin1Char(',') + svgNumber(point.y());
        }
        svg += QStringLiteral("  <polyline points=\"%1\" fill=\"none\" stroke=\"%2\" "
                              "stroke-width=\"%3\" stroke-linecap=\"butt\" "
                              "stroke-linejoin=\"miter\"/>\n")
                   .arg(corners.join(QLatin1Char(' ')), colour.name(), svgNumber(kTraceWidth));
    };
    trace(kReceivedTop, kReceived);
    trace(kTransmittedTop, kTransmitted);
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

// Each size is drawn from scratch rather than scaled down from a large one. QPixmap needs a
// QGuiApplication to exist, so call this after creating it.
QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(applicationIconImage(size)));
    }
    return icon;
}

} // namespace vexlor::forms
