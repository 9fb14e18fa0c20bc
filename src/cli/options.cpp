#include "cli/options.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

#include "cli/help_texts.h"
#include "cli/line_words.h"
#include "serialport/port_names.h"
#include "serialport/serial_devices.h"

namespace vexlor::cli {

namespace {

// The longest --duration accepted: a year, far beyond any capture, short of any overflow.
constexpr double kLongestDurationSeconds = 366.0 * 24 * 3600;

// Walks the words of one subcommand. "--name=value" and "--name value" are the same.
class Words {
public:
    // first is the index of the first word to read; parseWords passes 1 to skip the subcommand
    // itself.
    explicit Words(const std::vector<std::string> &args, std::size_t first)
        : args_(args)
        , at_(first) {}

    bool done() const { return at_ >= args_.size(); }

    // The next word; for "--name=value" the name, with the value kept for value().
    std::string take() {
        // Call this only while done() is false, since the index is not checked here.
        std::string word = args_[at_++];
        // Drops a value the previous option left unread, so that it cannot be taken for this
        // option's value.
        inline_.reset();
        // Only words with two dashes are split, so "-o=x" stays one word, and so does a file name
        // with an equals sign in it.
        if (word.rfind("--", 0) == 0) {
            const auto equals = word.find('=');
            if (equals != std::string::npos) {
                // The split is at the first equals sign: "--text=a=b" gives the name "--text" and
                // the value "a=b". The value is copied out before resize() cuts it off the word.
                inline_ = word.substr(equals + 1);
                word.resize(equals);
            }
        }
        return word;
    }

    // The value of the option just taken.
    bool value(const std::string &option, std::string &out, std::string &error) {
        // A value given with "=" may be empty, as in "--save=". That still counts as given, so
        // options that need text test for an empty string themselves.
        if (inline_) {
            out = *inline_;
            inline_.reset();
            return true;
        }
        if (done()) {
            error = "option " + option + " needs a value";
            return false;
        }
        // The next word is taken as it stands, even with a leading dash, so "--text -5" searches
        // for "-5".
        out = args_[at_++];
        return true;
    }

    // The value given with "=" to an option whose value may be left out; none otherwise.
    std::optional<std::string> inlineValue() { return std::exchange(inline_, std::nullopt); }

    // An option that takes no value must not have been given one with "=".
    bool noValue(const std::string &option, std::string &error) {
        if (inline_) {
            error = "option " + option + " takes no value";
            return false;
        }
        return true;
    }

private:
    // Held by reference, not copied: the vector must outlive this object.
    const std::vector<std::string> &args_;
    std::size_t at_;
    // Set by take() when the word had an equals sign, and emptied by value(), inlineValue() or the
    // next take().
    std::optional<std::string> inline_;
};

// A lone "-" is not an option, so parseFileCommand takes it as the session file.
bool isOption(const std::string &word) {
    return word.size() > 1 && word[0] == '-';
}

bool isHelp(const std::string &word) {
    return word == "-h" || word == "--help";
}

bool parsePort(const std::string &option, const std::string &text, PortArg &port,
               std::string &error) {
    // The result is written only on success. Number 0 with a device text marks a port that is
    // still to be looked up by name.
    if (const int number = parsePortNumber(text); number > 0) {
        port = {number, {}};
        return true;
    }
    // "COM9" is a port number out of range, not the name of a device, unless the system names
    // its ports so (Windows: COM10 is \\.\COM10); any other word is a path or a device's name,
    // found when the command runs (resolvePortName).
    const bool comLike = text.size() > 3 && parsePortNumber(text.substr(0, 3) + "1") == 1 &&
                         text.find_first_not_of("0123456789", 3) == std::string::npos;
    // "COM9" counts as comLike because "COM" plus "1" parses as port 1 and the rest is digits;
    // "COM9x" does not and is kept as a name. The test for a leading dash makes "--port --dump" an
    // error about --port instead of a device called "--dump".
    if ((!comLike || systemNamesComPorts()) && !text.empty() && text[0] != '-') {
        port = {0, text};
        return true;
    }
    error = "option " + option + ": '" + text + "' is neither COM1..COM8, a device path nor a name";
    return false;
}

bool parseDuration(const std::string &text, double &seconds, std::string &error) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5s" fails on the "s". Empty text
    // needs its own test, because there end already points at the terminator. strtod also reads
    // "inf" and "nan", which isfinite() turns away. The upper limit is inclusive: 366 days are
    // 31,622,400 seconds.
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(value) || value <= 0 ||
        value > kLongestDurationSeconds) {
        error = "option --duration: '" + text + "' is not a positive number of seconds";
        return false;
    }
    seconds = value;
    return true;
}

