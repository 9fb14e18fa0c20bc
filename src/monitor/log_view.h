#pragma once
// The log view: the panel PanelIn holding the paint box PaintIn and, along its right edge, the
// vertical scroll bar ScrollIn. It shows the capture log as rows of CellsPerRow entries, received
// bytes in green and transmitted bytes in red, one row per text line.
//
// Scroll position: a row number; row n begins at entry n * CellsPerRow.
//
// Driven by the owning window, on the user-interface thread only:
// - setLogSource(): a getter for a snapshot of the log (LogView); called once at every paint, so
//   it may follow a capture thread that is replaced (Clear). The paint reads nothing at or past
//   the snapshot's length, so the storage it names must stay valid while the owner lives.
// - setDisplayFormat(): stores the format only; the caller lays out (PanelInResize) and repaints.
// - followLog(lastLen): the refresh tick's step when LogLen changed; stores lastLen (-1 = none)
//   and applies the follow rule. setLastLen() stores it without following (StartCapture and
//   StopCapture reset it to -1). The layout and the follow rule count only this length, never
//   the live log.
// - PanelInResize(): the layout step; runs by itself when the panel is resized or its font
//   changes.
// A change of ScrollIn's position by the user or a command repaints PaintIn at once
// (ScrollInChange). followLog() repaints only when the rows in view changed (a new position, or
// new entries in a visible row), and then at the next event loop pass, at most once per frame of
// the screen, however often the log grows; the window's tick takes growth no more often than
// followPaceMs(), so a stream costs about 28 redraws a second, and one faster than anyone reads
// (more than two pages a second) 5, page by page (follow_pace.h). When the log only grew
// since the last paint, the page did not move and nothing else changed, that repaint draws only the
// rows that gained entries (growth within the last row: that row alone); it reads no entry past the
// length it was planned for, so the page never mixes two lengths.
// Anything else (a page that moved, a new layout, format, mark or log, a paint the view did not
// plan) draws the whole page.
//
// Follow mode (follow_mode.h), off unless setFollow() turns it on: followLog() and the layout then
// keep the last row in view. A scroll by the user turns it off when the last row leaves the view
// and on when it comes back (OnFollowChange tells the owner); positions set by the program never
// change it.
//
// Times (setStampSource, setTimeColumn): with the time column on, each row starts with the time
// of its first entry, of day or since the capture started, and a blank where the entry has no
// time; the cells move right by the column's width. Hovering over a cell shows a tooltip with
// the entry's index and direction and, where it has a time, its date and time, its time since the
// start and the gap after the entry before it (toolTipAt); in rows by frame a line more for the
// entry's frame: its number, direction, length, start time and the gap before it.
//
// Frames (setFramedLog): while the framed log's rule is not chunk, the rows are cut by frame
// (framed_log.h): kFrameCellsPerRow cells a row, and each row starts with its frame's columns
// instead of the time column: the frame's start time (of day when the time column shows times
// of day, else since the capture started), the gap since the previous frame in milliseconds,
// "<<<" (received) or ">>>" (transmitted) and its length in bytes; continuation rows show only
// their offset in the frame ("+16"), and rows of a frame still in the making show "..." for its
// length. The scroll position counts these rows; repaints always draw the whole page.
//
// Answer marks (setAnswerMarks): the entries answer rules marked get a small triangle in the top
// right corner of their cell and character, and the tooltip says so.
//
// Group by 8 (setGroupsShown): a gap of one column after every eighth cell of a row, in rows as
// captured and by frame alike; where each cell and character stands is CellColumns
// (cell_columns.h), which the painter, the layout and entryAt share. Colours (setRowColours, and
// the panel's ToolTipBase and Highlight roles) are the window's choice (view_colours.h).
//
// Decoding (a framed log with a decoder, framed_log.h): each frame's first row ends with the
// Decode column, the decoder's one-line summary of the frame, one space after the character
// column; the rows of a bad frame (bad checksum, malformed, unexpected, a request left
// unanswered) are drawn on a red tint, their summary in dark red, so that the received green and
// the transmitted red stay readable on it. The tooltip adds the frame's summary and verdict. A
// press on a row tells the owner the entry under it (OnEntryPressed), for the detail pane.
//
// Line events (setLineEventsShown, log_view_lines.cpp): the entries the capture's line events
// name are marked whatever the option: a damaged byte (parity, framing, a break read as a byte)
// is underlined, and an entry a modem change came just before gets a small corner mark. With
// the option on, each event also has a marker row ("— CTS off —") just before the row that holds
// its entry, in fixed rows and in rows by frame alike; the scroll position counts those rows,
// and a page costs the same at any length of log (line_markers.h). Hovering names the events of
// an entry, or of a marker row.
//
// The mark (setMark): a run of entries drawn on a background of their own, the match the find
// bar shows. showEntry() scrolls a row into view as a program position (follow mode stays as it
// is, so the owner turns it off first when the row must stay).

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "convert/cell_format.h"
#include "monitor/entry_tip.h"
#include "monitor/follow_pace.h"
#include "monitor/framed_log.h"
#include "monitor/line_marker_rows.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QStaticText>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QTimer;

