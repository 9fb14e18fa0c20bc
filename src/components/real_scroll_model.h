#pragma once
// RealScrollModel: the state of TRealScrollBar without the widget.
//
// Min, Max and Position are doubles; the native scroll bar only knows signed 32-bit values, so
// they reach it divided by Scale, the smallest power of two (1 ... 2^30) for which
// Max / Scale <= 2147483647, truncated toward zero (NativeMin, NativeMax, NativePos). Invariants
// after every call: Min <= Position <= Max. Ranges up to Max = 2147483647 * 2^30 stay exact:
// only powers of two divide them.
//
// The widget supplies callbacks and calls doScroll for the native bar's scroll requests:
//   onNativeRange(min, max)  the native range changed (push it to the native bar)
//   onNativePos(pos)         the native thumb position changed
//   onChange()               Position changed (after the native thumb was updated)
//   onScroll(code, pos)      a scroll request is about to move Position to pos; may alter pos
// Unset callbacks are skipped. User-interface thread only.

#include <cstdint>
#include <functional>

namespace vexlor {

// The text the widget reports when setParams refuses a range.
inline constexpr const char *kValueOutOfRangeText = "Value out of range!";

// Scroll requests, numbered as the system numbers them.
enum ScrollCode : int {
    ScrollLineUp = 0,
    ScrollLineDown = 1,
    ScrollPageUp = 2,
    ScrollPageDown = 3,
    ScrollThumbPosition = 4, // thumb released
    ScrollThumbTrack = 5,    // thumb being dragged
    ScrollTop = 6,
    ScrollBottom = 7,
    ScrollEnd = 8, // end of a scroll; moves nothing
};

class RealScrollModel {
public:
    struct Callbacks {
        std::function<void(std::int32_t nativeMin, std::int32_t nativeMax)> onNativeRange;
        std::function<void(std::int32_t nativePos)> onNativePos;
        std::function<void()> onChange;
        std::function<void(int code, double &position)> onScroll;
    };

    Callbacks callbacks;

    double min() const { return min_; }
    double max() const { return max_; }
    double position() const { return position_; }
    std::int32_t scale() const { return scale_; }
    std::int32_t nativeMin() const { return nativeMin_; }
    std::int32_t nativeMax() const { return nativeMax_; }
    std::int32_t nativePos() const { return nativePos_; }

    // Steps of line and page scrolls; any value, 0 and negative included.
    std::int32_t smallChange = 1;
    std::int32_t largeChange = 10;

    // Sets the three values together. Returns false and changes nothing unless max >= min (NaN
    // fails too): the widget reports kValueOutOfRangeText. position is clamped into the range
    // (NaN gives min). The native range is pushed only if min or max changed, the thumb only if
    // its native position changed, and onChange runs only if Position changed, exact compares.
    bool setParams(double position, double min, double max);
    void setPosition(double position) { setParams(position, min_, max_); }
    bool setMin(double min) { return setParams(position_, min, max_); }
    bool setMax(double max) { return setParams(position_, min_, max); }

    // A scroll request of the native bar. trackingPos: the native bar's 32-bit tracking position,
    // used by codes 4 and 5. Computes the new position, clamps it, calls onScroll, then
    // setParams (and so onNativePos and onChange if it moved).
    void doScroll(int code, std::int32_t trackingPos);

private:
    double position_ = 0;
    double min_ = 0;
    double max_ = 100;
    std::int32_t scale_ = 1;
    std::int32_t nativeMin_ = 0;
    std::int32_t nativeMax_ = 100;
    std::int32_t nativePos_ = 0;
};

} // namespace vexlor
