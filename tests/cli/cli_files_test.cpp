// vexlor-cli export and info, called in-process: session files as saved and hostile session
// files.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/commands.h"
#include "cli_in_process.h"
#include "cli_test_files.h"
#include "serialport/serial_port.h"
#include "sessionfile/log_export.h"
#include "sessionfile/session_file.h"

namespace vexlor::cli {
namespace {

using test::CliRun;
using test::readFile;
using test::runCli;
using test::ScratchDir;
using test::writeFile;

// A session file as bytes: a header for settings with the given stored length, then body.
std::string sessionBytes(std::int32_t storedLength, const std::string &body,
                         const SessionSettings &settings = {}) {
    // The stored length goes into the header as given and is not checked against body, so a test
    // can make the two disagree: 100 with a 6-byte body gives a file that claims more than it
    // holds.
    const auto header = encodeSessionHeader(sessionHeaderFor(settings, storedLength));
    return std::string(header.begin(), header.end()) + body;
}

// Three entries of a tag and a byte: received 'A', transmitted 'B', received FF. The literal is
// split because a hex escape takes in every hex digit that follows, so \x01 with A right behind it
// would read as one escape.
const std::string kBody = std::string("\x01"
                                      "A"
                                      "\x02"
                                      "B"
                                      "\x01"
                                      "\xFF",
                                      6);

// The stored settings ask for binary cells without ASCII, which differs from what the second
// export asks for. So the first run shows that stored settings are used, and the second that
// options win over them.
TEST(CliFiles, ExportWritesTheCoreTextInTheStoredOrChosenFormat) {
    ScratchDir dir;
    SessionSettings settings;
    settings.cellFormat = CellFormat::Bin;
    settings.showAscii = false;
    const std::string vex = dir.file("s.VEX");
    writeFile(vex, sessionBytes(6, kBody, settings));
    // The 6 counts bytes, not entries: this is a log of three entries.
    const LogView log{reinterpret_cast<const std::uint8_t *>(kBody.data()), 6};

    CliRun r = runCli({"export", vex});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::afterFirstLine(r.out),
              test::afterFirstLine(logExportText(log, {CellFormat::Bin, false, "", ""})));

    const std::string txt = dir.file("s.TXT");
    r = runCli({"export", vex, "--format", "hex", "--ascii", "-o", txt});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::afterFirstLine(readFile(txt)),
              test::afterFirstLine(logExportText(log, {CellFormat::Hex, true, "", ""})));

