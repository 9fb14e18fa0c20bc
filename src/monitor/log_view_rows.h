#pragma once
// LogRowPainter: draws a page of log rows on a fixed character grid.
//
// Column k of a row starts at x = k * charWidth (the width of "X"), whatever the font's own,
// possibly fractional, advance is; the received characters in green and the transmitted ones in
// red therefore line up with each other and with the layout's count of characters per line.
// Spaces are never drawn, so each colour only puts ink where FormatRow put a character.

#include "capture/capture_log.h"
#include "convert/cell_format.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <string>

class QPainter;
class QRect;

namespace vexlor {

inline QColor receivedTextColor() {
    return QColor(0, 128, 0);
}
inline QColor transmittedTextColor() {
    return QColor(255, 0, 0);
}

// What one paint shows: the log snapshot taken at its start and the rows to compose from it.
struct LogPage {
    LogView log;
    std::int64_t firstEntry = 0; // entry index of row 0
    std::int32_t cellsPerRow = 1;
    std::int32_t rows = 0;
    CellFormat format = CellFormat::Hex;
    bool showAscii = true;
};

class LogRowPainter {
public:
    LogRowPainter();
    // Takes the metrics and the glyph of every byte value from font.
    void setFont(const QFont &font);

    int charWidth() const { return charWidth_; } // pixels, at least 1
    int rowHeight() const { return rowHeight_; } // pixels: H + H / 4, at least 1
    int ascent() const { return ascent_; }

    // Fills dirty with background, then draws the rows of page that meet dirty; width is the
    // paint box's client width (characters starting at or beyond it are not drawn).
    void paint(QPainter &painter, const QRect &dirty, int width, const LogPage &page,
               const QColor &background);

private:
    QRawFont rawFont_;
    std::array<quint32, 256> glyphOf_{};
    int charWidth_ = 1;
    int rowHeight_ = 1;
    int ascent_ = 0;
    // Reused by every paint so that a paint allocates nothing once they have grown.
    std::string received_;
    std::string transmitted_;
    QList<quint32> greenGlyphs_;
    QList<QPointF> greenPositions_;
    QList<quint32> redGlyphs_;
    QList<QPointF> redPositions_;
};

} // namespace vexlor
