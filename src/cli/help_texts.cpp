/*
 * Builds the texts that vexlor-cli prints about itself: the overview, a help page for each
 * command, and the version line. The wording sits in raw string constants, and the functions at
 * the end join them in reading order with the passages that differ by platform and with the shared
 * line options from lineOptionsHelp(). Nothing is inserted between the pieces, so line breaks,
 * empty lines and sentences that run from one piece into the next depend on how each piece begins
 * and ends. The overview and all command pages close with the same block of exit codes. Nothing
 * here is printed or kept: the callers get strings, built anew on each call.
 */
#include "cli/help_texts.h"

#include "cli/help_platform.h"
#include "cli/line_words.h"
#include "vexlor_version.h"

namespace vexlor::cli {

namespace {

// Closes the overview and every command page, so one wording has to cover commands that use the
// same number differently: 1 is "not found" for search and "some frame bad" for decode. The
// literal opens with a line break. As the text before it ends its own last line, that break
// becomes the empty line that sets this block apart.
constexpr const char *kExitCodes = R"(
Exit codes: 0 done, 1 a port, file or session could not be used, 2 bad command line,
3 (capture) the capture log reached its largest size and the rest of the traffic went
unrecorded (forwarding went on; the files hold what was recorded). search answers as grep
does: 0 found, 1 not found, 2 bad command line or a file that cannot be read. decode: 0 every
frame ok, 1 some frame bad, 2 bad command line or a file that cannot be decoded.
Errors go to standard error, prefixed with "vexlor-cli: ".
)";

// The command list repeats the words of commandName() and has to be kept in step with it by hand,
// as does commandHelp(): a new command needs an entry in all three. The empty line at the end
// belongs to the text, as the platform's "Ports:" paragraph follows directly. In these raw
// literals a closing parenthesis directly followed by a double quote would end the string early,
// so the wording must avoid that pair.
constexpr const char *kOverviewHead = R"(Usage: vexlor-cli <command> [options]

Headless serial-port capture on the same engine as the Vexlor 2000 window: the same line
settings, time-outs, messages, thru forwarding, session files and export text.

Commands:
  ports      list COM1..COM8, the device each maps to, and whether it can be opened now
  capture    capture a port (and a thru port) to a session file and/or an export text
  export     write the export text of a saved session (.VEX)
  info       show the settings, log statistics and capture times stored in a session file
  search     find a byte pattern in a session file's log
  decode     read the frames of a session file with a protocol decoder, with verdicts
  send       send text, hex bytes or a file to a port, then end

Run "vexlor-cli <command> --help" for the options of a command;
"vexlor-cli --version" shows the version.

)";

// Follows the platform's paragraph about ports, which ends its last line but leaves no gap; the
// line break that opens this literal makes the empty line between the two paragraphs.
constexpr const char *kOverviewTail = R"(
A port on another machine, served by a serial-to-network server such as ser2net, is named
rfc2217://HOST:PORT (line settings go to the server) or tcp://HOST:PORT (raw: the server's own
settings apply), wherever a device is named. The protocol has no passwords: reach such ports
over a trusted network or a tunnel.
)";

// A page in one piece, the same on every platform: unlike capture and send it takes no text from
// platformHelp() or lineOptionsHelp(). Its descriptions start after 14 columns, not the 25 of the
// pages with longer option names.
constexpr const char *kPortsHelp = R"(Usage: vexlor-cli ports [--demo]

Lists COM1..COM8, the device each one opens and why (VEXLOR_COM<n>, the window's Ports
dialog, or automatic), whether that device exists and can be opened now, and what it is
(vendor, product, serial number, driver). Devices found beyond COM8 follow, marked "-".
A port that exists is opened briefly, with exclusive use, to find out; a port in use by another
program shows as busy.

  --demo      list the ports as "capture --demo" sees them
  -h, --help  this text
)";

