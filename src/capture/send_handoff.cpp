#include "capture/send_handoff.h"

#include "capture/serial.h"

#include <algorithm>
#include <cstring>

namespace vexlor {

std::size_t handOffBytes(TSerial &serial, const std::vector<std::uint8_t> &bytes,
                         const MessagePump &pump, const SendCancel &cancel) {
    std::size_t handed = 0;
    while (handed < bytes.size()) {
        // The acquire load of 0 orders our writes to SendData after the loop's last use of it.
        bool free = waitUntil([&] { return serial.SendLen.load(std::memory_order_acquire) == 0; },
                              pump, [&] { return cancel.requested.load(); });
        if (!free) {
            break;
        }
        std::size_t block = std::min<std::size_t>(bytes.size() - handed, kSendQueueSize);
        std::memcpy(serial.SendData, bytes.data() + handed, block);
        // Publishes the block: the loop reads SendData only after it has seen this store.
        serial.SendLen.store(static_cast<std::int32_t>(block), std::memory_order_release);
        serial.wake();
        handed += block;
    }
    return handed;
}

} // namespace vexlor
