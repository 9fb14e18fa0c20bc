#include "monitor/log_view.h"

#include "components/real_scroll_bar.h"
#include "convert/time_text.h"
#include "forms/application.h"
#include "framing/frame_rows.h"
#include "monitor/cell_columns.h"
#include "monitor/decoded_log.h"
#include "monitor/entry_tip.h"
#include "monitor/follow_mode.h"
#include "monitor/log_view_rows.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vexlor {

namespace {
constexpr int kScrollInWidth = 16; // pixels
// The frame's columns after its time: the gap ("123456.789"), the direction and the length, each
// with the space after it.
constexpr int kGapColumns = 10;
constexpr int kLengthColumns = 6;
constexpr int kFrameColumns = kGapColumns + 1 + 3 + 1 + kLengthColumns + 1;

void appendRight(std::string &out, const std::string &text, int width) {
    if (static_cast<int>(text.size()) < width) {
        out.append(static_cast<std::size_t>(width) - text.size(), ' ');
    }
    out += text;
}
} // namespace

// The paint box: paints nothing of its own but hands every paint to the view. It fills the whole
// area it repaints (the strip below the last whole row in the panel's colour too), so Qt need not
// clear it first.
class LogPaintBox : public QWidget {
public:
    explicit LogPaintBox(LogViewPanel *view)
        : QWidget(view)
        , view_(view) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // A click (or Tab) gives the rows the keyboard, so that the paging keys scroll the log
        // and F1 asks for the log view's help rather than for the control focused before.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        view_->PaintInPaint(painter, event->rect());
    }
    // The wheel over the rows scrolls as it would over the scroll bar.
    void wheelEvent(QWheelEvent *event) override {
        QCoreApplication::sendEvent(view_->scrollIn()->nativeBar(), event);
    }
    // The arrows, PgUp/PgDn, Home and End scroll as they would on the scroll bar itself (End
    // with no modifier is the window's "follow" shortcut and arrives there instead).
    void keyPressEvent(QKeyEvent *event) override {
        if (isScrollKey(event->key())) {
            QCoreApplication::sendEvent(view_->scrollIn()->nativeBar(), event);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent *event) override {
        if (isScrollKey(event->key())) {
            QCoreApplication::sendEvent(view_->scrollIn()->nativeBar(), event);
            return;
        }
        QWidget::keyReleaseEvent(event);
    }
    // Any button takes the keyboard, whatever route the click came by.
    void mousePressEvent(QMouseEvent *event) override {
        setFocus(Qt::MouseFocusReason);
        view_->pressedAt(event->position().toPoint());
        QWidget::mousePressEvent(event);
    }
    // The panel's border shows where the keyboard is.
    void focusInEvent(QFocusEvent *event) override {
        QWidget::focusInEvent(event);
        view_->update();
    }
    void focusOutEvent(QFocusEvent *event) override {
        QWidget::focusOutEvent(event);
        view_->update();
    }
    // The tooltip stays while the mouse stays on the character it was asked for, so that each
    // cell gets its own.
    bool event(QEvent *event) override {
        if (event->type() != QEvent::ToolTip) {
            return QWidget::event(event);
        }
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = view_->toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const int cw = view_->charWidth();
        const int rh = view_->rowHeight();
        const QRect character(help->pos().x() / cw * cw, help->pos().y() / rh * rh, cw, rh);
        QToolTip::showText(help->globalPos(), text, this, character);
        return true;
    }

private:
    static bool isScrollKey(int key) {
        switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
        }
    }

    LogViewPanel *view_;
};

// Everything a page's pixels depend on: two pages equal in all but entries show the same rows
// except those that hold entries one page has and the other has not.
struct LogViewPanel::Shown {
    const std::uint8_t *data = nullptr;
    std::int64_t firstEntry = 0;
    std::int64_t entries = 0;
    std::int32_t cellsPerRow = 0;
    std::int32_t rows = 0;
    CellFormat format = CellFormat::Hex;
    bool showAscii = false;
    TimeColumn timeColumn = TimeColumn::Off;
    bool offsets = false;
    bool groups = false;
    std::int64_t markFirst = 0;
    std::int64_t markEnd = 0;
    QSize box;
    int rowHeight = 0;
    int charWidth = 0;
    QRgb background = 0;

