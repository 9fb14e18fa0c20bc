#pragma once
// The capture log: one contiguous sequence of two-byte entries (direction tag, data byte).
//
// Storage never moves. The address space for the largest log is reserved once and committed in
// steps of kLogStep bytes as the log grows, so a pointer into the log stays valid for the life of
// the owning object and readers need no lock:
// - the writer (the capture loop, or the host while the loop is quiescent) stores both bytes of
//   an entry, then publishes the new length with a release store;
// - a reader loads the length with acquire and reads only bytes below it. Those bytes never
//   change again.

#include <atomic>
#include <cstdint>

namespace vexlor {

inline constexpr std::uint8_t LogIn = 1;        // received on the monitored port
inline constexpr std::uint8_t LogOut = 2;       // transmitted on the monitored port
inline constexpr std::int32_t kLogStep = 64000; // bytes added by each growth
// The largest log: the greatest multiple of the step that a signed 32-bit length can count.
inline constexpr std::int32_t kMaxLogSize = (INT32_MAX / kLogStep) * kLogStep;

// A reader's snapshot: the storage and the length read once. Valid while the owner lives.
struct LogView {
    const std::uint8_t *data = nullptr;
    std::int32_t length = 0; // bytes, always even
    std::int32_t entries() const { return length / 2; }
};

} // namespace vexlor
