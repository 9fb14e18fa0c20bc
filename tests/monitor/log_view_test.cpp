// The log view: layout from the font's metrics, the follow rule, and the pixels of a row.

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "components/real_scroll_bar.h"
#include "convert/format_row.h"
#include "convert/time_text.h"
#include "monitor/log_view.h"
#include "monitor/log_view_rows.h"
#include "support/paint_probe_qt.h"
#include "support/scripted_dialogs_qt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlor {
namespace {

using test::Ink;
using test::inkIn;

// A log built entry by entry; the view reads it through a snapshot getter, as from TSerial.
struct TestLog {
    std::vector<std::uint8_t> bytes;
    void add(std::uint8_t tag, std::uint8_t byte) {
        bytes.push_back(tag);
        bytes.push_back(byte);
    }
    std::int32_t length() const { return static_cast<std::int32_t>(bytes.size()); }
    LogView view() const { return LogView{bytes.data(), length()}; }
};

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        view = std::make_unique<LogViewPanel>();
        view->setLogSource([this] { return log.view(); });
        view->show(); // a hidden widget gets its resize events only when shown
        cw = view->charWidth();
        rh = view->rowHeight();
    }

    // Resizes the panel so that the paint box is width x height pixels (the layout runs).
    void sizeBox(int width, int height) {
        const QSize box = view->paintIn()->size();
        view->resize(view->size() + QSize(width, height) - box);
        ASSERT_EQ(view->paintIn()->size(), QSize(width, height));
    }
    // A paint box wide enough for exactly `cells` cell positions of `columns` characters each
    // (one character of the line stays free), and `rows` rows high.
    void sizeFor(int cells, int columns, int rows) {
        sizeBox(cw * (cells * columns + 1), rh * rows);
    }

    TestLog log;
    std::unique_ptr<LogViewPanel> view;
    int cw = 1;
    int rh = 1;
};

TEST_F(LogViewTest, MetricsComeFromThePanelFont) {
    const QFontMetrics metrics(view->font());
    EXPECT_EQ(cw, metrics.horizontalAdvance(QLatin1Char('X')));
    const int h = metrics.height();
    EXPECT_EQ(rh, h + h / 4);
    EXPECT_TRUE(QFontInfo(view->font()).fixedPitch());
    EXPECT_EQ(view->scrollIn()->width(), 16);
    EXPECT_EQ(view->scrollIn()->Kind(), TScrollBarKind::sbVertical);
}

TEST_F(LogViewTest, LayoutCountsCellsAndRows) {
    struct Case {
        CellFormat format;
        bool ascii;
        int widthChars; // paint-box width in characters
        int heightPx;   // paint-box height in pixels, as a multiple of the row height plus extra
        int expectCells;
        bool groups = false; // View > Group by 8: a column more after every eighth cell
    };
    const Case cases[] = {
        {CellFormat::Hex, true, 65, 0, 16}, // (65 - 1) / 4
        {CellFormat::Hex, false, 65, 0, 21},
        {CellFormat::Dec, true, 65, 0, 12},
        {CellFormat::Dec, false, 65, 0, 16},
        {CellFormat::Bin, true, 65, 0, 6},
        {CellFormat::Bin, false, 65, 0, 7},
        {CellFormat::Hex, true, 64, 0, 15}, // the last character stays free
        {CellFormat::Bin, true, 3, 0, 1},   // narrower than one cell: still one cell
        {CellFormat::Hex, true, 0, 0, 1},
        {CellFormat::Hex, true, 65, 0, 15, true},  // 16 cells and their gap take 65
        {CellFormat::Hex, false, 65, 0, 20, true}, // 20 * 3 and two gaps
        {CellFormat::Hex, true, 34, 0, 8, true},   // 8 cells: no gap after the last
        {CellFormat::Bin, true, 65, 0, 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.format) << " ascii " << c.ascii
                                          << " chars " << c.widthChars << " groups " << c.groups);
        view->setDisplayFormat(c.format, c.ascii);
        view->setGroupsShown(c.groups);
        sizeBox(c.widthChars * cw + cw - 1, 7 * rh + rh - 1); // part characters and rows count 0
        view->PanelInResize();
        EXPECT_EQ(view->cellsPerRow(), c.expectCells);
        EXPECT_EQ(view->rowsPerPage(), 7);
        EXPECT_EQ(view->scrollIn()->LargeChange(), 6);
    }
}

