#pragma once
// Helpers shared by the serial layer's tests.

#include "serialport/serial_port.h"
#ifdef _WIN32
#include "serialport/serial_port_win.h"
#else
#include "serialport/posix_waitable.h"
#endif

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

namespace vexlor::test {

// Opens a port; the test fails (and the result is null) when it does not open.
inline std::unique_ptr<SerialPort> openPort(const std::string &device) {
    OpenedPort opened = openSerialPort(device);
    EXPECT_NE(opened.port, nullptr)
        << device << ": " << opened.error.describe() << " (" << opened.error.code << ")";
    return std::move(opened.port);
}

#ifdef _WIN32
// The port's own handle, for looking at the driver's state with plain Win32 calls.
inline HANDLE handleOf(const SerialPort &port) {
    return static_cast<HANDLE>(dynamic_cast<const WinSerialPort &>(port).commHandle());
}
#else
// The descriptor the POSIX backend polls for the port.
inline int fdOf(const SerialPort &port) {
    return dynamic_cast<const PosixWaitable &>(port).pollFd();
}
#endif

// Bytes the port has received and not yet read.
inline int pendingInput(SerialPort &port) {
#ifdef _WIN32
    // What the driver holds; bytes the port has already taken in are not counted.
    COMSTAT status{};
    DWORD errors = 0;
    ::ClearCommError(handleOf(port), &errors, &status);
    return static_cast<int>(status.cbInQue);
#else
    int n = 0;
    ::ioctl(fdOf(port), FIONREAD, &n);
    return n;
#endif
}

// Waits (generously) until at least count bytes wait at the port; true when they do.
inline bool waitForInput(SerialPort &port, int count, int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pendingInput(port) < count) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline constexpr Timeouts kReturnAtOnce{0xFFFFFFFFu, 0, 0, 0, 0};

} // namespace vexlor::test
