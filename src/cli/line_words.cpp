/*
 * Turns the words given for the line settings into values and writes the help about them. Baud
 * rates and handshakes are parsed and listed from the same tables, so a new entry shows up in
 * both; data bits and parity are spelled out separately in their parsers and in lineOptionsHelp().
 * Words must match exactly, case included, and an unknown one gives an empty optional.
 */
#include "cli/line_words.h"

#include <iterator>
#include <vector>

namespace vexlor::cli {

namespace {

struct HandshakeWord {
    const char *word;
    Handshake handshake;
};
constexpr HandshakeWord kHandshakeWords[] = {
    {"none", Handshake::None},
    {"rts-cts", Handshake::RtsCts},
    {"dtr-dsr", Handshake::DtrDsr},
    {"xon-xoff", Handshake::XonXoff},
    {"rts0-dtr1", Handshake::RtsOffDtrOn},
    {"rts1-dtr0", Handshake::RtsOnDtrOff},
};
// Compares the counts only; whether each word stands beside the right value is not checked.
static_assert(std::size(kHandshakeWords) == std::size(kHandshakeItems),
              "one word for every item of the handshake selector");

// The number an item of the baud selector reads ("56800" of "56800 Baud").
std::string itemNumber(const char *item) {
    const std::string text = item;
    return text.substr(0, text.find(' '));
}

// "a, b, c" or, with lastJoin " or ", "a, b or c".
std::string joined(const std::vector<std::string> &words, const char *lastJoin) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // With three words, i = 1 adds ", " and i = 2, the last, adds lastJoin. A single word
            // gets no separator.
            out += i + 1 == words.size() ? lastJoin : ", ";
        }
        out += words[i];
    }
    return out;
}

std::vector<std::string> rateWords() {
    std::vector<std::string> words;
    for (const std::uint32_t rate : kBaudRates) {
        words.push_back(std::to_string(rate));
    }
    return words;
}

std::vector<std::string> handshakeWords() {
    std::vector<std::string> words;
    for (const HandshakeWord &h : kHandshakeWords) {
        words.emplace_back(h.word);
    }
    return words;
}

} // namespace

std::optional<std::uint32_t> baudRateOf(const std::string &word) {
    static_assert(std::size(kBaudRates) == std::size(kBaudItems));
    for (std::size_t i = 0; i < std::size(kBaudRates); ++i) {
        // Either spelling returns the rate from kBaudRates, not the number in the item's text,
        // which may differ.
        if (word == std::to_string(kBaudRates[i]) || word == itemNumber(kBaudItems[i])) {
            return kBaudRates[i];
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> dataBitsOf(const std::string &word) {
    if (word == "8" || word == "7") {
        // The word is one digit by now, so '7' - '0' gives 7.
        return static_cast<std::uint8_t>(word[0] - '0');
    }
    return std::nullopt;
}

std::optional<Parity> parityOf(const std::string &word) {
    if (word == "none") {
        return Parity::None;
    }
    if (word == "even") {
        return Parity::Even;
    }
    if (word == "odd") {
        return Parity::Odd;
    }
    return std::nullopt;
}

std::optional<Handshake> handshakeOf(const std::string &word) {
    for (const HandshakeWord &h : kHandshakeWords) {
        if (word == h.word) {
            return h.handshake;
        }
    }
    return std::nullopt;
}

std::string baudRateList() {
    return joined(rateWords(), ", ");
}

std::string handshakeList() {
    return joined(handshakeWords(), " or ");
}

std::string lineOptionsHelp() {
    // Options start in column 3 and their texts in column 26.
    const std::string indent(25, ' ');
    std::vector<std::string> rates = rateWords();
    // The label goes to the first entry, so the order of kBaudRates matters to this text.
    rates.front() += " (default)";
    std::string help = "  --baud N               " + joined(rates, " or ") + "\n";
    for (std::size_t i = 0; i < std::size(kBaudRates); ++i) {
        // Adds a line only where the item's number differs from the rate; baudRateOf() accepts
        // both.
        if (const std::string reads = itemNumber(kBaudItems[i]);
            reads != std::to_string(kBaudRates[i])) {
            help += indent + "(" + reads + " is accepted for " + std::to_string(kBaudRates[i]) +
                    ", as the port selector's item reads)\n";
        }
    }
    help += "  --data 7|8             data bits (default 8)\n"
            "  --parity none|even|odd (default none)\n";
    std::vector<std::string> handshakes = handshakeWords();
    // Labels the first row of kHandshakeWords, "none", so that row has to stay first.
    handshakes.front() += " (default)";
    help += "  --handshake NAME       " + joined(handshakes, ", ") + "\n";
    return help;
}

} // namespace vexlor::cli