// With Group by 8 a click or a tooltip lands on the cell drawn under the pointer: the gap after
// every eighth cell belongs to the cell before it, and the characters start after all the gaps.
TEST_F(LogViewTest, GroupsMoveTheCellsAndHitTestingFollowsThem) {
    for (int i = 0; i < 40; ++i) {
        log.add(i % 2 == 0 ? LogIn : LogOut, static_cast<std::uint8_t>(i));
    }
    view->setGroupsShown(true);
    sizeBox(cw * (20 * 4 + 2 + 1), rh * 3); // 20 hex cells, their two gaps and the free column
    ASSERT_EQ(view->cellsPerRow(), 20);
    view->followLog(log.length());
    view->scrollIn()->setPosition(0);
    const struct {
        int column;
        std::optional<std::int64_t> entry; // of row 1
    } cases[] = {
        {0, 20},
        {21, 27}, // cell 7 starts at column 21
        {23, 27},
        {24, 27}, // its separator, then the gap
        {25, 28},
        {26, 28}, // cell 8 one column further right than without groups
        {49, 35},
        {50, 36}, // the second gap (after cell 15), then cell 16
        {59, 39},
        {61, 39}, // the last cell and its separator
        {62, 20},
        {81, 39},           // the characters, after the two gaps
        {82, std::nullopt}, // the free column
    };
    for (const auto &c : cases) {
        EXPECT_EQ(view->entryAt(QPoint(c.column * cw + cw / 2, rh + rh / 2)), c.entry) << c.column;
    }
    view->setGroupsShown(false);
    view->PanelInResize();
    EXPECT_EQ(view->cellsPerRow(), 20); // the gaps' columns are free now
    EXPECT_EQ(view->entryAt(QPoint(25 * cw + cw / 2, rh / 2)), 8);
}

TEST_F(LogViewTest, LowerThanOneRowDrawsNoRowsAndPagesBackwards) {
    for (int i = 0; i < 10; ++i) {
        log.add(LogIn, 0x41);
    }
    view->followLog(log.length());
    sizeBox(40 * cw, rh - 1);
    EXPECT_EQ(view->rowsPerPage(), 0);
    EXPECT_EQ(view->scrollIn()->LargeChange(), -1);

    QImage image(view->paintIn()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view->paintIn()->render(&image);
    const QColor background = view->palette().color(QPalette::ToolTipBase);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixelColor(x, y), background) << x << "," << y;
        }
    }
}

TEST_F(LogViewTest, RangeCountsWholeRowsOfTheLengthTheTickSaw) {
    sizeFor(16, 4, 10);
    ASSERT_EQ(view->cellsPerRow(), 16);
    for (int i = 0; i < 32; ++i) {
        log.add(LogIn, static_cast<std::uint8_t>(i));
    }
    // Until the tick reports the length, the view knows no entries.
    view->PanelInResize();
    EXPECT_EQ(view->scrollIn()->Max(), 0);
    view->followLog(log.length());
    EXPECT_EQ(view->scrollIn()->Max(), 2);
    // An odd length counts whole entries only; -1 (no length seen yet) counts none.
    view->followLog(log.length() + 1);
    EXPECT_EQ(view->scrollIn()->Max(), 2);
    view->followLog(-1);
    EXPECT_EQ(view->scrollIn()->Max(), 0);
}

// Grows the log to `rows` whole rows of 16 entries and tells the view, as the tick does.
void growTo(TestLog &log, LogViewPanel &view, int rows) {
    while (log.length() < rows * 16 * 2) {
        log.add(LogIn, 0x55);
    }
    view.followLog(log.length());
}

