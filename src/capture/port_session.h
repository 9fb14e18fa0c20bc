#pragma once
// The port session of a monitor window: opening, configuring and closing the monitored port and
// the optional thru port, handing them to the capture loop, and what the window shows about it.
//
// Everything here runs on the host (user-interface) thread. The window implements SessionView;
// tests implement it with scripted answers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serialport/serial_port.h"

namespace vexlor {

class TSerial;

// The selected item indexes of the six selectors; -1 = no selection.
struct PortSelection {
    int port = 0;      // ComboPort: 0..7 = COM1..COM8
    int baud = 0;      // ComboBaud
    int dataBits = 0;  // ComboData
    int parity = 0;    // ComboParity
    int handshake = 0; // ComboHS
    int thru = 0;      // ComboThru: 0 = inactive, 1..8 = COM1..COM8
};

// What the session shows and asks; implemented by the monitor window.
class SessionView {
public:
    virtual ~SessionView() = default;
    virtual void showError(const std::string &text) = 0; // stop icon, OK
    virtual bool askYesNo(const std::string &text) = 0;  // stop icon, Yes/No; true on Yes
    virtual void setActiveShown(bool active) = 0;        // ButtonActive down, menu check
    virtual void setPanelText(int panel, const std::string &text) = 0;
    virtual void selectThruInactive() = 0; // ComboThru := "inactive"
    virtual void setBusyCursor(bool busy) = 0;
    virtual void processMessages() = 0; // called between polls of a wait
};

// Opens COMn; tests replace it to inject fake ports. Null with error set on failure.
using PortOpener = std::function<std::unique_ptr<SerialPort>(int number, int &error)>;
PortOpener defaultPortOpener();

// The item texts of the selectors, in index order.
extern const char *const kPortItems[8];
extern const char *const kBaudItems[7];
extern const char *const kDataItems[2];
extern const char *const kParityItems[3];
extern const char *const kHandshakeItems[6];
extern const char *const kThruItems[9];

// The table-driven part of configuring a port: rate, data bits, parity, one stop bit and the
// flag word chosen by the selection, on top of what the port reported.
LineSettings applySelection(const LineSettings &reported, const PortSelection &selection);
inline constexpr Timeouts kSessionTimeouts{50, 20, 100, 20, 100};

// "COM%d:%d,%d%s%d" for the status panels. The parity letter comes from the parity selector's
// item text ("N" when it has no valid selection).
std::string settingsText(int portNumber, const LineSettings &settings, int parityIndex);

class PortSession {
public:
    PortSession(SessionView &view, PortOpener opener = defaultPortOpener());

    void OpenPorts(TSerial &serial, const PortSelection &selection);
    // Also safe on a session that is not active, and on a TSerial whose loop has ended.
    void ClosePorts(TSerial &serial);

    // The window's command handlers, minus the widgets. ComboThruChange resets selection.thru
    // (and the view's ComboThru) to "inactive" when it names the monitored port.
    void ButtonActiveClick(TSerial &serial, const PortSelection &selection);
    void ComboPortChange(TSerial &serial, const PortSelection &selection);
    void ComboThruChange(TSerial &serial, PortSelection &selection);

private:
    SessionView &view_;
    PortOpener opener_;
};

} // namespace vexlor
