#include "monitor/log_view_rows.h"

#include "convert/format_row.h"
#include "monitor/cell_columns.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexlor {

// Why the rows are not drawn as strings: drawText shapes its string on every call and places
// the glyphs at the font's own advance, which for an 11-pixel fixed-pitch font is often
// fractional (6.6 pixels, say) while the layout counts whole pixels per character (7). A row
// drawn as one string would drift against the red characters, which must sit at
// k * charWidth to line up. Every character is therefore placed at its cell by us; and since a
// byte always maps to one cell, the C1 controls 0x80 to 0x9F or the soft hyphen 0xAD, which text
// layout would treat specially, cannot shift the grid either.
//
// Why cells are copied rather than drawn: a maximised view holds some 14000 characters, and
// blending each glyph's anti-aliased mask into the page costs several milliseconds. A
// character's pixels over the background depend only on the byte and the colour, so each is
// drawn once into a cell-sized tile, and a paint copies the tile's lines that carry ink. This
// gives exactly the pixels of drawing the glyph in place as long as every glyph's ink stays
// inside its own cell: no two characters then touch the same pixel, and the background under
// each is the plain background. A fixed-pitch font at its own size keeps to its cells; when
// setFont finds a glyph of the font that does not (a proportional stand-in, say), every paint
// blends the glyphs in place instead, all green ones before all red ones, as the rows would be
// drawn line by line.

namespace {
constexpr QImage::Format kPageFormat = QImage::Format_RGB32; // opaque: copies, no blending

// Copies lines of pixels between two 32-bit images, strides in pixels.
template<int Pixels>
void copyLines(QRgb *to, qsizetype toStride, const QRgb *from, qsizetype fromStride, int lines) {
    for (int y = 0; y < lines; ++y, to += toStride, from += fromStride) {
        std::memcpy(to, from, Pixels * sizeof(QRgb));
    }
}

void copyLines(QRgb *to, qsizetype toStride, const QRgb *from, qsizetype fromStride, int lines,
               int pixels) {
    for (int y = 0; y < lines; ++y, to += toStride, from += fromStride) {
        std::memcpy(to, from, std::size_t(pixels) * sizeof(QRgb));
    }
}
} // namespace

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
    // Below the baseline, where the font puts its underline, inside the row.
    underlineY_ = std::clamp(ascent_ + std::max(1, metrics.underlinePos()), 0, rowHeight_ - 1);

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
    // DEL and the C1 control codes (0x7F to 0x9F) have no glyph of their own in most fonts, and
    // the font's box for them is hard to read among the cells: they show as ".", as a hex
    // viewer shows them. The cells still give their values, and the export keeps the bytes.
    for (int b = 0x7F; b <= 0x9F; ++b) {
        glyphOf_[static_cast<std::size_t>(b)] = glyphOf_[static_cast<std::size_t>('.')];
    }
    fitsCells_ = glyphsFitCells();
    resetTiles();
}

// Draws every character that a row can hold (bytes 33 to 255; 32 and below never reach the
// page) once, each in the middle of its own 3 x 3 cell block, and looks for ink outside the
// middle cells.
bool LogRowPainter::glyphsFitCells() {
    const int cw = charWidth_;
    const int rh = rowHeight_;
    const int count = 256 - 33;
    QImage scratch(3 * cw * count, 3 * rh, kPageFormat);
    scratch.fill(Qt::white);
    {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (int i = 0; i < count; ++i) {
            glyphs.append(glyphOf_[static_cast<std::size_t>(33 + i)]);
            positions.append(QPointF((3 * i + 1) * cw, rh + ascent_));
        }
        QPainter painter(&scratch);
        painter.setPen(Qt::black);
        drawGlyphs(painter, glyphs, positions);
    }
    const QRgb white = QColor(Qt::white).rgb();
    for (int y = 0; y < scratch.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(scratch.constScanLine(y));
        const bool middleRow = y >= rh && y < 2 * rh;
        for (int x = 0; x < scratch.width(); ++x) {
            const bool middleColumn = (x / cw) % 3 == 1;
            if (line[x] != white && !(middleRow && middleColumn)) {
                return false;
            }
        }
    }
    return true;
}