namespace vexlor {

class TRealScrollBar;
class LogPaintBox;
struct LogPage;
struct LogRowSpan;
class LogRowPainter;
struct RowColours;

enum class TimeColumn { Off, Absolute, Relative };

class LogViewPanel : public QFrame {
    Q_OBJECT
public:
    using LogSource = std::function<LogView()>;
    using StampSource = std::function<StampView()>;

    explicit LogViewPanel(QWidget *parent = nullptr);
    ~LogViewPanel() override;

    void setLogSource(LogSource source);
    // A getter for a snapshot of the log's times, called at every paint that shows times and
    // for every tooltip; none set: no entry has a time.
    void setStampSource(StampSource source);
    // Stores the choice only; the caller lays out (PanelInResize) and repaints.
    void setTimeColumn(TimeColumn column);
    TimeColumn timeColumn() const { return timeColumn_; }
    // Characters the time column takes at the start of each row, its separator included; 0 off.
    int timeColumns() const;
    // Offsets: each row starts with the index of its first entry, eight hexadecimal digits and
    // a space, before the time. Stores the choice only; the caller lays out and repaints.
    void setOffsetsShown(bool shown);
    bool offsetsShown() const { return offsets_; }
    static constexpr int kOffsetColumns = 9;
    // The colours of the rows' text and of the mark (the background is the panel's ToolTipBase
    // colour, the keyboard's border its Highlight): repaints the whole page.
    void setRowColours(const RowColours &colours);
    const RowColours &rowColours() const;
    // Group by 8: a gap of one column after every eighth cell (cell_columns.h). Stores the
    // choice only; the caller lays out and repaints.
    void setGroupsShown(bool shown);
    bool groupsShown() const { return groups_; }
    // Characters before the cells of every row: the offset and the time column.
    int leadColumns() const;
    // The offset of local time from UTC, in seconds, at a time since 1970 in microseconds. The
    // system's time zone unless a test sets another.
    std::function<std::int64_t(std::int64_t)> utcOffsetAt;

    // The rows by frame of the owner's log (framing while its rule is not chunk); null: none.
    // Stores it only; the caller lays out (PanelInResize) and repaints.
    void setFramedLog(const FramedLog *framed);
    bool framed() const { return framed_ != nullptr && framed_->active(); }
    // Characters before the cells of every row: the time column, or the frame's columns.
    int prefixColumns() const;
    // The text before the cells of row r as the last paint drew it (its time, or its frame's
    // columns); empty where there is none.
    std::string rowPrefix(int r) const;

    // Draws the entries [first, first + count) on the mark background (count 0: none), and
    // repaints when that changes.
    void setMark(std::int64_t first, std::int32_t count);

