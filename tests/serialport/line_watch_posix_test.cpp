// Line watching on POSIX: the input's damage marks undone on a real line discipline, and the
// modem watch's thread over scripted lines (a pseudo-terminal has none).

#include "serialport/modem_watch.h"
#include "serialport/port_waiter.h"
#include "serialport/posix_waitable.h"
#include "serialport/serial_port.h"

#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vexlor {
namespace {

using test::openPort;
using test::PtyPair;
using Clock = std::chrono::steady_clock;
using K = LineEventKind;

// Bytes that look like the line discipline's marks come out exactly as the device sent them,
// through both read paths, whatever size the reads are, and without a report (a pty's input is
// not marked; a real device's marks are undone by MarkedInput, tested on its own).
TEST(SerialPortMarks, DataThatLooksLikeMarksComesOutUnchanged) {
    std::vector<std::uint8_t> sent;
    for (int i = 0; i < 256; ++i) {
        sent.push_back(static_cast<std::uint8_t>(i));
    }
    for (const std::vector<std::uint8_t> &tail : {std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF},
                                                  {0xFF, 0x00, 'x'},
                                                  {0xFF, 0x00, 0x00},
                                                  {0xFF}}) {
        sent.insert(sent.end(), tail.begin(), tail.end());
    }
    struct Case {
        const char *name;
        bool timed;
        int readBytes;
    };
    for (const Case &c :
         {Case{"timed, whole", true, 4096}, Case{"timed, byte by byte", true, 1},
          Case{"available, whole", false, 4096}, Case{"available, byte by byte", false, 1}}) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        auto port = openPort(pty.devicePath());
        ASSERT_NE(port, nullptr);
        Timeouts timeouts;
        timeouts.readInterval = 0xFFFFFFFF; // return with what has arrived
        ASSERT_TRUE(port->setTimeouts(timeouts));
        pty.send(sent);
        std::vector<std::uint8_t> got;
        std::vector<LineReport> reports;
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (got.size() < sent.size() && Clock::now() < until) {
            std::uint8_t buffer[4096];
            int n = 0;
            ASSERT_TRUE(c.timed ? port->read(buffer, c.readBytes, n)
                                : port->readAvailable(buffer, c.readBytes, n));
            got.insert(got.end(), buffer, buffer + n);
            port->takeLineReports(reports);
            if (n == 0) {
                pollfd p{dynamic_cast<PosixWaitable &>(*port).pollFd(), POLLIN, 0};
                ::poll(&p, 1, 100);
            }
        }
        EXPECT_EQ(got, sent);
        EXPECT_TRUE(reports.empty());
    }
}

// --- the modem watch over scripted lines ---

// Levels and counters set by the test; the wait blocks on a pipe (like the ioctl, a signal ends
// it with EINTR) until the test says a line changed.
class ScriptedLines final : public ModemLines {
public:
    struct State {
        std::mutex mutex;
        int levels = 0;
        std::optional<ModemCounts> counts = ModemCounts{};
        bool canWait = true;
        bool hasLevels = true;
        int pipe[2] = {-1, -1};
        State() { EXPECT_EQ(::pipe(pipe), 0); }
        ~State() {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        void change(int newLevels, std::optional<ModemCounts> newCounts) {
            {
                std::lock_guard lock(mutex);
                levels = newLevels;
                counts = newCounts;
            }
            const char one = 1;
            EXPECT_EQ(::write(pipe[1], &one, 1), 1);
        }
    };

    explicit ScriptedLines(std::shared_ptr<State> state)
        : state_(std::move(state)) {}

