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
// new entries in a visible row), and then through refreshRows(): a paint at the next event loop
// pass, at most one per frame of the screen, however often the log grows.
//
// Follow mode (follow_mode.h), off unless setFollow() turns it on: followLog() and the layout then
// keep the last row in view. A scroll by the user turns it off when the last row leaves the view
// and on when it comes back (OnFollowChange tells the owner); positions set by the program never
// change it.

#include "capture/capture_log.h"
#include "convert/cell_format.h"

#include <QElapsedTimer>
#include <QFrame>

#include <cstdint>
#include <functional>
#include <memory>

class QPainter;
class QTimer;

namespace vexlor {

class TRealScrollBar;
class LogPaintBox;
class LogRowPainter;

class LogViewPanel : public QFrame {
    Q_OBJECT
public:
    using LogSource = std::function<LogView()>;

    explicit LogViewPanel(QWidget *parent = nullptr);
    ~LogViewPanel() override;

    void setLogSource(LogSource source);
    void setDisplayFormat(CellFormat format, bool showAscii);
    CellFormat cellFormat() const { return format_; }
    bool showAscii() const { return showAscii_; }

    void PanelInResize();
    void followLog(std::int32_t lastLen);
    void setLastLen(std::int32_t lastLen) { lastLen_ = lastLen; }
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
    TRealScrollBar *scrollIn() const { return scrollIn_; }

    // Draws the rows that meet dirty (paint-box coordinates) onto painter.
    void PaintInPaint(QPainter &painter, const QRect &dirty);
    void ScrollInChange();
    // Asks for a repaint of the rows, coalesced: at most one per frame of the screen.
    void refreshRows();
    // Milliseconds of one frame of the screen the view is on (60 Hz where it is not known).
    int frameMs() const;
    // Whether the entries [from, to) (indexes) meet the rows in view.
    bool showsEntries(std::int64_t from, std::int64_t to) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeChildren();
    std::int64_t entriesSeen() const;
    void showLastRow();
    void followChanged(bool on);

    LogSource source_;
    CellFormat format_ = CellFormat::Hex;
    bool showAscii_ = true;
    std::int32_t lastLen_ = -1;
    std::int32_t cellsPerRow_ = 1;
    std::int32_t rowsPerPage_ = 0;
    bool follow_ = false;
    LogPaintBox *paintIn_ = nullptr;
    TRealScrollBar *scrollIn_ = nullptr;
    std::unique_ptr<LogRowPainter> rows_;
    bool followingLog_ = false;    // inside followLog(): position changes coalesce their repaint
    QElapsedTimer lastPaint_;      // since the last paint of the rows
    QTimer *frameTimer_ = nullptr; // a repaint waiting for the next frame
};

} // namespace vexlor
