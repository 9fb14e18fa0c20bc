#pragma once
// SendHandoff: the host's side of the send queue. The queue takes one block of at most
// kSendQueueSize bytes; a send asked for while the loop still writes a block, or longer than a
// block, waits here, in the order the sends were asked for.
//
// Nothing here waits. The host calls feed() when a send is asked for and again whenever the
// capture thread's host signal has woken it (the loop raises it when it hands the queue back):
// each call hands over the next block if the queue is free. So the bytes of one send are all
// handed over, and logged as they leave, before the first block of the next one.
//
// Ending the session, clearing its log or closing the window drops what waits here (drop()); the
// capture thread drops the block it holds when its ports are detached. A monitored port that is
// lost refuses every block: feed() drops the rest then too.
//
// While blocks of a send are still to be handed over, the handoff tells the capture thread so
// (TSerial::setHostSendOpen): an automatic answer then waits for the end of the send instead of
// going out between two of its blocks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace vexlor {

class TSerial;

class SendHandoff {
public:
    // Queues bytes after those of the sends asked for earlier.
    void add(std::span<const std::uint8_t> bytes);
    // Hands the loop the next block when its queue is free; returns the bytes handed now (0: the
    // queue is busy, nothing waits, or the monitored port is lost and the rest was dropped).
    std::size_t feed(TSerial &serial);
    // Forgets the bytes not yet handed over.
    void drop();
    // Bytes not yet handed over.
    std::size_t waiting() const { return waiting_.size(); }

private:
    std::deque<std::uint8_t> waiting_;
    TSerial *fed_ = nullptr; // the thread told of an open send, to be told of its end
};

} // namespace vexlor
