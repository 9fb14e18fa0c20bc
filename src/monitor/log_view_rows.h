#pragma once
// LogRowPainter: draws a page of log rows on a fixed character grid.
//
// Column k of a row starts at x = k * charWidth (the width of "X"), whatever the font's own,
// possibly fractional, advance is, and the row's top is at r * rowHeight; the received
// characters in green and the transmitted ones in red thus line up with each other and with the
// layout's count of characters per line. Spaces are never drawn. The pixels are those of drawing
// every other character on its own at its place over the background.
//
// A page may start each row with a time column (its text in grey, then the cells), and may mark
// a run of entries: their cells, the spaces between them and their characters are drawn on the
// mark colour instead of the background. The colours are today's unless setColours gives others
// (a dark scheme, say), which may also underline the transmitted characters.

#include "capture/capture_log.h"
#include "convert/cell_format.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRect;

namespace vexlor {

inline QColor receivedTextColor() {
    return QColor(0, 128, 0);
}
inline QColor transmittedTextColor() {
    return QColor(255, 0, 0);
}
inline QColor timeTextColor() {
    return QColor(80, 80, 80);
}
inline QColor markColor() {
    return QColor(170, 210, 255);
}
// Over the tooltip background the bad frames' tint is a light pink on which both the received
// green and the transmitted red keep their contrast; the summary of a bad frame is dark red, of a
// good one the time column's grey.
inline QColor badRowTint() {
    return QColor(255, 0, 0, 48);
}
inline QColor badSummaryColor() {
    return QColor(160, 0, 0);
}
// The text of a line event's marker row.
inline QColor markerTextColor() {
    return QColor(70, 70, 160);
}

// The corner on an entry an answer rule marked.
inline QColor answerMarkColor() {
    return QColor(170, 0, 170);
}

// The colours of the rows' text (the background is the paint's own), today's unless the window
// chose others (view_colours.h). underlineTransmitted draws a line under every transmitted
// character, so that the two directions differ by more than their hue. The Decode column writes
// a good frame's summary in the time colour, a bad one's in badSummary on badTint (laid over the
// whole row); marker rows are written in marker, and answerMark fills the corner on an entry
// an answer marked.
struct RowColours {
    QColor received = receivedTextColor();
    QColor transmitted = transmittedTextColor();
    QColor time = timeTextColor();
    QColor mark = markColor();
    bool underlineTransmitted = false;
    QColor badTint = badRowTint();
    QColor badSummary = badSummaryColor();
    QColor marker = markerTextColor();
    QColor answerMark = answerMarkColor();
    bool operator==(const RowColours &) const = default;
};

// The entries of one row when rows are cut by frame: [first, first + count); count 0: blank.
struct LogRowSpan {
    std::int64_t first = 0;
    std::int32_t count = 0;
};

// What one paint shows: the log snapshot taken at its start and the rows to compose from it.
struct LogPage {
    LogView log;
    std::int64_t firstEntry = 0; // entry index of row 0
    std::int32_t cellsPerRow = 1;
    std::int32_t rows = 0;
    CellFormat format = CellFormat::Hex;
    bool showAscii = true;
    // Characters before the cells of every row (the time and a space); 0: no time column. Then
    // times holds one text per row (empty: blank), at most timeColumns - 1 characters.
    std::int32_t timeColumns = 0;
    const std::string *times = nullptr;
    // Rows by frame: one span per row (rows holds as many), each at most cellsPerRow entries;
    // null: row r holds the cellsPerRow entries from firstEntry + r * cellsPerRow.
    const LogRowSpan *spans = nullptr;
    bool grouped = false;       // a gap after every eight cells (cell_columns.h)
    std::int64_t markFirst = 0; // the entries [markFirst, markEnd) are marked
    std::int64_t markEnd = 0;
};

// The entries row r of page shows: [start, end), none past the log's snapshot (start >= end:
// none). The painter composes rows by it, and the marks drawn over the page find their rows.
void rowEntries(const LogPage &page, int r, std::int64_t &start, std::int64_t &end);

class LogRowPainter {
public:
    LogRowPainter();
    // Takes the metrics and the glyph of every byte value from font.
    void setFont(const QFont &font);
    void setColours(const RowColours &colours);
    const RowColours &colours() const { return colours_; }

    int charWidth() const { return charWidth_; } // pixels, at least 1
    int rowHeight() const { return rowHeight_; } // pixels: H + H / 4, at least 1
    int ascent() const { return ascent_; }

    // Paints dirty (paint-box coordinates) of a paint box of the given size: the background,
    // then the rows of page that meet dirty. Characters starting at or beyond the width are not
    // drawn; the strip below the last whole row is background.
    void paint(QPainter &painter, const QRect &dirty, const QSize &box, const LogPage &page,
               const QColor &background);

private:
    struct Tile {
        bool built = false;
        int inkTop = 0;    // first line of the cell with ink
        int inkBottom = 0; // one past the last; inkTop == inkBottom: no ink
    };

    // Pixels per tile in the tile image: the cell width rounded up to a multiple of 4 (16
    // bytes), the rest background, so that most cells copy as one fixed-size block.
    int tileSlot() const { return (charWidth_ + 3) & ~3; }
    bool glyphsFitCells();
    // Formats row r of page into received_ and transmitted_; false when it lies past the end.
    bool composeRow(const LogPage &page, int r);
    // Sets marked_ for the columns of row r (counted from the first cell) that are drawn on the
    // mark colour; false, leaving marked_ alone, when the row holds no marked entry.
    bool markRow(const LogPage &page, int r);
    // Draws the marked columns of the composed row onto the band: the mark colour, then their
    // characters blended over it.
    void paintMarks(const LogPage &page);
    void paintTiled(QPainter &painter, const QRect &dirty, const QSize &box, const LogPage &page,
                    QRgb background);
    void paintBlended(QPainter &painter, const QRect &dirty, const QSize &box, const LogPage &page,
                      const QColor &background);
    void resetTiles();
    const Tile &buildTile(unsigned char byte);
    void drawGlyphs(QPainter &painter, const QList<quint32> &glyphs,
                    const QList<QPointF> &positions);
    // The underline under each transmitted glyph drawn at positions (their baselines).
    void drawUnderlines(QPainter &painter, const QList<QPointF> &positions);

    QRawFont rawFont_;
    std::array<quint32, 256> glyphOf_{};
    int charWidth_ = 1;
    int rowHeight_ = 1;
    int ascent_ = 0;
    bool fitsCells_ = true; // every glyph's ink stays inside its own cell: pages copy tiles
    RowColours colours_;
    int underlineY_ = 0; // line of the row that the transmitted characters' underline takes

    // Each byte's character drawn in the three colours over the background: line band 0 green,
    // band 1 red, band 2 grey, the byte's tile at x = byte * tileSlot(). Built on first use of
    // the byte.
    QImage tiles_;
    QRgb tileBackground_ = 0;
    std::array<Tile, 256> tileOf_{};

    QImage band_; // one row of the page, composed here and handed to the painter
    // Reused by every paint so that a paint allocates nothing once they have grown; the glyph
    // lists serve fonts whose glyphs do not fit their cells, and high-density devices.
    std::string received_;
    std::string transmitted_;
    std::vector<char> marked_; // per column of the composed row: on the mark colour
    QList<quint32> greenGlyphs_;
    QList<QPointF> greenPositions_;
    QList<quint32> redGlyphs_;
    QList<QPointF> redPositions_;
    QList<quint32> greyGlyphs_;
    QList<QPointF> greyPositions_;
};

} // namespace vexlor
