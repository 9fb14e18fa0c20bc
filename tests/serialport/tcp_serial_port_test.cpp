// Remote ports against real servers: pyserial's COM-PORT server over its loop, and ser2net with
// one of our pseudo-terminals as its device (bytes, settings arriving at the device, a server
// going away). The hostile cases and the protocol's paths are remote_port_test.cpp's.

#include "serialport/port_waiter.h"
#include "serialport/tcp_serial_port.h"

#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The upper limit for waits that normally end far sooner. It bounds a failing run and does not
// slow down a passing one.
constexpr int kGenerousMs = 10000;
// Reads wait for their count, or 10 s.
constexpr Timeouts kPatient{0, 0, kGenerousMs, 0, kGenerousMs};

// Against a server of pyserial's over its loop:// port, where our RTS comes back as its CTS and
// our DTR as its DSR: the lines we set come back to us as modem-state notifications.
TEST(RemotePortLineReports, APyserialServerNotifiesTheLinesWeSetOnItsLoop) {
    if (std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-serial is not installed (apt-get install python3-serial)";
    }
    FILE *server =
        ::popen("/usr/bin/python3 " VEXLOR_SERIAL_PEERS_DIR "/rfc2217_loop_server.py", "r");
    ASSERT_NE(server, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
    {
        auto [port, error] =
            openSerialPort("rfc2217://127.0.0.1:" + std::to_string(std::atoi(line)));
        ASSERT_NE(port, nullptr) << error.describe();
        std::vector<LineEventKind> seen;
        PortWaiter waiter;
        // Reads and takes reports until want has been seen (in order, among others).
        const auto until = [&](std::vector<LineEventKind> want) {
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
            std::size_t next = 0;
            while (next < want.size() && std::chrono::steady_clock::now() < end) {
                waiter.wait(port.get(), nullptr, 100);
                std::uint8_t buffer[64];
                int got = 0;
                if (!port->readAvailable(buffer, sizeof buffer, got)) {
                    return false;
                }
                std::vector<LineReport> reports;
                port->takeLineReports(reports);
                for (const LineReport &r : reports) {
                    seen.push_back(r.kind);
                    if (next < want.size() && r.kind == want[next]) {
                        ++next;
                    }
                }
            }
            return next == want.size();
        };
        LineSettings settings;
        ASSERT_TRUE(port->getLineSettings(settings));
        const auto set = [&](bool dtr, bool rts) {
            settings.flags &= ~(lineflag::kDtrControlMask | lineflag::kRtsControlMask);
            settings.flags |=
                (dtr ? lineflag::kDtrControlEnable : 0) | (rts ? lineflag::kRtsControlEnable : 0);
            return port->setLineSettings(settings);
        };
        using K = LineEventKind;
        ASSERT_TRUE(set(false, false));
        EXPECT_TRUE(until({K::CtsOff}));
        ASSERT_TRUE(set(false, true));
        EXPECT_TRUE(until({K::CtsOn}));
        ASSERT_TRUE(set(true, true));
        EXPECT_TRUE(until({K::DsrOn}));
        ASSERT_TRUE(set(true, false));
        EXPECT_TRUE(until({K::CtsOff}));
        // The loop's DCD is always on and its RI always off; DSR went off with DTR above only
        // if it was on at the start.
        for (const K kind : seen) {
            EXPECT_NE(kind, K::RiOn);
            EXPECT_NE(kind, K::DcdOff);
        }
    } // closing the port ends the server
    EXPECT_EQ(::pclose(server), 0);
}

// ---- against ser2net ----

class RemotePortSer2net : public ::testing::TestWithParam<bool> {
protected:
    // Builds the chain from the device outwards: ser2net is given the pseudo-terminal and the port
    // then connects to ser2net. Without a working ser2net the test is skipped; a port that does
    // not open is a failure. In either case the test body does not run.
    void SetUp() override {
        server_ = std::make_unique<test::Ser2netServer>(pty_.devicePath(), GetParam());
        if (!server_->ok()) {
            GTEST_SKIP() << "ser2net could not be started: " << server_->problem();
        }
        OpenedPort opened = openSerialPort(server_->name());
        port_ = std::move(opened.port);
        ASSERT_NE(port_, nullptr) << server_->name() << ": " << opened.error.describe();
        ASSERT_TRUE(port_->setTimeouts(kPatient));
    }

    // Waits for count bytes under the patient time-outs. If fewer come, the result is shorter, and
    // the caller's comparison shows what did arrive.
    Bytes read(int count) {
        Bytes b(static_cast<std::size_t>(count));
        int got = 0;
        EXPECT_TRUE(port_->read(b.data(), count, got)) << port_->lastError().describe();
        // A negative count cast to size_t would ask for an enormous vector, so it is held at 0.
        b.resize(static_cast<std::size_t>(std::max(got, 0)));
        return b;
    }

    // The assertions leave this helper and not the test that called it; the failure is recorded
    // all the same.
    void write(const Bytes &bytes) {
        int written = 0;
        ASSERT_TRUE(port_->write(bytes.data(), static_cast<int>(bytes.size()), written));
        ASSERT_EQ(written, static_cast<int>(bytes.size()));
    }

    // Members are destroyed from the last to the first: the port closes before its server stops,
    // and the server before the device it has open goes away.
    test::PtyPair pty_;
    std::unique_ptr<test::Ser2netServer> server_;
    std::unique_ptr<SerialPort> port_;
};

// The parameter says whether Telnet is spoken, and it gives each test its rfc2217 or tcp name.
INSTANTIATE_TEST_SUITE_P(Both, RemotePortSer2net, ::testing::Values(true, false),
                         [](const auto &p) { return p.param ? "rfc2217" : "tcp"; });

TEST_P(RemotePortSer2net, EveryByteValueGoesBothWays) {
    // 4 * 256 + 3 = 1027 bytes. The value 0xFF has to be doubled on the way over Telnet and left
    // alone over raw TCP, and in both cases it must arrive once.
    Bytes all;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) {
            all.push_back(static_cast<std::uint8_t>(b));
        }
    }
    all.insert(all.end(), {0xFF, 0xFF, 0xFF}); // a run of IAC values at the very end
    write(all);
    EXPECT_EQ(pty_.receive(all.size(), kGenerousMs), all);
    pty_.send(all);
    EXPECT_EQ(read(static_cast<int>(all.size())), all);
}

