// vexlor-cli capture while adapters come and go: the built program on pseudo-terminals behind
// symbolic links (COM1 the device, COM2 its host). Closing a pair's far end pulls the adapter
// out; a new pair behind the same link plugs it back in.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "capture/capture_log.h"
#include "cli/growing_save.h"
#include "cli_durable_util.h"
#include "cli_test_files.h"
#include "sessionfile/session_file.h"
#include "support/cli_process.h"
#include "support/pluggable_ports.h"
#include "support/pty_pair.h"

namespace vexlor::test {
namespace {

using Entry = std::pair<std::uint8_t, char>; // tag, byte

std::vector<std::uint8_t> bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

// Every entry of a session file as the window's loader reads it (empty when it does not load).
std::vector<Entry> entriesIn(const std::string &path) {
    CaptureLog log;
    if (loadSession(path, log).status != LoadStatus::Ok) {
        ADD_FAILURE() << path << " does not load";
        return {};
    }
    std::vector<Entry> entries;
    const LogView v = log.view();
    for (std::int32_t i = 0; i < v.entries(); ++i) {
        entries.push_back({v.data[2 * i], static_cast<char>(v.data[2 * i + 1])});
    }
    return entries;
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Adapters pulled out and plugged back in: support/pluggable_ports.h.
class CliReconnect : public ::testing::Test, protected PluggablePorts {
protected:
    std::string session = dir.file("run.VEX");
};

TEST_F(CliReconnect, EitherPortUnpluggedIsToldAndCaptureGoesOnInTheSameFile) {
    CliProcess cli({"capture", "--port", "COM1", "--thru", "COM2", "--save", session});
    ASSERT_TRUE(cli.stderrHas("capturing", kGenerousMs)) << cli.err();

    const struct {
        const char *com;
        std::unique_ptr<PtyPair> *far;
        const std::string *link;
    } cases[] = {{"COM1", &device, &deviceLink}, {"COM2", &host, &hostLink}};
    std::vector<Entry> expected;
    char next = 'a';
    std::size_t round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.com);
        ++round;
        const std::string before{next, static_cast<char>(next + 1)};
        next += 2;
        device->send(before);
        ASSERT_EQ(host->receive(2, kGenerousMs), bytesOf(before));
        for (char ch : before) {
            expected.push_back({LogIn, ch});
        }

        pullOut(*c.far, *c.link);
        const std::string lostLine = std::string(c.com) + " (" + *c.link + ") disconnected";
        ASSERT_TRUE(cli.stderrHas(lostLine, kGenerousMs)) << cli.err();
        EXPECT_NE(cli.err().find("waiting for it to come back"), std::string::npos) << cli.err();

        *c.far = plugIn(*c.link);
        ASSERT_TRUE(cli.readUntil(
            [&](const std::string &, const std::string &err) {
                return count(err, " is back; capture goes on") >= round;
            },
            kGenerousMs))
            << cli.err();

        const std::string after{next, static_cast<char>(next + 1)};
        next += 2;
        device->send(after);
        ASSERT_EQ(host->receive(2, kGenerousMs), bytesOf(after));
        const std::string reply{static_cast<char>(after[0] - 'a' + 'A'),
                                static_cast<char>(after[1] - 'a' + 'A')};
        host->send(reply);
        ASSERT_EQ(device->receive(2, kGenerousMs), bytesOf(reply));
        for (char ch : after) {
            expected.push_back({LogIn, ch});
        }
        for (char ch : reply) {
            expected.push_back({LogOut, ch});
        }
    }

    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_EQ(entriesIn(session), expected);
    // Each loss and return is one timed line: "vexlor-cli: HH:MM:SS COM1 (...) disconnected".
    EXPECT_EQ(count(cli.err(), " disconnected ("), 2u) << cli.err();
    EXPECT_EQ(cli.err().find("not delivered"), std::string::npos) << cli.err();
}

TEST_F(CliReconnect, WithNoReconnectALostPortStaysLostAndWhatWentNowhereIsCounted) {
    CliProcess cli(
        {"capture", "--port", "COM1", "--thru", "COM2", "--save", session, "--no-reconnect"});
    ASSERT_TRUE(cli.stderrHas("capturing", kGenerousMs)) << cli.err();
    device->send("ab");
    ASSERT_EQ(host->receive(2, kGenerousMs), bytesOf("ab"));

    pullOut(host, hostLink); // the thru port's adapter
    ASSERT_TRUE(cli.stderrHas("reconnecting is off", kGenerousMs)) << cli.err();
    host = plugIn(hostLink);
    // The device goes on talking and is captured; the thru port is not reopened, so those bytes
    // go nowhere and are counted. One byte per update of the file on the disk (each at least
    // half a second after the last), so that the last ones come well after the loop would have
    // reopened the port, were it to.
    const std::string partial = cli::partialPathFor(session);
    std::string captured = "ab";
    for (char ch : std::string("wxyz")) {
        device->send(std::string(1, ch));
        captured += ch;
        ASSERT_TRUE(waitForContent(partial, captured))
            << "on the disk: " << receivedIn(partial).value_or("(does not load)") << '\n'
            << cli.err();
    }

    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_NE(cli.err().find("4 bytes meant for COM2 (" + hostLink + ") were not delivered"),
              std::string::npos)
        << cli.err();
    EXPECT_EQ(cli.err().find("is back"), std::string::npos) << cli.err();
    std::vector<Entry> expected;
    for (char ch : captured) {
        expected.push_back({LogIn, ch});
    }
    EXPECT_EQ(entriesIn(session), expected);
    // Whatever the program wrote to the new host before it ended is still there to read (a
    // pty whose other side is closed polls readable for the hang-up too: only bytes count).
    pollfd waiting{host->farFd(), POLLIN, 0};
    std::uint8_t got[16];
    const bool readable = ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
    EXPECT_FALSE(readable && ::read(host->farFd(), got, sizeof got) > 0)
        << "the new host got bytes";
}

} // namespace
} // namespace vexlor::test
