// The pcapng export read back by a real reader: Debian's tshark. Skipped, with a message, only
// when tshark is not installed (scripts/install-deps.sh installs it).

#include "framing/pcapng_export.h"
#include "framing/pcapng_writer.h"

#include "support/session_test_files.h"
#include "synthetic_log.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::SyntheticLog;

bool haveTshark() {
    // The shell's command -v exits with 0 only when it finds the program; its output is dropped to
    // keep the test log readable.
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// tshark's field output of file, one line per packet.
std::vector<std::string> tsharkLines(const std::string &file, const std::string &arguments) {
    // The file is quoted here, but arguments go to the shell as they are, so callers quote their
    // own. Error output is dropped, which leaves only field lines to compare.
    const std::string command = "tshark -r '" + file + "' " + arguments + " 2>/dev/null";
    std::vector<std::string> lines;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    std::string line;
    // c is an int so that EOF stays distinct from a byte 0xFF. A line is stored when its newline
    // arrives.
    for (int c = 0; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // A nonzero exit status fails the test, so an error of tshark shows even though its message
    // was dropped.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return lines;
}

// The DLT_USER table entry that hands link type 147 to a dissector, as the guide tells it.
std::string userDlt(const std::string &dissector) {
    // The single quotes are for the shell, the double quotes inside belong to the table entry. The
    // two zeros are the sizes of a header and a trailer around the payload: there are none.
    return "-o 'uat:user_dlts:\"User 0 (DLT=147)\",\"" + dissector + "\",\"0\",\"\",\"0\",\"\"'";
}

// Writes the time as tshark prints it, seconds and nine decimals: the six of the microseconds,
// padded with zeros, and three more zeros. 2'000'007 us after the origin gives
// 1718107535.000007000. Times before 1970 do not fit this form, as the remainder would be
// negative.
std::string epochText(std::int64_t wallMicros) {
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%06lld000", static_cast<long long>(wallMicros / 1000000),
                  static_cast<long long>(wallMicros % 1000000));
    return text;
}

class PcapngTshark : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!haveTshark()) {
            GTEST_SKIP() << "tshark is not installed: the pcapng file is not read back "
                            "(apt-get install tshark)";
        }
    }
    // Frames the log by rule at 9600 baud, 8N1, writes the capture into the test's own folder and
    // returns its path. The line settings matter only to rules counted in characters, such as
    // modbus with its 3646 us.
    std::string exportFile(const SyntheticLog &log, const char *rule) {
        FrameIndex index(*parseFrameRule(rule).rule, lineTimingOf(9600, 8, Parity::None));
        index.finish(log.view(), log.stamps());
        const std::string path = folder_.file("capture.pcapng");
        const WriteResult result =
            exportPcapngFile(path, log.view(), index.view(), SyntheticLog::kOrigin, port_);
        EXPECT_TRUE(result.ok()) << result.errorCode;
        return path;
    }
    test::TempFolder folder_;
    // Comes back from tshark as the interface's name and description.
    const PcapngPort port_{"COM3", "9600 baud, 8N1 (thru COM4)"};
};

TEST_F(PcapngTshark, PacketsCarryTheFramesTimesDirectionsAndBytes) {
    SyntheticLog log;
    // A Modbus request (transmitted) and its answer split in two reads (received).
    log.tx(1'250'000, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD});
    // The two reads are 4167 us apart, the time of four characters and more than the 3646 us of
    // the rule. They must still form one packet, stamped with the time of the first read.
    log.rx(1'300'000, {0x01, 0x03, 0x14, 0x00});
    log.rx(1'300'000 + 4167, {0x01, 0x00, 0x02});
    log.tx(2'000'007, {0xFF});
    const std::string file = exportFile(log, "modbus");

    const std::vector<std::string> lines = tsharkLines(
        file, userDlt("data") + " -T fields -E 'separator=;' -e frame.time_epoch -e "
                                "frame.packet_flags_direction -e frame.interface_name -e "
                                "frame.interface_description -e data.data");
    const std::vector<std::string> expected = {
        epochText(SyntheticLog::kOrigin + 1'250'000) +
            ";0x00000002;COM3;9600 baud, 8N1 (thru COM4);01030000000ac5cd",
        epochText(SyntheticLog::kOrigin + 1'300'000) +
            ";0x00000001;COM3;9600 baud, 8N1 (thru COM4);01031400010002",
        epochText(SyntheticLog::kOrigin + 2'000'007) +
            ";0x00000002;COM3;9600 baud, 8N1 (thru COM4);ff",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PcapngTshark, WiresharkDecodesModbusRtuThroughTheUserLinkType) {
    SyntheticLog log;
    log.tx(0, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}); // read 10 holding registers
    // 0x83 is function 3 with the top bit set to mark an exception, so tshark reports function 3
    // and exception code 2. The request has no exception code and leaves that field empty.
    log.rx(20'000, {0x01, 0x83, 0x02, 0xC0, 0xF1});              // exception: illegal address
    const std::string file = exportFile(log, "modbus");
    const std::vector<std::string> lines = tsharkLines(
        file, userDlt("mbrtu") +
                  " -o mbrtu.crc_verification:TRUE -T fields -E 'separator=;' -e mbrtu.unit_id -e "
                  "modbus.func_code -e modbus.exception_code -e mbrtu.crc16.status");
    EXPECT_EQ(lines, (std::vector<std::string>{"1;3;;1", "1;3;2;1"}));
}

// The two received runs are only 10 us apart and stay separate packets, since this rule does not
// look at time. The sent run is 5 bytes over the packet limit and is split into 65535 and 5, both
// with the outbound flag. Only frame fields are read, so no dissector is assigned.
TEST_F(PcapngTshark, ChunkRuleGivesAPacketPerReadAndLongFramesSplit) {
    SyntheticLog log;
    log.run(LogIn, 10, 3).run(LogIn, 20, 2).run(LogOut, 30, kPcapngMaxPacketBytes + 5);
    const std::string file = exportFile(log, "chunk");
    const std::vector<std::string> lines = tsharkLines(
        file, "-T fields -E 'separator=;' -e frame.len -e frame.packet_flags_direction");
    EXPECT_EQ(lines, (std::vector<std::string>{"3;0x00000001", "2;0x00000001", "65535;0x00000002",
                                               "5;0x00000002"}));
}

} // namespace
} // namespace vexlor