    bool sameLayout(const Shown &o) const {
        return data == o.data && cellsPerRow == o.cellsPerRow && rows == o.rows &&
               format == o.format && showAscii == o.showAscii && timeColumn == o.timeColumn &&
               offsets == o.offsets && groups == o.groups && markFirst == o.markFirst &&
               markEnd == o.markEnd && box == o.box && rowHeight == o.rowHeight &&
               charWidth == o.charWidth && background == o.background;
    }
};

LogViewPanel::LogViewPanel(QWidget *parent)
    : QFrame(parent)
    , utcOffsetAt([](std::int64_t wallMicros) -> std::int64_t {
        return QDateTime::fromMSecsSinceEpoch(wallMicros / 1000).offsetFromUtc();
    })
    , rows_(std::make_unique<LogRowPainter>()) {
    setFrameStyle(QFrame::Box | QFrame::Plain); // a single-line border, no bevel
    setLineWidth(1);
    setBackgroundRole(QPalette::ToolTipBase); // the system's tooltip background
    setAutoFillBackground(true);
    // "Courier New" at 11 pixels; where it is missing, the system's fixed-pitch face stands in
    // and every metric comes from the face actually used.
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // The system's fixed font is not always marked fixed-pitch by fontconfig (and the red
    // characters line up with the green text only in a fixed-pitch face), so well-known
    // monospaced families are tried before it.
    const QStringList standIns = {QStringLiteral("Liberation Mono"),
                                  QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Mono"),
                                  QStringLiteral("Nimbus Mono PS")};
    for (const QString &family : standIns) {
        if (QFontInfo(font).fixedPitch()) {
            break;
        }
        font.setFamily(family);
    }
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
    }
    setFont(font);
    rows_->setFont(this->font());

    paintIn_ = new LogPaintBox(this);
    scrollIn_ = new TRealScrollBar(this);
    scrollIn_->setKind(TScrollBarKind::sbVertical);
    scrollIn_->OnChange = [this](TRealScrollBar &) { ScrollInChange(); };
    // Only the user's scrolls pass here (arrows, pages, the thumb, keys, the wheel): where the
    // scroll lands decides whether the view follows the log.
    scrollIn_->OnScroll = [this](TRealScrollBar &, ScrollCode, double &position) {
        followChanged(showsLastRow(position, scrollIn_->Max(), rowsPerPage_));
    };
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, [this] { repaintRows(); });
    placeChildren();
}

LogViewPanel::~LogViewPanel() = default;

void LogViewPanel::setLogSource(LogSource source) {
    source_ = std::move(source);
}

void LogViewPanel::setStampSource(StampSource source) {
    stampSource_ = std::move(source);
}

void LogViewPanel::setTimeColumn(TimeColumn column) {
    timeColumn_ = column;
}

void LogViewPanel::setOffsetsShown(bool shown) {
    offsets_ = shown;
}

void LogViewPanel::setRowColours(const RowColours &colours) {
    if (colours == rows_->colours()) {
        return;
    }
    rows_->setColours(colours);
    shown_.reset(); // no part of the page shows the new colours yet
    paintIn_->update();
}

const RowColours &LogViewPanel::rowColours() const {
    return rows_->colours();
}

void LogViewPanel::setGroupsShown(bool shown) {
    groups_ = shown;
}

int LogViewPanel::leadColumns() const {
    return (offsets_ ? kOffsetColumns : 0) + timeColumns();
}

void LogViewPanel::setFramedLog(const FramedLog *framed) {
    framed_ = framed;
    shown_.reset();
}

int LogViewPanel::prefixColumns() const {
    if (!framed()) {
        return leadColumns();
    }
    // Frames always show their time: of day when the time column does, else since the start.
    const int time = timeColumn_ == TimeColumn::Absolute ? kClockColumns : kElapsedColumns;
    return time + 1 + kFrameColumns;
}

