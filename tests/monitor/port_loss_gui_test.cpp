// A monitor window whose adapters come and go: pseudo-terminals behind symbolic links stand in
// for COM1 (the device) and COM2 (its host); closing a pair's far end pulls the adapter out, a
// new pair behind the same link plugs it back in. Also the Reconnect item, a full log, and the
// warning about another program that has the port open.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/settings_store.h"
#include "forms/status_bar.h"
#include "forms/toolbar_button.h"
#include "support/pluggable_ports.h"
#include "support/pty_pair.h"
#include "support/refused_threads.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vexlor {
namespace {

using test::DialogCall;
using test::PtyPair;
using test::ScriptedDialogs;
using Entry = std::pair<std::uint8_t, std::uint8_t>; // tag, byte

constexpr int kWaitMs = 20000; // generous: a loaded machine
constexpr int kThruCom2 = 2;   // "COM2" in ComboThru

std::vector<std::uint8_t> bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

// Adapters pulled out and plugged back in: support/pluggable_ports.h.
class PortLossWindowTest : public ::testing::Test, protected test::PluggablePorts {
protected:
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<TFormCom> form;

    void SetUp() override {
        test::qtApp();
        dialogs = std::make_unique<ScriptedDialogs>();
    }
    void TearDown() override {
        if (form && !form->isClosed()) {
            form->close();
        }
        form.reset();
    }

