// PortWaiter on Windows: WaitForMultipleObjects over a wake event and the events of the ports'
// waiting reads.
//
// Each Windows port keeps an overlapped read pending while it waits (see serial_port_win.cpp);
// its event is signalled when input arrives or the port fails, and the bytes stay with the port
// for its next read. A read still pending when the wait ends for another reason is cancelled, so
// that between waits no read is in flight and the port is the host's to reconfigure.
//
// wake() sets an auto-reset event: any number of wakes before a wait end exactly one wait, and a
// wake while nobody waits ends the next one. SetEvent may be called from any thread, including
// a console control handler. Every Windows backend's port is WinWaitable; a port that were not
// would only add no event to the wait (and be read at the next pass anyway).
//
// Room for output: a Windows port's write hands the driver the block, which queues it, and waits
// under the port's own write time-outs, so there is no event for "the line has room". A port
// watched for output is reported writable at once, and the wait does not sleep; a port not
// watched for input gets no waiting read, so its bytes stay with the driver (and its own flow
// control) until there is room for them again.

#include "serialport/port_waiter.h"

#include "serialport/serial_port.h"
#include "serialport/win_waitable.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace vexlor {

struct PortWaiter::Impl {
    HANDLE wakeEvent = nullptr;
};

PortWaiter::PortWaiter()
    : impl_(std::make_unique<Impl>()) {
    impl_->wakeEvent = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (impl_->wakeEvent == nullptr) {
        // Without its event the waiter could neither wait nor be woken.
        std::fprintf(stderr, "PortWaiter: CreateEvent failed, error %lu\n", ::GetLastError());
        std::abort();
    }
}

PortWaiter::~PortWaiter() {
    ::CloseHandle(impl_->wakeEvent);
}

void PortWaiter::wake() {
    ::SetEvent(impl_->wakeEvent);
}

namespace {

// The event to wait on for port, or null when it is ready now (or cannot be waited for).
HANDLE waitEventFor(WinWaitable *port, bool &readyNow) {
    if (port == nullptr) {
        return nullptr;
    }
    const HANDLE event = static_cast<HANDLE>(port->armWait());
    readyNow = readyNow || event == nullptr;
    return event;
}

} // namespace

PortWaiter::Ready PortWaiter::wait(SerialPort *first, SerialPort *second, int timeoutMs) {
    return wait(first, Interest{}, second, Interest{}, timeoutMs);
}

PortWaiter::Ready PortWaiter::wait(SerialPort *first, Interest firstInterest, SerialPort *second,
                                   Interest secondInterest, int timeoutMs) {
    Ready result;
    result.firstWritable = first != nullptr && firstInterest.output;
    result.secondWritable = second != nullptr && secondInterest.output;
    WinWaitable *ports[2] = {firstInterest.input ? dynamic_cast<WinWaitable *>(first) : nullptr,
                             secondInterest.input ? dynamic_cast<WinWaitable *>(second) : nullptr};
    HANDLE events[3] = {impl_->wakeEvent, nullptr, nullptr};
    DWORD count = 1;
    bool readyNow = result.firstWritable || result.secondWritable;
    for (WinWaitable *port : ports) {
        if (const HANDLE event = waitEventFor(port, readyNow); event != nullptr) {
            events[count++] = event;
        }
    }

    const DWORD limit = readyNow ? 0 : timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    const DWORD signalled = ::WaitForMultipleObjects(count, events, FALSE, limit);
    // The lowest signalled index is reported, so a pending wake is never hidden by a port.
    result.woken = signalled == WAIT_OBJECT_0;
    bool *flags[2] = {&result.first, &result.second};
    for (int i = 0; i < 2; ++i) {
        if (ports[i] != nullptr) {
            *flags[i] = ports[i]->collectWait();
        }
    }
    return result;
}

} // namespace vexlor