std::string LogViewPanel::rowPrefix(int r) const {
    return r >= 0 && static_cast<std::size_t>(r) < rowTimes_.size()
               ? rowTimes_[static_cast<std::size_t>(r)]
               : std::string();
}

double LogViewPanel::rowsSeen() const {
    // Marker rows count like any other row.
    syncMarkers();
    const double markers =
        markersActive() ? static_cast<double>(markers_.countUpTo(entriesSeen())) : 0.0;
    return markers + (framed() ? static_cast<double>(framed_->rowCount(entriesSeen()))
                               : static_cast<double>(entriesSeen() / cellsPerRow_));
}

int LogViewPanel::timeColumns() const {
    switch (timeColumn_) {
    case TimeColumn::Absolute:
        return kClockColumns + 1;
    case TimeColumn::Relative:
        return kElapsedColumns + 1;
    case TimeColumn::Off:
        break;
    }
    return 0;
}

void LogViewPanel::setDisplayFormat(CellFormat format, bool showAscii) {
    format_ = format;
    showAscii_ = showAscii;
}

QWidget *LogViewPanel::paintIn() const {
    return paintIn_;
}

int LogViewPanel::charWidth() const {
    return rows_->charWidth();
}

int LogViewPanel::rowHeight() const {
    return rows_->rowHeight();
}

void LogViewPanel::setAnswerMarks(const std::vector<std::int32_t> &entries) {
    if (entries == answerMarks_) {
        return;
    }
    answerMarks_ = entries;
    refreshRows();
}

bool LogViewPanel::answerMarked(std::int64_t entry) const {
    return std::binary_search(answerMarks_.begin(), answerMarks_.end(), entry);
}

QSize LogViewPanel::minimumSizeHint() const {
    constexpr int kRows = 3;
    const int frame = 2 * frameWidth();
    return {scrollIn_->sizeHint().width() + 8 * charWidth() + frame, kRows * rowHeight() + frame};
}

std::int64_t LogViewPanel::entriesSeen() const {
    return lastLen_ < 0 ? 0 : lastLen_ / 2;
}

void LogViewPanel::placeChildren() {
    const QRect area = contentsRect();
    const int barWidth = std::min(kScrollInWidth, area.width());
    scrollIn_->setGeometry(area.right() + 1 - barWidth, area.top(), barWidth, area.height());
    paintIn_->setGeometry(area.left(), area.top(), area.width() - barWidth, area.height());
}

// The layout counts whole characters of the width of "X" and whole rows; both divisors are at
// least 1, and CellsPerRow never drops below 1, so nothing downstream divides by zero. One
// character of every line stays free. The range counts the entries the last refresh tick saw,
// not the live log: new entries reach the view only through followLog().
void LogViewPanel::PanelInResize() {
    const std::int64_t charsPerLine = paintIn_->width() / rows_->charWidth() - prefixColumns();
    cellsPerRow_ = framed()
                       ? kFrameCellsPerRow
                       : CellColumns::cellsThatFit(charsPerLine - 1, format_, showAscii_, groups_);
    scrollIn_->setMax(rowsSeen());
    rowsPerPage_ = paintIn_->height() / rows_->rowHeight();
    scrollIn_->setLargeChange(rowsPerPage_ - 1);
    if (follow_) {
        showLastRow(); // a new size or format keeps the last row in view
    }
}

void LogViewPanel::setFollow(bool on) {
    followChanged(on);
    if (on) {
        showLastRow();
    }
}

void LogViewPanel::showLastRow() {
    scrollIn_->setPosition(followPosition(scrollIn_->Max(), rowsPerPage_));
}

void LogViewPanel::followChanged(bool on) {
    if (on == follow_) {
        return;
    }
    follow_ = on;
    if (OnFollowChange) {
        OnFollowChange(on);
    }
}

