// Remote ports next to a local one: throughput each way and one-byte round-trip latency, in one
// run, for
// - a local pseudo-terminal opened directly,
// - the same kind of pseudo-terminal served by ser2net on 127.0.0.1, through rfc2217://,
// - and through raw tcp://,
// each with ser2net's default character delay and without it.
// The far end of each pseudo-terminal is driven by this program. The port is used the way the
// capture loop uses it: under the session's time-outs, a PortWaiter wait, then readAvailable()
// and writeAvailable(), which must neither wait for the line to pause nor for the write to
// drain (a backend that fell back to its timed read would show the read interval in every
// round trip).
//
// Figures per path:
// - MB/s from the device to us and from us to the device (every byte value, so 0xFF is
//   escaped on the Telnet path), with the count checked;
// - round trip of one byte (we write, the far end echoes, we read) as median, 99th percentile
//   and maximum in microseconds.
//
// Usage: bench_remote [MiB per direction, default 4] [round trips, default 2000]

#include "capture/port_session.h"
#include "serialport/port_waiter.h"
#include "serialport/serial_port.h"

#include "bench_pty.h"

#include "support/ser2net_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vexlor;
using bench::Pty;

std::uint8_t pattern(std::size_t i) {
    return static_cast<std::uint8_t>(i * 7 + (i >> 8));
}

// Reads from the port the capture loop's way until count bytes came; false on a wrong byte,
// an error or 10 s without progress.
bool receiveAll(SerialPort &port, PortWaiter &waiter, std::size_t count) {
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::size_t got = 0;
    auto lastProgress = Clock::now();
    while (got < count) {
        waiter.wait(&port, nullptr, 200);
        int n = 0;
        if (!port.readAvailable(chunk.data(), static_cast<int>(chunk.size()), n)) {
            std::printf("  read failed: error %d %s\n", port.lastError().code,
                        port.lastError().detail.c_str());
            return false;
        }
        for (int i = 0; i < n; ++i, ++got) {
            if (chunk[static_cast<std::size_t>(i)] != pattern(got)) {
                std::printf("  wrong byte at %zu\n", got);
                return false;
            }
        }
        if (n > 0) {
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(10)) {
            std::printf("  stalled at %zu of %zu bytes\n", got, count);
            return false;
        }
    }
    return true;
}

void writeAllFd(int fd, std::size_t count) {
    std::vector<std::uint8_t> chunk(16 * 1024);
    std::size_t sent = 0;
    while (sent < count) {
        const std::size_t n = std::min(chunk.size(), count - sent);
        for (std::size_t i = 0; i < n; ++i) {
            chunk[i] = pattern(sent + i);
        }
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::write(fd, chunk.data() + done, n - done);
            if (r > 0) {
                done += static_cast<std::size_t>(r);
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        sent += n;
    }
}

// Reads count bytes from fd, checking them; the number of bytes that matched.
std::size_t readAllFd(int fd, std::size_t count) {
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::size_t got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) {
            break;
        }
        const ssize_t r = ::read(fd, chunk.data(), chunk.size());
        if (r <= 0) {
            break;
        }
        for (ssize_t i = 0; i < r; ++i, ++got) {
            if (chunk[static_cast<std::size_t>(i)] != pattern(got)) {
                return got;
            }
        }
    }
    return got;
}

// Hands all count bytes to the port the capture loop's way: what it takes now, then a wait for
// room; false on an error or 10 s without progress.
bool sendAll(SerialPort &port, PortWaiter &waiter, const std::uint8_t *data, int count) {
    int sent = 0;
    auto lastProgress = Clock::now();
    while (sent < count) {
        int written = 0;
        if (!port.writeAvailable(data + sent, count - sent, written)) {
            std::printf("  write failed: error %d %s\n", port.lastError().code,
                        port.lastError().detail.c_str());
            return false;
        }
        sent += written;
        if (written > 0) {
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(10)) {
            std::printf("  write stalled at %d of %d bytes\n", sent, count);
            return false;
        }
        if (sent < count) {
            waiter.wait(&port, PortWaiter::Interest{false, true}, nullptr, {}, 200);
        }
    }
    return true;
}