TEST_F(LogViewTest, FollowRuleAtTheEndJumpsToTheLastPage) {
    struct Case {
        int rowsPerPage;
        double expectPosition;
    };
    for (const Case c : {Case{20, 0}, Case{5, 7}}) {
        SCOPED_TRACE(c.rowsPerPage);
        log.bytes.clear();
        view->followLog(-1);
        sizeFor(16, 4, c.rowsPerPage);
        ASSERT_EQ(view->rowsPerPage(), c.rowsPerPage);
        growTo(log, *view, 10);
        view->scrollIn()->setPosition(10); // the user scrolls to the very end
        growTo(log, *view, 12);
        EXPECT_EQ(view->scrollIn()->Max(), 12);
        EXPECT_EQ(view->scrollIn()->Position(), c.expectPosition);
        // Now one page short of the end (or at 0 < Max): further growth leaves it in place.
        growTo(log, *view, 15);
        EXPECT_EQ(view->scrollIn()->Position(), c.expectPosition);
    }
}

TEST_F(LogViewTest, FollowRuleKeepsAViewThatWasScrolledUp) {
    sizeFor(16, 4, 5);
    growTo(log, *view, 10);
    view->scrollIn()->setPosition(3);
    growTo(log, *view, 40);
    EXPECT_EQ(view->scrollIn()->Max(), 40);
    EXPECT_EQ(view->scrollIn()->Position(), 3);
}

TEST_F(LogViewTest, NewWindowFollowsFromTheFirstTickAndClearStartsOver) {
    sizeFor(16, 4, 5);
    view->followLog(0); // the first tick: LogLen 0 against -1
    EXPECT_EQ(view->scrollIn()->Position(), 0);
    growTo(log, *view, 3); // shorter than a page: stays at row 0, now short of Max 3
    EXPECT_EQ(view->scrollIn()->Position(), 0);
    view->scrollIn()->setPosition(3);
    growTo(log, *view, 30);
    EXPECT_EQ(view->scrollIn()->Position(), 25);
    // Clear: LastLen -1, then a new empty log. The range drops to 0 and the position with it.
    log.bytes.clear();
    view->followLog(-1);
    EXPECT_EQ(view->scrollIn()->Max(), 0);
    EXPECT_EQ(view->scrollIn()->Position(), 0);
    view->followLog(0);
    growTo(log, *view, 8);
    EXPECT_EQ(view->scrollIn()->Position(), 3);
}

TEST_F(LogViewTest, FormatChangeKeepsTheRowNumberWithinTheNewRange) {
    sizeFor(16, 4, 5); // 65 characters: 16 hex cells with characters, 6 binary ones
    for (int i = 0; i < 320; ++i) {
        log.add(LogIn, static_cast<std::uint8_t>(i));
    }
    view->followLog(log.length());
    ASSERT_EQ(view->scrollIn()->Max(), 20);
    view->scrollIn()->setPosition(12);

    view->setDisplayFormat(CellFormat::Bin, true);
    view->PanelInResize();
    EXPECT_EQ(view->cellsPerRow(), 6);
    EXPECT_EQ(view->scrollIn()->Max(), 53); // 320 div 6
    EXPECT_EQ(view->scrollIn()->Position(), 12);

    view->scrollIn()->setPosition(40);
    view->setDisplayFormat(CellFormat::Hex, true);
    view->PanelInResize();
    EXPECT_EQ(view->cellsPerRow(), 16);
    EXPECT_EQ(view->scrollIn()->Max(), 20);
    EXPECT_EQ(view->scrollIn()->Position(), 20); // no longer reached: the new maximum
}

