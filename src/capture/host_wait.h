#pragma once
// The host's waits for a capture thread: poll a condition, and between polls let the window
// system process pending messages so that every window keeps painting. No view of the log may be
// held across such a wait.

#include <functional>

namespace vexlor {

using MessagePump = std::function<void()>;

// Polls done() until it is true, calling pump() between polls (a short sleep follows each pump so
// that a wait does not spin a core). Returns true when done() held, false when cancelled() became
// true first. cancelled may be empty.
bool waitUntil(const std::function<bool()> &done, const MessagePump &pump,
               const std::function<bool()> &cancelled = {});

} // namespace vexlor