void LogRowPainter::setColours(const RowColours &colours) {
    if (colours == colours_) {
        return;
    }
    colours_ = colours;
    resetTiles();
}

void LogRowPainter::drawUnderlines(QPainter &painter, const QList<QPointF> &positions) {
    if (!colours_.underlineTransmitted) {
        return;
    }
    for (const QPointF &at : positions) {
        painter.fillRect(QRectF(at.x(), at.y() - ascent_ + underlineY_, charWidth_, 1),
                         colours_.transmitted);
    }
}

void LogRowPainter::resetTiles() {
    tiles_ = QImage();
    tileOf_.fill(Tile{});
}

void LogRowPainter::drawGlyphs(QPainter &painter, const QList<quint32> &glyphs,
                               const QList<QPointF> &positions) {
    if (glyphs.isEmpty()) {
        return;
    }
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
}

const LogRowPainter::Tile &LogRowPainter::buildTile(unsigned char byte) {
    Tile &tile = tileOf_[byte];
    const int cw = charWidth_;
    const int rh = rowHeight_;
    if (tiles_.isNull()) {
        tiles_ = QImage(256 * tileSlot(), 3 * rh, kPageFormat);
        tiles_.fill(tileBackground_);
    }
    // The glyph is drawn into the middle cell of a 3 x 3 cell scratch, as glyphsFitCells did.
    QImage scratch(3 * cw, 3 * rh, kPageFormat);
    int inkTop = rh;
    int inkBottom = 0;
    const QColor colors[3] = {colours_.received, colours_.transmitted, colours_.time};
    for (int c = 0; c < 3; ++c) {
        scratch.fill(tileBackground_);
        {
            QPainter painter(&scratch);
            painter.setPen(colors[c]);
            drawGlyphs(painter, {glyphOf_[byte]}, {QPointF(cw, rh + ascent_)});
            if (c == 1) {
                drawUnderlines(painter, {QPointF(cw, rh + ascent_)});
            }
        }
        for (int y = 0; y < scratch.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(scratch.constScanLine(y));
            for (int x = 0; x < scratch.width(); ++x) {
                if (line[x] != tileBackground_) {
                    inkTop = std::min(inkTop, y - rh);
                    inkBottom = std::max(inkBottom, y - rh + 1);
                }
            }
        }
        for (int y = 0; y < rh; ++y) {
            std::memcpy(tiles_.scanLine(c * rh + y) + std::size_t(byte) * tileSlot() * sizeof(QRgb),
                        scratch.constScanLine(rh + y) + std::size_t(cw) * sizeof(QRgb),
                        std::size_t(cw) * sizeof(QRgb));
        }
    }
    tile.built = true;
    tile.inkTop = std::min(inkTop, inkBottom);
    tile.inkBottom = inkBottom;
    return tile;
}

namespace {
// True when the painter maps logical pixels one to one onto device pixels, shifted by whole
// pixels at most.
bool onWholePixels(const QPainter &painter) {
    const QTransform transform = painter.deviceTransform();
    return transform.type() <= QTransform::TxTranslate &&
           transform.dx() == std::trunc(transform.dx()) &&
           transform.dy() == std::trunc(transform.dy());
}
} // namespace

void LogRowPainter::paint(QPainter &painter, const QRect &dirtyArea, const QSize &box,
                          const LogPage &page, const QColor &background) {
    const QRect dirty = dirtyArea & QRect(QPoint(0, 0), box);
    if (dirty.isEmpty()) {
        return;
    }
    const bool anyRows = page.rows >= 1 && page.cellsPerRow >= 1 && page.log.data != nullptr;
    if (!anyRows) {
        painter.fillRect(dirty, background);
    } else if (fitsCells_ && onWholePixels(painter)) {
        paintTiled(painter, dirty, box, page, background.rgb());
    } else {
        // Tiles are made in device pixels of a device without scaling; a high-density device
        // (or any scaling painter) gets its glyphs drawn at its own resolution instead.
        paintBlended(painter, dirty, box, page, background);
    }
}

