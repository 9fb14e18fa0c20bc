#pragma once
// The words of the line options (--baud, --data, --parity, --handshake) and the values of the
// capture layer they select (port_config.h). The rates come from the capture layer's one list,
// so the parser, its messages and the help text cannot disagree with the window's selector.

#include <cstdint>
#include <optional>
#include <string>

#include "capture/port_config.h"

namespace vexlor::cli {

// A rate of kBaudRates written in decimal, or the number an item of the baud selector reads
// where that differs from its rate ("56800" for 57600); nothing for any other word.
std::optional<std::uint32_t> baudRateOf(const std::string &word);
// "7" or "8".
std::optional<std::uint8_t> dataBitsOf(const std::string &word);
// "none", "even" or "odd".
std::optional<Parity> parityOf(const std::string &word);
// "none", "rts-cts", "dtr-dsr", "xon-xoff", "rts0-dtr1" or "rts1-dtr0", in the order of the
// handshake selector's items.
std::optional<Handshake> handshakeOf(const std::string &word);

// For messages: "115200, 57600, ..., 2400" and "none, rts-cts, ... or rts1-dtr0".
std::string baudRateList();
std::string handshakeList();

// The lines of "capture --help" for --baud, --data, --parity and --handshake.
std::string lineOptionsHelp();

} // namespace vexlor::cli
