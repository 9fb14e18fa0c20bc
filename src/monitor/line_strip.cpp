/*
 * Draws six lamps and a counts text from a stored copy of a line state. A new state enters through
 * setState, which drops an equal one and otherwise stores it, rewrites the tooltip and requests a
 * repaint. sizeHint and paintEvent step along the same lines with the same spacing, so a change to
 * one must be matched in the other.
 */
#include "monitor/line_strip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace vexlor {

namespace {

constexpr int kLamp = 9;   // pixels across
constexpr int kGap = 3;    // between a lamp and its name
constexpr int kSpread = 7; // after a name

QString lineName(LineSignal line) {
    return QString::fromLatin1(lineSignalWord(line).data(),
                               static_cast<qsizetype>(lineSignalWord(line).size()))
        .toUpper();
}

QColor litColor() {
    return QColor(40, 200, 70);
}
QColor litRim() {
    return QColor(0, 110, 30);
}

} // namespace

LineStrip::LineStrip(QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Needed here because setState returns early for a state equal to the default, which would
    // leave the tooltip empty.
    updateToolTip();
}

void LineStrip::setState(const LineState &state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    updateToolTip();
    update();
}

QString LineStrip::countsText() const {
    return QStringLiteral("Brk %1  Err %2")
        .arg(static_cast<qulonglong>(state_.breaks))
        .arg(static_cast<qulonglong>(state_.errors()));
}

void LineStrip::updateToolTip() {
    QStringList levels;
    for (LineSignal line : kStripLines) {
        const std::optional<bool> level = state_.levelOf(line);
        // Tests for a value before reading it: an empty level is "not known", which differs from a
        // known "off".
        levels << lineName(line) + (level
                                        ? (*level ? QStringLiteral(" on") : QStringLiteral(" off"))
                                        : QStringLiteral(" not known"));
    }
    // The arg calls bind to the second literal alone, before the joining.
    setToolTip(
        levels.join(QStringLiteral(", ")) +
        QStringLiteral("\nBreaks received: %1, sent: %2\nParity errors: %3, framing errors: %4, "
                       "overruns: %5")
            .arg(static_cast<qulonglong>(state_.breaks))
            .arg(static_cast<qulonglong>(state_.breaksSent))
            .arg(static_cast<qulonglong>(state_.parity))
            .arg(static_cast<qulonglong>(state_.framing))
            .arg(static_cast<qulonglong>(state_.overrun)));
}

QSize LineStrip::sizeHint() const {
    const QFontMetrics metrics(font());
    // The left margin, equal to the starting x in paintEvent.
    int width = 4;
    for (LineSignal line : kStripLines) {
        width += kLamp + kGap + metrics.horizontalAdvance(lineName(line)) + kSpread;
    }
    // Room for counts of a few digits without the strip growing as they do.
    width += metrics.horizontalAdvance(QStringLiteral("Brk 0000  Err 00000")) + 4;
    return {width, std::max(metrics.height(), kLamp) + 4};
}

void LineStrip::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The size hint is measured from the font, so the layout must ask for it again.
        updateGeometry();
    }
}

void LineStrip::paintEvent(QPaintEvent *event) {
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const QColor text = palette().color(QPalette::WindowText);
    const int mid = height() / 2;
    int x = 4;
    for (LineSignal line : kStripLines) {
        const std::optional<bool> level = state_.levelOf(line);
        // The half-pixel inset keeps the one-pixel outline inside kLamp: at x = 4 the ellipse runs
        // from 4.5 to 12.5 and its stroke from 4 to 13.
        const QRectF lamp(x + 0.5, mid - kLamp / 2.0 + 0.5, kLamp - 1, kLamp - 1);
        if (level && *level) {
            painter.setPen(QPen(litRim(), 1));
            painter.setBrush(litColor());
        } else {
            // Off: hollow in the text's colour; not known: dashed.
            QPen rim(text, 1);
            if (!level) {
                rim.setStyle(Qt::DotLine);
            }
            painter.setPen(rim);
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawEllipse(lamp);
        x += kLamp + kGap;
        const QString name = lineName(line);
        // The lamp may have left a green or dotted pen.
        painter.setPen(text);
        // drawText takes the baseline, so half the ascent below the middle roughly centres the
        // capitals: mid 10 and ascent 12 give 15.
        painter.drawText(QPoint(x, mid + metrics.ascent() / 2 - 1), name);
        x += metrics.horizontalAdvance(name) + kSpread;
    }
    // A red that stands out on a light and a dark window alike once something went wrong.
    painter.setPen(state_.errors() > 0 || state_.breaks > 0 ? QColor(225, 60, 40) : text);
    painter.drawText(QPoint(x, mid + metrics.ascent() / 2 - 1), countsText());
}

} // namespace vexlor
