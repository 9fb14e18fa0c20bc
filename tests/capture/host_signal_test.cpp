// The capture thread's wake-up as the host sleeps on it: whatever the platform waits on (a
// descriptor, an event object) is set by the first notify, cleared by drain, and set again by the
// next notify, so a host that drained and found nothing new sleeps until there is something.

#include "capture/host_signal.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

namespace vexlor {
namespace {

// Whether a host sleeping on the signal now would wake at once.
bool wouldWake(const HostSignal &signal) {
#ifdef _WIN32
    return ::WaitForSingleObject(static_cast<HANDLE>(signal.eventHandle()), 0) == WAIT_OBJECT_0;
#else
    pollfd p{signal.descriptor(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
#endif
}

TEST(HostSignal, WhatTheHostSleepsOnFollowsNotifyAndDrain) {
    HostSignal signal;
    ASSERT_TRUE(signal.waitable());
    EXPECT_FALSE(wouldWake(signal));
    const struct {
        const char *step;
        void (*act)(HostSignal &);
        bool wakes;
    } steps[] = {
        {"notify", [](HostSignal &s) { s.notify(); }, true},
        {"notify again", [](HostSignal &s) { s.notify(); }, true},
        {"drain", [](HostSignal &s) { s.drain(); }, false},
        {"drain again", [](HostSignal &s) { s.drain(); }, false},
        {"notify after drain", [](HostSignal &s) { s.notify(); }, true},
        {"drain once more", [](HostSignal &s) { s.drain(); }, false},
    };
    for (const auto &s : steps) {
        s.act(signal);
        EXPECT_EQ(wouldWake(signal), s.wakes) << s.step;
        EXPECT_EQ(signal.signalled(), s.wakes) << s.step;
    }
}

} // namespace
} // namespace vexlor