    std::optional<int> levels() override {
        std::lock_guard lock(state_->mutex);
        if (!state_->hasLevels) {
            return std::nullopt;
        }
        return state_->levels;
    }
    std::optional<ModemCounts> counts() override {
        std::lock_guard lock(state_->mutex);
        return state_->counts;
    }
    int waitForChange() override {
        if (!state_->canWait) {
            return EINVAL;
        }
        pollfd p{state_->pipe[0], POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            return errno;
        }
        char byte = 0;
        EXPECT_EQ(::read(state_->pipe[0], &byte, 1), 1);
        return 0;
    }

private:
    std::shared_ptr<State> state_;
};

std::vector<K> kindsOf(const std::vector<LineReport> &reports) {
    std::vector<K> kinds;
    for (const LineReport &r : reports) {
        EXPECT_EQ(r.offset, -1);
        kinds.push_back(r.kind);
    }
    return kinds;
}

TEST(ModemWatch, ChangesFromLevelsAndCounters) {
    struct Case {
        const char *name;
        int before;
        int after;
        std::optional<ModemCounts> countsBefore;
        std::optional<ModemCounts> countsAfter;
        std::vector<K> kinds;
    };
    const ModemCounts none;
    const Case cases[] = {
        {"nothing", TIOCM_CTS, TIOCM_CTS, none, none, {}},
        {"CTS up", 0, TIOCM_CTS, none, ModemCounts{1, 0, 0, 0}, {K::CtsOn}},
        {"DSR and DCD down",
         TIOCM_DSR | TIOCM_CAR,
         0,
         none,
         ModemCounts{0, 1, 1, 0},
         {K::DsrOff, K::DcdOff}},
        {"without counters", 0, TIOCM_RNG, std::nullopt, std::nullopt, {K::RiOn}},
        {"a CTS pulse between two looks",
         0,
         0,
         none,
         ModemCounts{2, 0, 0, 0},
         {K::CtsOn, K::CtsOff}},
        {"a ring counted on one edge", 0, 0, none, ModemCounts{0, 0, 0, 1}, {K::RiOn, K::RiOff}},
        {"a pulse, then a change",
         0,
         TIOCM_DSR,
         none,
         ModemCounts{0, 3, 0, 0},
         {K::DsrOn, K::DsrOff, K::DsrOn}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LineReport> out;
        modemChanges(c.before, c.after, c.countsBefore, c.countsAfter, out);
        EXPECT_EQ(kindsOf(out), c.kinds);
    }
}

bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

std::vector<K> takeWhenReady(ModemWatch &watch) {
    EXPECT_TRUE(readable(watch.readyFd(), 20000));
    std::vector<LineReport> out;
    watch.take(out);
    EXPECT_FALSE(readable(watch.readyFd(), 0)); // emptied with the take
    return kindsOf(out);
}

TEST(ModemWatch, AWaitingWatchReportsEachChangeAndStopsWhileBlocked) {
    auto state = std::make_shared<ScriptedLines::State>();
    // Started by a thread that blocks every signal (its threads inherit the mask): the stop
    // must still reach the wait.
    sigset_t all;
    sigset_t was;
    sigfillset(&all);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &all, &was), 0);
    auto watch = ModemWatch::start(std::make_unique<ScriptedLines>(state), 100);
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &was, nullptr), 0);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->mode(), ModemWatch::Mode::Wait);
    state->change(TIOCM_CTS, ModemCounts{1, 0, 0, 0});
    EXPECT_EQ(takeWhenReady(*watch), std::vector<K>{K::CtsOn});
    state->change(TIOCM_CTS | TIOCM_CAR, ModemCounts{1, 0, 1, 0});
    EXPECT_EQ(takeWhenReady(*watch), std::vector<K>{K::DcdOn});
    // The thread is blocked in its wait with nothing to come: the stop must still end it.
    const auto before = Clock::now();
    watch.reset();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
}

TEST(ModemWatch, ADriverThatCannotWaitIsPolledAndTheLevelsAtTheStartAreReported) {
    auto state = std::make_shared<ScriptedLines::State>();
    state->canWait = false;
    state->levels = TIOCM_CTS | TIOCM_CAR;
    auto watch = ModemWatch::start(std::make_unique<ScriptedLines>(state), 20);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(takeWhenReady(*watch), (std::vector<K>{K::CtsOn, K::DcdOn}));
    {
        std::lock_guard lock(state->mutex);
        state->levels = TIOCM_CTS | TIOCM_CAR | TIOCM_DSR;
    }
    EXPECT_EQ(takeWhenReady(*watch), std::vector<K>{K::DsrOn});
    EXPECT_EQ(watch->mode(), ModemWatch::Mode::Poll);
}

TEST(ModemWatch, ADeviceWithoutModemLinesIsNotWatched) {
    auto state = std::make_shared<ScriptedLines::State>();
    state->hasLevels = false;
    EXPECT_EQ(ModemWatch::start(std::make_unique<ScriptedLines>(state), 20), nullptr);
}

// A port whose input never comes and whose line descriptor the test makes readable.
class LineOnlyPort final : public SerialPort, public PosixWaitable {
public:
    LineOnlyPort() {
        EXPECT_EQ(::pipe(input_), 0);
        EXPECT_EQ(::pipe(line_), 0);
    }
    ~LineOnlyPort() override {
        for (const int fd : {input_[0], input_[1], line_[0], line_[1]}) {
            ::close(fd);
        }
    }
    void changeLine() {
        const char one = 1;
        EXPECT_EQ(::write(line_[1], &one, 1), 1);
    }
    bool getLineSettings(LineSettings &) override { return false; }
    bool setLineSettings(const LineSettings &) override { return false; }
    bool getTimeouts(Timeouts &) override { return false; }
    bool setTimeouts(const Timeouts &) override { return false; }
    bool purge(unsigned) override { return false; }
    bool read(std::uint8_t *, int, int &got) override { return (got = 0), true; }
    bool write(const std::uint8_t *, int, int &written) override { return (written = 0), true; }
    bool hasInput() override { return false; }
    bool setOutputLine(LineSignal, bool) override { return false; }
    bool setBreak(bool) override { return false; }
    PortError lastError() const override { return {}; }
    int pollFd() const override { return input_[0]; }
    int pollLineFd() const override { return line_[0]; }

private:
    int input_[2] = {-1, -1};
    int line_[2] = {-1, -1};
};

// A line change ends the waiter's wait like input does, but only while the port's input is
// watched (a port held off is not woken for its lines either), and it is no input.
TEST(ModemWatch, ALineChangeEndsTheWaitWhileTheInputIsWatched) {
    LineOnlyPort port;
    port.changeLine();
    PortWaiter waiter;
    const PortWaiter::Ready held = waiter.wait(&port, {false, false}, nullptr, {}, 100);
    EXPECT_FALSE(held.woken);
    const auto start = Clock::now();
    const PortWaiter::Ready ready = waiter.wait(&port, {true, false}, nullptr, {}, 20000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(ready.woken);
    EXPECT_FALSE(ready.first);
}

} // namespace
} // namespace vexlor