// --timestamps: absolute local times, or with "=relative" times since the capture started.
bool parseTimestamps(Words &words, ExportTimes &times, std::string &error) {
    // Only the "=" form carries a value. In "export --timestamps relative" the second word is
    // therefore read as the session file, and the times are absolute.
    const std::optional<std::string> value = words.inlineValue();
    if (!value || *value == "absolute") {
        times = ExportTimes::Absolute;
        return true;
    }
    if (*value == "relative") {
        times = ExportTimes::Relative;
        return true;
    }
    error = "option --timestamps: '" + *value + "' is not absolute or relative";
    return false;
}

// --format: the number format of the cells.
bool parseFormat(const std::string &word, Words &words, CellFormat &format, std::string &error) {
    std::string value;
    if (!words.value(word, value, error)) {
        return false;
    }
    // format is assigned only once the name is known, so a refused word leaves the earlier setting
    // in place.
    const std::optional<CellFormat> named = cellFormatOf(value);
    if (!named) {
        error = "option --format: '" + value + "' is not hex, dec or bin";
        return false;
    }
    format = *named;
    return true;
}

// --frames RULE: rows by frame (framing/frame_rule.h); a refusal names the accepted forms.
bool parseFrames(const std::string &word, Words &words, std::optional<FrameRule> &frames,
                 std::string &error) {
    std::string value;
    if (!words.value(word, value, error)) {
        return false;
    }
    // The rule is checked while the words are read, so a bad one is reported before any later word
    // is looked at. If the option is repeated, the last rule wins.
    FrameRuleParse parsed = parseFrameRule(value);
    if (!parsed.rule) {
        error = "option --frames: " + parsed.error;
        return false;
    }
    frames = std::move(parsed.rule);
    return true;
}

using OptionHandler =
    std::function<bool(const std::string &word, Words &words, std::string &error)>;

// Runs handler for every word after the subcommand; handles --help and unknown options.
void parseWords(const std::vector<std::string> &args, ParsedCommand &parsed,
                const OptionHandler &handler) {
    Words words(args, 1);
    while (!words.done()) {
        const std::string word = words.take();
        // Help ends the loop at once, so "capture --help --bogus" prints the help. In "capture
        // --bogus --help" the unknown word comes first and is reported instead.
        if (isHelp(word)) {
            parsed.outcome = ParsedCommand::Outcome::Help;
            parsed.helpText = commandHelp(parsed.command);
            return;
        }
        // A handler returns false for two reasons. With error left empty it did not recognise the
        // word, and the general message is made here; with error filled in, the option was known
        // but its value was refused, and that text is kept.
        if (!handler(word, words, parsed.error)) {
            if (parsed.error.empty()) {
                parsed.error =
                    (isOption(word) ? "unknown option '" : "unexpected argument '") + word + "'";
            }
            // The hint names the subcommand, so parsed.command must be set before any parser runs;
            // parseCommandLine does that.
            parsed.error +=
                std::string(" (see \"vexlor-cli ") + commandName(parsed.command) + " --help\")";
            parsed.outcome = ParsedCommand::Outcome::Error;
            return;
        }
    }
    // Reached only when every word was accepted. The callers test for this outcome before their
    // own checks, so that a help text or an earlier error is not overwritten.
    parsed.outcome = ParsedCommand::Outcome::Run;
}

void parsePorts(const std::vector<std::string> &args, ParsedCommand &parsed) {
    parseWords(args, parsed, [&parsed](const std::string &word, Words &words, std::string &error) {
        if (word == "--demo") {
            parsed.ports.demo = true;
            return words.noValue(word, error);
        }
        // Returning false without a message lets parseWords report the word as unknown or
        // unexpected.
        return false;
    });
}

