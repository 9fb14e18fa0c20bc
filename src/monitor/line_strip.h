#pragma once
// LineStrip: one port's line state at a glance, for its toolbar. Six lamps, CTS DSR DCD RI DTR
// RTS, lit while the line is on, hollow while it is off, and dashed while no event has said;
// then the counts of breaks and of damaged bytes ("Brk 0  Err 0"). The tooltip spells the
// counts out (parity, framing, overrun; breaks received and sent).
//
// The lamps take their colours from fixed greens for "on" and from the palette for the rest, so
// they read on a light and a dark palette alike. The strip holds a copy of the state; the owner
// sets it from its tick (LineStateFollower), and a strip whose state did not change does not
// repaint.

#include "monitor/line_state.h"

#include <QWidget>

namespace vexlor {

class LineStrip : public QWidget {
    Q_OBJECT
public:
    explicit LineStrip(QWidget *parent = nullptr);

    void setState(const LineState &state);
    const LineState &state() const { return state_; }
    // The counts as the strip shows them, e.g. "Brk 1  Err 3".
    QString countsText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateToolTip();
    LineState state_;
};

} // namespace vexlor
