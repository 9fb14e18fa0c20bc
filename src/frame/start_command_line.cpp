/*
 * Sorts the program's words into a run, help, version or error outcome and judges from a few
 * variables whether a window can open, all before Qt starts. The caller parses first and acts on
 * the outcome; its variable lookup then consults the Qt options collected here, so the display
 * check has to follow the parse. The functions keep no state between calls and return text instead
 * of printing it, which leaves streams and exit codes to the caller.
 */
#include "frame/start_command_line.h"

#include "vexlor_version.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vexlor {

namespace {

// Qt reads these from the command line itself; each takes a value. "-session" is how the
// desktop's session manager restarts a program it saved.
constexpr std::array<std::string_view, 6> kQtOptionsWithValue{
    "-platform", "-style", "-display", "-geometry", "-qwindowgeometry", "-session"};

// Matches the whole word only, so "-platform=xcb" is not found here and ends as an unknown option.
bool isQtOptionWithValue(const std::string &word) {
    return std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), word) !=
           kQtOptionsWithValue.end();
}

// Returns the bare names in their listed order: "wayland;xcb:nograb" gives "wayland" and "xcb". An
// empty value gives an empty list.
std::vector<std::string> splitPlatforms(const std::string &value) {
    // QT_QPA_PLATFORM may list platforms to try in turn ("wayland;xcb"), each with options
    // after a colon ("xcb:nograb").
    std::vector<std::string> names;
    std::size_t start = 0;
    // start may equal the size, where substr still yields an empty string. For "xcb;" the second
    // pass starts at 4, finds nothing to add and sets start to 5, which ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string::npos) {
            end = value.size();
        }
        std::string entry = value.substr(start, end - start);
        // Without a colon, find returns npos and the whole entry stays; ":nograb" shrinks to
        // nothing and is dropped below.
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty()) {
            names.push_back(entry);
        }
        start = end + 1;
    }
    return names;
}

} // namespace

// Reads left to right, and the first word that settles the outcome ends the reading: "--help
// --bad" gives Help, "--bad --help" gives Error.
StartCommandLine readStartCommandLine(const std::vector<std::string> &args) {
    StartCommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        // An empty word and a lone "-" count as parameters; after "--" so does "--help".
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            line.parameters.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "-h" || word == "--help") {
            line.outcome = StartCommandLine::Outcome::Help;
            return line;
        } else if (word == "--version") {
            line.outcome = StartCommandLine::Outcome::Version;
            return line;
        } else if (word == "--demo") {
            line.demo = true;
        } else if (isQtOptionWithValue(word)) {
            if (i + 1 >= args.size()) {
                line.outcome = StartCommandLine::Outcome::Error;
                line.error = "option " + word + " needs a value";
                return line;
            }
            line.qtArguments.push_back(word);
            // The value is taken whatever it looks like, so "-style --demo" passes "--demo" to Qt
            // and leaves demo off. The increment keeps the loop from reading it again.
            line.qtArguments.push_back(args[++i]);
        } else if (word == "-reverse") {
            line.qtArguments.push_back(word);
        } else {
            line.outcome = StartCommandLine::Outcome::Error;
            line.error = "unknown option '" + word + "'";
            return line;
        }
    }
    return line;
}

std::string startUsageLine() {
    return "Usage: vexlor [--demo] [FILE.VEX]   (vexlor --help for more)";
}

std::string startVersionText() {
    return std::string("vexlor (Vexlor 2000) ") + kVersion + "\n";
}

std::string startHelpText(const std::string &guide) {
    // In the raw string, line breaks, indentation and quotes reach the terminal exactly as typed
    // here.
    return std::string(R"(Usage: vexlor [options] [FILE.VEX]

Vexlor 2000, a serial-port monitor: each monitor window watches one serial port, records every
byte received and transmitted, shows the log as hexadecimal, decimal or binary rows with a
character column, sends typed data, and can sit between a device and its host through a thru
port that forwards both directions.

  FILE.VEX          a session file to open in the first monitor window
  --demo            put a simulated device behind COM1 and a simulated host behind COM2
                    (pseudo-terminals, for this run only)
  -h, --help        this text
  --version         the program's version
  --                every word after it is a file name, even one that starts with "-"

Qt's own -platform NAME, -style NAME, -display DISPLAY, -geometry GEOMETRY,
-qwindowgeometry GEOMETRY and -reverse are passed on to Qt.

Ports: COMn opens the device chosen for it in the Ports dialog (Action > Ports...), else the
one the automatic numbering gave it: the serial devices found, USB first, each keeping its
number once given. The environment variable VEXLOR_COM<n> names another device and wins
(e.g. VEXLOR_COM1=/dev/ttyUSB0). For capture without a window, see vexlor-cli.

Exit codes: 0 done, 1 no display or the program could not start, 2 bad command line.

User guide: )") +
           guide + "\n";
}

// A variable set to an empty string counts as unset.
std::string displayProblem(const std::function<std::string(const char *)> &environment) {
    const std::string platform = environment("QT_QPA_PLATFORM");
    const bool haveX = !environment("DISPLAY").empty();
    const bool haveWayland = !environment("WAYLAND_DISPLAY").empty();
    std::vector<std::string> platforms = splitPlatforms(platform);
    // A value such as ";" names no platform either and is handled like an unset one.
    if (platforms.empty()) {
        // Qt's own choice: Wayland or X, whichever the session offers.
        if (haveX || haveWayland) {
            return {};
        }
        return "no display to open a window on: neither DISPLAY nor WAYLAND_DISPLAY is set. "
               "Start vexlor inside a desktop session (or over ssh -X), or use vexlor-cli to "
               "capture without a window.";
    }
    // One usable name is enough: without DISPLAY, "xcb;offscreen" passes on its second name, while
    // "xcb:nograb" fails.
    for (const std::string &name : platforms) {
        // Only X needs its variable; Wayland named on purpose may find its default socket, and
        // other platforms (offscreen, vnc, eglfs) need no display variable at all.
        if (name != "xcb" || haveX) {
            return {};
        }
    }
    return "no display to open a window on: QT_QPA_PLATFORM is \"" + platform +
           "\" but DISPLAY is not set. Start vexlor inside a desktop session, or use vexlor-cli "
           "to capture without a window.";
}

} // namespace vexlor
