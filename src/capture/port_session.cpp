#include "capture/port_session.h"

#include "capture/host_wait.h"
#include "capture/serial.h"
#include "serialport/port_names.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

// The error boxes name the platform's error codes the way its users know them.
#ifdef _WIN32
#define VEXLOR_ERROR_CODE_NAME "Windows error code"
#else
#define VEXLOR_ERROR_CODE_NAME "system error code"
#endif

namespace vexlor {

const char *const kPortItems[8] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};
// Item 1 reads 56800, a long-standing slip of the text; the rate it selects is 57600.
const char *const kBaudItems[7] = {"115200 Baud", "56800 Baud", "38400 Baud", "19200 Baud",
                                   "9600 Baud",   "4800 Baud",  "2400 Baud"};
const char *const kDataItems[2] = {"8 data bit", "7 data bit"};
const char *const kParityItems[3] = {"no parity", "even parity", "odd parity"};
const char *const kHandshakeItems[6] = {"no handshake", "RTS/CTS",     "DTR/DSR",
                                        "XON/XOFF",     "RTS=0 DTR=1", "RTS=1 DTR=0"};
const char *const kThruItems[9] = {"inactive", "COM1", "COM2", "COM3", "COM4",
                                   "COM5",     "COM6", "COM7", "COM8"};

