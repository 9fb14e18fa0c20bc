#pragma once
// PortConfig: what a port session opens and how it sets the line up, in port terms. The monitor
// window's selectors and the session file store the same choices as item indexes
// (PortSelection); portConfigOf() is the one place that turns indexes into a configuration.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "serialport/serial_port.h"

namespace vexlor {

enum class Parity : std::uint8_t { None, Even, Odd };
enum class Handshake : std::uint8_t { None, RtsCts, DtrDsr, XonXoff, RtsOffDtrOn, RtsOnDtrOff };

// A port as the user names it ("COM1": every message uses this) and the device that opens it.
struct PortRef {
    std::string name;
    std::string device;
    bool none() const { return name.empty(); }
    bool operator==(const PortRef &) const = default;
};

struct PortConfig {
    PortRef port;
    std::uint32_t baudRate = 115200;
    std::uint8_t dataBits = 8;
    Parity parity = Parity::None;
    Handshake handshake = Handshake::None;
    PortRef thru; // none() = no thru port
    // Our DTR and RTS as set at open, in place of what the handshake chose for them (only for a
    // line the handshake does not drive itself); unset: the handshake's.
    std::optional<bool> dtr;
    std::optional<bool> rts;

    bool operator==(const PortConfig &) const = default;
};

// The item indexes of the six choices as the window's selectors and the session file keep them;
// -1 = no selection. An index outside its items selects what "no selection" does: 115200 baud,
// 8 data bits, no parity, no handshake.
struct PortSelection {
    int port = 0;      // 0..7 = COM1..COM8
    int baud = 0;      // kBaudItems
    int dataBits = 0;  // kDataItems
    int parity = 0;    // kParityItems
    int handshake = 0; // kHandshakeItems
    int thru = 0;      // 0 = inactive, 1..8 = COM1..COM8
};

// The rates the baud selector offers, in item order: item i of kBaudItems selects
// kBaudRates[i]. The one list of rates: the command line's words, its help and its messages are
// made from it.
inline constexpr std::uint32_t kBaudRates[7] = {115200, 57600, 38400, 19200, 9600, 4800, 2400};

// The item texts of the choices, in index order.
extern const char *const kPortItems[8];
extern const char *const kBaudItems[7];
extern const char *const kDataItems[2];
extern const char *const kParityItems[3];
extern const char *const kHandshakeItems[6];
extern const char *const kThruItems[9];

// COMn -> device (portDeviceName by default).
using DeviceOf = std::function<std::string(int number)>;
PortRef portRefOf(int number, const DeviceOf &deviceOf);

PortConfig portConfigOf(const PortSelection &selection, const DeviceOf &deviceOf);
// The indexes that select config's choices; -1 for a value no item offers, and 0 for a port
// whose name is not COM1..COM8.
PortSelection portSelectionOf(const PortConfig &config);

// The table-driven part of configuring a port: rate, data bits, parity, one stop bit and the
// flag word the handshake chooses, on top of what the port reported.
LineSettings lineSettingsFor(const LineSettings &reported, const PortConfig &config);

// "COM%d:%d,%d%s%d" for the status panels: name, rate, data bits, parity letter, stop bits.
std::string settingsText(const std::string &name, const LineSettings &settings, Parity parity);
// "57600 8E1": rate, data bits, parity letter and stop bits of a line, as a program set them.
std::string lineSettingsWords(const LineSettings &settings);

} // namespace vexlor