TEST_P(RemotePortSer2net, WaiterSeesInputAndHasInputAgrees) {
    EXPECT_FALSE(port_->hasInput());
    PortWaiter waiter;
    // Over Telnet this one byte travels as two, so it checks that hasInput() goes by decoded data
    // and not by what lies in the socket.
    pty_.send(Bytes{0xFF});
    EXPECT_TRUE(waiter.wait(port_.get(), nullptr, kGenerousMs).first);
    // The socket may have shown the server's negotiation first; the byte follows.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!port_->hasInput() && std::chrono::steady_clock::now() < until) {
        waiter.wait(port_.get(), nullptr, 100);
    }
    EXPECT_TRUE(port_->hasInput());
    EXPECT_EQ(read(1), Bytes{0xFF});
}

TEST_P(RemotePortSer2net, LineSettingsReachTheDeviceOnlyThroughRfc2217) {
    LineSettings s;
    ASSERT_TRUE(port_->getLineSettings(s));
    // Only over RFC 2217 can the client ask the server what is set, so raw TCP has no known values
    // to compare.
    if (GetParam()) {
        EXPECT_EQ(s.baudRate, 9600u); // as the server's configuration has it
        EXPECT_EQ(s.byteSize, 8);
        EXPECT_EQ(s.parity, kNoParity);
    }
    const struct {
        std::uint32_t baud;
        std::uint8_t size;
        std::uint8_t parity;
        std::uint8_t stop;
        std::uint32_t flags;
        speed_t speed;
    } cases[] = {
        {19200, 7, kEvenParity, kTwoStopBits, lineflag::kBinary, B19200},
        {115200, 8, kOddParity, kOneStopBit, lineflag::kBinary | lineflag::kOutxCtsFlow, B115200},
    };
    // The device's state before the first change, which is what it must still be at the end of
    // every raw TCP case.
    termios untouched{};
    ASSERT_EQ(::tcgetattr(pty_.nearFd(), &untouched), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.baud);
        // Starts from the port's own settings, so the fields that a case does not name keep values
        // it already has.
        LineSettings wanted = s;
        wanted.baudRate = c.baud;
        wanted.byteSize = c.size;
        wanted.parity = c.parity;
        wanted.stopBits = c.stop;
        wanted.flags = c.flags;
        // This succeeds over raw TCP too, and the port reads the same settings back, although they
        // do not reach the device.
        ASSERT_TRUE(port_->setLineSettings(wanted)) << port_->lastError().detail;
        LineSettings got;
        ASSERT_TRUE(port_->getLineSettings(got));
        EXPECT_EQ(got, wanted);

        termios tio{};
        ASSERT_EQ(::tcgetattr(pty_.nearFd(), &tio), 0);
        if (GetParam()) {
            // The kernel keeps a pseudo-terminal at 8 data bits without parity whatever is set,
            // so those two are seen in the server's confirmation above, not here.
            EXPECT_EQ(cfgetospeed(&tio), c.speed);
            EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stop == kTwoStopBits);
            EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, (c.flags & lineflag::kOutxCtsFlow) != 0);
        } else {
            // Raw TCP sends no settings: the device stays as the server left it.
            EXPECT_EQ(cfgetospeed(&tio), cfgetospeed(&untouched));
            EXPECT_EQ(tio.c_cflag, untouched.c_cflag);
        }
    }
}