// The view follows the log only when it stood exactly at the end of its range; it then shows the
// last page, which leaves it one page short of the end, so further growth leaves it where it is
// until the user scrolls to the end again. A log shorter than a page puts it back to row 0.
void LogViewPanel::followLog(std::int32_t lastLen) {
    const std::int32_t before = lastLen_;
    const double position = scrollIn_->Position();
    lastLen_ = lastLen;
    followingLog_ = true;
    if (follow_) {
        scrollIn_->setMax(rowsSeen());
        showLastRow();
    } else {
        const bool atEnd = position == scrollIn_->Max();
        scrollIn_->setMax(rowsSeen());
        if (atEnd) {
            const double max = scrollIn_->Max();
            scrollIn_->setPosition(rowsPerPage_ > max ? 0.0 : max - rowsPerPage_);
        }
    }
    followingLog_ = false;
    if (lastLen >= 0) {
        pace_.grew(forms::tickCount(), scrollIn_->Max(), rowsPerPage_);
    }
    // A stream that grows past the view (a view that does not follow, a window taller than the
    // log) changes nothing on screen: no repaint. A log that shrank or was replaced repaints.
    const bool grew = before >= 0 && lastLen >= before;
    const std::int64_t from = grew ? before / 2 : 0;
    const std::int64_t to = grew ? entriesSeen() : std::numeric_limits<std::int64_t>::max();
    if (scrollIn_->Position() != position || showsEntries(from, to)) {
        scheduleRepaint(grew);
    }
}

void LogViewPanel::setLastLen(std::int32_t lastLen) {
    lastLen_ = lastLen;
    shown_.reset(); // a new or reloaded log: what the page shows is not known to be a prefix
}

bool LogViewPanel::showsEntries(std::int64_t from, std::int64_t to) const {
    if (to <= from) {
        return false;
    }
    if (markersActive()) {
        return showsEntriesWithMarkers(from, to);
    }
    if (framed()) {
        // The entries of the rows in view, one more for the strip below the last whole row.
        const LogView log = source_ ? source_() : LogView{};
        std::vector<FramedLog::Row> rows;
        framed_->rows(static_cast<std::int64_t>(std::trunc(scrollIn_->Position())),
                      rowsPerPage_ + 1, entriesSeen(), log, StampView{}, rows);
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        std::int64_t end = 0;
        for (const FramedLog::Row &row : rows) {
            if (row.count > 0) {
                first = std::min(first, row.first);
                end = std::max(end, row.first + row.count);
            }
        }
        // A page that is not full shows the entries that come next too.
        if (rows.empty() || rows.back().count == 0) {
            end = std::numeric_limits<std::int64_t>::max();
            first = std::min(first, entriesSeen());
        }
        return from < end && to > first;
    }
    // The rows shown are trunc(position) and the rowsPerPage - 1 below it, and the strip below
    // the last whole row shows part of one more.
    const std::int64_t first =
        static_cast<std::int64_t>(std::trunc(scrollIn_->Position())) * cellsPerRow_;
    const std::int64_t end = first + static_cast<std::int64_t>(rowsPerPage_ + 1) * cellsPerRow_;
    return from < end && to > first;
}

void LogViewPanel::refreshRows() {
    scheduleRepaint(false);
}

void LogViewPanel::framesGrew() {
    if (!framed()) {
        return;
    }
    followingLog_ = true;
    scrollIn_->setMax(rowsSeen());
    if (follow_) {
        showLastRow();
    }
    followingLog_ = false;
    scheduleRepaint(false);
}

void LogViewPanel::scheduleRepaint(bool growthOnly) {
    wholePageDue_ = wholePageDue_ || !growthOnly;
    if (frameTimer_->isActive()) {
        return; // a repaint is due at the next frame already
    }
    const qint64 frame = frameMs();
    const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : frame;
    if (since >= frame) {
        repaintRows();
    } else {
        frameTimer_->start(static_cast<int>(frame - since));
    }
}

void LogViewPanel::repaintRows() {
    // A plan whose paint never came (a hidden box) leaves the pixels unknown.
    const bool whole = wholePageDue_ || !shown_ || planned_;
    wholePageDue_ = false;
    if (whole || !patchRows()) {
        planned_.reset();
        paintIn_->update();
    }
}

