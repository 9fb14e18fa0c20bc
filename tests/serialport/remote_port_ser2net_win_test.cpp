// Remote ports in the Windows build against a real ser2net on 127.0.0.1: the Linux program that
// the Wine session runs beside Wine (scripts/wine/session.sh) with a pty pair as its device, whose
// other end is COM7 here. Skipped where no such session runs (on Windows itself). What the
// session's server cannot show is named in wine_gaps.h (SessionSer2net).

#include "serialport/port_waiter.h"
#include "serialport/serial_port.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kGenerousMs = 10000;
// Reads wait for their count, or 10 s.
constexpr Timeouts kPatient{0, 0, kGenerousMs, 0, kGenerousMs};

class RemotePortSer2netWin : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const char *served = std::getenv("VEXLOR_TEST_SER2NET");
        if (served == nullptr) {
            GTEST_SKIP() << "no ser2net beside Wine (scripts/wine/session.sh runs one)";
        }
        std::istringstream fields(served);
        std::string device;
        int telnetPort = 0;
        int rawPort = 0;
        fields >> device >> telnetPort >> rawPort;
        name_ = std::string(GetParam() ? "rfc2217" : "tcp") +
                "://127.0.0.1:" + std::to_string(GetParam() ? telnetPort : rawPort);
        OpenedPort local = openSerialPort(device);
        device_ = std::move(local.port);
        ASSERT_NE(device_, nullptr) << device << ": " << local.error.describe();
        ASSERT_TRUE(device_->setTimeouts(kPatient));
        // Both accepters serve the one device, and ser2net turns a client away ("in use") until
        // it has let the device go after the client before: opens are tried until a marker sent
        // from the device comes through, which also takes away what a case before left behind.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
        bool through = false;
        while (!through && std::chrono::steady_clock::now() < until) {
            port_.reset();
            OpenedPort remote = openSerialPort(name_);
            port_ = std::move(remote.port);
            if (port_ == nullptr) {
                lastProblem_ = remote.error.describe();
                continue;
            }
            ASSERT_TRUE(port_->setTimeouts(kShort));
            write(*device_, kMarker);
            through = markerArrives();
        }
        ASSERT_TRUE(through) << name_ << ": " << lastProblem_;
        ASSERT_TRUE(port_->setTimeouts(kPatient));
    }

    // Reads until the marker came (true) or the server closed or fell silent.
    bool markerArrives() {
        Bytes seen;
        for (;;) {
            std::uint8_t chunk[256];
            int got = 0;
            if (!port_->read(chunk, sizeof chunk, got)) {
                lastProblem_ = port_->lastError().describe();
                return false;
            }
            if (got == 0) {
                lastProblem_ = "the marker did not come through";
                return false;
            }
            seen.insert(seen.end(), chunk, chunk + got);
            if (seen.size() >= kMarker.size() &&
                std::equal(kMarker.begin(), kMarker.end(), seen.end() - kMarker.size())) {
                return true;
            }
        }
    }

    static Bytes read(SerialPort &port, std::size_t count) {
        Bytes b(count);
        std::size_t got = 0;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
        while (got < count && std::chrono::steady_clock::now() < until) {
            int n = 0;
            EXPECT_TRUE(port.read(b.data() + got, static_cast<int>(count - got), n))
                << port.lastError().describe();
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        b.resize(got);
        return b;
    }

    static void write(SerialPort &port, const Bytes &bytes) {
        int written = 0;
        ASSERT_TRUE(port.write(bytes.data(), static_cast<int>(bytes.size()), written))
            << port.lastError().describe();
        ASSERT_EQ(written, static_cast<int>(bytes.size()));
    }

    // Bytes that the cases' own data never holds in a row.
    inline static const Bytes kMarker{0xA5, 'P', 'R', 'B'};
    // Reads wait up to 2 s for more.
    static constexpr Timeouts kShort{500, 0, 2000, 0, kGenerousMs};

    std::string name_;
    std::string lastProblem_;
    std::unique_ptr<SerialPort> device_; // COM7: the device's side of the server's line
    std::unique_ptr<SerialPort> port_;   // the remote port
};

INSTANTIATE_TEST_SUITE_P(Both, RemotePortSer2netWin, ::testing::Values(true, false),
                         [](const auto &p) { return p.param ? "rfc2217" : "tcp"; });

TEST_P(RemotePortSer2netWin, EveryByteValueGoesBothWays) {
    Bytes all;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) {
            all.push_back(static_cast<std::uint8_t>(b));
        }
    }
    all.insert(all.end(), {0xFF, 0xFF, 0xFF}); // a run of IAC values at the very end
    write(*port_, all);
    EXPECT_EQ(read(*device_, all.size()), all);
    write(*device_, all);
    EXPECT_EQ(read(*port_, all.size()), all);
}

TEST_P(RemotePortSer2netWin, TheWaiterWakesForTheServersBytes) {
    PortWaiter waiter;
    write(*device_, Bytes{0xFF});
    // The socket may have shown the server's negotiation first; the byte follows.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!port_->hasInput() && std::chrono::steady_clock::now() < until) {
        waiter.wait(port_.get(), nullptr, 100);
    }
    EXPECT_TRUE(port_->hasInput());
    std::uint8_t b = 0;
    int got = 0;
    ASSERT_TRUE(port_->readAvailable(&b, 1, got));
    EXPECT_EQ(got, 1);
    EXPECT_EQ(b, 0xFF);
}

// rfc2217:// settings go to the server, which confirms them; raw TCP keeps them and reports them
// back. (What the server's pty then runs at cannot be seen from COM7: WineGap::SessionSer2net.)
TEST_P(RemotePortSer2netWin, SettingsReadBackAsSet) {
    LineSettings s;
    ASSERT_TRUE(port_->getLineSettings(s));
    if (GetParam()) {
        EXPECT_EQ(s.baudRate, 9600u); // as the server's configuration has it
    }
    const LineSettings before = s;
    s.baudRate = 19200;
    s.stopBits = kTwoStopBits;
    ASSERT_TRUE(port_->setLineSettings(s)) << port_->lastError().describe();
    LineSettings got;
    ASSERT_TRUE(port_->getLineSettings(got));
    EXPECT_EQ(got, s);
    EXPECT_TRUE(port_->setLineSettings(before)) << port_->lastError().describe();
}

} // namespace
} // namespace vexlor