    // A target that cannot be written: a message, and the folder is left as it was.
    r = runCli({"export", vex, "-o", dir.file("")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot export to"), std::string::npos) << r.err;
    // The two entries are s.VEX and s.TXT, so the failed export left no partial file beside them.
    EXPECT_EQ(dir.entries().size(), 2U);
}

// None of these oddities stops info: bad indexes are told in the listing, the missing magic and
// the surplus bytes on stderr, and the exit code stays 0.
TEST(CliFiles, InfoShowsOutOfRangeIndexesAsNoSelectionAndOdditiesAsWarnings) {
    ScratchDir dir;
    SessionSettings settings;
    settings.portIndex = 9;
    settings.baudIndex = -1;
    settings.handshakeIndex = 4;
    settings.thruIndex = 8;
    settings.sendMode = SendMode::Ascii;
    // The header's length of 6 covers kBody alone, so the 8 letters of "trailing" are the surplus
    // that the last warning counts.
    std::string bytes = sessionBytes(6, kBody + "trailing", settings);
    bytes[0] = 'X'; // no magic
    const std::string vex = dir.file("odd.VEX");
    writeFile(vex, bytes);

    const CliRun r = runCli({"info", vex});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Port:         (no selection: stored index 9)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Baud:         (no selection: stored index -1)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Handshake:    RTS=0 DTR=1\n"), std::string::npos);
    EXPECT_NE(r.out.find("Data thru:    COM8\n"), std::string::npos);
    EXPECT_NE(r.out.find("Send mode:    ASCII\n"), std::string::npos);
    // The stored 6 bytes make 3 entries, tagged 01, 02, 01. Reading on into the surplus bytes
    // would change these counts.
    EXPECT_NE(r.out.find("Received:     2 entries (<<<)\nTransmitted:  1 entries (>>>)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("warning: the file does not begin with the session file's magic text"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: 8 bytes follow the stored log and are ignored"),
              std::string::npos)
        << r.err;
}

TEST(CliFiles, HostileSessionFilesAreRefusedWithAMessage) {
    ScratchDir dir;
    // Each length breaks one rule at a time: 5 would fit in the 6 bytes but is odd, while 100 and
    // 0x7FFFFFFE, the largest even 32-bit length, are positive and even and fail only against the
    // file's size. The last two files end before the header does.
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"negative", sessionBytes(-4, kBody), "stored log length -4 is negative"},
        {"odd", sessionBytes(5, kBody), "stored log length 5 is odd"},
        {"longer", sessionBytes(100, kBody), "exceeds the 6 bytes that follow the header"},
        {"huge", sessionBytes(0x7FFFFFFE, kBody), "exceeds the 6 bytes"},
        {"short", std::string("Vexlor2000"), "the file has 10 bytes, fewer than the 1096"},
        {"empty", std::string(), "the file has 0 bytes"},
    };
    for (const auto &c : cases) {
        const std::string vex = dir.file(std::string(c.name) + ".VEX");
        const std::string out = dir.file(std::string(c.name) + ".TXT");
        writeFile(vex, c.bytes);

        CliRun r = runCli({"info", vex});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;

        r = runCli({"export", vex, "-o", out});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("is damaged; nothing exported"), std::string::npos) << r.err;
        // A refused export must not leave even an empty target behind. The salvage run below
        // writes to the same path, so this check has to come before it.
        EXPECT_FALSE(test::exists(out)) << c.name;
        EXPECT_EQ(r.out, "");

        // Salvaged: exactly what the window's loader makes of the file, the findings as warnings.
        r = runCli({"export", vex, "--salvage", "-o", out});
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(": warning: "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // The log is sized from the bytes really in the file, not from the stored length, so the
        // "huge" case does not ask for 2 GB.
        CaptureLog loaded(CaptureLog::capacityFor(static_cast<std::int64_t>(c.bytes.size())));
        const LoadResult result = loadSession(vex, loaded);
        // The loader takes each of these files, even the empty one, so its result can serve as the
        // expected text for the salvaged export.
        ASSERT_EQ(result.status, LoadStatus::Ok) << c.name;
        const ExportSettings shown{result.settings.cellFormat, result.settings.showAscii, "", ""};
        EXPECT_EQ(test::afterFirstLine(readFile(out)),
                  test::afterFirstLine(logExportText(loaded.view(), shown)))
            << c.name;
    }

    // What is not a file at all.
    struct NotAFile {
        std::string path;
        const char *message;
    };
    // A vector rather than an array, because the FIFO case is added only where the platform has
    // mkfifo.
    std::vector<NotAFile> notFiles = {{dir.file("missing.VEX"), "No such file or directory"},
                                      {dir.file(""), "not a regular file"}};
#ifndef _WIN32
    // Opening a FIFO for reading normally waits for a writer, and none comes here. A command that
    // opened it that way before looking at the file type would hang this test instead of failing
    // it.
    const std::string fifo = dir.file("fifo.VEX");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    notFiles.push_back({fifo, "not a regular file"});
#endif
    for (const auto &c : notFiles) {
        for (const char *command : {"info", "export"}) {
            const CliRun r = runCli({command, c.path});
            EXPECT_EQ(r.code, 1) << command << " " << c.path;
            EXPECT_NE(r.err.find("Cannot open file \"" + c.path + "\"!"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

} // namespace
} // namespace vexlor::cli
