#include "capture/send_handoff.h"

#include "capture/serial.h"

namespace vexlor {

std::size_t handOffBytes(TSerial &serial, const std::vector<std::uint8_t> &bytes,
                         const MessagePump &pump, const SendCancel &cancel) {
    std::size_t handed = 0;
    while (handed < bytes.size()) {
        // The queue seen free orders our writes to the queue after the loop's last use of it.
        bool free = waitUntil([&] { return serial.sendQueueFree(); }, pump,
                              [&] { return cancel.requested.load(); });
        if (!free) {
            break;
        }
        handed += serial.postSend(std::span(bytes).subspan(handed));
    }
    return handed;
}

} // namespace vexlor
