/*
 * Covers frame formats that users describe in a line of text: parsing and writing that line,
 * checking and describing a frame against it, and finding frames in a byte stream. A line goes
 * through parseUserFrame() to a UserFrameFormat, from which makeUserFrameDecoder() builds a
 * decoder and findUserFrame() cuts a stream. In a format, negative positions count back from the
 * end of the frame and checksum ranges include both ends. The helpers parsed() and withChecksum()
 * prepare formats and frames for the tests.
 */
#include "decode/user_frame.h"
#include "decode_test_util.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using namespace vexlor::test;

UserFrameFormat parsed(std::string_view line) {
    UserFrameParse p = parseUserFrame(line);
    // Not fatal, because the fatal assertions of GoogleTest can only be used in functions
    // returning void. A bad line is reported here, and the caller goes on with a default format.
    EXPECT_TRUE(p.format.has_value()) << line << ": " << p.error;
    return p.format.value_or(UserFrameFormat{});
}

// A frame written as hex with one placeholder "CK" per checksum byte, filled in here.
Bytes withChecksum(const UserFrameFormat &f, std::string_view hex) {
    std::string text(hex);
    // Only frames with a placeholder are filled in. One that spells out its bytes is returned as
    // written, which is how the table supplies wrong checksums and frames too short to hold one.
    const bool placeholders = text.find("CK") != std::string::npos;
    std::size_t at = 0;
    // Each "CK" gives way to two digits, so the positions in the text do not move and the next
    // search goes on from the same place.
    while ((at = text.find("CK", at)) != std::string::npos)
        text.replace(at, 2, "00");
    Bytes b = hexToBytes(text);
    if (!f.checksum || !placeholders)
        return b;
    const FrameChecksum &c = *f.checksum;
    // Turns a position of the format into an index: in a frame of 8 bytes, -2 becomes 6. The
    // result must lie inside the frame, since nothing here checks it.
    const auto index = [&](std::int64_t p) {
        return static_cast<std::size_t>(p >= 0 ? p : static_cast<std::int64_t>(b.size()) + p);
    };
    const std::size_t width = checksumWidth(c.kind);
    // The range includes its last byte, hence the + 1: 0..-3 in a frame of 8 bytes is 0 to 5, six
    // bytes.
    const std::uint32_t value = computeChecksum(
        c.kind, std::span(b).subspan(index(c.from), index(c.to) - index(c.from) + 1));
    for (std::size_t i = 0; i < width; ++i) {
        // For two bytes, big-endian uses shifts 8 and then 0, little-endian 0 and then 8.
        const std::size_t shift = 8 * (c.bigEndian ? width - 1 - i : i);
        // The checksum goes where the format puts it, counted from the frame's actual end, and not
        // where the placeholders stood. In a frame cut short the two can differ.
        b[index(c.at) + i] = static_cast<std::uint8_t>(value >> shift);
    }
    return b;
}