// Stops in the middle of a sentence: "through the thru port if one" goes on with "is given. Runs
// until", the start of the platform's captureStops. Rewording or rewrapping the last line here
// means changing that passage on every platform too.
constexpr const char *kCaptureIntro = R"(Usage: vexlor-cli capture --port COMn|DEVICE [options]

Opens the port with the chosen line settings exactly as a monitor window does, records every
byte received (<<<) and transmitted (>>>), and forwards both ways through the thru port if one
)";

// Picks up the sentence that captureStops leaves at "then closes the", so the text begins right
// after the opening parenthesis; a line break there would split the sentence with an empty line.
// The empty line at its end separates the description from the option list, which starts with the
// platform's --port entry.
constexpr const char *kCaptureDescription =
    R"(ports and writes the session file and/or the export text of everything captured. Output files
are written whole or not at all; a target that cannot be written is refused before capture
starts. Status lines and messages go to standard error.

)";

// After the line options (lineOptionsHelp()).
constexpr const char *kCaptureOptions =
    R"(  --thru COMk|DEVICE     the thru port: gets the same settings; every byte received on one port
                         is sent on the other
  --thru pty:PATH        a virtual thru port (Linux): a pseudo-terminal published at PATH for
                         the program under test, which opens PATH as its serial port; the
                         device follows the rate, stop bits and flow control the program sets
  --save FILE.VEX        write the session file (settings and log) as the capture runs: it
                         grows as FILE.partial.VEX, brought up to date on the disk at least
                         once a second (after a kill or a power cut it loads with everything
                         up to then), and is renamed to FILE.VEX at the end. If writing fails
                         (disk full) that is said at once, the capture goes on in memory, and
                         at the end it is written to FILE.VEX if possible, else to a file in
)";

// Comes after the platform's fallbackFolders passage, which completes the --save entry that
// kCaptureOptions leaves at "else to a file in". This piece therefore starts with a new option,
// and it stops after --yes | --no so that the platform's --demo entry can follow. Descriptions
// start after 25 columns in all of these pieces, the platform's included; an option too long for
// that, such as --timestamps[=relative], has its description on the next line.
constexpr const char *kCaptureSaveEnd =
    R"(  --export FILE.TXT      write the export text (16 entries per row)
  --format hex|dec|bin   cell format stored in the session and used by the export (default hex)
  --no-ascii             without the character column (stored in the session as well)
  --duration SECONDS     stop after this time (decimals allowed); default: until a signal
  --dump                 print entries as they arrive on standard output: "<<< " received,
                         ">>> " transmitted, then the bytes in hexadecimal; line events get a
                         line of their own where they happen ("— CTS off —", "— thru: break —")
  --timestamps[=relative]
                         with --dump: each line starts with the time its bytes arrived, and
                         a line ends where bytes with another time begin; with --export: each
                         row pair starts with the time of its first entry. Local date and
                         time to the microsecond, or with =relative the time since the capture
                         started (+HH:MM:SS.UUUUUU)
  --frames RULE          with --dump: a line per frame (see "vexlor-cli export --help"),
                         printed once the frame is complete (under a gap rule: when the next
                         one begins; the last one when the capture ends)
  --decode PROTOCOL      with --dump: a line per frame decoded (see "vexlor-cli decode
                         --help"), by --frames or the protocol's own framing
  --yes | --no           the answer to "Cannot set timeout values for data thruput port
                         COM<k>. Ignore this error?"; without either the question is asked when
                         standard input is a terminal, and answered No otherwise
)";