    // Marker rows for the line events; stores the choice only: the caller lays out and repaints.
    void setLineEventsShown(bool shown);
    bool lineEventsShown() const { return lineEvents_; }
    // The capture recorded line events: the range follows (and follow mode), the page repaints.
    void lineEventsGrew();
    // The log was replaced (Clear, a load): the markers start again from its table.
    void resetLineEvents();
    // The marker row's text at row r of the last paint; empty for a row of entries.
    std::string markerText(int r) const;
    std::int64_t markFirst() const { return markFirst_; }
    std::int32_t markCount() const { return markCount_; }
    // Scrolls so that the row holding entry shows: a view that shows it already stays, others
    // put it a third down the page. Counts the rows of the length the last tick saw.
    void showEntry(std::int64_t entry);
    // The entry shown at point (paint-box coordinates): its cell, its character, or the time
    // of its row; none over blank space.
    std::optional<std::int64_t> entryAt(const QPoint &point) const;
    // The tooltip for point; empty where entryAt finds none.
    QString toolTipAt(const QPoint &point) const;
    // Whether the rows show the Decode column, and the column it starts at (characters).
    bool decoding() const;
    int decodeColumn() const;
    // The Decode column's text of row r as the last paint drew it, and whether the row was drawn
    // as part of a bad frame.
    std::string rowSummary(int r) const;
    bool rowBad(int r) const;
    // A button was pressed over the entry (see entryAt), or over a row's Decode column (its
    // frame's first entry).
    std::function<void(std::int64_t)> OnEntryPressed;
    void pressedAt(const QPoint &point);
    void setDisplayFormat(CellFormat format, bool showAscii);
    CellFormat cellFormat() const { return format_; }
    bool showAscii() const { return showAscii_; }

    void PanelInResize();
    void followLog(std::int32_t lastLen);
    void setLastLen(std::int32_t lastLen);
    std::int32_t lastLen() const { return lastLen_; }

    bool follow() const { return follow_; }
    // Turns follow mode on or off; turning it on shows the last row at once.
    void setFollow(bool on);
    // Called with the new state whenever follow mode changes (also by setFollow).
    std::function<void(bool)> OnFollowChange;

    std::int32_t cellsPerRow() const { return cellsPerRow_; } // at least 1
    std::int32_t rowsPerPage() const { return rowsPerPage_; } // 0 or more
    // Pixels: the width of "X" and the height of one row in the panel's font.
    int charWidth() const;
    int rowHeight() const;

    QWidget *paintIn() const;

    // The entries answers marked, ascending; a change repaints the page.
    void setAnswerMarks(const std::vector<std::int32_t> &entries);
    bool answerMarked(std::int64_t entry) const;

    // Three rows high at the least: beside panes docked in a low window (windows tiled in a small
    // frame) the panes give way before the log does.
    QSize minimumSizeHint() const override;
    TRealScrollBar *scrollIn() const { return scrollIn_; }