LogViewPanel::Shown LogViewPanel::pageNow() const {
    Shown page;
    const LogView log = source_ ? source_() : LogView{};
    page.data = log.data;
    page.entries = log.entries();
    page.firstEntry = firstEntryShown(page.entries);
    page.cellsPerRow = cellsPerRow_;
    page.rows = rowsPerPage_;
    page.format = format_;
    page.showAscii = showAscii_;
    page.timeColumn = timeColumn_;
    page.offsets = offsets_;
    page.groups = groups_;
    page.markFirst = markFirst_;
    page.markEnd = markFirst_ + markCount_;
    page.box = paintIn_->size();
    page.rowHeight = rows_->rowHeight();
    page.charWidth = rows_->charWidth();
    page.background = palette().color(QPalette::ToolTipBase).rgb();
    return page;
}

// The page as last painted, grown by new entries in the rows it shows: only the rows that hold new
// entries are drawn. False when the page cannot be had that way.
bool LogViewPanel::patchRows() {
    const Shown now = pageNow();
    const Shown &was = *shown_;
    const std::int32_t cpr = now.cellsPerRow;
    if (framed() || markersActive()) {
        return false; // rows by frame or with markers: rows above the last one may move
    }
    if (!now.sameLayout(was) || now.entries < was.entries || now.firstEntry % cpr != 0 ||
        now.rows < 1) {
        return false;
    }
    // A page that moved is drawn whole. Moving its kept rows instead (QWidget::scroll, then only
    // the rows that came in) was measured following an 11.5 KB/s stream at 28 redraws a second
    // in an 800 x 600 window: under Xvfb the X server then spent 0.9-1.0 % of a core against
    // 0.6-0.8 % for whole pages, since it still copies the whole moved area to the window, and
    // through its pixmap once more; this process saved nothing measurable, there or offscreen
    // (drawing a page from the cached cells costs about what copying it does).
    if (now.firstEntry != was.firstEntry) {
        return false;
    }
    // Rows on the page from the one that holds the first new entry to the one of the last.
    const std::int64_t firstRow =
        std::max<std::int64_t>(was.entries / cpr - now.firstEntry / cpr, 0);
    const std::int64_t lastRow =
        std::min<std::int64_t>((now.entries - 1) / cpr - now.firstEntry / cpr, now.rows - 1);
    const bool newRows = now.entries > was.entries && firstRow <= lastRow;
    if (!newRows) {
        return true; // nothing on the page changed
    }
    planned_ = std::make_unique<Shown>(now);
    const int rh = now.rowHeight;
    paintIn_->update(0, static_cast<int>(firstRow) * rh, now.box.width(),
                     static_cast<int>(lastRow - firstRow + 1) * rh);
    return true;
}

int LogViewPanel::frameMs() const {
    const QScreen *shown = paintIn_->screen();
    const double hz = shown != nullptr && shown->refreshRate() >= 1.0 ? shown->refreshRate() : 60.0;
    return static_cast<int>(std::ceil(1000.0 / hz));
}

int LogViewPanel::followPaceMs() const {
    return std::max(frameMs(), pace_.paceMs());
}

int LogViewPanel::framePaceMs() const {
    return std::max(frameMs(), FollowPace::kFramePaceMs);
}

// First entry in 64 bits; a row beyond the log (never more than Max, but kept safe against any
// position) shows a blank page rather than overflowing.
std::int64_t LogViewPanel::firstEntryShown(std::int64_t entries) const {
    double row = std::trunc(scrollIn_->Position());
    if (markersActive() && !framed()) {
        // The first data row at or after the top: a marker row stands before its entry's row.
        const MarkedRow top = markedRows().at(static_cast<std::int64_t>(row));
        row = static_cast<double>(top.marker ? markers_[top.markerIndex].entry / cellsPerRow_
                                             : top.dataRow);
    }
    return row * cellsPerRow_ >= static_cast<double>(entries)
               ? entries
               : static_cast<std::int64_t>(row) * cellsPerRow_;
}

