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
// Room for output: a Windows port sends without waiting with one overlapped write at a time,
// which the driver takes in its own time (a device that holds the line off keeps it pending). A
// port watched for output adds the event of its write in flight, signalled when the driver has
// taken the block; with none in flight it has room now, and the wait does not sleep. A port not
// watched for input gets no waiting read, so its bytes stay with the driver (and its own flow
// control) until there is room for them again.
//
// Line events: a port that watches its line (WaitCommEvent) adds that event while it is watched
// for input; when it fires the port counts as having input, so the loop reads it and then takes
// its line reports.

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

PortWaiter::Ready PortWaiter::wait(SerialPort *first, SerialPort *second, int timeoutMs) {
    return wait(first, Interest{}, second, Interest{}, timeoutMs);
}

PortWaiter::Ready PortWaiter::wait(SerialPort *first, Interest firstInterest, SerialPort *second,
                                   Interest secondInterest, int timeoutMs) {
    Ready result;
    WinWaitable *const ports[2] = {dynamic_cast<WinWaitable *>(first),
                                   dynamic_cast<WinWaitable *>(second)};
    const Interest interests[2] = {first != nullptr ? firstInterest : Interest{false, false},
                                   second != nullptr ? secondInterest : Interest{false, false}};
    // The wake event, and per port its read, its write in flight and its line watch.
    HANDLE events[7] = {impl_->wakeEvent};
    DWORD count = 1;
    bool readyNow = false;
    auto add = [&](void *event) {
        if (event != nullptr) {
            events[count++] = static_cast<HANDLE>(event);
        }
    };
    for (int i = 0; i < 2; ++i) {
        if (interests[i].output) {
            // A port that is not a WinWaitable cannot be waited for: it counts as having room,
            // and its own timed write waits.
            void *const event = ports[i] != nullptr ? ports[i]->armWriteWait() : nullptr;
            readyNow = readyNow || event == nullptr;
            add(event);
        }
        if (interests[i].input && ports[i] != nullptr) {
            void *const event = ports[i]->armWait();
            readyNow = readyNow || event == nullptr;
            add(event);
            add(ports[i]->armLineWait());
        }
    }

    const DWORD limit = readyNow ? 0 : timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    const DWORD signalled = ::WaitForMultipleObjects(count, events, FALSE, limit);
    // The lowest signalled index is reported, so a pending wake is never hidden by a port.
    result.woken = signalled == WAIT_OBJECT_0;
    bool *const inputs[2] = {&result.first, &result.second};
    bool *const rooms[2] = {&result.firstWritable, &result.secondWritable};
    for (int i = 0; i < 2; ++i) {
        if (interests[i].output) {
            *rooms[i] = ports[i] == nullptr || ports[i]->collectWriteWait();
        }
        if (interests[i].input && ports[i] != nullptr) {
            *inputs[i] = ports[i]->collectWait();
        }
    }
    return result;
}

} // namespace vexlor
