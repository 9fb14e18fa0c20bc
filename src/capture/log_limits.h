#pragma once
// The shape of the capture log's entries and the limits of its size, shared by the log and its
// side tables (the times, the search) without tying them to the log class.

#include <cstdint>

namespace vexlor {

inline constexpr std::uint8_t LogIn = 1;        // received on the monitored port
inline constexpr std::uint8_t LogOut = 2;       // transmitted on the monitored port
inline constexpr std::int32_t kLogStep = 64000; // bytes added by each growth
// The largest log: the greatest multiple of the step that a signed 32-bit length can count.
inline constexpr std::int32_t kMaxLogSize = (INT32_MAX / kLogStep) * kLogStep;

} // namespace vexlor