TEST_P(RemotePortSer2net, PurgeDropsWhatArrivedBefore) {
    pty_.send("old");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    PortWaiter waiter;
    // "old" has to be on this side before the purge; still under way, it would arrive afterwards
    // and be read in front of "new".
    while (!port_->hasInput() && std::chrono::steady_clock::now() < until) {
        waiter.wait(port_.get(), nullptr, 100);
    }
    ASSERT_TRUE(port_->hasInput());
    ASSERT_TRUE(port_->purge(kPurgeRxClear | kPurgeTxClear)) << port_->lastError().detail;
    pty_.send("new");
    EXPECT_EQ(read(3), (Bytes{'n', 'e', 'w'}));
}

TEST_P(RemotePortSer2net, ReadAvailableTakesWhatIsThereWithoutWaitingForMore) {
    // Time-outs that make a timed read of a chunk wait for the whole chunk, without limit: a
    // readAvailable() that fell back to it would not come back until the watchdog stops the
    // server.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{}));
    std::mutex mutex;
    std::condition_variable finished;
    bool returned = false;
    bool watchdogFired = false;
    // Waits for the reading loop to report back. The condition on returned matters: if the loop is
    // done before this thread starts to wait, the notification is missed but the flag is seen.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::milliseconds(kGenerousMs),
                               [&] { return returned; })) {
            watchdogFired = true;
            // Stopping the server ends the connection, which frees a read that is stuck on it and
            // lets the test fail instead of hang.
            server_->stop();
        }
    });
    pty_.send(Bytes{'a', 0xFF, 'b'});
    Bytes got;
    PortWaiter waiter;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (got.size() < 3 && std::chrono::steady_clock::now() < until) {
        waiter.wait(port_.get(), nullptr, 100);
        // Far larger than the three bytes sent, so a call that waited for a full chunk would not
        // return.
        std::uint8_t chunk[4096];
        int n = 0;
        if (!port_->readAvailable(chunk, static_cast<int>(sizeof chunk), n)) {
            break;
        }
        got.insert(got.end(), chunk, chunk + n);
    }
    {
        // The flag is set under the lock the watchdog waits with, and the lock is released before
        // the notification so that the woken thread can take it.
        const std::lock_guard lock(mutex);
        returned = true;
    }
    finished.notify_one();
    // After the join nobody else touches watchdogFired, so it is read without the lock.
    watchdog.join();
    EXPECT_FALSE(watchdogFired);
    EXPECT_EQ(got, (Bytes{'a', 0xFF, 'b'}));
}

