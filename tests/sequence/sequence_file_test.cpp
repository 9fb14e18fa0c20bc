// The sequence file: what a hand-written file loads, the errors of its bad lines with their
// numbers while the good lines still load, and the writer's round trip.

#include "sequence/sequence_file.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace vexlor {
namespace {

// Covers the line format in one text: comment and blank lines, both item formats, options in
// several mixes, and a rule that names an item defined below it.
TEST(SequenceFile, AHandWrittenFileLoadsItemsAndRules) {
    const SequenceFileRead read =
        parseSequenceText("# a device's keep-alive and its answers\n"
                          "\n"
                          "item Read regs = hex:01 03 00 00 00 0A ; crc=crc-16/modbus\n"
                          "item Hello = text:hello\\tworld ; end=crlf ; every=500 ; count=3\n"
                          "answer text:PING\\r\\n => Pong ; delay=5 ; once ; mark\n"
                          "answer regex:T=[0-9]+ => Hello ; off\n"
                          "item Pong = text:PONG\\r\\n\n");
    ASSERT_TRUE(read.errors.empty()) << describe(read.errors.front());
    // The comment and the blank line leave nothing behind, and items keep the order of the file,
    // which the indexes below rely on.
    ASSERT_EQ(read.set.items.size(), 3u);
    const SendItem &regs = read.set.items[0];
    EXPECT_EQ(regs.name, "Read regs");
    EXPECT_EQ(regs.format, BodyFormat::Hex);
    ASSERT_TRUE(regs.checksum);
    EXPECT_EQ(regs.checksum->kind, ChecksumKind::Crc16Modbus);
    // The line names no byte order, so this also fixes the default: the CRC is 0xCDC5 and goes out
    // low byte first, as C5 CD.
    EXPECT_EQ(itemBytes(regs).bytes,
              (std::vector<std::uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    const SendItem &hello = read.set.items[1];
    EXPECT_EQ(hello.ending, LineEnding::CrLf);
    EXPECT_EQ(hello.repeat, (ItemRepeat{500, 3}));
    ASSERT_EQ(read.set.rules.size(), 2u);
    const AnswerRule &ping = read.set.rules[0];
    EXPECT_EQ(ping.format, MatchFormat::Text);
    // The match is stored as written, with its escapes still undecoded.
    EXPECT_EQ(ping.match, "PING\\r\\n");
    EXPECT_EQ(ping.reply, "Pong"); // defined further down
    EXPECT_EQ(ping.delayMs, 5u);
    // A rule is enabled unless its line says "off", as the second one does.
    EXPECT_TRUE(ping.once && ping.mark && ping.enabled);
    EXPECT_EQ(read.set.rules[1].format, MatchFormat::Regex);
    EXPECT_FALSE(read.set.rules[1].enabled);
}

TEST(SequenceFile, BadLinesAreListedByNumberAndTheGoodOnesStillLoad) {
    const SequenceFileRead read = parseSequenceText("item A = hex:01 0 03\n"           // 1
                                                    "item B = text:ok\n"               // 2
                                                    "item C = text:x\\q\n"             // 3
                                                    "item D = text:y ; every=0\n"      // 4
                                                    "answer regex:([a- => B\n"         // 5
                                                    "answer text:hi => Nobody\n"       // 6
                                                    "item B = text:again\n"            // 7
                                                    "send E\n"                         // 8
                                                    "item F = text:z ; crc=crc-99\n"   // 9
                                                    "answer hex:06 => B ; delay=1\n"); // 10
    ASSERT_EQ(read.set.items.size(), 1u);
    EXPECT_EQ(read.set.items[0].name, "B");
    ASSERT_EQ(read.set.rules.size(), 1u);
    EXPECT_EQ(read.set.rules[0].match, "06");
    struct Want {
        std::size_t line;
        SequenceErrorKind kind;
    };
    const Want want[] = {
        {1, SequenceErrorKind::OddHexDigits}, {3, SequenceErrorKind::UnknownEscape},
        {4, SequenceErrorKind::BadRepeat},    {5, SequenceErrorKind::BadRegex},
        {6, SequenceErrorKind::UnknownItem},  {7, SequenceErrorKind::DuplicateName},
        {8, SequenceErrorKind::BadField},     {9, SequenceErrorKind::BadChecksum},
    };
    // An assertion, because the loop indexes both lists by the same number.
    ASSERT_EQ(read.errors.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(describe(read.errors[i]));
        EXPECT_EQ(read.errors[i].line, want[i].line);
        EXPECT_EQ(read.errors[i].error.kind, want[i].kind);
    }
    // The position points into the line: the odd digit "0" of line 1 is its 17th character.
    EXPECT_EQ(describe(read.errors[0]).substr(0, 25), "line 1: at character 17: ");
}

TEST(SequenceFile, TheWriterRoundTripsWhatALineWouldCutOrTrim) {
    SequenceSet set;
    SendItem semi;
    semi.name = "Semi";
    semi.body = " a;b "; // a ';' and spaces at the ends
    semi.ending = LineEnding::Lf;
    SendItem modbus;
    modbus.name = "Modbus";
    modbus.format = BodyFormat::Hex;
    modbus.body = "01 03";
    // High byte first is not the order that a checksum without one gets, so the writer has to put
    // the order into the line for it to survive.
    modbus.checksum = ItemChecksum{ChecksumKind::Crc32, ChecksumOrder::HighFirst};
    modbus.repeat = {100, 0};
    set.items = {semi, modbus};
    AnswerRule regex;
    regex.format = MatchFormat::Regex;
    regex.match = "a;b";
    regex.reply = "Semi";
    regex.delayMs = 20;
    regex.once = true;
    regex.mark = true;
    regex.enabled = false;
    AnswerRule hex;
    hex.format = MatchFormat::Hex;
    hex.match = "06";
    hex.reply = "Modbus";
    // Both replies name items of this set; otherwise the parser would refuse the rules as pointing
    // to an unknown item.
    set.rules = {regex, hex};

    // Goes through text only, without a file, so a failure here lies in the writer or the parser.
    const SequenceFileRead read = parseSequenceText(formatSequenceText(set));
    ASSERT_TRUE(read.errors.empty()) << describe(read.errors.front());
    ASSERT_EQ(read.set.items.size(), 2u);
    // Compared by bytes and not as an item: the body has to be escaped to keep its semicolon and
    // outer spaces, so its spelling may change while its meaning must not.
    EXPECT_EQ(itemBytes(read.set.items[0]).bytes, itemBytes(semi).bytes);
    // Nothing in this item needs escaping, so it has to come back equal in every field.
    EXPECT_EQ(read.set.items[1], modbus);
    ASSERT_EQ(read.set.rules.size(), 2u);
    // This rule sets only format, match and reply; equality shows that the options left out return
    // as their defaults.
    EXPECT_EQ(read.set.rules[1], hex);
    // The regex is written with \x3B for its ';' and still means the same.
    EXPECT_EQ(read.set.rules[0].match, "a\\x3Bb");
    EXPECT_EQ(read.set.rules[0].delayMs, 20u);
    EXPECT_TRUE(read.set.rules[0].once && read.set.rules[0].mark && !read.set.rules[0].enabled);
}

TEST(SequenceFile, SaveAndLoadThroughTheDiskAndAMissingFileSaysWhich) {
    // A random number in the name keeps runs at the same time from sharing a directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("vexlor-seq-" + std::to_string(std::random_device()() % 1000000000));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "device.seq").string();
    SequenceSet set;
    SendItem item;
    item.name = "Hi";
    item.body = "hi";
    set.items = {item};
    // An empty string means that the file was saved; otherwise the text tells what failed.
    EXPECT_EQ(saveSequenceFile(path, set), "");
    const SequenceFileRead read = loadSequenceFile(path);
    // fileError is for a file that could not be read at all and is separate from the list of bad
    // lines.
    EXPECT_TRUE(read.fileError.empty());
    EXPECT_EQ(read.set, set);

    const SequenceFileRead missing = loadSequenceFile((dir / "none.seq").string());
    // The message has to contain the file's name, so that a user with several files knows which
    // one is meant.
    EXPECT_NE(missing.fileError.find("none.seq"), std::string::npos) << missing.fileError;
    // The writer does not create missing parent directories; it reports the failure.
    EXPECT_NE(saveSequenceFile((dir / "no/such/dir.seq").string(), set), "");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vexlor