// One of the line options and its value.
bool parseLineWord(const std::string &option, const std::string &value, LineOptions &line,
                   std::string &error) {
    // option must be one of the four line options: the last branch does not test the name and
    // treats anything else as --handshake. A new line option needs its own branch here as well as
    // a place in the caller's condition.
    if (option == "--baud") {
        const std::optional<std::uint32_t> rate = baudRateOf(value);
        if (!rate) {
            error = "option --baud: '" + value + "' is not one of " + baudRateList();
            return false;
        }
        line.baudRate = *rate;
    } else if (option == "--data") {
        const std::optional<std::uint8_t> bits = dataBitsOf(value);
        if (!bits) {
            error = "option --data: '" + value + "' is not 7 or 8";
            return false;
        }
        line.dataBits = *bits;
    } else if (option == "--parity") {
        const std::optional<Parity> parity = parityOf(value);
        if (!parity) {
            error = "option --parity: '" + value + "' is not none, even or odd";
            return false;
        }
        line.parity = *parity;
    } else {
        const std::optional<Handshake> handshake = handshakeOf(value);
        if (!handshake) {
            error = "option --handshake: '" + value + "' is not " + handshakeList();
            return false;
        }
        line.handshake = *handshake;
    }
    return true;
}

bool parseMs(const std::string &option, const std::string &text, bool zeroAllowed,
             std::uint32_t &out, std::string &error) {
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' ||
        value > 24UL * 3600 * 1000 || (value == 0 && !zeroAllowed)) {
        error = "option " + option + ": '" + text + "' is not a whole number" +
                (zeroAllowed ? "" : " of at least 1");
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// The capture's sequence options; nullopt for a word that is none of them.
std::optional<bool> parseSequenceWord(const std::string &word, Words &words, SequenceOptions &o,
                                      std::string &error) {
    std::string value;
    auto takeValue = [&] { return words.value(word, value, error); };
    if (word == "--sequences") {
        if (!takeValue()) {
            return false;
        }
        if (value.empty()) {
            error = "option --sequences needs a file name";
            return false;
        }
        o.file = value;
        return true;
    }
    if (word == "--send" || word == "--repeat") {
        if (!takeValue()) {
            return false;
        }
        (word == "--send" ? o.sendOnce : o.repeat).push_back(value);
        return true;
    }
    if (word == "--answer") {
        std::string reply;
        if (!takeValue() || !words.value(word, reply, error)) {
            error = "option --answer needs MATCH and REPLY: MATCH is " + std::string(kMatchForms) +
                    ", REPLY " + kReplyForms;
            return false;
        }
        AnswerRule rule;
        SendItem item;
        if (std::string why = parseQuickMatch(value, rule); !why.empty()) {
            error = "option --answer: MATCH " + why;
            return false;
        }
        if (std::string why = parseQuickReply(reply, item); !why.empty()) {
            error = "option --answer: REPLY " + why;
            return false;
        }
        o.answers.emplace_back(value, reply);
        return true;
    }
    if (word == "--send-text" || word == "--send-hex") {
        if (!takeValue()) {
            return false;
        }
        if (o.quick) {
            error = "give --send-text or --send-hex once";
            return false;
        }
        SendItem item;
        if (std::string why = parseQuickSend(value, word == "--send-hex", item); !why.empty()) {
            error = "option " + word + ": " + why;
            return false;
        }
        o.quick = std::move(item);
        return true;
    }
    if (word == "--every" || word == "--count") {
        std::uint32_t n = 0;
        if (!takeValue() || !parseMs(word, value, false, n, error)) {
            if (word == "--every" && error.find("at least") != std::string::npos) {
                error = "option --every: a repeat of 0 ms is refused; give at least 1";
            }
            return false;
        }
        (word == "--every" ? o.everyMs : o.count) = n;
        return true;
    }
    return std::nullopt;
}

bool parseCaptureWord(const std::string &word, Words &words, CaptureOptions &o,
                      std::string &error) {
    std::string value;
    auto takeValue = [&] { return words.value(word, value, error); };
    if (word == "--port" || word == "--thru") {
        PortArg port;
        if (!takeValue() || !parsePort(word, value, port, error)) {
            return false;
        }
        (word == "--port" ? o.port : o.thru) = port;
        return true;
    }
    if (word == "--baud" || word == "--data" || word == "--parity" || word == "--handshake") {
        return takeValue() && parseLineWord(word, value, o.line, error);
    }
    if (word == "--save" || word == "--export") {
        if (!takeValue()) {
            return false;
        }
        if (value.empty()) {
            error = "option " + word + " needs a file name";
            return false;
        }
        (word == "--save" ? o.savePath : o.exportPath) = value;
        return true;
    }
    if (word == "--format") {
        return parseFormat(word, words, o.cellFormat, error);
    }
    if (word == "--duration") {
        double seconds = 0;
        if (!takeValue() || !parseDuration(value, seconds, error)) {
            return false;
        }
        o.durationSeconds = seconds;
        return true;
    }
    if (word == "--timestamps") {
        return parseTimestamps(words, o.times, error);
    }
    if (word == "--frames") {
        return parseFrames(word, words, o.frames, error);
    }
    if (word == "--decode") {
        if (!takeValue()) {
            return false;
        }
        if (value.empty()) {
            error = "option --decode needs a protocol";
            return false;
        }
        o.decode = value;
        return true;
    }
    if (const std::optional<bool> taken = parseSequenceWord(word, words, o.sequences, error)) {
        return *taken;
    }
    if (word == "--dtr" || word == "--rts") {
        if (!takeValue()) {
            return false;
        }
        if (value != "on" && value != "off") {
            error = "option " + word + ": '" + value + "' is not on or off";
            return false;
        }
        (word == "--dtr" ? o.dtr : o.rts) = value == "on";
        return true;
    }
    if (word == "--no-ascii" || word == "--dump" || word == "--demo" || word == "--yes" ||
        word == "--no" || word == "--no-reconnect" || word == "--mirror-lines") {
        if (!words.noValue(word, error)) {
            return false;
        }
        if (word == "--no-ascii") {
            o.showAscii = false;
        } else if (word == "--dump") {
            o.dump = true;
        } else if (word == "--demo") {
            o.demo = true;
        } else if (word == "--no-reconnect") {
            o.reconnect = false;
        } else if (word == "--mirror-lines") {
            o.mirrorLines = true;
        } else {
            o.answer = word == "--yes" ? QuestionAnswer::Yes : QuestionAnswer::No;
        }
        return true;
    }
    return false;
}

void parseCapture(const std::vector<std::string> &args, ParsedCommand &parsed) {
    CaptureOptions &o = parsed.capture;
    parseWords(args, parsed, [&o](const std::string &word, Words &words, std::string &error) {
        return parseCaptureWord(word, words, o, error);
    });
    if (parsed.outcome != ParsedCommand::Outcome::Run) {
        return;
    }
    if (o.demo) {
        if (!o.port) {
            o.port = PortArg{1, {}};
        }
        if (!o.thru) {
            o.thru = PortArg{2, {}};
        }
    }
    if (!o.port) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "capture needs --port COMn|DEVICE (see \"vexlor-cli capture --help\")";
    } else if (o.times != ExportTimes::None && !o.dump && o.exportPath.empty()) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "option --timestamps is for --dump and --export, and neither is given (see "
                       "\"vexlor-cli capture --help\")";
    } else if ((o.rts && o.line.handshake == Handshake::RtsCts) ||
               (o.dtr && o.line.handshake == Handshake::DtrDsr)) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = std::string("option ") + (o.rts ? "--rts" : "--dtr") +
                       ": the handshake drives that line itself (see \"vexlor-cli capture "
                       "--help\")";
    } else if (o.mirrorLines && !o.thru) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "option --mirror-lines needs a thru port (see \"vexlor-cli capture "
                       "--help\")";
    } else if ((o.frames || !o.decode.empty()) && !o.dump) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = std::string("option ") + (o.frames ? "--frames" : "--decode") +
                       " is for --dump, which is not given (see \"vexlor-cli capture --help\")";
    } else if (const SequenceOptions &s = o.sequences;
               (!s.sendOnce.empty() || !s.repeat.empty()) && s.file.empty()) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "options --send and --repeat name items of a sequence file: give "
                       "--sequences FILE, or use --send-text TEXT / --send-hex HEX (see "
                       "\"vexlor-cli capture --help\")";
    } else if ((s.everyMs || s.count) && !s.quick) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "options --every and --count repeat --send-text or --send-hex, and "
                       "neither is given (see \"vexlor-cli capture --help\")";
    } else if (s.count && !s.everyMs) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "option --count needs --every MS (see \"vexlor-cli capture --help\")";
    }
}