TEST_F(LogViewTest, EveryPositionChangeRepaintsAtOnce) {
    sizeFor(16, 4, 5);
    growTo(log, *view, 10);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    ASSERT_TRUE(test::processEventsUntil(
        [this] { return view->windowHandle() != nullptr && view->windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();
    view->paintIn()->installEventFilter(&counter);
    view->scrollIn()->setPosition(4);
    EXPECT_EQ(counter.paints, 1); // synchronously, not at the next event loop pass
    view->scrollIn()->setPosition(4);
    EXPECT_EQ(counter.paints, 1);
    view->paintIn()->removeEventFilter(&counter);
}

TEST_F(LogViewTest, WheelOverTheRowsScrollsByLines) {
    sizeFor(16, 4, 5);
    growTo(log, *view, 40);
    view->scrollIn()->setPosition(20);
    const QPointF at(10, 10);
    QWheelEvent down(at, view->paintIn()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->paintIn(), &down);
    EXPECT_EQ(view->scrollIn()->Position(), 20 + QApplication::wheelScrollLines());
}

// Pixels of the painted view.
class LogViewPaintTest : public LogViewTest {
protected:
    QImage paint() {
        QImage image(view->paintIn()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black); // anything the view leaves unpainted shows up
        view->paintIn()->render(&image);
        return image;
    }
    // The character columns [first, first + count) of row r, at the height of the text.
    QRect cells(int r, int first, int count) const {
        return QRect(first * cw, r * rh, count * cw, rh);
    }
    QColor background() const { return view->palette().color(QPalette::ToolTipBase); }
};

TEST_F(LogViewPaintTest, ReceivedGreenTransmittedRedBackgroundElsewhere) {
    sizeFor(4, 4, 3);      // 4 hex cells with characters: 17 characters per line
    log.add(LogIn, 0x41);  // "41" and "A" in green
    log.add(LogOut, 0x42); // "42" and "B" in red
    log.add(LogOut, 0x20); // "20" in red; its character is a space
    log.add(7, 0x5A);      // an unknown tag counts as transmitted
    log.add(LogIn, 0x4E);  // row 1: "4E" and "N" in green
    log.add(LogOut, 0xAD); // "AD" in red, and its character, the soft hyphen, visible
    view->followLog(log.length());
    view->scrollIn()->setPosition(0);
    const QImage image = paint();
    const QColor bg = background();

    // Row 0: cells at columns 0, 3, 6, 9; characters at columns 12 to 15.
    EXPECT_EQ(inkIn(image, cells(0, 0, 2), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, cells(0, 3, 2), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(0, 6, 2), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(0, 9, 2), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(0, 12, 1), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, cells(0, 13, 1), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(0, 14, 1), bg), Ink::None); // a transmitted 0x20
    EXPECT_EQ(inkIn(image, cells(0, 15, 1), bg), Ink::Red);
    for (int separator : {2, 5, 8, 11, 16}) {
        EXPECT_EQ(inkIn(image, cells(0, separator, 1), bg), Ink::None) << separator;
    }
    // Row 1: two entries, then blank positions; row 2 past the end is empty.
    EXPECT_EQ(inkIn(image, cells(1, 0, 2), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, cells(1, 2, 1), bg), Ink::None);
    EXPECT_EQ(inkIn(image, cells(1, 3, 2), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(1, 5, 7), bg), Ink::None);
    EXPECT_EQ(inkIn(image, cells(1, 12, 1), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, cells(1, 13, 1), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(1, 14, 3), bg), Ink::None);
    EXPECT_EQ(inkIn(image, QRect(0, 2 * rh, image.width(), image.height() - 2 * rh), bg),
              Ink::None);
}

TEST_F(LogViewPaintTest, HighDensityDeviceGetsItsGlyphsAtItsOwnResolution) {
    sizeFor(4, 4, 2);
    log.add(LogIn, 0x41);
    log.add(LogOut, 0x42);
    view->followLog(log.length());
    view->scrollIn()->setPosition(0);
    QImage image(view->paintIn()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    view->paintIn()->render(&image);
    const auto scaled = [](const QRect &r) { return QRect(r.topLeft() * 2, r.size() * 2); };
    const QColor bg = background();
    EXPECT_EQ(inkIn(image, scaled(cells(0, 0, 2)), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, scaled(cells(0, 2, 1)), bg), Ink::None);
    EXPECT_EQ(inkIn(image, scaled(cells(0, 3, 2)), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, scaled(cells(0, 5, 7)), bg), Ink::None);
    EXPECT_EQ(inkIn(image, scaled(cells(0, 12, 1)), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, scaled(cells(0, 13, 1)), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, scaled(QRect(0, rh, cw * 17, image.height() / 2 - rh)), bg), Ink::None);
    // Drawn at the device's resolution, not a logical-pixel drawing doubled: some 2 x 2 block
    // of the glyphs is not of one colour.
    bool finer = false;
    for (int y = 0; y + 1 < 2 * rh && !finer; y += 2) {
        for (int x = 0; x + 1 < 2 * cw * 2 && !finer; x += 2) {
            const QRgb p = image.pixel(x, y);
            finer = p != image.pixel(x + 1, y) || p != image.pixel(x, y + 1) ||
                    p != image.pixel(x + 1, y + 1);
        }
    }
    EXPECT_TRUE(finer);
}

TEST_F(LogViewPaintTest, ScrolledViewStartsAtItsRowAndStopsAtTheSnapshot) {
    sizeFor(16, 4, 3);
    for (int i = 0; i < 32; ++i) {
        log.add(i < 16 ? LogOut : LogIn, 0x30);
    }
    view->followLog(log.length());
    ASSERT_EQ(view->scrollIn()->Max(), 2);
    view->scrollIn()->setPosition(1); // row 0 of the view shows entries 16 to 31 (received)
    QImage image = paint();
    EXPECT_EQ(inkIn(image, cells(0, 0, 64), background()), Ink::Green);
    EXPECT_EQ(inkIn(image, QRect(0, rh, image.width(), image.height() - rh), background()),
              Ink::None);

    view->scrollIn()->setPosition(2);
    image = paint();
    EXPECT_EQ(inkIn(image, image.rect(), background()), Ink::None);

    // Entries beyond the snapshot's length are never drawn, even when the tick has not yet told
    // the view that the log shrank (a new, shorter log after Clear).
    view->scrollIn()->setPosition(0);
    log.bytes.resize(8 * 2);
    image = paint();
    EXPECT_EQ(inkIn(image, cells(0, 0, 8 * 3 - 1), background()), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(0, 8 * 3, 8 * 3), background()), Ink::None);
}

// What a page shows besides the cells: the time column's text of each row, and marked entries.
struct PageExtras {
    std::vector<std::string> times; // per row; empty: no time column
    std::int64_t markFirst = 0;
    std::int64_t markEnd = 0;
};

// The page as the view's drawing is meant to look: the background; the mark colour under each
// marked entry's cell (and the space after it when the next entry is marked too) and under its
// character; then every character of the time texts in grey, then every non-space character of
// the received lines, then every one of the transmitted lines, each drawn on its own with its
// top-left corner at (k * charWidth, r * rowHeight), in the panel's font, the cells moved right
// by the time column. With Group by 8 every cell after the eighth of a row moves one more column
// right per eight cells before it, and the characters by all of the row's gaps.
QImage referencePage(const LogViewPanel &view, const TestLog &log, std::int64_t firstRow,
                     const QColor &background, const PageExtras &extras = {}) {
    QImage page(view.paintIn()->size(), QImage::Format_ARGB32_Premultiplied);
    page.fill(background);
    QPainter painter(&page);
    painter.setFont(view.font());
    const int ascent = QFontMetrics(view.font()).ascent();
    const int cw = view.charWidth();
    const int rh = view.rowHeight();
    const std::int32_t cells = view.cellsPerRow();
    const int offset = view.timeColumns();
    const int cell = cellWidth(view.cellFormat()) + 1;
    const int gaps = view.groupsShown() ? (cells - 1) / 8 : 0;
    // The column of a FormatRow line's column k.
    const auto column = [&](int k) {
        if (!view.groupsShown()) {
            return k;
        }
        return k < cells * cell ? k + k / cell / 8 : k + gaps;
    };
    for (int r = 0; r < view.rowsPerPage(); ++r) {
        const std::int64_t start = (firstRow + r) * cells;
        for (std::int64_t e = std::max(start, extras.markFirst);
             e < std::min({start + cells, extras.markEnd, std::int64_t{log.length() / 2}}); ++e) {
            const int p = static_cast<int>(e - start);
            const bool nextMarked = e + 1 < extras.markEnd && p + 1 < cells;
            // Up to the next cell when it is marked too: its separator, and a gap before it.
            const int width = nextMarked ? column((p + 1) * cell) - column(p * cell) : cell - 1;
            painter.fillRect(QRect((offset + column(p * cell)) * cw, r * rh, width * cw, rh),
                             markColor());
            if (view.showAscii()) {
                painter.fillRect(QRect((offset + column(cells * cell + p)) * cw, r * rh, cw, rh),
                                 markColor());
            }
        }
    }
    painter.setPen(timeTextColor());
    for (std::size_t r = 0; r < extras.times.size(); ++r) {
        for (std::size_t k = 0; k < extras.times[r].size(); ++k) {
            if (extras.times[r][k] != ' ') {
                painter.drawText(
                    QPoint(static_cast<int>(k) * cw, static_cast<int>(r) * rh + ascent),
                    QString(QChar(extras.times[r][k])));
            }
        }
    }
    std::string received;
    std::string transmitted;
    for (const bool green : {true, false}) {
        painter.setPen(green ? receivedTextColor() : transmittedTextColor());
        for (int r = 0; r < view.rowsPerPage(); ++r) {
            FormatRow(log.bytes.data(), (firstRow + r) * cells, log.length() / 2, cells,
                      view.cellFormat(), view.showAscii(), received, transmitted);
            const std::string &line = green ? received : transmitted;
            for (std::size_t k = 0; k < line.size(); ++k) {
                const auto byte = static_cast<unsigned char>(line[k]);
                if (byte != ' ') {
                    // DEL and the C1 codes show as ".".
                    const QChar shown = byte >= 0x7F && byte <= 0x9F ? QChar('.') : QChar(byte);
                    painter.drawText(
                        QPoint((offset + column(static_cast<int>(k))) * cw, r * rh + ascent),
                        QString(shown));
                }
            }
        }
    }
    return page;
}

int differingPixels(const QImage &a, const QImage &b, const QRect &region) {
    int differing = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++differing;
                if (differing < 6) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << a.pixel(x, y)
                                  << " expected " << b.pixel(x, y) << std::dec;
                }
            }
        }
    }
    return differing;
}