// Takes up the option list after the platform's --demo entry and ends the page with the notes on
// signals, errors and line events. As the literal is raw, \r, \n and \xNN reach the reader as
// typed; in an ordinary literal they would turn into control characters. An example of "low byte
// first": for 01 03 00 00 00 0A the Modbus CRC is CDC5 in hexadecimal, so +crc16modbus stands for
// the bytes C5 CD after those six.
constexpr const char *kCaptureEnd =
    R"(  --dtr on|off           our DTR at the open, in place of what the handshake sets (not with
                         dtr-dsr); the thru port gets the same, as with every setting
  --rts on|off           our RTS at the open, likewise (not with rts-cts)
  --mirror-lines         with --thru: copy each side's modem inputs to the other side's
                         outputs, null-modem style (CTS drives the other's RTS, DSR its DTR),
                         so hardware handshake or a DTR reset works through the monitor; a
                         port that cannot set its lines (a pseudo-terminal) is said at the start
  --no-reconnect         a port that goes away (an adapter pulled out) stays lost: without
                         this option it is reopened with the same settings when its device
                         comes back, and capture goes on in the same log
  --sequences FILE       a sequence file (see the user guide's Sequences page): its answer
                         rules are active from the start; its bad lines are listed and left out
  --send NAME            send the item NAME of the sequence file once at the start (repeatable)
  --repeat NAME          start the repeat of the item NAME (its every= and count=)
  --answer MATCH REPLY   without a file: when the received bytes match MATCH, send REPLY
                         (repeatable). MATCH is hex:01 03 ..., text:PING\r\n or regex:EXPR;
                         REPLY is hex:... or text:..., and may end in +crc16modbus (or +sum8,
                         +xor8, +crc8, +crc16ccittfalse, +crc16xmodem, +crc32: appended low
                         byte first). Text takes the escapes \r \n \t \xNN \\
  --send-text TEXT | --send-hex HEX
                         send these bytes once at the start, or with --every repeatedly
  --every MS --count N   repeat --send-text/--send-hex every MS ms, N times (without --count
                         until the capture ends); a repeat faster than the line waits for it
  -h, --help             this text

Ending a capture with a signal is a normal end: the files are written and the exit code is 0.
A port or thru port that cannot be opened ends the command with exit code 1 before anything is
captured; the second line of the message names the device and the reason. A smaller largest
log than usual (a limit on address space) is said at the start, as is less room for the
capture's times (later chunks then take the last time) or none. A port lost or back during the
capture is said at once with the time; bytes that could not be forwarded (a port gone, or a
side that held the monitor off beyond its 1 MB buffer) are counted at the end.

Line events are recorded per port and stored in the session file: the modem inputs CTS, DSR,
DCD and RI as they change (a local port whose driver has them, an rfc2217:// port that notifies
them), our DTR and RTS as we set them, breaks, bytes received with a parity or framing error
(the byte stays in the log as it came) and overruns. A pseudo-terminal has no modem lines.
)";

// The capture and search pages send the reader here for the RULE syntax of --frames, and decode
// does too, so a change to the rules is described in this one place. By the row layout given, a
// frame of 20 bytes takes two rows: the first shows 16 bytes, the second starts with "+16" and
// shows the other 4. Link type 147 is the first of the numbers that the pcap formats reserve for
// private use, so Wireshark has no fixed dissector for it.
constexpr const char *kExportHelp = R"(Usage: vexlor-cli export FILE.VEX [options]

Writes the export text of the session's capture log, as the monitor window's Export Log does:
a header line with the date and time of the export, a note, an empty line, then for every 16
entries a ">>> " line (transmitted) and a "<<< " line (received); lines end with CR LF.

  --format hex|dec|bin   cell format (default: the one stored in the file)
  --format pcapng        a capture file for Wireshark and tshark instead of text (needs -o):
                         a packet per frame (per captured chunk without --frames) at its time,
                         on an interface named after the port with its line settings, inbound
                         = received from the monitored port; link type USER0 (147)
  --ascii | --no-ascii   with or without the character column (default: as stored)
  --frames RULE          a row per frame instead of rows of 16 entries: its start time, the
                         quiet time before it in ms, its direction, its length, then up to 16
                         bytes; longer frames go on in rows that start with "+N" (the offset).
                         RULE: chunk (a frame per read of the port), gap=Nms or gap=Nchars
                         (the line quiet that long ends a frame; characters by the stored line
                         settings), modbus (gap=3.5chars), delim=HEX (bytes that end a frame,
                         e.g. 0A or 0D0A), length=N, or
                         field=OFFSET:SIZE:be|le:frame|after|payload[:adjust=N][:tail=N]
                         [:max=N][:start=HEX] (where a length field says the frame ends;
                         the bytes between frames are a frame of their own). A new direction
                         always starts a frame.
                         Gap rules need a file with capture times. Default: the rule stored
                         with the file (the window's View > Frames); without one, rows of 16
                         entries
  --decode[=PROTOCOL]    each frame's first row ends with " | ", the decoder's summary and
                         verdict (see "vexlor-cli decode --help"); without a name the decoder
                         stored with the file. Without --frames the frames are cut by the rule
                         stored with the file, else by the protocol's own
  -o, --output FILE      write to FILE (whole or not at all) instead of standard output
  --events               the line events as rows of their own at their place: a row of entries
                         ends where an event belongs, the event's row follows ("— CTS off —",
                         "— thru: parity error —", with its time under --timestamps), and the
                         next row begins with the entry it came before (a damaged byte's own).
                         Not with --frames or pcapng
  --salvage              export a damaged file anyway: exactly what the monitor window shows
                         after loading it; the findings go to standard error as warnings
  --timestamps[=relative]
                         each row pair starts with the time of its first entry: local date
                         and time to the microsecond, or with =relative the time since the
                         capture started; rows without a stored time get blanks. Without this
                         option the text is exactly the export without times
  -h, --help             this text

A file whose stored log length does not match its content (negative, odd, longer than the
file, too large) is refused with a message unless --salvage is given; use "vexlor-cli info"
to see what it holds. Damaged capture times after the log are left out with a warning; the
log is exported all the same.
)";

// States limits that users can run into: with 25 stored port events the page promises the first 20
// and the number 5 for the rest, unless --events is given. A log length that does not match gives
// exit code 1, while damaged times alone are just a warning, so scripts can tell the two apart.
constexpr const char *kInfoHelp = R"(Usage: vexlor-cli info FILE.VEX [--events]

Shows the settings stored in a session file as the selectors' texts, its display format and
send mode, the log length and the number of entries per direction. A file with capture times
also shows when the capture started and ended and the monitored port's events (opened,
closed, lost, reconnected), each in local time and as time since the start: the first 20,
and how many more there are. The file is read with the same limits as the monitor window's
loader, but streamed: the log is counted, not held in memory. If the stored log length does
not match what the file holds, the findings are shown and the exit code is 1; damaged
capture times are only a warning.

  --events    list every stored port event
  -h, --help  this text
)";