// The snapshot is taken once: its length is the end for the whole paint, and entries appended
// meanwhile appear at the next repaint.
void LogViewPanel::PaintInPaint(QPainter &painter, const QRect &dirty) {
    lastPaint_.start();
    LogPage page;
    page.log = source_ ? source_() : LogView{};
    if (planned_ && page.log.data == planned_->data) {
        // The rows left as they are show this length; the rows drawn now must agree with them.
        page.log.length = static_cast<std::int32_t>(
            std::min<std::int64_t>(page.log.length, planned_->entries * 2));
    }
    page.cellsPerRow = cellsPerRow_;
    page.rows = rowsPerPage_;
    page.format = format_;
    page.showAscii = showAscii_;
    page.grouped = groups_;
    page.firstEntry = firstEntryShown(page.log.entries());
    page.markFirst = markFirst_;
    page.markEnd = markFirst_ + markCount_;
    page.timeColumns = prefixColumns();
    syncMarkers();
    markerTexts_.clear();
    if (markersActive()) {
        composeMarkedRows(page.log, static_cast<std::int64_t>(std::trunc(scrollIn_->Position())));
        page.spans = spans_.data();
        page.times = page.timeColumns > 0 ? rowTimes_.data() : nullptr;
    } else if (framed()) {
        composeFrameRows(page.log, static_cast<std::int64_t>(std::trunc(scrollIn_->Position())));
        composeDecodeColumn(page.log);
        page.spans = spans_.data();
        page.times = rowTimes_.data();
    } else if (page.timeColumns > 0) {
        composeRowTimes(page.log, page.firstEntry);
        page.times = rowTimes_.data();
    }
    const QRect box(QPoint(0, 0), paintIn_->size());
    rows_->paint(painter, dirty, paintIn_->size(), page, palette().color(QPalette::ToolTipBase));
    if (framed()) {
        paintDecodeColumn(painter, dirty);
    }
    paintLineMarks(painter, page);
    paintAnswerMarks(painter, page);
    if (dirty.contains(box)) {
        shown_ = std::make_unique<Shown>(pageNow());
        shown_->entries = page.log.entries();
        shown_->data = page.log.data;
        shown_->firstEntry = page.firstEntry;
    } else if (planned_) {
        shown_ = std::move(planned_);
    } else {
        shown_.reset(); // part of the page drawn from a log the rest may not show
    }
    planned_.reset();
}

// One text per row of the page: the offset of its first entry (with offsets shown), then its
// time. Rows past the end get an empty one, and entries from before the first stamp no time.
// The offset of local time is taken once, at the first row's time: a page spans seconds or
// hours, not a change of the clocks.
void LogViewPanel::composeRowTimes(const LogView &log, std::int64_t firstEntry) {
    rowTimes_.resize(static_cast<std::size_t>(std::max(rowsPerPage_, 0)));
    const StampView stamps = stampSource_ ? stampSource_() : StampView{};
    std::optional<std::int64_t> utcOffset;
    std::string time;
    for (std::size_t r = 0; r < rowTimes_.size(); ++r) {
        std::string &text = rowTimes_[r];
        text.clear();
        const std::int64_t entry = firstEntry + static_cast<std::int64_t>(r) * cellsPerRow_;
        if (entry >= log.entries()) {
            continue;
        }
        if (offsets_) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08llX ", static_cast<unsigned long long>(entry));
            text += digits;
        }
        if (timeColumn_ == TimeColumn::Off) {
            continue;
        }
        const std::optional<std::int64_t> micros =
            stamps.microsOf(static_cast<std::int32_t>(entry));
        if (!micros) {
            continue;
        }
        time.clear();
        if (timeColumn_ == TimeColumn::Relative) {
            elapsedText(*micros, time);
        } else {
            const std::int64_t wall = stamps.originWallMicros() + *micros;
            if (!utcOffset) {
                utcOffset = utcOffsetAt(wall);
            }
            clockText(wall, *utcOffset, time);
        }
        text += time;
    }
}

