#include "monitor/log_view.h"

#include "components/real_scroll_bar.h"
#include "monitor/follow_mode.h"
#include "monitor/log_view_rows.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlor {

namespace {
constexpr int kScrollInWidth = 16; // pixels

// Characters of one cell position: the cell, its separator space and, with the character
// column, one character.
std::int32_t cellColumns(CellFormat format, bool showAscii) {
    return cellWidth(format) + 1 + (showAscii ? 1 : 0);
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

private:
    LogViewPanel *view_;
};

LogViewPanel::LogViewPanel(QWidget *parent)
    : QFrame(parent)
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
    connect(frameTimer_, &QTimer::timeout, paintIn_, qOverload<>(&QWidget::update));
    placeChildren();
}

LogViewPanel::~LogViewPanel() = default;

void LogViewPanel::setLogSource(LogSource source) {
    source_ = std::move(source);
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
    const std::int64_t charsPerLine = paintIn_->width() / rows_->charWidth();
    cellsPerRow_ = static_cast<std::int32_t>(
        std::max<std::int64_t>(1, (charsPerLine - 1) / cellColumns(format_, showAscii_)));
    scrollIn_->setMax(static_cast<double>(entriesSeen() / cellsPerRow_));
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
        scrollIn_->setMax(static_cast<double>(entriesSeen() / cellsPerRow_));
        showLastRow();
    } else {
        const bool atEnd = position == scrollIn_->Max();
        scrollIn_->setMax(static_cast<double>(entriesSeen() / cellsPerRow_));
        if (atEnd) {
            const double max = scrollIn_->Max();
            scrollIn_->setPosition(rowsPerPage_ > max ? 0.0 : max - rowsPerPage_);
        }
    }
    followingLog_ = false;
    // A stream that grows past the view (a view that does not follow, a window taller than the
    // log) changes nothing on screen: no repaint. A log that shrank or was replaced repaints.
    const bool grew = before >= 0 && lastLen >= before;
    const std::int64_t from = grew ? before / 2 : 0;
    const std::int64_t to = grew ? entriesSeen() : std::numeric_limits<std::int64_t>::max();
    if (scrollIn_->Position() != position || showsEntries(from, to)) {
        refreshRows();
    }
}

bool LogViewPanel::showsEntries(std::int64_t from, std::int64_t to) const {
    if (to <= from) {
        return false;
    }
    // The rows shown are trunc(position) and the rowsPerPage - 1 below it, and the strip below
    // the last whole row shows part of one more.
    const std::int64_t first =
        static_cast<std::int64_t>(std::trunc(scrollIn_->Position())) * cellsPerRow_;
    const std::int64_t end = first + static_cast<std::int64_t>(rowsPerPage_ + 1) * cellsPerRow_;
    return from < end && to > first;
}

void LogViewPanel::refreshRows() {
    if (frameTimer_->isActive()) {
        return; // a repaint is due at the next frame already
    }
    const qint64 frame = frameMs();
    const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : frame;
    if (since >= frame) {
        paintIn_->update();
    } else {
        frameTimer_->start(static_cast<int>(frame - since));
    }
}

int LogViewPanel::frameMs() const {
    const QScreen *shown = paintIn_->screen();
    const double hz = shown != nullptr && shown->refreshRate() >= 1.0 ? shown->refreshRate() : 60.0;
    return static_cast<int>(std::ceil(1000.0 / hz));
}

// The snapshot is taken once: its length is the end for the whole paint, and entries appended
// meanwhile appear at the next repaint.
void LogViewPanel::PaintInPaint(QPainter &painter, const QRect &dirty) {
    lastPaint_.start();
    LogPage page;
    page.log = source_ ? source_() : LogView{};
    page.cellsPerRow = cellsPerRow_;
    page.rows = rowsPerPage_;
    page.format = format_;
    page.showAscii = showAscii_;
    // First entry in 64 bits; a row beyond the log (never more than Max, but kept safe against
    // any position) shows a blank page rather than overflowing.
    const double row = std::trunc(scrollIn_->Position());
    const std::int64_t end = page.log.entries();
    page.firstEntry = row * cellsPerRow_ >= static_cast<double>(end)
                          ? end
                          : static_cast<std::int64_t>(row) * cellsPerRow_;
    rows_->paint(painter, dirty, paintIn_->size(), page, palette().color(QPalette::ToolTipBase));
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