TEST_P(RemotePortSer2net, WriteAvailableTakesWhatFitsAndTheWaiterWakesForRoom) {
    // Nobody reads the device: the pseudo-terminal fills, then the server's buffers, then the
    // socket's, and writeAvailable() takes less than offered without waiting.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{}));
    constexpr std::size_t kChunk = 64 * 1024;
    // A limit of 256 MiB, so that a connection that kept taking bytes would end the loop and fail
    // the test.
    constexpr std::size_t kMost = 256 * 1024 * 1024;
    // i * 7 alone repeats every 256 bytes, so a lost or doubled block of that size would go
    // unseen. The second term moves the pattern on by one every 512 bytes: positions 0 and 256
    // give 0, but 512 gives 1.
    auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 9)); };
    Bytes chunk(kChunk);
    std::size_t handed = 0;
    bool full = false;
    while (!full && handed < kMost) {
        for (std::size_t i = 0; i < kChunk; ++i) {
            // The pattern follows the position in the whole stream, not in the chunk, so the
            // reader can check it with a running count of its own.
            chunk[i] = pattern(handed + i);
        }
        int written = 0;
        ASSERT_TRUE(port_->writeAvailable(chunk.data(), static_cast<int>(kChunk), written))
            << port_->lastError().detail;
        ASSERT_GE(written, 0);
        handed += static_cast<std::size_t>(written);
        // Taking less than was offered is the sign that the buffers are full; a count of 0
        // qualifies too.
        full = static_cast<std::size_t>(written) < kChunk;
    }
    ASSERT_TRUE(full) << "the connection took " << handed << " bytes without filling";

    // The device starts reading; the waiter must wake for the room this makes.
    std::atomic<std::size_t> checked{0};
    std::atomic<bool> wrong{false};
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::size_t at = 0;
        auto last = std::chrono::steady_clock::now();
        std::uint8_t buffer[16 * 1024];
        // The reader gives up 40 s after its last byte, so it ends even if the test leaves early
        // without setting stop.
        while (!stop && std::chrono::steady_clock::now() - last <
                            std::chrono::milliseconds(4 * kGenerousMs)) {
            pollfd p{pty_.farFd(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t r = ::read(pty_.farFd(), buffer, sizeof buffer);
            for (ssize_t i = 0; i < r; ++i, ++at) {
                // Stays true once a byte was wrong, whatever follows.
                wrong = wrong || buffer[i] != pattern(at);
            }
            if (r > 0) {
                last = std::chrono::steady_clock::now();
                checked = at;
            }
        }
    });
    PortWaiter waiter;
    // Asks to be woken for room alone, not for input.
    const PortWaiter::Ready ready =
        waiter.wait(port_.get(), PortWaiter::Interest{false, true}, nullptr, {}, kGenerousMs);
    EXPECT_TRUE(ready.first || ready.firstWritable) << "no wake-up for room";

    // The rest of the chunk goes when there is room, in order.
    std::size_t rest = kChunk - (handed % kChunk);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (rest > 0 && std::chrono::steady_clock::now() < until) {
        int written = 0;
        ASSERT_TRUE(
            port_->writeAvailable(chunk.data() + (kChunk - rest), static_cast<int>(rest), written));
        rest -= static_cast<std::size_t>(written);
        handed += static_cast<std::size_t>(written);
        if (rest > 0) {
            waiter.wait(port_.get(), PortWaiter::Interest{false, true}, nullptr, {}, 100);
        }
    }
    EXPECT_EQ(rest, 0u);
    const auto allThere =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kGenerousMs);
    while (checked.load() < handed && !wrong && std::chrono::steady_clock::now() < allThere) {
        // With no port to watch this is a pause of 10 ms.
        waiter.wait(nullptr, nullptr, 10);
    }
    // Set before the join; the reader looks at it between polls of 100 ms at most.
    stop = true;
    device.join();
    EXPECT_FALSE(wrong.load());
    // Equal counts together with a matching pattern mean that nothing was lost, doubled or put out
    // of order.
    EXPECT_EQ(checked.load(), handed);
}

TEST_P(RemotePortSer2net, StoppedServerIsAGoneDeviceAndARestartedOneOpensAgain) {
    server_->stop();
    PortWaiter waiter;
    EXPECT_TRUE(waiter.wait(port_.get(), nullptr, kGenerousMs).first);
    std::uint8_t buffer[1];
    int got = 0;
    EXPECT_FALSE(port_->read(buffer, 1, got));
    EXPECT_EQ(port_->lastError().code, ENODEV) << port_->lastError().describe();
    // The old port has to go first: while it exists, a second open of the same remote port in this
    // process is refused as busy.
    port_.reset();

    ASSERT_TRUE(server_->start()) << server_->problem();
    OpenedPort opened = openSerialPort(server_->name());
    port_ = std::move(opened.port);
    ASSERT_NE(port_, nullptr) << opened.error.describe();
    ASSERT_TRUE(port_->setTimeouts(kPatient));
    pty_.send("back");
    EXPECT_EQ(read(4), (Bytes{'b', 'a', 'c', 'k'}));
}

} // namespace
} // namespace vexlor