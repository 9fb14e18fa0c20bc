#include "capture/send_handoff.h"

#include "capture/serial.h"

#include <algorithm>
#include <array>

namespace vexlor {

void SendHandoff::add(std::span<const std::uint8_t> bytes) {
    waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
}

void SendHandoff::drop() {
    waiting_.clear();
    if (fed_ != nullptr) {
        fed_->setHostSendOpen(false);
        fed_ = nullptr;
    }
}

std::size_t SendHandoff::feed(TSerial &serial) {
    if (waiting_.empty()) {
        return 0;
    }
    // The loop would refuse every block while the monitored port is gone: the send ends.
    if (serial.portLost(PortRole::Monitored)) {
        drop();
        return 0;
    }
    // The queue seen free (acquire) orders our writes to it after the loop's last use of it.
    if (!serial.sendQueueFree()) {
        return 0;
    }
    std::array<std::uint8_t, kSendQueueSize> block;
    const std::size_t count = std::min(waiting_.size(), block.size());
    std::copy_n(waiting_.begin(), count, block.begin());
    // Told before the block is published: the loop starts no answer between this block and the
    // next.
    const bool more = waiting_.size() > count;
    serial.setHostSendOpen(more);
    fed_ = more ? &serial : nullptr;
    const std::size_t handed = serial.postSend(std::span(block.data(), count));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(handed));
    return handed;
}

} // namespace vexlor