// Two consequences of the wording are easy to miss. Overlapping places count, so the pattern 00 00
// in the data 00 00 00 is found at entry 0 and again at entry 1. And the rows shown are the fixed
// rows of 16 entries, so a match of two bytes at entry 15 also covers entry 16 and brings up two
// rows.
constexpr const char *kSearchHelp =
    R"(Usage: vexlor-cli search FILE.VEX --hex BYTES | --text TEXT | --event KIND [options]

Finds every place in the session's capture log where the pattern's bytes are the data bytes of
consecutive entries, overlapping places included. For each match it prints "entry N" (the
index of the match's first entry, from 0), with --timestamps " at " and that entry's time when
the file stores times, then the export rows of 16 entries that hold the match, with a line of
"^" under its cells. Matches are separated by an empty line.

  --hex BYTES            the pattern as hexadecimal bytes, as the send line reads them:
                         "0D 0A", split at single spaces
  --text TEXT            the pattern as text, one byte per character, nothing trimmed
  --event KIND           instead of a pattern: every stored line event of that kind, as
                         "entry N (monitored port): CTS off" or the same for the thru port,
                         with --timestamps its time, then the rows around its entry; KIND is
                         cts, dsr, dcd, ri, dtr, rts (both levels of the line), break, parity,
                         framing or overrun
  --ignore-case          A-Z and a-z match each other (ASCII letters only)
  --direction rx|tx|both only received (rx) or transmitted (tx) entries, or both (default);
                         with both a match may run across entries of either direction
  --timestamps[=relative]
                         show the time of each match: local date and time to the microsecond,
                         or with =relative the time since the capture started
  --format hex|dec|bin   cell format of the rows shown (default hex)
  --no-ascii             rows without the character column
  --frames RULE          report the frame of each match ("entry N, frame F", frames from 0)
                         and show the frame rows that hold it (RULE: see "vexlor-cli export
                         --help"). Default: the rule stored with the file, if any
  -h, --help             this text

A damaged file is searched as the monitor window would load it; what is wrong with it goes to
standard error as warnings.
)";

// The default rules follow from the protocols: Modbus ASCII and NMEA lines end in CR LF, so 0A
// closes a frame; SLIP marks its end with C0; COBS encodes zero bytes away, which leaves 00 free
// as the delimiter. In the saved formats negative positions count from the end: in a frame of 8
// bytes -1 is position 7, so a checksum over 0..-3 covers positions 0 to 5 and one at -2 starts at
// position 6.
constexpr const char *kDecodeHelp =
    R"(Usage: vexlor-cli decode FILE.VEX [--protocol NAME] [options]

Cuts the session's log into frames and reads each with a protocol decoder: one line per frame
with its start time (since the capture began; "-" without times), its direction (">>>"
transmitted, "<<<" received), the decoder's summary and, after " | ", the verdict: ok, bad
checksum, malformed, unexpected or line error (a byte of it arrived with a parity or framing
error, or a break came inside it, as the stored line events say), with what is wrong; a
response says how long after its request it came, a request that got none says "no response". Requests and responses are
paired (Modbus); a request unanswered for 1 s counts as bad.

  --protocol NAME        modbus-rtu, modbus-ascii, nmea, slip, cobs, or the name of a frame
                         format saved in the settings folder (see below). Default: the decoder
                         stored with the file (the window's View > Decode As)
  --frames RULE          how the log is cut into frames (RULE: see "vexlor-cli export
                         --help"). Default: the rule stored with the file, else the protocol's
                         own: modbus for Modbus RTU, delim=0A for Modbus ASCII and NMEA,
                         delim=C0 for SLIP, delim=00 for COBS, a format's end bytes, else its
                         length field (field=...); gap rules give way to chunk in a file
                         without times
  --json                 one JSON object per frame and line: frame, time_us, direction (rx,
                         tx), length, bytes, summary, verdict, problem, role, peer,
                         response_us, unanswered and the fields (name, offset, length, value,
                         meaning)
  --only bad             list only the bad frames (the exit code still covers all)
  -h, --help             this text

Saved frame formats live in the file frames.txt beside the settings file
($XDG_CONFIG_HOME/vexlor/frames.txt, ~/.config/vexlor/frames.txt when unset), one per line:
  NAME: start=AA 55; length=at 2 size 1 big counts payload adjust 0;
        checksum=crc-16/modbus over 0..-3 at -2 little; end=0D 0A; max=512
(on one line; every part but the name optional; positions from 0, or from -1 = the last byte;
counts is frame, after-field or payload; lines starting with # are ignored).
)";

// The head of the page only. The empty line at its end opens the option list, whose first entries
// are the platform's --port and the shared line options; kSendOptions carries on from there.
constexpr const char *kSendHelp =
    R"(Usage: vexlor-cli send --port COMn|DEVICE (--text TEXT | --hex HEX | --file FILE) [options]

Opens the port with the chosen line settings as capture does, sends the bytes, and ends when
the last one has left for the device. The bytes go out at the line's speed under the port's
write time-outs; what the device received is said at the end ("sent N of M bytes").

)";

// Follows the shared line options without a gap, so it has to start directly with an option line,
// at the same 25 columns. Raw for the same reason as capture's text: the escapes listed under
// --text must show as typed.
constexpr const char *kSendOptions =
    R"(  --text TEXT            the bytes of TEXT, with the escapes \r \n \t \xNN \\
  --hex HEX              hex bytes: "01 03 00 0A" (pairs of digits, spaces optional)
  --file FILE            the file's bytes, as they are
  --lines                with --file: a line at a time (each up to and with its line feed)
  --delay MS             with --file: wait MS ms after each block (or line)
  -h, --help             this text

A file that vanishes, shrinks or cannot be read while it is sent ends the command with exit
code 1 and a message that names it and says how far it got. A stop signal ends it at once
(exit code 1): the rest is not sent.
)";

// Joins the ten pieces of the capture page, without the exit codes, which commandHelp() adds. The
// order is fixed by the text: captureStops sits inside a sentence of the description, and
// fallbackFolders inside the --save entry. What that entry says has to agree with
// GrowingSave::finish(), which tries the target again before the fallback folders, and with
// partialPathFor(), which makes FILE.partial.VEX out of FILE.VEX.
std::string captureHelp() {
    const PlatformHelp &platform = platformHelp();
    // The first piece is made a std::string because two C strings cannot be added; from there each
    // + appends to a string. The same holds for the other sums below.
    return std::string(kCaptureIntro) + platform.captureStops + kCaptureDescription +
           platform.portOption + lineOptionsHelp() + kCaptureOptions + platform.fallbackFolders +
           kCaptureSaveEnd + platform.demoOption + kCaptureEnd;
}

} // namespace

