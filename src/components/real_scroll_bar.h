#pragma once
// TRealScrollBar: a native scroll bar with a real-valued range.
//
// Min, Max and Position are doubles; the native bar only counts in 32 bits, so the values reach
// it divided by Scale, the smallest power of two that brings Max within 2147483647 (the rules
// live in RealScrollModel). Only SetParams changes the range and the position; it keeps
// Min <= Position <= Max and pushes the native range and thumb only when they changed, with the
// native bar's signals blocked, so that writing an unchanged value costs nothing and a push
// never comes back as a scroll request.
//
// A user's scroll request (arrows, page clicks, thumb drag, keys, wheel, the bar's context menu)
// becomes a ScrollCode: the new position is computed and clamped, OnScroll may alter it, then it
// is applied through SetParams, which moves the thumb and calls Change (and OnChange) only if
// the position moved. Dragging the thumb gives ScrollThumbTrack codes, its release
// ScrollThumbPosition and then ScrollEnd; the release of a mouse button or key that scrolled by
// lines or pages gives ScrollEnd.
//
// Repaints: a change of range or value repaints the bar only when the thumb or an end state
// differs from the last paint. A range that grows under a view following its end moves the
// thumb a pixel at a time for a long while (a minimum-length thumb creeping to the end), and
// each paint costs the style's gradient fills, which the toolkit splits over its thread pool
// for a bar this tall (wake-ups of two threads for a 16-pixel strip). Such a creep (the range
// changed, the thumb kept its size and moved at most kCreepPixels, no end reached, no drag) is
// drawn at most once per kCreepMs; settle() draws what was held back, and so does any other
// change.
//
// User-interface thread only.

#include "components/real_scroll_model.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QScrollBar;

namespace vexlor {

enum class TScrollBarKind { sbHorizontal, sbVertical };

class TRealScrollBar : public QWidget {
    Q_OBJECT
public:
    using NotifyEvent = std::function<void(TRealScrollBar &sender)>;
    using RealScrollEvent =
        std::function<void(TRealScrollBar &sender, ScrollCode code, double &scrollPos)>;

    // Horizontal, 121 pixels wide and as high as the style's scroll bar; range 0 to 100 at 0;
    // SmallChange 1, LargeChange 10.
    explicit TRealScrollBar(QWidget *parent = nullptr);
    ~TRealScrollBar() override;

    double Position() const { return model_.position(); }
    double Min() const { return model_.min(); }
    double Max() const { return model_.max(); }
    std::int32_t Scale() const { return model_.scale(); }
    std::int32_t NativePos() const { return model_.nativePos(); }
    std::int32_t NativeMin() const { return model_.nativeMin(); }
    std::int32_t NativeMax() const { return model_.nativeMax(); }

    // Returns false and changes nothing unless max >= min (a warning carries
    // kValueOutOfRangeText); a position outside the range is clamped silently.
    bool SetParams(double position, double min, double max);
    void setPosition(double position) { SetParams(position, Min(), Max()); }
    bool setMin(double min) { return SetParams(Position(), min, Max()); }
    bool setMax(double max) { return SetParams(Position(), Min(), max); }

    // Steps of line and page requests; any integer, 0 and negatives included.
    std::int32_t SmallChange() const { return model_.smallChange; }
    void setSmallChange(std::int32_t value) { model_.smallChange = value; }
    std::int32_t LargeChange() const { return model_.largeChange; }
    void setLargeChange(std::int32_t value) { model_.largeChange = value; }

    // A change of kind swaps width and height and turns the native bar; range and thumb stay.
    TScrollBarKind Kind() const { return kind_; }
    void setKind(TScrollBarKind kind);

    // Runs one scroll request as the native bar does; trackingPos is the native thumb position
    // that the thumb codes (4 and 5) multiply by Scale.
    void DoScroll(ScrollCode code, std::int32_t trackingPos);

    NotifyEvent OnChange;     // after Position changed
    RealScrollEvent OnScroll; // before a user's scroll is applied; may alter scrollPos

    // The wrapped native bar: for tests, and for forwarding wheel events to it.
    QScrollBar *nativeBar() const;

    static constexpr int kCreepPixels = 2;
    static constexpr std::uint32_t kCreepMs = 2000;
    // Draws a creep of the thumb held back, if any (the range stopped growing).
    void settle();
    // Replaces the millisecond clock the creep's pace is measured with (tests).
    void setClock(std::function<std::uint32_t()> clock);

    QSize sizeHint() const override;

protected:
    // Overridable notifications: Change calls OnChange, Scroll calls OnScroll.
    virtual void Change();
    virtual void Scroll(ScrollCode code, double &scrollPos);

    void resizeEvent(QResizeEvent *event) override;

private:
    class NativeBar;
    void nativeAction(int action);
    void nativeValueChanged(int value);
    void thumbReleased();
    void syncNativeThumb();

    RealScrollModel model_;
    TScrollBarKind kind_ = TScrollBarKind::sbHorizontal;
    NativeBar *native_ = nullptr;
};

} // namespace vexlor