void parseSend(const std::vector<std::string> &args, ParsedCommand &parsed) {
    SendOptions &o = parsed.send;
    int what = 0;
    parseWords(args, parsed, [&](const std::string &word, Words &words, std::string &error) {
        std::string value;
        auto takeValue = [&] { return words.value(word, value, error); };
        if (word == "--port") {
            PortArg port;
            if (!takeValue() || !parsePort(word, value, port, error)) {
                return false;
            }
            o.port = port;
            return true;
        }
        if (word == "--baud" || word == "--data" || word == "--parity" || word == "--handshake") {
            return takeValue() && parseLineWord(word, value, o.line, error);
        }
        if (word == "--text" || word == "--hex") {
            ++what;
            SendItem item;
            if (!takeValue()) {
                return false;
            }
            if (std::string why = parseQuickSend(value, word == "--hex", item); !why.empty()) {
                error = "option " + word + ": " + why;
                return false;
            }
            o.item = std::move(item);
            return true;
        }
        if (word == "--file") {
            ++what;
            if (!takeValue()) {
                return false;
            }
            if (value.empty()) {
                error = "option --file needs a file name";
                return false;
            }
            o.file = value;
            return true;
        }
        if (word == "--delay") {
            return takeValue() && parseMs(word, value, true, o.delayMs, error);
        }
        if (word == "--lines") {
            o.byLines = true;
            return words.noValue(word, error);
        }
        return false;
    });
    if (parsed.outcome != ParsedCommand::Outcome::Run) {
        return;
    }
    if (!o.port) {
        parsed.error = "send needs --port COMn|DEVICE (see \"vexlor-cli send --help\")";
    } else if (what != 1) {
        parsed.error = "send takes one of --text TEXT, --hex HEX or --file FILE (see "
                       "\"vexlor-cli send --help\")";
    } else if ((o.delayMs != 0 || o.byLines) && o.file.empty()) {
        parsed.error = "options --delay and --lines are for --file (see \"vexlor-cli send "
                       "--help\")";
    } else {
        return;
    }
    parsed.outcome = ParsedCommand::Outcome::Error;
}