TEST(UserFrame, FramesAreCheckedAgainstTheirFormat) {
    const char *modbusLike = "mb: checksum=crc-16/modbus over 0..-3 at -2 little";
    const char *boiler = "boiler: start=AA 55; length=at 2 size 1 big counts payload adjust 0; "
                         "checksum=xor-8 over 2..-2 at -1 little";
    const char *meter = "meter: start=02; length=at 1 size 2 little counts frame adjust 0; "
                        "checksum=crc-16/ccitt-false over 1..-5 at -4 big; end=0D 0A; max=64";
    const char *wide = "wide: start=7E; length=at 1 size 4 big counts after-field adjust -4; "
                       "checksum=crc-32 over 0..-5 at -4 big";
    struct Case {
        const char *format;
        const char *frame; // hex; CK: a checksum byte computed here
        Verdict verdict;
        const char *problem;
    };
    // The length field counts differently in each format. For boiler it is the payload: 3, plus
    // two start bytes, the field itself and one checksum byte, makes 7. For meter it is the whole
    // frame, 9. For wide it is what follows the field after adding the adjustment: 0A is 10, less
    // 4 is 6, and with the 5 bytes before makes 11. The order of the checks shows as well: a meter
    // frame missing its last byte is called too short, although its end bytes are wrong too.
    const Case cases[] = {
        {modbusLike, "11 03 00 6B 00 03 CK CK", Verdict::Ok, ""},
        {modbusLike, "11 03 00 6B 00 03 76 88", Verdict::BadChecksum, "checksum does not match"},
        {modbusLike, "11", Verdict::Malformed, "too short for its checksum"},
        {boiler, "AA 55 03 01 02 03 CK", Verdict::Ok, ""},
        {boiler, "AA 55 00 CK", Verdict::Ok, ""},
        {boiler, "AA 55 03 01 02 03 00", Verdict::BadChecksum, "checksum does not match"},
        {boiler, "AA 56 03 01 02 03 CK", Verdict::Malformed, "does not begin with the start bytes"},
        {boiler, "AA 55 04 01 02 03 CK", Verdict::Malformed, "shorter than its length field says"},
        {boiler, "AA 55 02 01 02 03 CK", Verdict::Malformed, "longer than its length field says"},
        {boiler, "AA 55", Verdict::Malformed, "too short for its length field"},
        {boiler, "AA", Verdict::Malformed, "does not begin with the start bytes"},
        {boiler, "", Verdict::Malformed, "does not begin with the start bytes"},
        {meter, "02 09 00 41 42 CK CK 0D 0A", Verdict::Ok, ""},
        {meter, "02 09 00 41 42 CK CK 0D 0D", Verdict::Malformed,
         "does not end with the end bytes"},
        {meter, "02 09 00 41 42 CK CK 0D", Verdict::Malformed,
         "shorter than its length field says"},
        {wide, "7E 00 00 00 0A 10 20 CK CK CK CK", Verdict::Ok, ""},
        // A length field that claims 4 GB is compared, never followed.
        {wide, "7E FF FF FF FF 10 20 CK CK CK CK", Verdict::Malformed,
         "shorter than its length field says"},
    };
    for (const Case &c : cases) {
        const UserFrameFormat format = parsed(c.format);
        const auto decoder = makeUserFrameDecoder(format);
        const Bytes bytes = withChecksum(format, c.frame);
        const FrameBytes frame{bytes, false, 0};
        const FrameCheck check = decoder->check(0, frame);
        EXPECT_EQ(check.verdict, c.verdict) << format.name << ": " << c.frame;
        EXPECT_EQ(check.problem, c.problem) << format.name << ": " << c.frame;
    }
}

TEST(UserFrame, AFrameLongerThanTheFormatsLargestIsMalformed) {
    const UserFrameFormat format = parsed("line: end=0A; max=8");
    const auto decoder = makeUserFrameDecoder(format);
    // The limit is inclusive: 8 bytes with the line feed pass, 9 do not.
    const Bytes ok = textBytes("1234567\n"), tooLong = textBytes("12345678\n");
    EXPECT_EQ(decoder->check(0, {ok, false, 0}).verdict, Verdict::Ok);
    EXPECT_EQ(decoder->check(0, {tooLong, false, 0}).problem,
              "longer than the format's largest frame");
}

TEST(UserFrame, FieldsCoverStartLengthDataChecksumAndEnd) {
    const UserFrameFormat format =
        parsed("meter: start=02; length=at 1 size 2 little counts frame adjust 0; "
               "checksum=crc-16/ccitt-false over 1..-5 at -4 big; end=0D 0A");
    const auto decoder = makeUserFrameDecoder(format);
    const Bytes bytes = withChecksum(format, "02 09 00 41 42 CK CK 0D 0A");
    const FrameDescription d = describeAlone(*decoder, {bytes, false, 0});
    struct Expected {
        const char *name;
        std::size_t offset, length;
        const char *value;
    };
    // An empty value here means that it is not compared, since the checksum is computed by the
    // helper. The five fields cover the 9 bytes without gap or overlap, and the length reads 9
    // because 09 00 is little-endian.
    const Expected fields[] = {
        {"Start", 0, 1, "02"},  {"Length", 1, 2, "9"},  {"Data", 3, 2, "41 42"},
        {"Checksum", 5, 2, ""}, {"End", 7, 2, "0D 0A"},
    };
    ASSERT_EQ(d.fields.size(), std::size(fields));
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(d.fields[i].name, fields[i].name);
        EXPECT_EQ(d.fields[i].offset, fields[i].offset) << fields[i].name;
        EXPECT_EQ(d.fields[i].length, fields[i].length) << fields[i].name;
        if (*fields[i].value != '\0') {
            EXPECT_EQ(d.fields[i].value, fields[i].value) << fields[i].name;
        }
    }
    EXPECT_EQ(d.fields[3].meaning, "crc-16/ccitt-false, ok");
    // The summary counts the data bytes alone, not the whole frame.
    EXPECT_EQ(d.summary, "meter: 2 bytes: 41 42");
}

