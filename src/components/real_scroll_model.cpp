#include "components/real_scroll_model.h"

#include <cmath>

namespace vexlor {
namespace {

constexpr double kNativeLimit = 2147483647.0;
constexpr std::int32_t kLargestScale = std::int32_t{1} << 30;

// value / scale truncated toward zero, kept inside 32 bits. Within the caller's limits
// (Max <= 2147483647 * 2^30, Min / Scale >= -2^31) the clamp never acts; it only keeps values
// outside them (infinities, NaN) from being undefined.
std::int32_t toNative(double value, std::int32_t scale) {
    const double scaled = std::trunc(value / scale);
    if (!(scaled >= -2147483648.0)) {
        return std::isnan(scaled) ? 0 : INT32_MIN;
    }
    if (scaled > kNativeLimit) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(scaled);
}

} // namespace

bool RealScrollModel::setParams(double position, double min, double max) {
    if (!(max >= min)) {
        return false;
    }
    if (!(position >= min)) { // also NaN
        position = min;
    }
    if (position > max) {
        position = max;
    }

    const std::int32_t thumbBefore = nativePos_;
    if (min_ != min || max_ != max) {
        min_ = min;
        max_ = max;
        std::int32_t scale = 1;
        while (max_ / scale > kNativeLimit && scale < kLargestScale) {
            scale *= 2;
        }
        scale_ = scale;
        nativeMin_ = toNative(min_, scale_);
        nativeMax_ = toNative(max_, scale_);
        nativePos_ = toNative(position_, scale_);
        if (callbacks.onNativeRange) {
            callbacks.onNativeRange(nativeMin_, nativeMax_);
        }
    }

    if (position_ != position) {
        position_ = position;
        nativePos_ = toNative(position_, scale_);
        if (callbacks.onNativePos) {
            callbacks.onNativePos(nativePos_);
        }
        if (callbacks.onChange) {
            callbacks.onChange();
        }
    } else if (nativePos_ != thumbBefore && callbacks.onNativePos) {
        // A new Scale moved the native position of an unchanged Position: without this the
        // thumb would stay where the old Scale had put it.
        callbacks.onNativePos(nativePos_);
    }
    return true;
}

void RealScrollModel::doScroll(int code, std::int32_t trackingPos) {
    double next = position_;
    switch (code) {
    case ScrollLineUp:
        next -= smallChange;
        break;
    case ScrollLineDown:
        next += smallChange;
        break;
    case ScrollPageUp:
        next -= largeChange;
        break;
    case ScrollPageDown:
        next += largeChange;
        break;
    case ScrollThumbPosition:
    case ScrollThumbTrack:
        // In doubles: Scale * a 32-bit position reaches 2^61, exact in 53 bits of mantissa since
        // Scale is a power of two.
        next = static_cast<double>(scale_) * trackingPos;
        break;
    case ScrollTop:
        next = min_;
        break;
    case ScrollBottom:
        next = max_;
        break;
    default:
        break;
    }
    if (next < min_) {
        next = min_;
    } else if (next > max_) {
        next = max_;
    }
    if (callbacks.onScroll) {
        callbacks.onScroll(code, next);
    }
    setPosition(next);
}

} // namespace vexlor
