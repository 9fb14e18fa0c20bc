#pragma once
// The producer side of the send queue: hands bytes to the capture loop in blocks of at most 256
// bytes (the queue's size), each block waiting until the loop has taken the previous one.
//
// A send may be cancelled while it waits (the window closes, Clear, the session is deactivated):
// the wait ends at once, blocks not yet handed off are dropped, and the TSerial is not touched
// again by this send. Only one send per TSerial runs at a time (the window's CommandGate).

#include <atomic>
#include <cstdint>
#include <vector>

#include "capture/host_wait.h"

namespace vexlor {

class TSerial;

struct SendCancel {
    std::atomic<bool> requested{false};
};

// Returns the number of bytes handed off (all of them unless cancelled).
std::size_t handOffBytes(TSerial &serial, const std::vector<std::uint8_t> &bytes,
                         const MessagePump &pump, const SendCancel &cancel);

} // namespace vexlor