// The view places characters itself (on whole-pixel cells, from cached cell images) instead of
// drawing its lines as strings; the pixels must be those of drawing each character on its own.
TEST_F(LogViewPaintTest, SamePixelsAsDrawingEachCharacterOnItsOwn) {
    for (int i = 0; i < 600; ++i) {
        // Every character 0x21 to 0xFF in both colours, and runs of one colour next to the other.
        // Not the soft hyphen 0xAD: text layout hides it, while the view shows its glyph so that
        // every byte is visible (see ReceivedGreenTransmittedRedBackgroundElsewhere).
        const auto byte = static_cast<std::uint8_t>(0x21 + i % 0xDF);
        log.add((i / 3) % 2 == 0 ? LogOut : LogIn, byte == 0xAD ? 0x2D : byte);
    }
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(11);
    // Times from entry 60 on, a new one every seventh entry; the rows before have none.
    CaptureStamps stamps(1024, 16);
    stamps.setOrigin(1797413405123456); // 2026-12-16 09:30:05.123456 UTC
    for (std::int32_t entry = 60; entry < 600; entry += 7) {
        stamps.noteAppend(entry, std::int64_t{entry} * 1013457);
    }
    view->setStampSource([&stamps] { return stamps.view(); });
    view->utcOffsetAt = [](std::int64_t) { return std::int64_t{3600}; };
    struct Case {
        CellFormat format;
        bool ascii;
        bool fixedPitch;
        TimeColumn time = TimeColumn::Off;
        std::int64_t markFirst = 0; // entries [markFirst, markEnd) marked
        std::int64_t markEnd = 0;
        bool groups = false; // View > Group by 8
    };
    const Case cases[] = {
        {CellFormat::Hex, true, true},
        {CellFormat::Dec, true, true},
        {CellFormat::Bin, false, true},
        {CellFormat::Hex, true, false},
        {CellFormat::Hex, true, true, TimeColumn::Absolute, 45, 50}, // across a row's end
        {CellFormat::Dec, false, true, TimeColumn::Relative, 70, 71},
        {CellFormat::Hex, true, false, TimeColumn::Relative, 45, 50},
        // Rows of 19 cells with gaps after cells 7 and 15: a mark across the first gap, one
        // that ends at a group's last cell, and the blended glyphs of a proportional font.
        {CellFormat::Hex, true, true, TimeColumn::Off, 44, 49, true},
        {CellFormat::Dec, true, true, TimeColumn::Relative, 67, 70, true},
        {CellFormat::Bin, false, true, TimeColumn::Off, 0, 0, true},
        {CellFormat::Hex, true, false, TimeColumn::Absolute, 36, 40, true},
    };
    const QFont fixedFont = view->font();
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.format) << " ascii " << c.ascii << " fixed "
                     << c.fixedPitch << " time " << static_cast<int>(c.time) << " mark "
                     << c.markFirst << " groups " << c.groups);
        view->setFont(c.fixedPitch ? fixedFont : proportional);
        cw = view->charWidth();
        rh = view->rowHeight();
        view->setDisplayFormat(c.format, c.ascii);
        view->setTimeColumn(c.time);
        view->setGroupsShown(c.groups);
        view->setMark(c.markFirst, static_cast<std::int32_t>(c.markEnd - c.markFirst));
        sizeBox(cw * 80 + 3, rh * 6 + 5); // part of a character and of a row to spare
        view->PanelInResize();            // also when the size stayed: the format changed
        view->followLog(log.length());
        view->scrollIn()->setPosition(2);
        PageExtras extras;
        extras.markFirst = c.markFirst;
        extras.markEnd = c.markEnd;
        for (int r = 0; c.time != TimeColumn::Off && r < view->rowsPerPage(); ++r) {
            const auto entry = static_cast<std::int32_t>((2 + r) * view->cellsPerRow());
            std::string text;
            if (const auto micros = stamps.view().microsOf(entry)) {
                c.time == TimeColumn::Relative ? elapsedText(*micros, text)
                                               : clockText(1797413405123456 + *micros, 3600, text);
            }
            extras.times.push_back(text);
        }
        if (c.time != TimeColumn::Off) {
            // The case shows rows with and without a time.
            ASSERT_TRUE(extras.times.front().empty());
            ASSERT_FALSE(extras.times.back().empty());
        }
        const QImage expected = referencePage(*view, log, 2, background(), extras);

        const QImage image = paint();
        EXPECT_EQ(differingPixels(image, expected, image.rect()), 0);

        // A partial repaint paints exactly its rectangle, with the same pixels.
        const QRect part(cw * 5 + 2, rh + 3, cw * 30 + 1, rh * 3);
        QImage partial(image.size(), QImage::Format_ARGB32_Premultiplied);
        partial.fill(Qt::black);
        view->paintIn()->render(&partial, part.topLeft(), QRegion(part));
        EXPECT_EQ(differingPixels(partial, expected, part), 0);
        EXPECT_EQ(partial.pixel(part.left() - 1, part.top()), QColor(Qt::black).rgb());
        EXPECT_EQ(partial.pixel(part.right() + 1, part.bottom()), QColor(Qt::black).rgb());
    }
}

