// Line events through the real capture loop: scripted ports report modem changes, breaks and
// damaged bytes, and the capture keeps them per port, on the log's entries and clock.

#include "capture/serial.h"
#include "support/fake_serial_port.h"

#include "capture_test_util.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace vexlor {
namespace {

using test::entriesOf;
using test::eventually;
using test::FakePort;

std::vector<LineEvent> lineEventsOf(const TSerial &serial, PortRole role) {
    const StampView view = serial.stamps();
    std::vector<LineEvent> out;
    for (std::int32_t i = 0; i < view.lineEventCount(role); ++i) {
        out.push_back(view.lineEvent(role, i));
    }
    return out;
}

std::vector<LineEventKind> kindsOf(const std::vector<LineEvent> &events) {
    std::vector<LineEventKind> out;
    for (const LineEvent &e : events) {
        out.push_back(e.kind);
    }
    return out;
}

struct Rig {
    Rig() {
        PortError error;
        portHandle = FakePort::open(port, error);
        thruHandle = FakePort::open(thru, error);
    }
    void activate() { serial.attachPorts(std::move(portHandle), std::move(thruHandle)); }

    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::shared_ptr<FakePort> thru = std::make_shared<FakePort>();
    std::unique_ptr<SerialPort> portHandle;
    std::unique_ptr<SerialPort> thruHandle;
    TSerial serial;
};

TEST(CaptureLineEvents, TheOpenRecordsTheOutputsEachPortWasSetTo) {
    struct Case {
        std::uint32_t flags;
        LineEventKind dtr;
        LineEventKind rts;
    };
    const Case cases[] = {
        {0, LineEventKind::DtrOff, LineEventKind::RtsOff},
        {lineflag::kDtrControlEnable | lineflag::kRtsControlEnable, LineEventKind::DtrOn,
         LineEventKind::RtsOn},
        {lineflag::kDtrControlHandshake | lineflag::kRtsControlHandshake, LineEventKind::DtrOn,
         LineEventKind::RtsOn},
        {lineflag::kRtsControlEnable, LineEventKind::DtrOff, LineEventKind::RtsOn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        Rig rig;
        LineSettings settings;
        settings.flags = lineflag::kBinary | c.flags;
        rig.port->setReported(settings);
        rig.activate();
        rig.serial.detachPorts();
        EXPECT_EQ(kindsOf(lineEventsOf(rig.serial, PortRole::Monitored)),
                  (std::vector<LineEventKind>{c.dtr, c.rts}));
        // The thru port keeps its own, from its own settings (all off here).
        EXPECT_EQ(kindsOf(lineEventsOf(rig.serial, PortRole::Thru)),
                  (std::vector<LineEventKind>{LineEventKind::DtrOff, LineEventKind::RtsOff}));
    }
}

TEST(CaptureLineEvents, ReportsLandOnTheEntriesOfTheirBytesPerPort) {
    Rig rig;
    rig.activate();
    // The device drops CTS, then sends "ab" and a byte with a parity error, then raises DCD.
    rig.port->queueLine({'a', 'b', 0x5A},
                        {{LineEventKind::CtsOff, -1}, {LineEventKind::Parity, 2}});
    ASSERT_TRUE(eventually([&] { return entriesOf(rig.serial).size() == 3; }));
    rig.port->queueLine({}, {{LineEventKind::DcdOn, -1}}); // after them, on its own
    // Taken before the host's bytes come: a pass that read both would place it after them.
    ASSERT_TRUE(
        eventually([&] { return lineEventsOf(rig.serial, PortRole::Monitored).size() == 5; }));
    // The host's side: a break, then a byte with a framing error.
    rig.thru->queueLine({0x00, 'x'}, {{LineEventKind::Break, 0}, {LineEventKind::Framing, 1}});
    ASSERT_TRUE(eventually([&] {
        return lineEventsOf(rig.serial, PortRole::Monitored).size() == 5 &&
               lineEventsOf(rig.serial, PortRole::Thru).size() == 4;
    }));
    rig.serial.detachPorts();

    const auto entries = entriesOf(rig.serial);
    ASSERT_EQ(entries.size(), 5u);
    // The bytes are in the log as they came.
    EXPECT_EQ(entries[2], (test::Entry{LogIn, 0x5A}));
    EXPECT_EQ(entries[3], (test::Entry{LogOut, 0x00}));
    EXPECT_EQ(entries[4], (test::Entry{LogOut, 'x'}));

    struct Expected {
        LineEventKind kind;
        std::int32_t entry;
    };
    const auto check = [](const std::vector<LineEvent> &got, const std::vector<Expected> &want,
                          PortRole role) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, want[i].kind);
            EXPECT_EQ(got[i].entry, want[i].entry);
            EXPECT_EQ(got[i].role, role);
            if (i > 0) {
                EXPECT_GE(got[i].micros, got[i - 1].micros);
            }
        }
    };
    // CTS off was seen with the read that brought "ab": it shows before their first entry.
    check(lineEventsOf(rig.serial, PortRole::Monitored),
          {{LineEventKind::DtrOff, 0},
           {LineEventKind::RtsOff, 0},
           {LineEventKind::CtsOff, 0},
           {LineEventKind::Parity, 2},
           {LineEventKind::DcdOn, 3}},
          PortRole::Monitored);
    check(lineEventsOf(rig.serial, PortRole::Thru),
          {{LineEventKind::DtrOff, 0},
           {LineEventKind::RtsOff, 0},
           {LineEventKind::Break, 3},
           {LineEventKind::Framing, 4}},
          PortRole::Thru);
    // Stamped on the log's clock: the damaged byte's event is no earlier than its byte.
    const StampView stamps = rig.serial.stamps();
    ASSERT_TRUE(stamps.microsOf(2).has_value());
    EXPECT_GE(lineEventsOf(rig.serial, PortRole::Monitored)[3].micros, *stamps.microsOf(2));
}

