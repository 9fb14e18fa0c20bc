#include "capture/send_handoff.h"

#include "capture/serial.h"

namespace vexlor {

std::size_t handOffBytes(TSerial &serial, const std::vector<std::uint8_t> &bytes,
                         const MessagePump &pump, const SendCancel &cancel) {
    std::size_t handed = 0;
    while (handed < bytes.size()) {
        // The queue seen free orders our writes to the queue after the loop's last use of it.
        // A lost monitored port ends the send: the loop would refuse every block.
        auto ended = [&] {
            return cancel.requested.load() || serial.portLost(PortRole::Monitored);
        };
        bool free = waitUntil([&] { return serial.sendQueueFree(); }, pump, ended);
        // The cancel may arrive from the pump in the same wait that saw the queue free (the
        // session deactivated and the queue emptied by the detach): it still wins.
        if (!free || ended()) {
            break;
        }
        handed += serial.postSend(std::span(bytes).subspan(handed));
    }
    return handed;
}

} // namespace vexlor