TEST(UserFrame, FramesAreFoundInAStreamPastGarbageAndImpossibleLengths) {
    const char *boiler = "b: start=AA 55; length=at 2 size 1 big counts payload adjust 0; "
                         "checksum=xor-8 over 2..-2 at -1 little; max=16";
    const char *lines = "l: end=0D 0A; max=8";
    const char *stx = "s: start=02; end=03";
    struct Case {
        const char *format;
        const char *stream;
        // The number of bytes before the frame, then the number that belong to it, or that have
        // arrived so far if it is not complete.
        std::size_t skip, length;
        bool complete;
    };
    // Bytes that cannot begin a frame are skipped, but a trailing AA is kept, as the 55 may still
    // come. The length FF would need 2+1+255+1 = 259 bytes where 16 are allowed, so the search
    // moves on to the next start at 3. Without a length field the first end bytes close the frame,
    // so 02 03 03 ends after two bytes. The bare format has no start, length, end or maximum and
    // is never complete, since nothing marks where its frame stops.
    const Case cases[] = {
        {boiler, "AA 55 02 10 20 32 AA", 0, 6, true},
        {boiler, "01 02 AA 55 02 10 20 32", 2, 6, true},
        {boiler, "01 02 AA 55 02 10", 2, 4, false}, // the rest has not come yet
        {boiler, "01 02 AA", 2, 1, false},          // may be the start of a frame
        {boiler, "01 02 03", 3, 0, false},
        {boiler, "AA 55 FF AA 55 00 00", 3, 4, true}, // 255 bytes cannot fit in 16
        {boiler, "AA 55", 0, 2, false},
        {boiler, "", 0, 0, false},
        {lines, "41 42 0D 0A 43", 0, 4, true},
        {lines, "41 42 0D", 0, 3, false},
        {lines, "41 42 43 44 45 46 47 48 49", 0, 8, true}, // no end in sight: cut at the largest
        {stx, "FF 02 41 03", 1, 3, true},
        {stx, "02 03 03", 0, 2, true},
        {"bare: checksum=sum-8 over 0..-2 at -1", "01 02 03", 0, 3, false},
    };
    for (const Case &c : cases) {
        const Bytes stream = hexToBytes(c.stream);
        const FrameExtent e = findUserFrame(parsed(c.format), stream);
        EXPECT_EQ(e.skip, c.skip) << c.format << " | " << c.stream;
        EXPECT_EQ(e.length, c.length) << c.format << " | " << c.stream;
        EXPECT_EQ(e.complete, c.complete) << c.format << " | " << c.stream;
    }
}

TEST(UserFrame, AStreamSplitIntoFramesGivesEachFrameWhole) {
    const UserFrameFormat format =
        parsed("b: start=AA 55; length=at 2 size 1 big counts payload adjust 0; "
               "checksum=xor-8 over 2..-2 at -1 little");
    // One stray byte, a frame of 6, two stray bytes, then frames of 4 and 5, and finally 4 bytes
    // of a frame that would need 7.
    const Bytes stream =
        hexToBytes("13 AA 55 02 10 20 32 FF FF AA 55 00 00 AA 55 01 7F 7E AA 55 03 01");
    const auto decoder = makeUserFrameDecoder(format);
    std::vector<Bytes> frames;
    std::size_t position = 0;
    // Ends at the first extent that is not complete. Until then the position moves past garbage
    // and frame together: 7, 13, then 18.
    for (;;) {
        const FrameExtent e = findUserFrame(format, std::span(stream).subspan(position));
        if (!e.complete)
            break;
        // The extent is relative to the part of the stream still to be read, so the position has
        // to be added to reach the frame.
        const auto first = stream.begin() + static_cast<std::ptrdiff_t>(position + e.skip);
        frames.emplace_back(first, first + static_cast<std::ptrdiff_t>(e.length));
        EXPECT_EQ(decoder->check(0, {frames.back(), false, 0}).verdict, Verdict::Ok);
        position += e.skip + e.length;
    }
    EXPECT_EQ(frames,
              (std::vector<Bytes>{hexToBytes("AA 55 02 10 20 32"), hexToBytes("AA 55 00 00"),
                                  hexToBytes("AA 55 01 7F 7E")}));
    // Unfinished bytes are not consumed, so a reader can keep them and search again once more have
    // arrived.
    EXPECT_EQ(position, stream.size() - 4); // the last frame is still coming
}