// One positional session file; handler takes the options.
void parseFileCommand(const std::vector<std::string> &args, ParsedCommand &parsed,
                      std::string &file, const OptionHandler &options) {
    parseWords(args, parsed,
               [&file, &options](const std::string &word, Words &words, std::string &error) {
                   // Words without a leading dash never reach the command's own handler. The first
                   // one becomes the file, and a second one ends up as parseWords' "unexpected
                   // argument". An empty word leaves file empty, so the check below still asks for
                   // a session file.
                   if (!isOption(word)) {
                       if (!file.empty()) {
                           return false; // a second file
                       }
                       file = word;
                       return true;
                   }
                   return options(word, words, error);
               });
    // file is tested only after a complete parse, so "export --help" works without one.
    if (parsed.outcome == ParsedCommand::Outcome::Run && file.empty()) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = std::string(commandName(parsed.command)) +
                       " needs a session file (see \"vexlor-cli " + commandName(parsed.command) +
                       " --help\")";
    }
}

void parseExport(const std::vector<std::string> &args, ParsedCommand &parsed) {
    ExportOptions &o = parsed.exportOptions;
    parseFileCommand(args, parsed, o.sessionPath,
                     [&o](const std::string &word, Words &words, std::string &error) {
                         std::string value;
                         if (word == "--format") {
                             if (!words.value(word, value, error)) {
                                 return false;
                             }
                             o.pcapng = value == "pcapng";
                             o.cellFormat = cellFormatOf(value);
                             if (!o.pcapng && !o.cellFormat) {
                                 error = "option --format: '" + value +
                                         "' is not hex, dec, bin or pcapng";
                                 return false;
                             }
                             return true;
                         }
                         if (word == "--frames") {
                             return parseFrames(word, words, o.frames, error);
                         }
                         if (word == "--ascii" || word == "--no-ascii") {
                             o.showAscii = word == "--ascii";
                             return words.noValue(word, error);
                         }
                         if (word == "--salvage") {
                             o.salvage = true;
                             return words.noValue(word, error);
                         }
                         if (word == "--decode") {
                             o.decode = true;
                             o.decoder = words.inlineValue().value_or("");
                             return true;
                         }
                         if (word == "--timestamps") {
                             return parseTimestamps(words, o.times, error);
                         }
                         if (word == "--events") {
                             o.events = true;
                             return words.noValue(word, error);
                         }
                         if (word == "-o" || word == "--output") {
                             if (!words.value(word, value, error)) {
                                 return false;
                             }
                             if (value.empty()) {
                                 error = "option " + word + " needs a file name";
                                 return false;
                             }
                             o.outputPath = value;
                             return true;
                         }
                         return false;
                     });
    if (parsed.outcome == ParsedCommand::Outcome::Run && o.pcapng && o.outputPath.empty()) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "option --format pcapng writes a file: give it with -o FILE (see "
                       "\"vexlor-cli export --help\")";
    } else if (parsed.outcome == ParsedCommand::Outcome::Run && o.pcapng && o.decode) {
        parsed.outcome = ParsedCommand::Outcome::Error;
        parsed.error = "option --decode adds words to the text export, not to pcapng packets "
                       "(see \"vexlor-cli export --help\")";
    }
}

