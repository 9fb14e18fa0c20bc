// vexlor-cli's items and answers: capture with --answer, --sequences, --send-text with --every,
// the send command, and the refusals of bad usage with the accepted forms.

#include <gtest/gtest.h>

#include <fstream>

#include "cli/options.h"
#include "cli_capture_util.h"
#include "cli_test_files.h"
#include "sequence/sequence_file.h"
#include "sessionfile/session_store.h"
#include "support/cli_process.h"
#include "support/pty_pair.h"

namespace vexlor::test {
namespace {

// These tests drive the items and answers of vexlor-cli from both ends: a pseudo-terminal plays
// the device on COM3 while the program runs as its own process, and the exit code, stderr, the
// bytes on the line and the saved session are compared. The capture tests wait for the "capturing"
// line before the device sends or reads, and stop the program before its session file is loaded.
// The last test starts no process and looks at what the parsed options turn into.
std::string text(const std::vector<std::uint8_t> &bytes) {
    return {bytes.begin(), bytes.end()};
}

// Binary mode keeps each "\n" one byte on every platform, so what is sent from the file can be
// compared with the string it was written from.
void writeFile(const std::string &path, const std::string &content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

TEST_F(CliCapture, AnswerRepliesToEachMatchAndTheSessionHoldsBoth) {
    const std::string vex = dir.file("answers.VEX");
    // The doubled backslashes hand the program a literal \r\n in escaped form, which it decodes
    // itself. The second rule is given in hex and has its checksum appended to the reply.
    CliProcess cli({"capture", "--port", "COM3", "--save", vex, "--answer", "text:PING\\r\\n",
                    "text:PONG\\r\\n", "--answer", "hex:01 03", "hex:06+crc16modbus"});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    // Each reply is read in full before the next PING goes out, so the three matches are three
    // separate rounds and the count of 3 below is exact.
    for (int i = 0; i < 3; ++i) {
        device.send(std::string("PING\r\n"));
        EXPECT_EQ(text(device.receive(6, kGenerousMs)), "PONG\r\n");
    }
    device.send(std::vector<std::uint8_t>{0x01, 0x03});
    // 06 and its CRC-16/MODBUS (0x423F), low byte first.
    EXPECT_EQ(device.receive(3, kGenerousMs), (std::vector<std::uint8_t>{0x06, 0x3F, 0x42}));
    cli.requestStop();
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_NE(cli.err().find("=> answer 1: 3 matches"), std::string::npos) << cli.err();
    EXPECT_NE(cli.err().find("=> answer 2: 1 matches"), std::string::npos) << cli.err();
    const Loaded loaded = load(vex);
    EXPECT_EQ(loaded.bytes(true), "PING\r\nPING\r\nPING\r\n\x01\x03");
    // The length is 21: three replies of 6 bytes make 18, and the hex reply adds 3.
    EXPECT_EQ(loaded.bytes(false), std::string("PONG\r\nPONG\r\nPONG\r\n\x06\x3F\x42", 21));
    // The session carries the rules it answered by.
    CaptureLog log;
    const SessionFileLoad again = loadSessionFile(vex, log);
    ASSERT_EQ(again.sequences.status, TrailerStatus::Ok);
    const SequenceFileRead rules = parseSequenceText(again.sequences.text);
    EXPECT_TRUE(rules.errors.empty());
    ASSERT_EQ(rules.set.rules.size(), 2u);
    EXPECT_EQ(rules.set.rules[0].match, "PING\\r\\n");
    // A rule refers to its reply item instead of holding bytes, so the item is looked up in the
    // set read back from the session and must give the same three bytes that went out on the line.
    EXPECT_EQ(itemBytes(*rules.set.find(rules.set.rules[1].reply)).bytes,
              (std::vector<std::uint8_t>{0x06, 0x3F, 0x42}));
}

TEST_F(CliCapture, SequenceFileSendsAnItemAtTheStartAndListsItsBadLines) {
    const std::string seq = dir.file("device.seq");
    writeFile(seq, "item Hello = text:HELLO\\r\\n\n"
                   "item Broken = hex:0\n"
                   "item Ack = text:ACK\n"
                   "answer text:? => Ack ; mark\n");
    const std::string vex = dir.file("marked.VEX");
    CliProcess cli(
        {"capture", "--port", "COM3", "--sequences", seq, "--send", "Hello", "--save", vex});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    EXPECT_NE(cli.err().find("line 2: at character"), std::string::npos) << cli.err();
    // All 7 bytes are read before the device sends its '?', which fixes the order in the log:
    // HELLO\r\n takes entries 0 to 6 and the '?' becomes entry 7.
    EXPECT_EQ(text(device.receive(7, kGenerousMs)), "HELLO\r\n");
    device.send(std::string("?"));
    EXPECT_EQ(text(device.receive(3, kGenerousMs)), "ACK");
    cli.requestStop();
    EXPECT_EQ(cli.wait(), 0) << cli.err();
    // The mark is on the '?' (after the 7 bytes of HELLO\r\n), and the file carries the items
    // that loaded, without the broken one.
    CaptureLog log;
    const SessionFileLoad loaded = loadSessionFile(vex, log);
    EXPECT_EQ(loaded.marks.status, TrailerStatus::Ok);
    EXPECT_EQ(loaded.marks.entries, (std::vector<std::int32_t>{7}));
    const SequenceFileRead kept = parseSequenceText(loaded.sequences.text);
    EXPECT_TRUE(kept.errors.empty());
    EXPECT_EQ(kept.set.items.size(), 2u);
}

TEST_F(CliCapture, SendTextEveryMsCountTimes) {
    CliProcess cli(
        {"capture", "--port", "COM3", "--send-text", "tick\\n", "--every", "5", "--count", "4"});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    // 20 bytes are four times the 5 bytes of "tick\n".
    EXPECT_EQ(text(device.receive(20, kGenerousMs)), "tick\ntick\ntick\ntick\n");
    // Four, and no more: a fifth would arrive well within this wait.
    EXPECT_TRUE(device.receive(1, 300).empty());
    cli.requestStop();
    EXPECT_EQ(cli.wait(), 0) << cli.err();
}

TEST_F(CliCapture, SendCommandSendsTextHexAndFilesThenEnds) {
    std::string out;
    std::string err;
    EXPECT_EQ(runCli({"send", "--port", "COM3", "--text", "AT\\r"}, &out, &err), 0) << err;
    // The command has already ended when the device is read, so bytes lost by closing the port too
    // early would show here.
    EXPECT_EQ(text(device.receive(3, kGenerousMs)), "AT\r");
    EXPECT_NE(err.find("sent 3 of 3 bytes"), std::string::npos) << err;

    EXPECT_EQ(runCli({"send", "--port", "COM3", "--hex", "01 03 00 0A"}, &out, &err), 0) << err;
    // The 00 in the middle shows that the data is not cut at a zero byte.
    EXPECT_EQ(device.receive(4, kGenerousMs), (std::vector<std::uint8_t>{1, 3, 0, 0x0A}));

    const std::string file = dir.file("lines.txt");
    std::string content;
    // The numbers make each line different, so a lost, repeated or swapped line shows in the
    // comparison. The content comes to 1690 bytes: 10 lines of 7, 90 of 8 and 100 of 9.
    for (int i = 0; i < 200; ++i) {
        content += "line " + std::to_string(i) + "\n";
    }
    writeFile(file, content);
    EXPECT_EQ(runCli({"send", "--port", "COM3", "--file", file, "--lines"}, &out, &err), 0) << err;
    EXPECT_EQ(text(device.receive(content.size(), kGenerousMs)), content);

    // A file that cannot be read is a failure at run time and exits with 1, unlike bad usage,
    // which exits with 2.
    EXPECT_EQ(runCli({"send", "--port", "COM3", "--file", dir.file("none.bin")}, &out, &err), 1);
    EXPECT_NE(err.find("none.bin"), std::string::npos) << err;
}

TEST(CliSequenceOptions, BadUsageExitsTwoWithTheAcceptedForms) {
    struct Case {
        std::vector<std::string> args;
        // A fragment that stderr must contain, not the whole message.
        std::string says;
    };
    // The cases cover values that do not parse, options given without the one they depend on
    // (--every without something to send, --count without --every), and a send command with no
    // source, two sources or no port.
    const Case cases[] = {
        {{"capture", "--port", "COM3", "--answer", "PING", "text:PONG"}, "hex:01 03"},
        {{"capture", "--port", "COM3", "--answer", "text:PING", "text:P\\q"}, "unknown escape"},
        {{"capture", "--port", "COM3", "--answer", "text:PING", "hex:0+crc16modbus"}, "two digits"},
        {{"capture", "--port", "COM3", "--answer", "regex:([", "text:x"}, "does not compile"},
        {{"capture", "--port", "COM3", "--answer", "text:PING"}, "MATCH and REPLY"},
        {{"capture", "--port", "COM3", "--send-hex", "01 0"}, "two digits"},
        {{"capture", "--port", "COM3", "--send-text", "x", "--every", "0"}, "0 ms"},
        {{"capture", "--port", "COM3", "--every", "10"}, "--send-text"},
        {{"capture", "--port", "COM3", "--send-text", "x", "--count", "3"}, "--every"},
        {{"capture", "--port", "COM3", "--send", "Hello"}, "--sequences FILE"},
        {{"send", "--port", "COM3"}, "--text TEXT, --hex HEX or --file FILE"},
        {{"send", "--port", "COM3", "--text", "a", "--hex", "01"}, "one of"},
        {{"send", "--text", "a"}, "--port"},
        {{"send", "--port", "COM3", "--text", "a", "--delay", "5"}, "for --file"},
    };
    for (const Case &c : cases) {
        // The arguments are joined so that a failure names the command line it came from.
        std::string joined;
        for (const auto &a : c.args) {
            joined += a + ' ';
        }
        SCOPED_TRACE(joined);
        std::string out;
        std::string err;
        EXPECT_EQ(runCli(c.args, &out, &err), 2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(CliSequenceOptions, QuickFormsBecomeItemsAndRules) {
    // Neither --sequences nor --count is given, so the set holds only what the quick forms create.
    const cli::ParsedCommand parsed =
        cli::parseCommandLine({"capture", "--port", "COM3", "--answer", "regex:T=[0-9]+",
                               "text:ok+sum8", "--send-hex", "AA 55", "--every", "100"});
    ASSERT_EQ(parsed.outcome, cli::ParsedCommand::Outcome::Run) << parsed.error;
    const cli::CaptureSequences built = cli::captureSequencesOf(parsed.capture.sequences);
    ASSERT_TRUE(built.error.empty()) << built.error;
    ASSERT_EQ(built.set.rules.size(), 1u);
    EXPECT_EQ(built.set.rules[0].format, MatchFormat::Regex);
    const SendItem *reply = built.set.find(built.set.rules[0].reply);
    ASSERT_NE(reply, nullptr);
    // sum8 adds the bytes and keeps the low 8 bits: 'o' is 111 and 'k' is 107, which gives 218
    // (0xDA) as the third byte.
    EXPECT_EQ(itemBytes(*reply).bytes,
              (std::vector<std::uint8_t>{'o', 'k', static_cast<std::uint8_t>('o' + 'k')}));
    ASSERT_EQ(built.repeat.size(), 1u);
    const SendItem *repeated = built.set.find(built.repeat[0]);
    ASSERT_NE(repeated, nullptr);
    // 100 is the --every interval in ms; 0 is the count when --count is left out.
    EXPECT_EQ(repeated->repeat, (ItemRepeat{100, 0}));
    // An item with --every belongs to the repeat list alone; listed here as well, it would also be
    // due as a single send.
    EXPECT_TRUE(built.sendOnce.empty());
}

} // namespace
} // namespace vexlor::test