TEST(UserFrame, TheTextFormReadsBackWhatWasWritten) {
    UserFrameFormat f;
    f.name = "Boiler panel";
    f.start = {0xAA, 0x55};
    f.end = {0x0D, 0x0A};
    // In order: position, size, big-endian or not, what is counted, and the adjustment, as the
    // line expected below spells out.
    f.length = LengthField{2, 2, false, LengthCounts::Payload, -1};
    // The two end bytes are the last in the frame and the checksum's two stand before them, so it
    // sits at -4 and its range stops at -5.
    f.checksum = FrameChecksum{ChecksumKind::Crc16Xmodem, 2, -5, -4, true};
    f.maxLength = 300;
    const std::string line = formatUserFrame(f);
    // The exact text is pinned and not just the round trip, since a writer and parser that changed
    // together would still agree with each other but could no longer read lines saved earlier.
    EXPECT_EQ(line,
              "Boiler panel: start=AA 55; length=at 2 size 2 little counts payload adjust -1; "
              "checksum=crc-16/xmodem over 2..-5 at -4 big; end=0D 0A; max=300");
    const UserFrameParse back = parseUserFrame(line);
    ASSERT_TRUE(back.format.has_value()) << back.error;
    EXPECT_EQ(*back.format, f);

    const UserFrameFormat bare = parsed("bare:");
    // A name alone is a valid format. If parsing failed, the optional would be empty and differ
    // from the format, so no separate check is needed.
    EXPECT_EQ(parseUserFrame(formatUserFrame(bare)).format, bare);
}

TEST(UserFrame, BadLinesSayWhatIsWrongAndGoodLinesStillLoad) {
    const std::string file = "# saved formats\n"
                             "a: start=AA\n"
                             "\n"
                             "b: start=AAA\n"
                             "c: checksum=crc16 over 0..-2 at -1\n"
                             "d: length=size 3 at 0\n"
                             "e: length=size 1\n"
                             "f: checksum=sum-8 at -1\n"
                             "g: colour=red\n"
                             "no name here\n"
                             "a: end=0A\n"
                             "h: max=0\n"
                             "i: length=at 0 counts everything\n"
                             "j: start=01; end=04\r\n";
    const UserFrameFile parsedFile = parseUserFrameFile(file);
    // Two formats survive: the second "a" is refused as a duplicate, and a bad line does not stop
    // the ones after it from loading.
    ASSERT_EQ(parsedFile.formats.size(), 2u);
    EXPECT_EQ(parsedFile.formats[0].name, "a");
    EXPECT_EQ(parsedFile.formats[1].name, "j");
    EXPECT_EQ(parsedFile.formats[1].end, Bytes{0x04});
    // One message for each refused line, in the order of the file. The whole list is compared, so
    // an extra or missing message fails too.
    const std::vector<std::string> expected = {
        "line 4: \"AAA\" is not a byte in hex (two digits)",
        "line 5: checksum: unknown kind \"crc16\" (sum-8, xor-8, crc-8, crc-16/modbus, "
        "crc-16/ccitt-false, crc-16/xmodem, crc-32)",
        "line 6: length: size is 1, 2 or 4 bytes",
        "line 7: length: where is the field? (at N)",
        "line 8: checksum: needs over FROM..TO and at POSITION",
        "line 9: unknown part \"colour\"",
        "line 10: no \"NAME:\" at the start",
        "line 11: the name \"a\" is used by an earlier line",
        "line 12: max is a number of bytes from 1 to 65536",
        "line 13: length: counts is frame, after-field or payload, not \"everything\"",
    };
    EXPECT_EQ(parsedFile.errors, expected);
}

} // namespace
} // namespace vexlor