TEST(CaptureLineEvents, AReaderNeverSeesAnErrorBeforeItsByte) {
    Rig rig;
    rig.activate();
    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::atomic<int> looks{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Events first, then the log: every error seen names an entry the log already has.
            const StampView stamps = rig.serial.stamps();
            const LogView log = rig.serial.view();
            for (std::int32_t i = 0; i < stamps.lineEventCount(PortRole::Monitored); ++i) {
                const LineEvent e = stamps.lineEvent(PortRole::Monitored, i);
                if (e.kind == LineEventKind::Parity && e.entry >= log.length / 2) {
                    violations.fetch_add(1);
                }
            }
            looks.fetch_add(1);
        }
    });
    constexpr int kBursts = 200;
    for (int i = 0; i < kBursts; ++i) {
        rig.port->queueLine({1, 2, 3, 4}, {{LineEventKind::Parity, 1}, {LineEventKind::Parity, 3}});
    }
    const bool all = eventually(
        [&] { return lineEventsOf(rig.serial, PortRole::Monitored).size() == 2 + 2 * kBursts; });
    ASSERT_TRUE(eventually([&] { return looks.load() > 0; }));
    done.store(true);
    reader.join();
    rig.serial.detachPorts();
    ASSERT_TRUE(all);
    EXPECT_EQ(violations.load(), 0);
    const auto events = lineEventsOf(rig.serial, PortRole::Monitored);
    const auto entries = entriesOf(rig.serial);
    for (std::size_t i = 2; i < events.size(); ++i) {
        ASSERT_LT(static_cast<std::size_t>(events[i].entry), entries.size());
        // Every error names one of the bytes scripted as bad (2 and 4 of each burst).
        EXPECT_TRUE(entries[events[i].entry].second == 2 || entries[events[i].entry].second == 4);
    }
}

} // namespace
} // namespace vexlor
