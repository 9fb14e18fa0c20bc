#pragma once
// Checks that Wine cannot show when the Windows build's tests run under it over the session's
// pseudo-terminal pairs (scripts/wine/session.sh). Each has a name and a reason; a test that
// reaches one under Wine is skipped with that reason, and on Windows itself and on POSIX the
// check runs as written.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vexlor::test {

enum class WineGap {
    // Wine does not refuse a second CreateFile of a serial device opened without sharing.
    ExclusiveOpen,
    // The session holds both ends of each pty pair open for its whole run, so a test cannot make
    // a device vanish under an open port.
    DeviceGone,
    // Wine builds the device-control block of a pty partly from what the pty cannot hold: data
    // bits and parity as the pty forces them (and parity now and then as garbage), the DTR and
    // RTS controls from modem line levels that a pty does not have.
    PtyLineBlock,
    // Each pair's two ptys are joined by socat, whose own buffer makes room again shortly after
    // the line has filled up: a port cannot be held "full" under Wine. (An XOFF from the far end
    // still holds a port off that has XON/XOFF set: that is the near pty's own flow control.)
    RelayedLine,
    // A pty has no modem lines, sends no breaks and damages no bytes, and Wine refuses
    // GetCommModemStatus and WaitCommEvent on one (ERROR_NOT_SUPPORTED), so the port watches
    // nothing of its line: no line event of a serial port can be made to happen under Wine.
    PtyLineEvents,
    // The session's ser2net serves one end of a pty pair whose other end is COM7, the two joined
    // by socat: the line settings a remote port has the server put on its device never show at
    // COM7 (what the server confirms is checked instead), and the server runs for the whole
    // session, so no test can stop it under a connection (a lost and reconnected remote port is
    // shown against the tests' own servers on 127.0.0.1).
    SessionSer2net,
};

inline const char *wineGapReason(WineGap gap) {
    switch (gap) {
    case WineGap::ExclusiveOpen:
        return "Wine does not enforce exclusive opens of serial devices";
    case WineGap::DeviceGone:
        return "the Wine session's pty pairs cannot be made to vanish";
    case WineGap::RelayedLine:
        return "the session's pty pairs are relayed through socat's buffer";
    case WineGap::PtyLineEvents:
        return "a pty under Wine has no modem lines, breaks or line errors to report";
    case WineGap::PtyLineBlock:
        return "Wine reads a pty's framing and modem line controls back unreliably";
    case WineGap::SessionSer2net:
        return "the session's ser2net runs for the whole session on a relayed pty pair";
    }
    return "";
}

inline bool runningUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// For checks that a test makes only where they can be shown.
inline bool wineCannotShow(WineGap) {
    return runningUnderWine();
}

} // namespace vexlor::test

// Ends the current test as skipped, naming the gap, when it runs under Wine.
#define VEXLOR_SKIP_UNDER_WINE(gap)                                                                \
    do {                                                                                           \
        if (::vexlor::test::runningUnderWine()) {                                                  \
            GTEST_SKIP() << "Wine cannot show this: "                                              \
                         << ::vexlor::test::wineGapReason(::vexlor::test::WineGap::gap);           \
        }                                                                                          \
    } while (false)