void LogViewPanel::composeFrameRows(const LogView &log, std::int64_t firstRow) {
    const auto rows = static_cast<std::size_t>(std::max(rowsPerPage_, 0));
    const StampView stamps = stampSource_ ? stampSource_() : StampView{};
    framed_->rows(firstRow, static_cast<std::int32_t>(rows), log.entries(), log, stamps,
                  frameRows_);
    spans_.resize(rows);
    rowTimes_.resize(rows);
    const int timeWidth = timeColumn_ == TimeColumn::Absolute ? kClockColumns : kElapsedColumns;
    std::optional<std::int64_t> utcOffset;
    std::string time;
    for (std::size_t r = 0; r < rows; ++r) {
        const FramedLog::Row &row = frameRows_[r];
        spans_[r] = LogRowSpan{row.first, row.count};
        std::string &text = rowTimes_[r];
        text.clear();
        if (row.count == 0) {
            continue;
        }
        if (row.offset > 0) {
            text.append(static_cast<std::size_t>(timeWidth + 1 + kGapColumns + 1 + 3 + 1), ' ');
            appendRight(text, "+" + std::to_string(row.offset), kLengthColumns);
            continue;
        }
        const Frame &frame = row.frame;
        time.clear();
        if (frame.startMicros != Frame::kNoTime) {
            if (timeColumn_ == TimeColumn::Absolute) {
                const std::int64_t wall = stamps.originWallMicros() + frame.startMicros;
                if (!utcOffset) {
                    utcOffset = utcOffsetAt(wall);
                }
                clockText(wall, *utcOffset, time);
            } else {
                elapsedText(frame.startMicros, time);
            }
        }
        appendRight(text, time, timeWidth);
        text += ' ';
        std::string gap;
        if (row.framed && frame.gapMicros != Frame::kNoTime) {
            gap = std::to_string(frame.gapMicros / 1000) + '.';
            const std::string micros = std::to_string(1000 + frame.gapMicros % 1000);
            gap += micros.substr(1);
        }
        appendRight(text, gap, kGapColumns);
        text += frame.received() ? " <<< " : " >>> ";
        appendRight(text, row.framed ? std::to_string(frame.count) : std::string("..."),
                    kLengthColumns);
    }
}

void LogViewPanel::setMark(std::int64_t first, std::int32_t count) {
    count = std::max(count, 0);
    if (count == markCount_ && (count == 0 || first == markFirst_)) {
        return;
    }
    const bool shown =
        showsEntries(markFirst_, markFirst_ + markCount_) || showsEntries(first, first + count);
    markFirst_ = count == 0 ? 0 : first;
    markCount_ = count;
    if (shown) {
        paintIn_->update();
    }
}

void LogViewPanel::showEntry(std::int64_t entry) {
    std::int64_t dataRow = dataRowOfEntry(entry);
    if (markersActive()) {
        dataRow = markedRows().rowOfData(dataRow);
    }
    const double row = std::min(static_cast<double>(dataRow), scrollIn_->Max());
    const double top = std::trunc(scrollIn_->Position());
    if (row >= top && row < top + rowsPerPage_) {
        return;
    }
    scrollIn_->setPosition(std::max(0.0, row - rowsPerPage_ / 3));
}

std::optional<std::int64_t> LogViewPanel::entryAt(const QPoint &point) const {
    if (point.x() < 0 || point.y() < 0) {
        return std::nullopt;
    }
    const int row = point.y() / rows_->rowHeight();
    if (row >= rowsPerPage_) {
        return std::nullopt; // the strip below the last whole row shows nothing
    }
    const std::int64_t column = point.x() / rows_->charWidth() - prefixColumns();
    std::int64_t position = 0; // within the row
    if (column >= 0) {
        // A cell or the space (and gap) after it, or a character; the row's offset and time
        // (column < 0) are its first entry's.
        const std::optional<std::int64_t> at =
            CellColumns(format_, cellsPerRow_, showAscii_, groups_).positionAt(column);
        if (!at) {
            return std::nullopt;
        }
        position = *at;
    }
    const LogView log = source_ ? source_() : LogView{};
    const std::int64_t entries = log.entries();
    std::int64_t dataRow = static_cast<std::int64_t>(std::trunc(scrollIn_->Position())) + row;
    if (markersActive()) {
        const MarkedRow shown = markedRows().at(dataRow);
        if (shown.marker) {
            return std::nullopt; // a marker row names no entry
        }
        dataRow = shown.dataRow;
        if (!framed()) {
            const std::int64_t entry = dataRow * cellsPerRow_ + position;
            if (entry >= entries || position >= cellsPerRow_) {
                return std::nullopt;
            }
            return entry;
        }
    }
    if (framed()) {
        std::vector<FramedLog::Row> rows;
        framed_->rows(dataRow, 1, entries, log, StampView{}, rows);
        if (rows.empty() || position >= rows.front().count) {
            return std::nullopt;
        }
        return rows.front().first + position;
    }
    const std::int64_t entry =
        firstEntryShown(entries) + std::int64_t{row} * cellsPerRow_ + position;
    if (entry >= entries) {
        return std::nullopt;
    }
    return entry;
}

