#pragma once
// The command line of vexlor-cli: a subcommand and its options, parsed into plain values.
// Parsing never touches a port or a file; it only checks the words typed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/log_search.h"
#include "capture/port_config.h"
#include "capture/port_session.h"
#include "cli/sequence_options.h"
#include "convert/cell_format.h"
#include "framing/frame_rule.h"
#include "serialport/line_event.h"
#include "sessionfile/log_export.h"

namespace vexlor::cli {

enum class Command { Ports, Capture, Export, Info, Search, Decode, Send };

// A port as typed: COMn (number 1..8) or a device path (number 0).
struct PortArg {
    int number = 0;
    std::string device;
};

// How the session's one Yes/No question (a thru port that refuses the time-outs) is answered.
enum class QuestionAnswer { Ask, Yes, No };

// The line settings as typed, in the values a PortConfig holds; unset options stay at what a
// new monitor window selects (the first item of each selector).
struct LineOptions {
    std::uint32_t baudRate = kBaudRates[0];
    std::uint8_t dataBits = 8;
    Parity parity = Parity::None;
    Handshake handshake = Handshake::None;
};

struct PortsOptions {
    bool demo = false;
};

struct CaptureOptions {
    std::optional<PortArg> port; // required unless demo
    std::optional<PortArg> thru;
    LineOptions line;
    std::string savePath;
    std::string exportPath;
    std::optional<double> durationSeconds;
    bool dump = false;
    bool demo = false;
    bool reconnect = true;                   // a lost port is reopened when its device comes back
    CellFormat cellFormat = CellFormat::Hex; // stored in the session file and used by the export
    bool showAscii = true;
    std::optional<QuestionAnswer> answer;  // unset: ask on a terminal, otherwise No
    ExportTimes times = ExportTimes::None; // --timestamps: for --dump and --export
    std::optional<FrameRule> frames;       // --frames: --dump prints frames, not chunks
    std::string decode;        // --decode: --dump prints each frame decoded by this decoder
    std::optional<bool> dtr;   // --dtr on|off: our DTR at open
    std::optional<bool> rts;   // --rts on|off: our RTS at open
    bool mirrorLines = false;  // --mirror-lines: each side's inputs drive the other's outputs
    SequenceOptions sequences; // --sequences, --answer, --send-text ...: items and answers
};

// send: one block of bytes or a file to a port, then the end.
struct SendOptions {
    std::optional<PortArg> port;
    LineOptions line;
    std::optional<SendItem> item; // --text / --hex
    std::string file;             // --file
    std::uint32_t delayMs = 0;    // --delay: between blocks (or lines) of the file
    bool byLines = false;         // --lines: the file goes a line at a time
};

struct ExportOptions {
    std::string sessionPath;
    bool events = false;                  // --events: the line events as rows at their place
    std::optional<CellFormat> cellFormat; // unset: the file's
    std::optional<bool> showAscii;        // unset: the file's
    std::string outputPath;               // empty: standard output
    bool salvage = false; // a damaged file is exported as the window loads it, not refused
    ExportTimes times = ExportTimes::None;
    std::optional<FrameRule> frames; // --frames: rows by frame; with pcapng the packets
    bool pcapng = false;             // --format pcapng: packets for Wireshark, to outputPath
    // --decode[=PROTOCOL]: each frame's first row ends with the decoder's summary (without a
    // name, the decoder stored with the file).
    bool decode = false;
    std::string decoder;
};

struct InfoOptions {
    std::string sessionPath;
    bool allEvents = false; // list every stored port event, not only the first ones
};

struct SearchOptions {
    std::string sessionPath;
    SearchPattern pattern; // never empty once parsed, unless event is set
    // --event: the line events of this signal instead of a byte pattern.
    std::optional<LineSignal> event;
    ExportTimes times = ExportTimes::None;
    CellFormat cellFormat = CellFormat::Hex; // of the context rows
    bool showAscii = true;
    std::optional<FrameRule> frames; // --frames: a match reports its frame and its rows
};

struct DecodeOptions {
    std::string sessionPath;
    std::string protocol;            // empty: the decoder stored with the file
    std::optional<FrameRule> frames; // unset: the stored rule, else the protocol's own
    bool json = false;               // one JSON object per frame
    bool onlyBad = false;            // --only bad
};

struct ParsedCommand {
    enum class Outcome { Run, Help, Error } outcome = Outcome::Error;
    Command command = Command::Ports;
    std::string helpText; // Help: what to print on standard output
    std::string error;    // Error: one line, without the program name
    PortsOptions ports;
    CaptureOptions capture;
    ExportOptions exportOptions;
    InfoOptions info;
    SearchOptions search;
    DecodeOptions decode;
    SendOptions send;
};

// args are the words after the program name.
ParsedCommand parseCommandLine(const std::vector<std::string> &args);

std::optional<CellFormat> cellFormatOf(const std::string &name);

} // namespace vexlor::cli