void measure(const char *label, SerialPort &port, Pty &pty, std::size_t bytes, int trips) {
    PortWaiter waiter;
    port.setTimeouts(kSessionTimeouts);

    // Device to us.
    auto start = Clock::now();
    std::thread writer([&] { writeAllFd(pty.master, bytes); });
    const bool inOk = receiveAll(port, waiter, bytes);
    writer.join();
    const double inSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Us to the device.
    std::atomic<std::size_t> arrived{0};
    start = Clock::now();
    std::thread reader([&] { arrived = readAllFd(pty.master, bytes); });
    std::vector<std::uint8_t> chunk(16 * 1024);
    bool outOk = true;
    for (std::size_t sent = 0; sent < bytes && outOk;) {
        const std::size_t n = std::min(chunk.size(), bytes - sent);
        for (std::size_t i = 0; i < n; ++i) {
            chunk[i] = pattern(sent + i);
        }
        outOk = sendAll(port, waiter, chunk.data(), static_cast<int>(n));
        sent += n;
    }
    reader.join();
    outOk = outOk && arrived.load() == bytes;
    const double outSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    // One byte there and back; the far end echoes.
    std::atomic<bool> echoing{true};
    std::thread echo([&] {
        std::uint8_t b = 0;
        while (echoing.load()) {
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::read(pty.master, &b, 1) == 1) {
                while (::write(pty.master, &b, 1) != 1) {
                }
            }
        }
    });
    std::vector<double> micros;
    for (int i = 0; i < trips; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(i);
        const auto t0 = Clock::now();
        if (!sendAll(port, waiter, &b, 1)) {
            break;
        }
        // Read into room for a whole chunk, as the capture loop does: the byte must come back
        // as soon as it is there, not when the line has been quiet for a while.
        std::uint8_t back[4096];
        int got = 0;
        while (got == 0) {
            waiter.wait(&port, nullptr, 1000);
            if (!port.readAvailable(back, static_cast<int>(sizeof back), got)) {
                break;
            }
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    echoing = false;
    echo.join();
    std::sort(micros.begin(), micros.end());
    if (micros.empty()) {
        micros.push_back(0);
        std::printf("%s: round trips failed\n", label);
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-26s in %7.1f MB/s%s  out %7.1f MB/s%s  round trip median %6.0f us  p99 %6.0f "
                "us  max %6.0f us\n",
                label, mb / inSeconds, inOk ? "" : " (FAILED)", mb / outSeconds,
                outOk ? "" : " (FAILED)", micros[micros.size() / 2],
                micros[micros.size() * 99 / 100], micros.back());
}

} // namespace

int main(int argc, char **argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
    const int trips = argc > 2 ? std::atoi(argv[2]) : 2000;
    const std::size_t bytes = std::max<std::size_t>(mib, 1) * 1024 * 1024;
    std::printf("%zu MiB each way, %d round trips of one byte\n", bytes / (1024 * 1024), trips);

    {
        Pty pty;
        auto [port, error] = pty.open() ? openSerialPort(pty.path) : OpenedPort{};
        if (!port) {
            std::printf("local pty: cannot open (error %d)\n", error.code);
            return 1;
        }
        measure("local pty", *port, pty, bytes, trips);
    }
    struct Served {
        const char *label;
        bool telnet;
        std::vector<std::string> options;
    };
    // ser2net holds back what the device sends for about two characters' time (at least 1 ms)
    // to fill its packets; the second pair of rows shows the path without that wait.
    const Served served[] = {
        {"ser2net rfc2217://", true, {}},
        {"ser2net tcp://", false, {}},
        {"ser2net rfc2217:// nodelay", true, {"chardelay: false"}},
        {"ser2net tcp:// nodelay", false, {"chardelay: false"}},
    };
    for (const Served &s : served) {
        Pty pty;
        if (!pty.open()) {
            return 1;
        }
        vexlor::test::Ser2netServer server(pty.path, s.telnet, s.options);
        if (!server.ok()) {
            std::printf("ser2net: %s\n", server.problem().c_str());
            return 1;
        }
        auto [port, error] = openSerialPort(server.name());
        if (!port) {
            std::printf("%s: cannot open (error %d)\n", server.name().c_str(), error.code);
            return 1;
        }
        measure(s.label, *port, pty, bytes, trips);
    }
    return 0;
}