QString LogViewPanel::toolTipAt(const QPoint &point) const {
    const std::optional<std::int64_t> entry = entryAt(point);
    if (!entry) {
        return lineEventsTipAt(point); // a marker row's event, if any
    }
    const LogView log = source_();
    const StampView stamps = stampSource_ ? stampSource_() : StampView{};
    const auto index = static_cast<std::int32_t>(*entry);
    EntryFacts facts;
    facts.entry = *entry;
    facts.tag = log.data[2 * *entry];
    facts.micros = stamps.microsOf(index);
    facts.gap = stamps.gapBefore(index);
    facts.originWallMicros = stamps.originWallMicros();
    if (facts.micros) {
        facts.utcOffsetSeconds = utcOffsetAt(facts.originWallMicros + *facts.micros);
    }
    if (framed()) {
        facts.frame = frameFactsOf(index, log, stamps);
    }
    std::string text = entryTipText(facts);
    if (decoding()) {
        const FrameView frames = framed_->frames();
        if (const auto frame = frames.frameOf(index)) {
            const std::string tip = frameTipText(*framed_->decoded(), log, frames, *frame);
            if (!tip.empty()) {
                text += '\n';
                text += tip;
            }
        }
    }
    if (answerMarked(*entry)) {
        text += "\nMarked by an answer";
    }
    const QString events = lineEventsTipAt(point);
    return QString::fromStdString(text) +
           (events.isEmpty() ? QString() : QStringLiteral("\n") + events);
}

// By the entry, not the row: marker rows of line events stand between the rows of frames.
std::optional<FrameFacts> LogViewPanel::frameFactsOf(std::int32_t entry, const LogView &log,
                                                     const StampView &stamps) const {
    const FrameView frames = framed_->frames();
    FrameFacts facts;
    Frame frame;
    if (const auto index = frames.frameOf(entry)) {
        frame = frames.frame(*index);
        facts.number = *index;
    } else {
        // The frame in the making: what follows the closed frames, as one frame.
        frame.first = frames.openFrom();
        frame.count = log.entries() - frame.first;
        if (frame.count <= 0 || entry < frame.first) {
            return std::nullopt;
        }
        frame.direction = log.data[2 * static_cast<std::int64_t>(frame.first)];
        if (const auto micros = stamps.microsOf(frame.first)) {
            frame.startMicros = *micros;
        }
        facts.number = frames.count();
        facts.open = true;
    }
    facts.direction = frame.direction;
    facts.length = frame.count;
    if (frame.startMicros != Frame::kNoTime) {
        facts.start = frame.startMicros;
    }
    // The gap of a frame in the making is not known until it closes.
    if (!facts.open && frame.gapMicros != Frame::kNoTime) {
        facts.gap = frame.gapMicros;
    }
    return facts;
}

void LogViewPanel::ScrollInChange() {
    if (followingLog_) {
        return; // followLog() decides and coalesces
    }
    paintIn_->repaint();
}

void LogViewPanel::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    placeChildren();
    PanelInResize();
}

void LogViewPanel::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    if (paintIn_ != nullptr && paintIn_->hasFocus()) {
        // The single-line border in the selection colour while the rows have the keyboard.
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void LogViewPanel::changeEvent(QEvent *event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rows_->setFont(font());
        if (paintIn_ != nullptr) { // not while the constructor sets the first font
            PanelInResize();
        }
    }
}

} // namespace vexlor