void parseInfo(const std::vector<std::string> &args, ParsedCommand &parsed) {
    // A reference into parsed, so the handler and parseFileCommand fill in the result directly.
    InfoOptions &o = parsed.info;
    parseFileCommand(args, parsed, o.sessionPath,
                     [&o](const std::string &word, Words &words, std::string &error) {
                         if (word == "--events") {
                             o.allEvents = true;
                             return words.noValue(word, error);
                         }
                         return false;
                     });
}

void parseSearch(const std::vector<std::string> &args, ParsedCommand &parsed) {
    SearchOptions &o = parsed.search;
    // Doubles as the record that a pattern was given: it is unset until --hex or --text has been
    // read with its value.
    std::optional<PatternSyntax> syntax;
    std::string text;
    parseFileCommand(args, parsed, o.sessionPath,
                     [&](const std::string &word, Words &words, std::string &error) {
                         std::string value;
                         if (word == "--hex" || word == "--text") {
                             // Refuses a second pattern of either kind, even a repeat of the same
                             // option, whereas a repeated --direction or --event simply replaces
                             // the earlier one.
                             if (syntax) {
                                 error = "search takes one pattern: --hex or --text, once";
                                 return false;
                             }
                             if (!words.value(word, text, error)) {
                                 return false;
                             }
                             syntax = word == "--hex" ? PatternSyntax::Hex : PatternSyntax::Text;
                             return true;
                         }
                         if (word == "--direction") {
                             if (!words.value(word, value, error)) {
                                 return false;
                             }
                             if (value == "rx" || value == "tx" || value == "both") {
                                 o.pattern.direction = value == "rx" ? SearchDirection::Received
                                                       : value == "tx"
                                                           ? SearchDirection::Transmitted
                                                           : SearchDirection::Both;
                                 return true;
                             }
                             error = "option --direction: '" + value + "' is not rx, tx or both";
                             return false;
                         }
                         if (word == "--event") {
                             if (!words.value(word, value, error)) {
                                 return false;
                             }
                             // An unknown word gives an unset value, which the next test turns
                             // into an error. A set event therefore means a recognised signal, and
                             // the checks after the loop rely on that.
                             o.event = lineSignalFromWord(value);
                             if (!o.event) {
                                 error = "option --event: '" + value +
                                         "' is not cts, dsr, dcd, ri, dtr, rts, break, parity, "
                                         "framing or overrun";
                                 return false;
                             }
                             return true;
                         }
                         if (word == "--ignore-case") {
                             o.pattern.ignoreCase = true;
                             return words.noValue(word, error);
                         }
                         if (word == "--timestamps") {
                             return parseTimestamps(words, o.times, error);
                         }
                         if (word == "--format") {
                             return parseFormat(word, words, o.cellFormat, error);
                         }
                         if (word == "--no-ascii") {
                             o.showAscii = false;
                             return words.noValue(word, error);
                         }
                         if (word == "--frames") {
                             return parseFrames(word, words, o.frames, error);
                         }
                         return false;
                     });
    if (parsed.outcome != ParsedCommand::Outcome::Run) {
        return;
    }
    // The two valid cases return from inside this chain with the outcome still Run. Every other
    // branch only sets the message and falls through to the Error outcome at the end, so a new
    // valid case must return too.
    if (o.event && syntax) {
        parsed.error = "search takes a pattern or --event, not both (see \"vexlor-cli search "
                       "--help\")";
    } else if (o.event) {
        return;
    } else if (!syntax) {
        parsed.error = "search needs a pattern: --hex \"0D 0A\" or --text \"OK\" (see "
                       "\"vexlor-cli search --help\")";
    } else if (o.pattern.bytes = parseSearchPattern(text, *syntax); o.pattern.bytes.empty()) {
        // The bytes are made after all words are read, and only if --hex or --text was given, so
        // syntax can be dereferenced here. Refusing an empty result keeps the rule that a search
        // without an event has at least one byte to look for.
        parsed.error = std::string("option ") +
                       (*syntax == PatternSyntax::Hex ? "--hex" : "--text") + ": '" + text +
                       "' stands for no bytes (see \"vexlor-cli search --help\")";
    } else {
        return;
    }
    parsed.outcome = ParsedCommand::Outcome::Error;
}