void rowEntries(const LogPage &page, int r, std::int64_t &start, std::int64_t &end) {
    if (page.spans != nullptr) {
        const LogRowSpan &span = page.spans[r];
        start = span.first;
        end = std::min<std::int64_t>(span.first + span.count, page.log.entries());
        return;
    }
    start = page.firstEntry + std::int64_t{r} * page.cellsPerRow;
    end = std::min<std::int64_t>(start + page.cellsPerRow, page.log.entries());
}

bool LogRowPainter::composeRow(const LogPage &page, int r) {
    std::int64_t start = 0;
    std::int64_t end = 0;
    rowEntries(page, r, start, end);
    if (start >= end) {
        return false;
    }
    FormatRow(page.log.data, start, end, page.cellsPerRow, page.format, page.showAscii, received_,
              transmitted_);
    if (page.grouped) {
        const CellColumns columns(page.format, page.cellsPerRow, page.showAscii, true);
        columns.spread(received_);
        columns.spread(transmitted_);
    }
    return true;
}

bool LogRowPainter::markRow(const LogPage &page, int r) {
    std::int64_t start = 0;
    std::int64_t rowEnd = 0;
    rowEntries(page, r, start, rowEnd);
    const std::int64_t first = std::max(page.markFirst, start);
    const std::int64_t end = std::min(page.markEnd, rowEnd);
    if (first >= end) {
        return false;
    }
    marked_.assign(received_.size(), 0);
    const CellColumns columns(page.format, page.cellsPerRow, page.showAscii, page.grouped);
    for (std::int64_t entry = first; entry < end; ++entry) {
        const std::int64_t p = entry - start;
        // The cell, and the space (and gap) after it when the next cell is marked too: one band.
        const std::int64_t from = columns.cellStart(p);
        const std::int64_t to = entry + 1 < end ? columns.cellStart(p + 1) : from + columns.width;
        for (std::int64_t k = from; k < to; ++k) {
            marked_[static_cast<std::size_t>(k)] = 1;
        }
        if (page.showAscii) {
            marked_[static_cast<std::size_t>(columns.charColumn(p))] = 1;
        }
    }
    return true;
}

// The marked columns are few (one match), so they are drawn with the painter: the mark colour
// under them, then their glyphs blended in place, as paintBlended draws every glyph.
void LogRowPainter::paintMarks(const LogPage &page) {
    QPainter painter(&band_);
    const int cw = charWidth_;
    const int offset = page.timeColumns;
    QList<quint32> glyphs[2];
    QList<QPointF> positions[2];
    for (std::size_t k = 0; k < marked_.size(); ++k) {
        if (marked_[k] == 0) {
            continue;
        }
        const int x = (offset + static_cast<int>(k)) * cw;
        painter.fillRect(QRect(x, 0, cw, rowHeight_), colours_.mark);
        const auto rx = static_cast<unsigned char>(received_[k]);
        const auto tx = static_cast<unsigned char>(transmitted_[k]);
        if (rx != ' ' || tx != ' ') {
            const int c = rx != ' ' ? 0 : 1;
            glyphs[c].append(glyphOf_[rx != ' ' ? rx : tx]);
            positions[c].append(QPointF(x, ascent_));
        }
    }
    painter.setPen(colours_.received);
    drawGlyphs(painter, glyphs[0], positions[0]);
    painter.setPen(colours_.transmitted);
    drawGlyphs(painter, glyphs[1], positions[1]);
    drawUnderlines(painter, positions[1]);
}