namespace {

constexpr const char *kOfflineText = "Offline";
constexpr const char *kThruDisabledText = "Data thruput disabled";

[[gnu::format(printf, 1, 2)]] std::string formatText(const char *format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

constexpr std::uint32_t kBaudRates[7] = {115200, 57600, 38400, 19200, 9600, 4800, 2400};

using namespace lineflag;

// Bits each handshake choice adds to the flag word.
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

LineSettings applySelection(const LineSettings &reported, const PortSelection &selection) {
    LineSettings s = reported;
    s.baudRate = inRange(selection.baud, 7) ? kBaudRates[selection.baud] : 115200;
    s.byteSize = selection.dataBits == 1 ? 7 : 8;
    s.parity = selection.parity == 1 ? kEvenParity : selection.parity == 2 ? kOddParity : kNoParity;
    s.stopBits = kOneStopBit;
    // The whole flag word is replaced: abort-on-error, null stripping and error replacement are
    // off, and DTR and RTS are off unless the handshake turns them on.
    std::uint32_t flags = kBinary | kTxContinueOnXoff;
    if (s.parity != kNoParity) {
        flags |= kParity;
    }
    if (inRange(selection.handshake, 6)) {
        flags |= kHandshakeBits[selection.handshake];
    }
    s.flags = flags;
    return s;
}

std::string settingsText(int portNumber, const LineSettings &settings, int parityIndex) {
    // Only a session file can leave the parity selector without a valid item; "N" then, like the
    // parity that such an index selects.
    char letter[2] = {'N', '\0'};
    if (inRange(parityIndex, 3)) {
        letter[0] = static_cast<char>(
            std::toupper(static_cast<unsigned char>(kParityItems[parityIndex][0])));
    }
    return formatText("COM%d:%d,%d%s%d", portNumber, static_cast<int>(settings.baudRate),
                      static_cast<int>(settings.byteSize), letter,
                      static_cast<int>(settings.stopBits) + 1);
}

PortOpener defaultPortOpener() {
    return [](int number, int &error) -> std::unique_ptr<SerialPort> {
        if (number < kFirstPortNumber || number > kLastPortNumber) {
            error = ENODEV;
            return nullptr;
        }
        return openSerialPort(portDeviceName(number), error);
    };
}

PortSession::PortSession(SessionView &view, PortOpener opener)
    : view_(view)
    , opener_(std::move(opener)) {}

void PortSession::OpenPorts(TSerial &serial, const PortSelection &selection) {
    if (serial.Active.load()) {
        ClosePorts(serial);
    }
    // From here the loop is quiescent (Active clear, seen Idle, or never active): the handles are
    // ours until Active is set at the end.

    const int n = selection.port + 1;
    int error = 0;
    serial.PortHandle = opener_(n, error);
    SerialPort *port = serial.PortHandle.get();
    if (port == nullptr) {
        view_.showError(formatText("Cannot open serial port COM%d!", n));
        view_.setActiveShown(false);
        return;
    }

    port->setTimeouts(kSessionTimeouts); // a failure here is not reported

    LineSettings settings;
    if (!port->getLineSettings(settings)) {
        int code = port->lastError();
        view_.showError(formatText(
            "Error querying information on port COM%d (" VEXLOR_ERROR_CODE_NAME ": %d)!", n, code));
        serial.PortHandle.reset();
        view_.setActiveShown(false);
        return;
    }
    settings = applySelection(settings, selection);
    if (!port->setLineSettings(settings)) {
        int code = port->lastError();
        view_.showError(formatText(
            "Error settting desired options on port COM%d (" VEXLOR_ERROR_CODE_NAME ": %d)!", n,
            code));
        serial.PortHandle.reset();
        view_.setActiveShown(false);
        return;
    }

    view_.setPanelText(0, settingsText(n, settings, selection.parity));
    view_.setPanelText(1, kThruDisabledText);
    // Whatever arrived while the session was closed is stale; the abort flags are not used.
    port->purge(kPurgeRxClear | kPurgeTxClear);
    view_.setActiveShown(true);

    const int k = selection.thru;
    if (k > 0) {
        serial.ThruHandle = opener_(k, error);
        SerialPort *thru = serial.ThruHandle.get();
        if (thru == nullptr) {
            view_.showError(formatText("Cannot open serial port COM%d for data thruput!", k));
            view_.selectThruInactive();
        } else {
            // The time-outs in force on the monitored port, whatever its own set did.
            Timeouts timeouts = kSessionTimeouts;
            port->getTimeouts(timeouts);
            bool keep = thru->setTimeouts(timeouts) ||
                        view_.askYesNo(formatText("Cannot set timeout values for data thruput "
                                                  "port COM%d. Ignore this error?",
                                                  k));
            if (keep) {
                LineSettings equal = settings;
                port->getLineSettings(equal);
                if (thru->setLineSettings(equal)) {
                    view_.setPanelText(1, settingsText(k, equal, selection.parity));
                } else {
                    view_.showError(formatText("Error setting equal parameters for data thru port "
                                               "COM%d. Data thruput function will be disabled.",
                                               k));
                    keep = false;
                }
            }
            if (!keep) {
                serial.ThruHandle.reset();
                view_.selectThruInactive();
            }
        }
    }

    // Last: publishes both handles to the loop, then ends its inactive nap.
    serial.Active.store(true);
    serial.wake();
}

void PortSession::ClosePorts(TSerial &serial) {
    view_.setBusyCursor(true);
    serial.Active.store(false);
    serial.wake();
    // Seeing Idle after the clear of Active makes the loop quiescent. A loop that has ended
    // touches nothing either, and would never set Idle again.
    waitUntil([&serial] { return serial.Idle.load() || serial.finished(); },
              [this] { view_.processMessages(); });
    serial.PortHandle.reset();
    serial.ThruHandle.reset();
    view_.setActiveShown(false);
    view_.setPanelText(0, kOfflineText);
    view_.setBusyCursor(false);
}

void PortSession::ButtonActiveClick(TSerial &serial, const PortSelection &selection) {
    if (serial.Active.load()) {
        ClosePorts(serial);
    } else {
        OpenPorts(serial, selection);
    }
}

void PortSession::ComboPortChange(TSerial &serial, const PortSelection &selection) {
    // Inactive: the new choice takes effect at the next open.
    if (serial.Active.load()) {
        OpenPorts(serial, selection);
    }
}

void PortSession::ComboThruChange(TSerial &serial, PortSelection &selection) {
    if (selection.thru == selection.port + 1) {
        view_.showError(
            formatText("Cannot thruput data to same port (COM%d)!", selection.port + 1));
        selection.thru = 0;
        view_.selectThruInactive();
    }
    if (serial.Active.load()) {
        ClosePorts(serial);
        OpenPorts(serial, selection);
    }
}

} // namespace vexlor