void parseDecode(const std::vector<std::string> &args, ParsedCommand &parsed) {
    DecodeOptions &o = parsed.decode;
    parseFileCommand(args, parsed, o.sessionPath,
                     [&o](const std::string &word, Words &words, std::string &error) {
                         std::string value;
                         if (word == "--protocol") {
                             if (!words.value(word, value, error)) {
                                 return false;
                             }
                             // An empty protocol is the value that means the option was left out,
                             // so it cannot also be accepted as a typed name.
                             if (value.empty()) {
                                 error = "option --protocol needs a name";
                                 return false;
                             }
                             o.protocol = value;
                             return true;
                         }
                         if (word == "--frames") {
                             return parseFrames(word, words, o.frames, error);
                         }
                         if (word == "--json") {
                             o.json = true;
                             return words.noValue(word, error);
                         }
                         if (word == "--only") {
                             if (!words.value(word, value, error)) {
                                 return false;
                             }
                             // "bad" is the one filter there is; the value is still required, so a
                             // bare --only at the end of the line is an error.
                             if (value != "bad") {
                                 error = "option --only: '" + value + "' is not bad";
                                 return false;
                             }
                             o.onlyBad = true;
                             return true;
                         }
                         return false;
                     });
}

} // namespace

// The names must match exactly, in lower case: "Hex" gives nothing. "pcapng" gives nothing either,
// and parseExport tests for that word separately.
std::optional<CellFormat> cellFormatOf(const std::string &name) {
    if (name == "hex") {
        return CellFormat::Hex;
    }
    if (name == "dec") {
        return CellFormat::Dec;
    }
    if (name == "bin") {
        return CellFormat::Bin;
    }
    return std::nullopt;
}

ParsedCommand parseCommandLine(const std::vector<std::string> &args) {
    ParsedCommand parsed;
    if (args.empty()) {
        parsed.error = "no command given (see \"vexlor-cli --help\")";
        return parsed;
    }
    const std::string &first = args.front();
    if (isHelp(first) || first == "help") {
        parsed.outcome = ParsedCommand::Outcome::Help;
        parsed.helpText = overviewHelp();
        if (first == "help" && args.size() > 1) {
            // "help capture" is "capture --help".
            return parseCommandLine({args[1], "--help"});
        }
        return parsed;
    }
    if (first == "--version") {
        parsed.outcome = ParsedCommand::Outcome::Help;
        parsed.helpText = versionText();
        return parsed;
    }
    static const struct {
        const char *name;
        Command command;
        void (*parse)(const std::vector<std::string> &, ParsedCommand &);
    } kCommands[] = {
        {"ports", Command::Ports, parsePorts},    {"capture", Command::Capture, parseCapture},
        {"export", Command::Export, parseExport}, {"info", Command::Info, parseInfo},
        {"search", Command::Search, parseSearch}, {"decode", Command::Decode, parseDecode},
        {"send", Command::Send, parseSend}};
    for (const auto &c : kCommands) {
        if (first == c.name) {
            parsed.command = c.command;
            c.parse(args, parsed);
            return parsed;
        }
    }
    parsed.error = "unknown command '" + first + "' (see \"vexlor-cli --help\")";
    return parsed;
}

} // namespace vexlor::cli