// The page about the program as a whole. commandHelp() also falls back on it for a value that is
// none of the known commands.
std::string overviewHelp() {
    // Only the paragraph about ports differs by platform. The empty lines around it come from the
    // end of kOverviewHead and the start of kOverviewTail.
    return std::string(kOverviewHead) + platformHelp().overviewPorts + kOverviewTail + kExitCodes;
}

// One complete line with its line break, and no exit codes after it, unlike the help pages.
std::string versionText() {
    return std::string("vexlor-cli (Vexlor 2000) ") + kVersion + "\n";
}

// Gives the whole page for one command, exit codes included. Five pages are a single constant;
// capture and send are put together from several pieces. The switch has no default label, so a
// compiler that checks enumerations can warn when a new Command value has no case here.
std::string commandHelp(Command command) {
    switch (command) {
    case Command::Ports:
        return std::string(kPortsHelp) + kExitCodes;
    case Command::Capture:
        return captureHelp() + kExitCodes;
    case Command::Export:
        return std::string(kExportHelp) + kExitCodes;
    case Command::Info:
        return std::string(kInfoHelp) + kExitCodes;
    case Command::Search:
        return std::string(kSearchHelp) + kExitCodes;
    case Command::Decode:
        return std::string(kDecodeHelp) + kExitCodes;
    case Command::Send:
        // Uses the same --port entry and line options as the capture page, so a change to either
        // shows on both pages and its wording has to suit both commands.
        return std::string(kSendHelp) + platformHelp().portOption + lineOptionsHelp() +
               kSendOptions + kExitCodes;
    }
    // Reached only when the value matches none of the cases, for instance a number cast to
    // Command: the caller then still gets a usable text instead of an empty one.
    return overviewHelp();
}

// The word for a command as the user types it and as the usage lines above spell it. The result
// points to a string literal: it stays valid for the whole run and must not be freed.
const char *commandName(Command command) {
    switch (command) {
    case Command::Ports:
        return "ports";
    case Command::Capture:
        return "capture";
    case Command::Export:
        return "export";
    case Command::Info:
        return "info";
    case Command::Search:
        return "search";
    case Command::Decode:
        return "decode";
    case Command::Send:
        return "send";
    }
    // For a value outside the cases. A printable mark rather than a null pointer, so that the
    // result can go straight into a message or a std::string without a check.
    return "?";
}

} // namespace vexlor::cli