    // A window active on COM1 with COM2 as its thru port.
    void openWindow() {
        form = std::make_unique<TFormCom>();
        form->show();
        FormComView(*form).ComboThru->setCurrentIndex(kThruCom2);
        FormComView(*form).ButtonActive->click();
        ASSERT_TRUE(form->SerialThread().active());
        ASSERT_TRUE(form->SerialThread().hasThru());
    }
    QString panel(int index) const { return FormComView(*form).StatusBar->panelText(index); }
    std::vector<QString> notices() const {
        std::vector<QString> texts;
        for (const DialogCall &call : dialogs->callsOf(DialogCall::Notice)) {
            texts.push_back(call.text);
        }
        return texts;
    }
    // Runs the window (its ticks) until cond holds.
    bool until(const std::function<bool()> &cond) {
        return test::processEventsUntil(cond, kWaitMs);
    }
    std::vector<Entry> entriesFrom(std::int32_t start) const {
        const LogView log = form->SerialThread().view();
        std::vector<Entry> got;
        for (std::int32_t i = start; i + 1 < log.length; i += 2) {
            got.push_back({log.data[i], log.data[i + 1]});
        }
        return got;
    }
};

TEST_F(PortLossWindowTest, EitherPortUnpluggedAndBackIsShownAndCaptureGoesOnInTheSameLog) {
    openWindow();
    ASSERT_TRUE(FormComView(*form).MenuActionReconnect->isChecked()) << "on by default";
    const std::int32_t start = form->SerialThread().log().length();

    const struct {
        PortRole role;
        int panel;
        const char *com;
        std::unique_ptr<PtyPair> *far;
        const std::string *link;
    } cases[] = {{PortRole::Monitored, 0, "COM1", &device, &deviceLink},
                 {PortRole::Thru, 1, "COM2", &host, &hostLink}};
    std::vector<Entry> expected;
    char next = 'a';
    for (const auto &c : cases) {
        SCOPED_TRACE(c.com);
        const QString shown = panel(c.panel);
        ASSERT_TRUE(shown.startsWith(QString::fromLatin1(c.com) + ":")) << shown.toStdString();
        const std::size_t noticesBefore = notices().size();

        // Traffic both ways before the adapter goes.
        const std::string before{next, static_cast<char>(next + 1)};
        next += 2;
        device->send(before);
        ASSERT_EQ(host->receive(2, kWaitMs), bytesOf(before));
        for (char ch : before) {
            expected.push_back({LogIn, static_cast<std::uint8_t>(ch)});
        }

        pullOut(*c.far, *c.link);
        ASSERT_TRUE(until([&] {
            return panel(c.panel).startsWith(QStringLiteral("Waiting for ") + c.com);
        })) << panel(c.panel).toStdString();
        ASSERT_GT(notices().size(), noticesBefore);
        EXPECT_TRUE(notices()[noticesBefore].contains(QStringLiteral("disconnected")))
            << notices()[noticesBefore].toStdString();
        EXPECT_TRUE(form->SerialThread().active()) << "the other port is still captured";

        // The loop waits for the port without spinning: a pass or two per attempt to reopen it
        // (a count, so a slow machine cannot fail it), where a spinning loop makes hundreds.
        TSerial &serial = form->SerialThread();
        const std::uint64_t passes0 = serial.passCount();
        const std::uint64_t attempts0 = serial.reopenAttempts();
        ASSERT_TRUE(until([&] { return serial.reopenAttempts() >= attempts0 + 3; }));
        EXPECT_LE(static_cast<double>(serial.passCount() - passes0) /
                      static_cast<double>(serial.reopenAttempts() - attempts0),
                  8.0);

        *c.far = plugIn(*c.link);
        ASSERT_TRUE(until([&] { return panel(c.panel) == shown; })) << panel(c.panel).toStdString();
        // Why it could not be reopened meanwhile (its link was gone), told once, then its return.
        ASSERT_TRUE(until([&] { return notices().size() >= noticesBefore + 3; }));
        EXPECT_TRUE(notices()[noticesBefore + 1].contains(
            QStringLiteral("is not back yet (not present); still trying")))
            << notices()[noticesBefore + 1].toStdString();
        EXPECT_TRUE(notices()[noticesBefore + 2].contains(QStringLiteral("is back")))
            << notices()[noticesBefore + 2].toStdString();

        // Both directions again, into the same log.
        const std::string after{next, static_cast<char>(next + 1)};
        next += 2;
        device->send(after);
        ASSERT_EQ(host->receive(2, kWaitMs), bytesOf(after));
        for (char ch : after) {
            expected.push_back({LogIn, static_cast<std::uint8_t>(ch)});
        }
        const std::string reply{static_cast<char>(after[0] - 'a' + 'A'),
                                static_cast<char>(after[1] - 'a' + 'A')};
        host->send(reply);
        ASSERT_EQ(device->receive(2, kWaitMs), bytesOf(reply));
        for (char ch : reply) {
            expected.push_back({LogOut, static_cast<std::uint8_t>(ch)});
        }
    }
    ASSERT_TRUE(until([&] { return entriesFrom(start).size() >= expected.size(); }));
    EXPECT_EQ(entriesFrom(start), expected);
    EXPECT_TRUE(dialogs->callsOf(DialogCall::Error).empty());
}

TEST_F(PortLossWindowTest, ReconnectOffLeavesALostPortLostAndIsRememberedForNewWindows) {
    openWindow();
    FormComView(*form).MenuActionReconnect->trigger();
    ASSERT_FALSE(FormComView(*form).MenuActionReconnect->isChecked());
    EXPECT_FALSE(form->SerialThread().reconnect()) << "the running session follows at once";
    EXPECT_FALSE(forms::setting(forms::kReconnectKey, true).toBool());

    // What the host sends while the device is gone is not logged as sent, and is counted.
    const std::int32_t lengthBefore = form->SerialThread().log().length();
    pullOut(device, deviceLink);
    ASSERT_TRUE(until([&] { return panel(0) == QStringLiteral("Disconnected"); }))
        << panel(0).toStdString();
    ASSERT_FALSE(notices().empty());
    EXPECT_TRUE(notices().back().contains(QStringLiteral("reconnecting is off")))
        << notices().back().toStdString();
    host->send("xyz");
    ASSERT_TRUE(
        until([&] { return form->SerialThread().undeliveredBytes(PortRole::Monitored) >= 3; }));

    // Back at its path, the device is left alone for several of the loop's quiet passes (each as
    // long as an interval between attempts to reopen it).
    device = plugIn(deviceLink);
    const std::uint64_t passes = form->SerialThread().passCount();
    ASSERT_TRUE(until([&] { return form->SerialThread().passCount() >= passes + 6; }));
    EXPECT_TRUE(form->SerialThread().portLost(PortRole::Monitored));
    EXPECT_EQ(panel(0), QStringLiteral("Disconnected"));
    EXPECT_EQ(form->SerialThread().log().length(), lengthBefore);

    // Deactivate: the undelivered bytes are told; activate: the device is used again.
    const std::size_t noticesBefore = notices().size();
    FormComView(*form).ButtonActive->click();
    ASSERT_FALSE(form->SerialThread().active());
    ASSERT_EQ(notices().size(), noticesBefore + 1);
    EXPECT_TRUE(notices().back().startsWith(QStringLiteral("3 bytes meant for COM1")))
        << notices().back().toStdString();
    FormComView(*form).ButtonActive->click();
    ASSERT_TRUE(form->SerialThread().active());
    device->send("ok");
    EXPECT_EQ(host->receive(2, kWaitMs), bytesOf("ok"));

    // A window opened later starts with the choice.
    TFormCom later;
    EXPECT_FALSE(FormComView(later).MenuActionReconnect->isChecked());
}

// Action > Mirror Lines: off by default, followed by the running session at once, remembered for
// new windows; between two pseudo-terminals (no modem lines) the window says once per port that
// mirroring is one-way.
TEST_F(PortLossWindowTest, MirrorLinesIsTheThreadsChoiceSaysWhatAPortCannotAndIsRemembered) {
    openWindow();
    QAction *mirror = FormComView(*form).MenuActionMirrorLines;
    ASSERT_TRUE(mirror->isCheckable());
    ASSERT_FALSE(mirror->isChecked()) << "off by default";
    EXPECT_FALSE(form->SerialThread().mirrorLines());
    const std::size_t before = notices().size();
    mirror->trigger();
    ASSERT_TRUE(mirror->isChecked());
    EXPECT_TRUE(form->SerialThread().mirrorLines()) << "the running session follows at once";
    EXPECT_TRUE(forms::setting(forms::kMirrorKey, false).toBool());
    const auto oneWay = [&] {
        int n = 0;
        for (std::size_t i = before; i < notices().size(); ++i) {
            n += notices()[i].contains(QStringLiteral("cannot set its DTR/RTS")) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(until([&] { return oneWay() == 2; })) << oneWay();
    const std::uint64_t passes = form->SerialThread().passCount();
    ASSERT_TRUE(until([&] { return form->SerialThread().passCount() >= passes + 3; }));
    EXPECT_EQ(oneWay(), 2) << "told once, not every pass";

    TFormCom later;
    EXPECT_TRUE(FormComView(later).MenuActionMirrorLines->isChecked());
}

// A log that reaches its largest size: the usage panel says so and one notice tells it, while
// forwarding goes on. (A small largest log stands in for the full one.)
TEST_F(PortLossWindowTest, AFullLogIsShownAndToldOnceWhileForwardingGoesOn) {
    form = std::make_unique<TFormCom>(nullptr, defaultPortOpener(),
                                      std::make_unique<TSerial>(kLogStep));
    form->show();
    FormComView(*form).ComboThru->setCurrentIndex(kThruCom2);
    FormComView(*form).ButtonActive->click();
    ASSERT_TRUE(form->SerialThread().hasThru());

    const std::size_t count = kLogStep / 2 + 1000; // more entries than the log holds
    std::vector<std::uint8_t> sent(count);
    for (std::size_t i = 0; i < count; ++i) {
        sent[i] = static_cast<std::uint8_t>(i % 251);
    }
    device->send(sent);
    EXPECT_EQ(host->receive(count, kWaitMs), sent);
    ASSERT_TRUE(until([&] { return panel(2).startsWith(QStringLiteral("Log full")); }))
        << panel(2).toStdString();
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_TRUE(notices()[0].startsWith(
        QStringLiteral("The capture log is full (%1 entries)").arg(kLogStep / 2)))
        << notices()[0].toStdString();

    // More traffic, more ticks: nothing more is recorded, and it is not told again.
    const std::int32_t full = form->SerialThread().log().length();
    device->send("more");
    EXPECT_EQ(host->receive(4, kWaitMs), bytesOf("more"));
    form->tick().run();
    form->tick().run();
    EXPECT_EQ(form->SerialThread().log().length(), full);
    EXPECT_EQ(notices().size(), 1u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Address space this process has mapped, in bytes; 0 when unknown.
std::size_t addressSpaceInUse() {
    std::size_t pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(f);
    }
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Where the address space is limited (ulimit -v, containers), a window's log gets a smaller
// largest size than usual, and its times' table (reserved after the log, from what is left) less
// than a stamp per entry or none at all; the window says each once.
TEST_F(PortLossWindowTest, ASmallerLargestLogAndFewerTimesAreToldOnce) {
    rlimit old{};
    if (addressSpaceInUse() == 0 || ::getrlimit(RLIMIT_AS, &old) != 0) {
        GTEST_SKIP() << "no address-space figures";
    }
    // A new window whose capture restarts with room bytes of address space more than it used
    // without its capture. Only the soft limit, and only while the capture thread reserves its
    // log: the stopped capture's own reservation, log and times' table (8 bytes a stamp), is
    // released before the new one is made.
    const auto startWithin = [&](std::int64_t room) {
        // The window's capture thread is made under the limit, as at a start with little room.
        form.reset();
        const std::size_t inUse = addressSpaceInUse();
        rlimit lower = old;
        lower.rlim_cur =
            static_cast<rlim_t>(std::max<std::int64_t>(static_cast<std::int64_t>(inUse) + room, 0));
        const bool limited = ::setrlimit(RLIMIT_AS, &lower) == 0;
        auto serial = std::make_unique<TSerial>();
        EXPECT_TRUE(limited && ::setrlimit(RLIMIT_AS, &old) == 0);
        form = std::make_unique<TFormCom>(nullptr, defaultPortOpener(), std::move(serial));
        form->show();
        return form->SerialThread().log().size() > 0;
    };
    // The most room (to 16 KB) in which the smallest table of times, 64 KB, does not fit: the log
    // then has one step. The figures above count only what is mapped now (the process frees and
    // maps more as the capture restarts), so the room is found rather than assumed.
    const auto roomWithoutTimes = [&] {
        std::int64_t low = -(std::int64_t{64} << 20); // no times
        std::int64_t high = std::int64_t{16} << 20;   // times
        while (high - low > 16 * 1024) {
            const std::int64_t middle = low + (high - low) / 2;
            startWithin(middle);
            (form->SerialThread().log().stampsAvailable() ? high : low) = middle;
            form->close();
        }
        return low;
    };

    enum class Times { Reduced, None };
    struct Case {
        const char *what;
        std::function<std::int64_t()> room;
        bool logReduced; // the log gets less than its largest size
        Times times;
    };
    const std::int64_t mb = std::int64_t{1} << 20;
    const Case cases[] = {
        // The whole log fits; its table (8 bytes an entry, four times the log) does not.
        {"room for the log", [&] { return std::int64_t{kMaxLogSize} + 256 * mb; }, false,
         Times::Reduced},
        // 2 GB cannot be had, a few halvings later a size fits; the table takes the rest.
        {"384 MB", [&] { return 384 * mb; }, true, Times::Reduced},
        // One step of log, and nothing left for even the smallest table.
        {"one step", roomWithoutTimes, true, Times::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t room = c.room();
        const std::size_t before = notices().size();
        ASSERT_TRUE(startWithin(room));
        const CaptureLog &log = form->SerialThread().log();
        ASSERT_EQ(log.reduced(), c.logReduced) << log.maxSize();
        if (c.times == Times::None) {
            ASSERT_FALSE(log.stampsAvailable()) << log.stampTable().maxStamps();
        } else {
            ASSERT_TRUE(log.stampsAvailable());
            ASSERT_TRUE(log.stampsReduced()) << log.stampTable().maxStamps();
        }

        const std::size_t expected = before + (c.logReduced ? 2 : 1);
        ASSERT_TRUE(until([&] { return notices().size() >= expected; }));
        std::vector<QString> told = notices();
        told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
        if (c.logReduced) {
            EXPECT_TRUE(told.front().startsWith(
                QStringLiteral("The capture log can grow to %1 bytes").arg(log.maxSize())))
                << told.front().toStdString();
        }
        const QString timesText =
            c.times == Times::None
                ? QStringLiteral("No memory could be reserved for the capture times: the "
                                 "capture has no times.")
                : QStringLiteral("The capture times have room for %1 chunks here, not %2: ")
                      .arg(log.stampTable().maxStamps())
                      .arg(log.maxSize() / 2);
        EXPECT_TRUE(told.back().startsWith(timesText)) << told.back().toStdString();
        form->tick().run();
        form->tick().run();
        EXPECT_EQ(notices().size(), expected);
        form->close();
    }
}

// A window opened while the system refuses its capture thread stays usable: it says why, Active
// and Clear try again (saying it again while refused) and open no port, and once there is room
// Active starts the same capture and it records.
TEST_F(PortLossWindowTest, ARefusedCaptureThreadIsToldAndActiveOrClearTryAgain) {
    const QString refusedText =
        QStringLiteral("The capture cannot start: the system refused to create its thread (");
    const TSerial *capture = nullptr;
    {
        test::RefusedThreads refused;
        ASSERT_TRUE(refused.ok());
        form = std::make_unique<TFormCom>(nullptr, defaultPortOpener(),
                                          std::make_unique<TSerial>(4 * kLogStep));
        capture = &form->SerialThread();
        ASSERT_FALSE(form->SerialThread().started());
        // Shown only once there is room again: painting may start threads of its own.
        ASSERT_TRUE(until([&] { return !notices().empty(); }));
        EXPECT_TRUE(notices()[0].startsWith(refusedText)) << notices()[0].toStdString();

        FormComView(*form).ButtonActive->click();
        EXPECT_FALSE(form->SerialThread().active());
        EXPECT_FALSE(FormComView(*form).ButtonActive->downState());
        dialogs->answer(true); // "Clear all logs?"
        FormComView(*form).ButtonClear->click();
    }
    ASSERT_EQ(notices().size(), 3u);
    for (const QString &told : notices()) {
        EXPECT_TRUE(told.startsWith(refusedText)) << told.toStdString();
    }
    EXPECT_FALSE(form->SerialThread().started());
    EXPECT_FALSE(form->SerialThread().hasPort()) << "no port is opened without a capture";

    form->show();
    FormComView(*form).ButtonActive->click();
    ASSERT_TRUE(form->SerialThread().active());
    EXPECT_EQ(&form->SerialThread(), capture);
    EXPECT_TRUE(FormComView(*form).ButtonActive->downState());
    device->send("abc");
    ASSERT_TRUE(until([&] { return entriesFrom(0).size() == 3; }));
    EXPECT_EQ(entriesFrom(0), (std::vector<Entry>{{LogIn, 'a'}, {LogIn, 'b'}, {LogIn, 'c'}}));
    EXPECT_EQ(notices().size(), 3u);
}
#endif

// Another program that has the monitored port open without a lock reads part of the traffic:
// the window warns at the open, naming that program.
TEST_F(PortLossWindowTest, AnotherProgramHoldingThePortIsNamedInAWarning) {
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(device->devicePath().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) {
            ::_exit(127);
        }
        ::execlp("sleep", "sleep", "600", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // The child holds the device once its /proc entry shows it, under the name of "sleep".
    const std::string target = std::filesystem::canonical(device->devicePath()).string();
    const std::string fd0 = "/proc/" + std::to_string(holder) + "/fd/0";
    const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
    const bool held = test::processEventsUntil(
        [&] {
            std::error_code ec;
            std::string name;
            if (FILE *f = std::fopen(comm.c_str(), "r")) {
                char buf[32] = "";
                name = std::fgets(buf, sizeof buf, f) != nullptr ? buf : "";
                std::fclose(f);
            }
            return std::filesystem::read_symlink(fd0, ec).string() == target &&
                   name.rfind("sleep", 0) == 0;
        },
        kWaitMs);

    form = std::make_unique<TFormCom>();
    form->setCheckOtherUsers(true); // as the frame's windows do
    form->show();
    if (held) {
        FormComView(*form).ButtonActive->click();
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(held) << "the holder did not start";
    ASSERT_TRUE(form->SerialThread().active()) << "opened anyway";
    ASSERT_EQ(notices().size(), 1u);
    const QString warning = notices()[0];
    EXPECT_TRUE(warning.contains(QStringLiteral("PID %1 (sleep)").arg(holder)))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("COM1"))) << warning.toStdString();
}

} // namespace
} // namespace vexlor