    // Draws the rows that meet dirty (paint-box coordinates) onto painter.
    void PaintInPaint(QPainter &painter, const QRect &dirty);
    void ScrollInChange();
    // Asks for a repaint of the whole page, coalesced: at most one per frame of the screen.
    void refreshRows();
    // The framed log found more frames: the range grows (follow mode keeps the last row in
    // view) and the page is repainted, coalesced as refreshRows.
    void framesGrew();
    // Milliseconds of one frame of the screen the view is on (60 Hz where it is not known).
    int frameMs() const;
    // Milliseconds between two redraws of a page that follows a growing log: about 28 a second,
    // 5 while the stream brings more than two pages a second (FollowPace), never less than
    // a frame. A faster cadence shows a stream no better (rows scroll past faster than they can
    // be read) and costs this process and the window system a redraw each.
    int followPaceMs() const;
    // The same at the frame pace, whatever the stream: for a window that hands sends over at
    // every tick.
    int framePaceMs() const;
    // Whether the entries [from, to) (indexes) meet the rows in view.
    bool showsEntries(std::int64_t from, std::int64_t to) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeChildren();
    std::int64_t firstEntryShown(std::int64_t entries) const;
    // The frame that holds entry (rows by frame), closed or in the making.
    std::optional<FrameFacts> frameFactsOf(std::int32_t entry, const LogView &log,
                                           const StampView &stamps) const;
    void composeRowTimes(const LogView &log, std::int64_t firstEntry);
    // The rows by frame from row firstRow into frameRows_, spans_ and rowTimes_ (their prefixes).
    void composeFrameRows(const LogView &log, std::int64_t firstRow);
    // The Decode column's texts and the bad rows of the rows composed last (frameRows_).
    void composeDecodeColumn(const LogView &log);
    void paintDecodeColumn(QPainter &painter, const QRect &dirty);
    // Rows the scroll range counts: of the length the last tick saw.
    double rowsSeen() const;
    std::int64_t entriesSeen() const;
    void showLastRow();
    // Line events (log_view_lines.cpp).
    bool markersActive() const;
    std::int64_t dataRowOfEntry(std::int64_t entry) const;
    MarkedRows markedRows() const;
    void syncMarkers() const;
    bool showsEntriesWithMarkers(std::int64_t from, std::int64_t to) const;
    // The page's rows with marker rows from display row firstRow: spans_, rowTimes_ and
    // markerTexts_; returns the first data row shown.
    void composeMarkedRows(const LogView &log, std::int64_t firstRow);
    void paintLineMarks(QPainter &painter, const LogPage &page);
    void paintAnswerMarks(QPainter &painter, const LogPage &page);
    // The events of the entry or marker row at point, as tooltip lines; empty: none.
    QString lineEventsTipAt(const QPoint &point) const;
    // With marker rows: the display row of point's row is a marker (its index), or none.
    std::optional<std::size_t> markerAt(const QPoint &point) const;
    void followChanged(bool on);
    // What a paint of the whole page would show now, its length the live log's.
    struct Shown;
    Shown pageNow() const;
    void scheduleRepaint(bool growthOnly);
    void repaintRows();
    bool patchRows();

    LogSource source_;
    StampSource stampSource_;
    TimeColumn timeColumn_ = TimeColumn::Off;
    bool offsets_ = false;
    bool groups_ = false;
    std::vector<std::string> rowTimes_; // the time column's text of each row of the last paint
    const FramedLog *framed_ = nullptr;
    std::vector<FramedLog::Row> frameRows_; // of the last paint or look-up, by frame
    std::vector<LogRowSpan> spans_;
    std::vector<std::string> rowSummaries_; // the Decode column of each row of the last paint
    std::vector<char> rowBad_;              // rows of bad frames in the last paint
    // The summaries of the frames the last paint showed, laid out for drawing, by frame index
    // (ascending): a repaint of much the same page makes and lays out only the new ones.
    struct DecodedSummary {
        std::int32_t frame = -1;
        std::string text;
        QStaticText laidOut;
    };
    const void *summariesOf_ = nullptr; // the decoding they came from
    std::vector<DecodedSummary> summaries_;
    std::vector<std::int32_t> rowSummary_; // per row of the last paint: its entry in summaries_
    std::int64_t markFirst_ = 0;
    std::int32_t markCount_ = 0;
    bool lineEvents_ = false;
    mutable LineMarkers markers_;          // follows the stamp source's line events
    std::vector<std::string> markerTexts_; // per row of the last paint with marker rows
    CellFormat format_ = CellFormat::Hex;
    bool showAscii_ = true;
    std::int32_t lastLen_ = -1;
    std::int32_t cellsPerRow_ = 1;
    std::int32_t rowsPerPage_ = 0;
    bool follow_ = false;
    LogPaintBox *paintIn_ = nullptr;
    TRealScrollBar *scrollIn_ = nullptr;
    std::unique_ptr<LogRowPainter> rows_;
    bool followingLog_ = false; // inside followLog(): position changes coalesce their repaint
    QElapsedTimer lastPaint_;   // since the last paint of the rows
    FollowPace pace_;           // the growth the ticks saw: frame or page pace
    std::vector<std::int32_t> answerMarks_; // ascending
    QTimer *frameTimer_ = nullptr;          // a repaint waiting for the next frame
    bool wholePageDue_ = false;             // the waiting repaint draws the whole page
    // What the paint box shows after its last paint; none when not known. A planned partial
    // repaint (patchRows) holds what the page will show once its paint has run.
    std::unique_ptr<Shown> shown_;
    std::unique_ptr<Shown> planned_;
};

} // namespace vexlor
