#include "monitor/log_view_rows.h"

#include "convert/format_row.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>

namespace vexlor {

// Why glyph runs rather than one drawText per line: drawText shapes its string on every call
// and places the glyphs at the font's own advance, which for an 11-pixel fixed-pitch font is
// often fractional (6.6 pixels, say) while the layout counts whole pixels per character (7). A
// row drawn as a string would then drift against the red characters, which must sit at
// k * charWidth to line up. Placing every glyph ourselves gives each character exactly the
// position it has when drawn on its own at k * charWidth, costs one glyph lookup per character
// (from a table of the 256 byte values), and lets a whole page go out in two calls, one per
// colour. It also keeps the grid when a byte maps to a character that text layout would treat
// specially (the C1 controls 0x80 to 0x9F, the soft hyphen 0xAD): every byte takes one cell.

LogRowPainter::LogRowPainter() {
    setFont(QFont());
}

void LogRowPainter::setFont(const QFont &font) {
    const QFontMetrics metrics(font);
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('X')));
    // The text height of "Yy": the height of a line in this font, ascent plus descent.
    const int h = metrics.size(Qt::TextSingleLine, QStringLiteral("Yy")).height();
    rowHeight_ = std::max(1, h + h / 4);
    ascent_ = metrics.ascent();

    rawFont_ = QRawFont::fromFont(font);
    char bytes[256];
    for (int b = 0; b < 256; ++b) {
        bytes[b] = static_cast<char>(b);
    }
    // Bytes 128 to 255 stand for the Latin-1 characters of the same code. A byte the font has
    // no glyph for gets glyph 0, the font's box for a missing character, so it stays visible.
    const QList<quint32> glyphs =
        rawFont_.glyphIndexesForString(QString::fromLatin1(bytes, sizeof bytes));
    glyphOf_.fill(0);
    for (int b = 0; b < 256 && b < glyphs.size(); ++b) {
        glyphOf_[static_cast<std::size_t>(b)] = glyphs[b];
    }
}

void LogRowPainter::paint(QPainter &painter, const QRect &dirty, int width, const LogPage &page,
                          const QColor &background) {
    painter.fillRect(dirty, background);
    if (page.rows < 1 || page.cellsPerRow < 1 || page.log.data == nullptr) {
        return;
    }
    const std::int64_t end = page.log.entries();
    const int firstRow = std::max(0, dirty.top() / rowHeight_);
    const int lastRow = std::min(page.rows - 1, dirty.bottom() / rowHeight_);
    // Columns that start inside the paint box; the rest would be clipped away entirely.
    const std::int64_t visibleColumns = (std::int64_t{width} + charWidth_ - 1) / charWidth_;

    greenGlyphs_.clear();
    greenPositions_.clear();
    redGlyphs_.clear();
    redPositions_.clear();
    for (int r = firstRow; r <= lastRow; ++r) {
        const std::int64_t start = page.firstEntry + std::int64_t{r} * page.cellsPerRow;
        if (start >= end) {
            break; // this row and every row below it are blank
        }
        FormatRow(page.log.data, start, end, page.cellsPerRow, page.format, page.showAscii,
                  received_, transmitted_);
        const auto columns = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(received_.size()), visibleColumns));
        const qreal baseline = qreal(r) * rowHeight_ + ascent_;
        for (std::size_t k = 0; k < columns; ++k) {
            const auto rx = static_cast<unsigned char>(received_[k]);
            const auto tx = static_cast<unsigned char>(transmitted_[k]);
            if (rx != ' ') {
                greenGlyphs_.append(glyphOf_[rx]);
                greenPositions_.append(QPointF(qreal(k) * charWidth_, baseline));
            }
            if (tx != ' ') {
                redGlyphs_.append(glyphOf_[tx]);
                redPositions_.append(QPointF(qreal(k) * charWidth_, baseline));
            }
        }
    }

    const auto drawRun = [&](const QList<quint32> &glyphs, const QList<QPointF> &positions,
                             const QColor &color) {
        if (glyphs.isEmpty()) {
            return;
        }
        QGlyphRun run;
        run.setRawFont(rawFont_);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.setPen(color);
        painter.drawGlyphRun(QPointF(0, 0), run);
    };
    drawRun(greenGlyphs_, greenPositions_, receivedTextColor());
    drawRun(redGlyphs_, redPositions_, transmittedTextColor());
}

} // namespace vexlor