// Following a stream, a page that did not move draws only the rows that gained entries. What the
// window then shows must be the page a whole repaint draws: growth within the last row, by a few
// rows, and by more than a page, with and without the time column.
TEST_F(LogViewPaintTest, FollowingDrawsTheRowsThatGrewAndShowsWhatAWholeRepaintDraws) {
    log.bytes.reserve(64 * 1024); // the storage never moves, as the capture log's
    CaptureStamps stamps(1024, 16);
    stamps.setOrigin(1797413405123456);
    view->setStampSource([&stamps] { return stamps.view(); });
    view->utcOffsetAt = [](std::int64_t) { return std::int64_t{3600}; };
    std::uint32_t next = 0;
    const auto append = [&](int count) {
        stamps.noteAppend(log.length() / 2, std::int64_t{next} * 997);
        for (int i = 0; i < count; ++i, ++next) {
            log.add((next / 5) % 2 == 0 ? LogIn : LogOut,
                    static_cast<std::uint8_t>(0x21 + next % 90));
        }
    };
    struct Painted : QObject {
        QRegion region;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint) {
                region += static_cast<QPaintEvent *>(event)->region();
                ++paints;
            }
            return false;
        }
    } painted;
    view->paintIn()->installEventFilter(&painted);
    ASSERT_TRUE(test::processEventsUntil(
        [this] { return view->windowHandle() != nullptr && view->windowHandle()->isExposed(); }));

    struct Step {
        const char *what;
        int entries;
    };
    const Step steps[] = {
        {"within the last row", 3}, {"to the row's end", 8},      {"a few rows", 16 * 2 + 5},
        {"one entry", 1},           {"more than a page", 16 * 9}, {"a row and a bit", 16 + 2},
    };
    int stayed = 0; // steps in which the page did not move
    for (const TimeColumn column : {TimeColumn::Off, TimeColumn::Relative}) {
        SCOPED_TRACE(static_cast<int>(column));
        view->setTimeColumn(column);
        sizeBox(cw * (16 * 4 + 1 + view->timeColumns()) + 3, rh * 6 + 5); // a strip to spare
        view->PanelInResize();
        ASSERT_EQ(view->cellsPerRow(), 16);
        view->setFollow(true);
        append(16 * 8 + 5);
        // The window system's answers to the new size (exposures) are handled before the page is
        // drawn whole once more.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        painted.paints = 0;
        view->followLog(log.length());
        ASSERT_TRUE(test::processEventsUntil([&] { return painted.paints > 0; }));
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            painted.region = QRegion();
            painted.paints = 0;
            const std::int64_t before = log.length() / 2;
            append(step.entries);
            const double top = view->scrollIn()->Position();
            view->followLog(log.length());
            const bool moved = view->scrollIn()->Position() != top;
            stayed += moved ? 0 : 1;
            ASSERT_TRUE(test::processEventsUntil([&] { return painted.paints > 0; }));
            const QRect box(QPoint(0, 0), view->paintIn()->size());
            // A page that stayed draws exactly the rows that grew (growth within the last row:
            // that row alone); one that moved is drawn whole.
            if (moved) {
                EXPECT_EQ(painted.region, QRegion(box));
            } else {
                const int firstRow = static_cast<int>(top);
                const int firstGrown = static_cast<int>(before / 16) - firstRow;
                const int lastGrown =
                    std::min(static_cast<int>((log.length() / 2 - 1) / 16) - firstRow, 5);
                EXPECT_EQ(painted.region, QRegion(0, firstGrown * rh, box.width(),
                                                  (lastGrown - firstGrown + 1) * rh))
                    << painted.region.boundingRect().y() << " "
                    << painted.region.boundingRect().height();
            }
            // What the window holds, against the page drawn whole.
            const QPoint at = view->paintIn()->mapTo(view.get(), QPoint(0, 0));
            const QImage shown =
                view->screen()
                    ->grabWindow(view->winId(), at.x(), at.y(), box.width(), box.height())
                    .toImage()
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(shown.size(), box.size());
            EXPECT_EQ(differingPixels(shown, paint(), box), 0);
        }
    }
    EXPECT_GT(stayed, 0);
    EXPECT_LT(stayed, 2 * static_cast<int>(std::size(steps)));
    view->paintIn()->removeEventFilter(&painted);
}

} // namespace
} // namespace vexlor