// One row band at a time: the band image is as wide as the paint box and one row high, so it
// stays in the processor's cache while it is cleared, filled with cells and copied out. Bands
// of rows past the end of the log, and the strip below the last whole row, are plain fills.
void LogRowPainter::paintTiled(QPainter &painter, const QRect &dirty, const QSize &box,
                               const LogPage &page, QRgb bg) {
    if (bg != tileBackground_) {
        tileBackground_ = bg;
        resetTiles();
    }
    const int cw = charWidth_;
    const int rh = rowHeight_;
    if (band_.width() != box.width() || band_.height() != rh) {
        band_ = QImage(box.width(), rh, kPageFormat);
    }
    const qsizetype bandStride = band_.bytesPerLine() / qsizetype(sizeof(QRgb));
    const int firstColumn = dirty.left() / cw;
    const int lastColumn = dirty.right() / cw; // the last that starts inside dirty
    const int offset = page.timeColumns;       // the cells start after the time column
    const int slot = tileSlot();
    int lineFirst = 0; // band lines within dirty, of the row being composed
    int lineEnd = 0;
    QRgb *bandBits = nullptr; // taken once per row: bits() checks for sharing at every call

    // Copies the ink lines of byte's tile in colour band colour (0 green, 1 red, 2 grey) to
    // character column k of the band, clipped to dirty.
    const auto copyTile = [&](unsigned char byte, int colour, int k) {
        const Tile &tile = tileOf_[byte].built ? tileOf_[byte] : buildTile(byte);
        const int left = k * cw;
        const int x0 = std::max(left, dirty.left());
        const int x1 = std::min(left + cw, dirty.right() + 1);
        const int l0 = std::max(tile.inkTop, lineFirst);
        const int l1 = std::min(tile.inkBottom, lineEnd);
        if (x0 >= x1 || l0 >= l1) {
            return; // no ink inside dirty
        }
        // Both images are 32-bit; lines are addressed in pixels. buildTile may have made the
        // tile image: its address is read after the call.
        const qsizetype tileStride = tiles_.bytesPerLine() / qsizetype(sizeof(QRgb));
        const QRgb *from = reinterpret_cast<const QRgb *>(tiles_.constBits()) +
                           (colour * rh + l0) * tileStride + byte * slot + (x0 - left);
        QRgb *to = bandBits + l0 * bandStride + x0;
        // The usual cell copies the whole slot in fixed-size blocks. The slot's padding is
        // background and lands on the next cell, which is either blank or drawn after this
        // one; it must not leave the band, nor start inside a cell.
        const bool wholeSlot = x0 == left && left + slot <= box.width();
        switch (wholeSlot ? slot : 0) {
        case 4:
            copyLines<4>(to, bandStride, from, tileStride, l1 - l0);
            break;
        case 8:
            copyLines<8>(to, bandStride, from, tileStride, l1 - l0);
            break;
        case 12:
            copyLines<12>(to, bandStride, from, tileStride, l1 - l0);
            break;
        case 16:
            copyLines<16>(to, bandStride, from, tileStride, l1 - l0);
            break;
        default:
            copyLines(to, bandStride, from, tileStride, l1 - l0, x1 - x0);
            break;
        }
    };

    int y = dirty.top(); // first line of dirty not yet painted
    for (int r = dirty.top() / rh; r < page.rows && r * rh <= dirty.bottom(); ++r) {
        const bool entries = composeRow(page, r);
        if (!entries && page.spans == nullptr) {
            break; // this row and every row below it are blank
        }
        const int top = r * rh;
        lineFirst = std::max(top, dirty.top()) - top;
        lineEnd = std::min(top + rh, dirty.bottom() + 1) - top;
        band_.fill(bg); // the whole band: QImage's fill is several times faster than a loop
        if (!entries) {
            // A blank row between rows of spans (a line event's marker row): background only.
            painter.drawImage(QPoint(dirty.left(), top + lineFirst), band_,
                              QRect(dirty.left(), lineFirst, dirty.width(), lineEnd - lineFirst));
            y = top + lineEnd;
            continue;
        }
        bandBits = reinterpret_cast<QRgb *>(band_.bits());
        if (offset > 0 && firstColumn < offset) {
            const std::string &time = page.times[r];
            const int end = std::min({lastColumn + 1, offset - 1, static_cast<int>(time.size())});
            for (int k = firstColumn; k < end; ++k) {
                const auto byte = static_cast<unsigned char>(time[static_cast<std::size_t>(k)]);
                if (byte != ' ') {
                    copyTile(byte, 2, k);
                }
            }
        }
        const int columnEnd = static_cast<int>(std::min<std::int64_t>(
            std::int64_t{lastColumn} + 1 - offset, static_cast<std::int64_t>(received_.size())));
        // The columns of a marked row are drawn by paintMarks; an unmarked row, the usual one,
        // looks at no mark.
        const bool marked = markRow(page, r);
        const char *skip = marked ? marked_.data() : nullptr;
        for (int k = std::max(firstColumn - offset, 0); k < columnEnd; ++k) {
            const auto rx = static_cast<unsigned char>(received_[static_cast<std::size_t>(k)]);
            const auto tx = static_cast<unsigned char>(transmitted_[static_cast<std::size_t>(k)]);
            // FormatRow puts a blank opposite every character, so at most one is set.
            const bool isRx = rx != ' ';
            const unsigned char byte = isRx ? rx : tx;
            if (byte != ' ' && (skip == nullptr || skip[k] == 0)) {
                copyTile(byte, isRx ? 0 : 1, offset + k);
            }
        }
        if (marked) {
            paintMarks(page);
        }
        const QRect source(dirty.left(), lineFirst, dirty.width(), lineEnd - lineFirst);
        painter.drawImage(QPoint(dirty.left(), top + lineFirst), band_, source);
        y = top + lineEnd;
    }
    if (y <= dirty.bottom()) {
        painter.fillRect(QRect(dirty.left(), y, dirty.width(), dirty.bottom() + 1 - y), QColor(bg));
    }
}

