// The command line of vexlor-cli: what is accepted and what each word selects.

#include <gtest/gtest.h>

#include "cli/help_texts.h"
#include "cli/line_words.h"
#include "cli/options.h"
#include "serialport/serial_devices.h"
#include "vexlor_version.h"

namespace vexlor::cli {
namespace {

using Outcome = ParsedCommand::Outcome;

// The list starts with the command word; the program's own name is not part of it. An empty list
// is legal input and comes back as an error outcome, not as a failure of the call.
ParsedCommand parse(std::vector<std::string> args) {
    return parseCommandLine(args);
}

// Each line setting given here differs from the default checked in the next test, so an option
// that is read but never stored fails here.
TEST(CliOptions, CaptureOptionsSelectTheLineSettingsOfAWindow) {
    // Both spellings are mixed on purpose: a value may be the next word or follow an equals sign.
    // Port names are taken in either case ("com3" gives 3), while file names must keep theirs
    // ("a.VEX").
    const auto p = parse(
        {"capture",  "--port",   "com3",           "--baud",      "9600",          "--data",
         "7",        "--parity", "even",           "--handshake", "rts1-dtr0",     "--thru=COM8",
         "--save",   "a.VEX",    "--export=a.TXT", "--duration",  "2.5",           "--dump",
         "--format", "dec",      "--no-ascii",     "--yes",       "--no-reconnect"});
    // The options are worth reading only after a Run outcome, so this is an ASSERT; on failure the
    // parser's own message tells why.
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    ASSERT_EQ(p.command, Command::Capture);
    const CaptureOptions &o = p.capture;
    // Both are dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(o.port && o.thru);
    EXPECT_EQ(o.port->number, 3);
    EXPECT_EQ(o.thru->number, 8);
    EXPECT_EQ(o.line.baudRate, 9600u);
    EXPECT_EQ(o.line.dataBits, 7);
    EXPECT_EQ(o.line.parity, Parity::Even);
    EXPECT_EQ(o.line.handshake, Handshake::RtsOnDtrOff);
    EXPECT_EQ(o.savePath, "a.VEX");
    EXPECT_EQ(o.exportPath, "a.TXT");
    // A missing duration turns into 0 and fails the comparison, instead of an empty optional being
    // dereferenced.
    EXPECT_DOUBLE_EQ(o.durationSeconds.value_or(0), 2.5);
    EXPECT_TRUE(o.dump);
    EXPECT_EQ(o.cellFormat, CellFormat::Dec);
    EXPECT_FALSE(o.showAscii);
    EXPECT_EQ(o.answer, QuestionAnswer::Yes);
    EXPECT_FALSE(o.reconnect);
}

TEST(CliOptions, CaptureDefaultsAreTheFirstItemOfEverySelector) {
    const auto p = parse({"capture", "--port", "/dev/ttyUSB0"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    const CaptureOptions &o = p.capture;
    // Number 0 marks a port named by its device string; the numbered ports start at 1. Code that
    // reads the number has to look at the device when it is 0.
    EXPECT_EQ(o.port->number, 0);
    EXPECT_EQ(o.port->device, "/dev/ttyUSB0");
    EXPECT_FALSE(o.thru);
    EXPECT_EQ(o.line.baudRate, 115200u);
    EXPECT_EQ(o.line.dataBits, 8);
    EXPECT_EQ(o.line.parity, Parity::None);
    EXPECT_EQ(o.line.handshake, Handshake::None);
    EXPECT_EQ(o.cellFormat, CellFormat::Hex);
    EXPECT_TRUE(o.showAscii);
    EXPECT_FALSE(o.durationSeconds);
    // Unset is a state of its own, different from an answer chosen with --yes.
    EXPECT_FALSE(o.answer);
    EXPECT_TRUE(o.reconnect);
}

// With --demo alone the rule that capture needs --port does not apply, and both ports are filled
// in. The second command line swaps the two numbers, so it passes only if each explicit option
// replaces its own default.
TEST(CliOptions, DemoCapturesCom1WithCom2AsThruUnlessTold) {
    auto p = parse({"capture", "--demo"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    EXPECT_EQ(p.capture.port->number, 1);
    EXPECT_EQ(p.capture.thru->number, 2);
    p = parse({"capture", "--demo", "--port", "COM2", "--thru", "COM1"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    EXPECT_EQ(p.capture.port->number, 2);
    EXPECT_EQ(p.capture.thru->number, 1);
}

TEST(CliOptions, EveryRateOfThePortSelectorAndOnlyThose) {
    // An empty rate means the word is refused. Words are matched whole, not converted: "0x2580"
    // equals 9600 as a number and "9600 " differs by one blank, yet both are refused. "56800" is
    // the one word whose rate differs from what it says.
    const struct {
        const char *word;
        std::optional<std::uint32_t> rate;
    } cases[] = {{"115200", 115200},      {"57600", 57600},   {"56800", 57600},
                 {"38400", 38400},        {"19200", 19200},   {"9600", 9600},
                 {"4800", 4800},          {"2400", 2400},     {"1200", std::nullopt},
                 {"9600 ", std::nullopt}, {"", std::nullopt}, {"0x2580", std::nullopt}};
    for (const auto &c : cases) {
        EXPECT_EQ(baudRateOf(c.word), c.rate) << c.word;
    }
}

TEST(CliOptions, HandshakeNamesFollowTheSelectorOrder) {
    const char *names[] = {"none", "rts-cts", "dtr-dsr", "xon-xoff", "rts0-dtr1", "rts1-dtr0"};
    // The index is cast to the enumeration, so this ties the numeric values 0 to 5 to the order of
    // the names. Inserting or moving an enumerator breaks it: "rts1-dtr0" at index 5 has to be the
    // same value as RtsOnDtrOff in the first test.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(handshakeOf(names[i]), static_cast<Handshake>(i)) << names[i];
    }
    // The spelling with a slash and capitals is no alias; these names are matched exactly, unlike
    // port names.
    EXPECT_EQ(handshakeOf("RTS/CTS"), std::nullopt);
}

// The help and the messages are made from the tables the parser reads: exactly these words.
TEST(CliOptions, HelpAndMessagesListTheLineWordsThatAreTaken) {
    const std::string help = commandHelp(Command::Capture);
    // The block is searched as one string from --baud to the start of --thru, so a line added,
    // dropped or moved between these options fails, and so does a change of column or line break.
    EXPECT_NE(
        help.find(
            "  --baud N               115200 (default), 57600, 38400, 19200, 9600, 4800 or 2400\n"
            "                         (56800 is accepted for 57600, as the port selector's item "
            "reads)\n"
            "  --data 7|8             data bits (default 8)\n"
            "  --parity none|even|odd (default none)\n"
            "  --handshake NAME       none (default), rts-cts, dtr-dsr, xon-xoff, rts0-dtr1, "
            "rts1-dtr0\n"
            "  --thru COMk|DEVICE     the thru port"),
        std::string::npos)
        << help;
    // The whole message is compared here, with the refused word, the full list and the hint at the
    // end. "rts" also shows that a mere beginning of a valid name is not completed to it.
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"capture", "--port", "COM1", "--baud", "1200"},
         "option --baud: '1200' is not one of 115200, 57600, 38400, 19200, 9600, 4800, 2400 "
         "(see \"vexlor-cli capture --help\")"},
        {{"capture", "--port", "COM1", "--handshake=rts"},
         "option --handshake: 'rts' is not none, rts-cts, dtr-dsr, xon-xoff, rts0-dtr1 or "
         "rts1-dtr0 (see \"vexlor-cli capture --help\")"},
    };
    for (const auto &c : cases) {
        const auto p = parse(c.args);
        EXPECT_EQ(p.outcome, Outcome::Error);
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(CliOptions, ExportAndInfoTakeOneFile) {
    // The file may stand before the options, and the word after -o is its value, not a second
    // file.
    auto p = parse({"export", "s.VEX", "--format", "bin", "--ascii", "-o", "out.TXT"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    EXPECT_EQ(p.exportOptions.sessionPath, "s.VEX");
    EXPECT_EQ(p.exportOptions.cellFormat, CellFormat::Bin);
    // Compared with true by value: a plain truth test on an optional would also pass for one that
    // holds false.
    EXPECT_EQ(p.exportOptions.showAscii, true);
    EXPECT_EQ(p.exportOptions.outputPath, "out.TXT");

    p = parse({"export", "s.VEX"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    EXPECT_FALSE(p.exportOptions.cellFormat); // the file's
    EXPECT_FALSE(p.exportOptions.showAscii);
    // An empty path is how the absence of -o reaches the code that writes the export.
    EXPECT_TRUE(p.exportOptions.outputPath.empty());

    p = parse({"info", "s.VEX"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    EXPECT_EQ(p.info.sessionPath, "s.VEX");
}

TEST(CliOptions, TimestampsAreAbsoluteUnlessRelativeIsAsked) {
    // Leaving the option out, giving it bare and giving it a value are three different inputs:
    // None, Absolute, and whatever the value says. The capture rows carry --dump or --export
    // because --timestamps is an error for a capture without either.
    const struct {
        std::vector<std::string> args;
        ExportTimes times;
    } cases[] = {
        {{"export", "s.VEX"}, ExportTimes::None},
        {{"export", "s.VEX", "--timestamps"}, ExportTimes::Absolute},
        {{"export", "s.VEX", "--timestamps=absolute"}, ExportTimes::Absolute},
        {{"export", "s.VEX", "--timestamps=relative"}, ExportTimes::Relative},
        {{"capture", "--port", "COM1", "--dump", "--timestamps"}, ExportTimes::Absolute},
        {{"capture", "--port", "COM1", "--export", "a.TXT", "--timestamps=relative"},
         ExportTimes::Relative},
        {{"search", "s.VEX", "--text", "OK", "--timestamps=relative"}, ExportTimes::Relative},
    };
    for (const auto &c : cases) {
        const auto p = parse(c.args);
        ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
        // Each command keeps the setting in its own options. Whatever is neither export nor
        // capture is read as search here, so a row for a further command needs its own branch.
        const ExportTimes times = p.command == Command::Export    ? p.exportOptions.times
                                  : p.command == Command::Capture ? p.capture.times
                                                                  : p.search.times;
        EXPECT_EQ(times, c.times) << c.args.back();
    }
    // The next word is never taken as its value.
    const auto p = parse({"export", "s.VEX", "--timestamps", "relative"});
    // As the value is optional, only an equals sign can attach it. A separate "relative" therefore
    // counts as a plain argument, and export already has its one file.
    EXPECT_EQ(p.outcome, Outcome::Error);
    EXPECT_NE(p.error.find("unexpected argument 'relative'"), std::string::npos) << p.error;
}

TEST(CliOptions, SearchTakesOnePatternAndItsQualifiers) {
    // Hex bytes are separated by blanks, in either letter case, and one digit is enough for a
    // byte: "0d 0A 5" gives 0D, 0A, 05.
    auto p = parse({"search", "s.VEX", "--hex", "0d 0A 5", "--direction", "rx", "--ignore-case",
                    "--format", "dec", "--no-ascii"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    EXPECT_EQ(p.command, Command::Search);
    EXPECT_EQ(p.search.sessionPath, "s.VEX");
    EXPECT_EQ(p.search.pattern.bytes, (std::vector<std::uint8_t>{0x0D, 0x0A, 0x05}));
    EXPECT_EQ(p.search.pattern.direction, SearchDirection::Received);
    EXPECT_TRUE(p.search.pattern.ignoreCase);
    EXPECT_EQ(p.search.cellFormat, CellFormat::Dec);
    EXPECT_FALSE(p.search.showAscii);

    // Here the options surround the file name, which is still found. The blank inside the text is
    // part of the pattern and arrives as a byte of its own.
    p = parse({"search", "--text=A B", "s.VEX", "--direction=tx"});
    ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
    EXPECT_EQ(p.search.pattern.bytes, (std::vector<std::uint8_t>{'A', ' ', 'B'}));
    EXPECT_EQ(p.search.pattern.direction, SearchDirection::Transmitted);
    EXPECT_FALSE(p.search.pattern.ignoreCase);
    EXPECT_EQ(p.search.times, ExportTimes::None);
}

TEST(CliOptions, HelpForTheProgramAndEachCommand) {
    // Help wins over a command line that could run: the capture row has its port and would start
    // without the -h.
    const struct {
        std::vector<std::string> args;
        const char *starts;
    } cases[] = {
        {{"--help"}, "Usage: vexlor-cli <command>"},
        {{"help"}, "Usage: vexlor-cli <command>"},
        {{"help", "capture"}, "Usage: vexlor-cli capture"},
        {{"ports", "--help"}, "Usage: vexlor-cli ports"},
        {{"capture", "--port", "COM1", "-h"}, "Usage: vexlor-cli capture"},
        {{"export", "--help"}, "Usage: vexlor-cli export"},
        {{"info", "-h"}, "Usage: vexlor-cli info"},
        {{"search", "--help"}, "Usage: vexlor-cli search"},
    };
    for (const auto &c : cases) {
        const auto p = parse(c.args);
        EXPECT_EQ(p.outcome, Outcome::Help) << c.args.front();
        // Searching backwards from position 0 can match only at position 0, so this is a test for
        // "starts with".
        EXPECT_EQ(p.helpText.rfind(c.starts, 0), 0U) << p.helpText;
        EXPECT_NE(p.helpText.find("Exit codes"), std::string::npos);
    }
}

// The help says what this platform does: Windows takes any COMn of the system and keeps a
// rescued capture in the user's temporary folder or profile; POSIX systems name devices by path
// and fall back to $TMPDIR or $HOME.
TEST(CliOptions, CaptureHelpNamesThisPlatformsPortsAndFallbackFolders) {
    const std::string help = commandHelp(Command::Capture);
    const std::string overview = overviewHelp();
    // The platform is asked at run time, so the tables below serve both kinds of system and no row
    // is compiled out.
    const bool windows = systemNamesComPorts();
    const struct {
        const char *text;
        bool onWindows;
    } passages[] = {
        {"any other\n                         COMn the system has", true},
        {"%TMP% or %TEMP%) or %USERPROFILE%", true},
        {"Ctrl+Break", true},
        {"COM1..COM8, a device path (e.g. /dev/ttyUSB0)", false},
        {"$TMPDIR (or /tmp) or $HOME", false},
        {"SIGHUP", false},
    };
    // Presence is compared with the expectation as a bool, so a passage of the other platform that
    // slips into the help fails just like a missing one.
    for (const auto &p : passages) {
        EXPECT_EQ(help.find(p.text) != std::string::npos, p.onWindows == windows) << p.text;
    }
    EXPECT_EQ(overview.find("VEXLOR_COM1=\\\\.\\COM12") != std::string::npos, windows);
    // Each passage sits between its neighbours with nothing lost or doubled around it.
    const struct {
        const char *text;
        bool here;
    } seams[] = {
        {"thru port if one\nis given. Runs until", true},
        {"then closes the\nports and writes the session", true},
        {"file stores)\n  --baud N", true},
        {"else to a file in\n                         ", true},
        {"(exit 1)\n  --export FILE.TXT", true},
        {"answered No otherwise\n  --demo                 ", true},
        {"are pseudo-terminals)\n  --dtr on|off", windows},
        {"--thru to COM2\n  --dtr on|off", !windows},
    };
    for (const auto &seam : seams) {
        EXPECT_EQ(help.find(seam.text) != std::string::npos, seam.here) << seam.text;
    }
    // Exactly one empty line must separate the paragraphs; a third line break or a missing one
    // makes the search fail.
    EXPECT_NE(overview.find("shows the version.\n\nPorts: COM"), std::string::npos);
    EXPECT_NE(overview.find(".\n\nA port on another machine"), std::string::npos);
}

TEST(CliOptions, VersionIsPrintedLikeHelp) {
    const auto p = parse({"--version"});
    // There is no outcome of its own for the version: the text travels in helpText, so a caller
    // that prints help prints this too. The comparison is exact, with a single line break at the
    // end.
    EXPECT_EQ(p.outcome, Outcome::Help);
    EXPECT_EQ(p.helpText, std::string("vexlor-cli (Vexlor 2000) ") + kVersion + "\n");
}

TEST(CliOptions, ComNumbersBeyondTheSelectorsNameDevicesOnlyWhereTheSystemNamesItsPortsSo) {
    // COM9 is the first number past the selector's eight. The loop variable is a std::string, not
    // a char pointer, so that the message below can be built with +.
    for (const std::string text : {"COM9", "com10"}) {
        const auto p = parse({"capture", "--port", text});
        if (systemNamesComPorts()) {
            ASSERT_EQ(p.outcome, Outcome::Run) << p.error;
            EXPECT_EQ(p.capture.port->number, 0);
            // The name is kept as typed, "com10" included, and the number stays 0 as for any
            // device string.
            EXPECT_EQ(p.capture.port->device, text);
        } else {
            EXPECT_EQ(p.outcome, Outcome::Error);
            EXPECT_NE(
                p.error.find("'" + text + "' is neither COM1..COM8, a device path nor a name"),
                std::string::npos)
                << p.error;
        }
    }
}

TEST(CliOptions, BadCommandLinesNameWhatIsWrong) {
    // Each message is only the part that identifies the mistake, so the wording around it may
    // change. The rows also fix some rules: a word after an option is its value even if it starts
    // with a dash ("-x"), an empty value after the equals sign counts as missing, and a duration
    // must be a number above 0 with nothing behind it, nan and 1e300 being refused.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "no command"},
        {{"record"}, "unknown command 'record'"},
        {{"capture"}, "needs --port"},
        {{"capture", "--port"}, "--port needs a value"},
        {{"capture", "--thru", "-x", "--port", "COM1"}, "--thru: '-x' is neither"},
        {{"capture", "--port", "COM1", "--baud", "1200"}, "--baud: '1200'"},
        {{"capture", "--port", "COM1", "--data", "9"}, "--data: '9'"},
        {{"capture", "--port", "COM1", "--parity", "mark"}, "--parity: 'mark'"},
        {{"capture", "--port", "COM1", "--handshake", "RTS/CTS"}, "--handshake: 'RTS/CTS'"},
        {{"capture", "--port", "COM1", "--duration", "0"}, "--duration: '0'"},
        {{"capture", "--port", "COM1", "--duration", "-3"}, "--duration: '-3'"},
        {{"capture", "--port", "COM1", "--duration", "5s"}, "--duration: '5s'"},
        {{"capture", "--port", "COM1", "--duration", "nan"}, "--duration: 'nan'"},
        {{"capture", "--port", "COM1", "--duration", "1e300"}, "--duration: '1e300'"},
        {{"capture", "--port", "COM1", "--save="}, "--save needs a file name"},
        {{"capture", "--port", "COM1", "--dump=yes"}, "--dump takes no value"},
        {{"capture", "--port", "COM1", "--format", "oct"}, "--format: 'oct'"},
        {{"capture", "--port", "COM1", "--speed", "9600"}, "unknown option '--speed'"},
        {{"capture", "--port", "COM1", "extra"}, "unexpected argument 'extra'"},
        {{"export"}, "export needs a session file"},
        {{"export", "a.VEX", "b.VEX"}, "unexpected argument 'b.VEX'"},
        {{"export", "a.VEX", "-o"}, "-o needs a value"},
        {{"export", "a.VEX", "--format", "hexa"}, "--format: 'hexa'"},
        {{"info"}, "info needs a session file"},
        {{"info", "a.VEX", "--format", "hex"}, "unknown option '--format'"},
        {{"ports", "COM1"}, "unexpected argument 'COM1'"},
        {{"capture", "--port", "COM1", "--timestamps"}, "--timestamps is for --dump and --export"},
        {{"capture", "--port", "COM1", "--dump", "--timestamps=utc"}, "'utc' is not absolute"},
        {{"capture", "--port", "COM1", "--decode", "nmea"}, "--decode is for --dump"},
        {{"capture", "--port", "COM1", "--dump", "--decode="}, "--decode needs a protocol"},
        {{"export", "a.VEX", "--format", "pcapng", "-o", "a.pcapng", "--decode"},
         "--decode adds words to the text export"},
        {{"decode", "a.VEX", "--protocol="}, "--protocol needs a name"},
        {{"decode", "a.VEX", "--json=yes"}, "--json takes no value"},
    };
    for (const auto &c : cases) {
        const auto p = parse(c.args);
        EXPECT_EQ(p.outcome, Outcome::Error) << c.message;
        EXPECT_NE(p.error.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in \"" << p.error << "\"";
    }
}

} // namespace
} // namespace vexlor::cli
