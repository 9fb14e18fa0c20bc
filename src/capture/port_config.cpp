/*
 * Turns stored selector indexes into a port configuration and back, and turns a configuration into
 * the settings written to the line. portConfigOf gives an unusable choice its default, while
 * portSelectionOf marks a rate or data size without an item as -1, so an unlisted rate does not
 * survive a round trip: it comes back as 115200. lineSettingsFor then lays the configuration over
 * what the port reported, and the two text functions format the resulting settings for display.
 * The functions keep no state between calls.
 */
#include "capture/port_config.h"

#include "serialport/port_names.h"

namespace vexlor {

const char *const kPortItems[8] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};
// Item 1 reads 56800, a long-standing slip of the text; the rate it selects is 57600.
const char *const kBaudItems[7] = {"115200 Baud", "56800 Baud", "38400 Baud", "19200 Baud",
                                   "9600 Baud",   "4800 Baud",  "2400 Baud"};
const char *const kDataItems[2] = {"8 data bit", "7 data bit"};
const char *const kParityItems[3] = {"no parity", "even parity", "odd parity"};
// Same order as Handshake and kHandshakeBits: the index is cast straight to the enum, so all three
// must change together.
const char *const kHandshakeItems[6] = {"no handshake", "RTS/CTS",     "DTR/DSR",
                                        "XON/XOFF",     "RTS=0 DTR=1", "RTS=1 DTR=0"};
const char *const kThruItems[9] = {"inactive", "COM1", "COM2", "COM3", "COM4",
                                   "COM5",     "COM6", "COM7", "COM8"};

namespace {

using namespace lineflag;

// Bits each handshake choice adds to the flag word, in the order of Handshake.
constexpr std::uint32_t kHandshakeBits[6] = {
    0,                                                     // no handshake: DTR and RTS off
    kOutxCtsFlow | kRtsControlHandshake,                   // RTS/CTS
    kOutxDsrFlow | kDtrControlHandshake | kDsrSensitivity, // DTR/DSR
    kOutX | kInX,                                          // XON/XOFF
    kDtrControlEnable,                                     // RTS=0 DTR=1
    kRtsControlEnable,                                     // RTS=1 DTR=0
};

bool inRange(int index, int count) {
    return index >= 0 && index < count;
}

} // namespace

PortRef portRefOf(int number, const DeviceOf &deviceOf) {
    // An empty std::function throws when called, hence the test before using it.
    return PortRef{portDisplayName(number), deviceOf ? deviceOf(number) : portDeviceName(number)};
}

PortConfig portConfigOf(const PortSelection &selection, const DeviceOf &deviceOf) {
    PortConfig c;
    // Port items start at COM1, so index 0 becomes number 1; the thru list has "inactive" at 0, so
    // its index is already the number.
    c.port = portRefOf(selection.port + 1, deviceOf);
    c.baudRate = inRange(selection.baud, 7) ? kBaudRates[selection.baud] : 115200;
    c.dataBits = selection.dataBits == 1 ? 7 : 8;
    c.parity = selection.parity == 1   ? Parity::Even
               : selection.parity == 2 ? Parity::Odd
                                       : Parity::None;
    c.handshake = inRange(selection.handshake, 6) ? static_cast<Handshake>(selection.handshake)
                                                  : Handshake::None;
    // Index 0 or one outside the items leaves c.thru with an empty name, which none() reports as
    // no thru port.
    if (inRange(selection.thru, 9) && selection.thru > 0) {
        c.thru = portRefOf(selection.thru, deviceOf);
    }
    return c;
}

PortSelection portSelectionOf(const PortConfig &config) {
    PortSelection s;
    const int port = parsePortNumber(config.port.name);
    s.port = port > 0 ? port - 1 : 0;
    // Stays -1 when no table entry equals the rate, for example 14400.
    s.baud = -1;
    for (int i = 0; i < 7; ++i) {
        if (kBaudRates[i] == config.baudRate) {
            s.baud = i;
        }
    }
    s.dataBits = config.dataBits == 8 ? 0 : config.dataBits == 7 ? 1 : -1;
    // The casts rely on the enumerators having the same order as the item texts.
    s.parity = static_cast<int>(config.parity);
    s.handshake = static_cast<int>(config.handshake);
    s.thru = config.thru.none() ? 0 : parsePortNumber(config.thru.name);
    return s;
}

LineSettings lineSettingsFor(const LineSettings &reported, const PortConfig &config) {
    // Starting from the reported settings keeps every field that is not assigned below.
    LineSettings s = reported;
    s.baudRate = config.baudRate;
    s.byteSize = config.dataBits;
    s.parity = config.parity == Parity::Even  ? kEvenParity
               : config.parity == Parity::Odd ? kOddParity
                                              : kNoParity;
    s.stopBits = kOneStopBit;
    // The whole flag word is replaced: abort-on-error, null stripping and error replacement are
    // off, and DTR and RTS are off unless the handshake turns them on.
    std::uint32_t flags = kBinary | kTxContinueOnXoff;
    if (s.parity != kNoParity) {
        flags |= kParity;
    }
    flags |= kHandshakeBits[static_cast<int>(config.handshake)];
    // Runs after the handshake bits so that an explicit choice wins, except on a line the
    // handshake drives. With RTS/CTS, dtr = true switches DTR on, but rts is ignored. The field is
    // cleared before it is set, so false leaves the line off.
    if (config.dtr && (flags & kDtrControlMask) != kDtrControlHandshake) {
        flags = (flags & ~kDtrControlMask) | (*config.dtr ? kDtrControlEnable : 0);
    }
    if (config.rts && (flags & kRtsControlMask) != kRtsControlHandshake) {
        flags = (flags & ~kRtsControlMask) | (*config.rts ? kRtsControlEnable : 0);
    }
    s.flags = flags;
    return s;
}

// The letter comes from the parity argument, not from settings.parity: 57600, 8 bits, Even and one
// stop bit on COM1 give "COM1:57600,8E1".
std::string settingsText(const std::string &name, const LineSettings &settings, Parity parity) {
    // The parity selector's item text gives the letter; a session file's index outside the
    // items selects no parity, shown as "N".
    const char letter = parity == Parity::Even ? 'E' : parity == Parity::Odd ? 'O' : 'N';
    return name + ":" + std::to_string(settings.baudRate) + "," +
           std::to_string(static_cast<int>(settings.byteSize)) + letter +
           (settings.stopBits == kTwoStopBits ? "2" : "1");
}

std::string lineSettingsWords(const LineSettings &settings) {
    // Here the letter comes from the line settings themselves; a parity other than even or odd
    // shows as N.
    const char letter = settings.parity == kEvenParity  ? 'E'
                        : settings.parity == kOddParity ? 'O'
                                                        : 'N';
    return std::to_string(settings.baudRate) + " " +
           std::to_string(static_cast<int>(settings.byteSize)) + letter +
           (settings.stopBits == kTwoStopBits ? "2" : "1");
}

} // namespace vexlor