// Every glyph blended in place, all grey ones, then all green ones, then all red ones; the mark
// colour goes under the marked columns first.
void LogRowPainter::paintBlended(QPainter &painter, const QRect &dirty, const QSize &box,
                                 const LogPage &page, const QColor &background) {
    greenGlyphs_.clear();
    greenPositions_.clear();
    redGlyphs_.clear();
    redPositions_.clear();
    greyGlyphs_.clear();
    greyPositions_.clear();
    const int cw = charWidth_;
    const int rh = rowHeight_;
    const int offset = page.timeColumns;
    const std::int64_t visibleColumns = (std::int64_t{box.width()} + cw - 1) / cw;
    painter.save();
    painter.setClipRect(dirty, Qt::IntersectClip);
    painter.fillRect(dirty, background);
    // Glyphs of the rows next to dirty may reach into it, so one row more on each side.
    const int firstRow = std::max(0, dirty.top() / rh - 1);
    const int lastRow = std::min(page.rows - 1, dirty.bottom() / rh + 1);
    for (int r = firstRow; r <= lastRow; ++r) {
        if (!composeRow(page, r)) {
            if (page.spans == nullptr) {
                break;
            }
            continue; // a blank row between rows of spans: the fill above is its background
        }
        const qreal baseline = qreal(r) * rh + ascent_;
        if (offset > 0) {
            const std::string &time = page.times[r];
            const std::size_t end = std::min<std::size_t>(time.size(), std::size_t(offset - 1));
            for (std::size_t k = 0; k < end; ++k) {
                if (time[k] != ' ') {
                    greyGlyphs_.append(glyphOf_[static_cast<unsigned char>(time[k])]);
                    greyPositions_.append(QPointF(qreal(k) * cw, baseline));
                }
            }
        }
        const auto columns = static_cast<std::size_t>(std::clamp<std::int64_t>(
            visibleColumns - offset, 0, static_cast<std::int64_t>(received_.size())));
        if (markRow(page, r)) {
            for (std::size_t k = 0; k < columns; ++k) {
                if (marked_[k] != 0) {
                    painter.fillRect(QRect((offset + static_cast<int>(k)) * cw, r * rh, cw, rh),
                                     colours_.mark);
                }
            }
        }
        for (std::size_t k = 0; k < columns; ++k) {
            const auto rx = static_cast<unsigned char>(received_[k]);
            const auto tx = static_cast<unsigned char>(transmitted_[k]);
            const qreal x = qreal(offset + static_cast<qreal>(k)) * cw;
            if (rx != ' ') {
                greenGlyphs_.append(glyphOf_[rx]);
                greenPositions_.append(QPointF(x, baseline));
            }
            if (tx != ' ') {
                redGlyphs_.append(glyphOf_[tx]);
                redPositions_.append(QPointF(x, baseline));
            }
        }
    }
    painter.setPen(colours_.time);
    drawGlyphs(painter, greyGlyphs_, greyPositions_);
    painter.setPen(colours_.received);
    drawGlyphs(painter, greenGlyphs_, greenPositions_);
    painter.setPen(colours_.transmitted);
    drawGlyphs(painter, redGlyphs_, redPositions_);
    drawUnderlines(painter, redPositions_);
    painter.restore();
}

} // namespace vexlor
