#pragma once
// The port session of a monitor window: opening, configuring and closing the monitored port and
// the optional thru port, handing them to the capture loop, and what the window shows about it.
//
// Everything here runs on the host (user-interface) thread. The window implements SessionView;
// tests implement it with scripted answers. The session takes a PortConfig; how the window's
// selectors or the command line arrive at one is theirs (see port_config.h).

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/port_config.h"
#include "serialport/serial_port.h"

namespace vexlor {

class TSerial;
enum class PortRole;
struct PortStateEvent;

// What the session shows and asks; implemented by the monitor window.
class SessionView {
public:
    virtual ~SessionView() = default;
    virtual void showError(const std::string &text) = 0; // stop icon, OK
    virtual bool askYesNo(const std::string &text) = 0;  // stop icon, Yes/No; true on Yes
    virtual void setActiveShown(bool active) = 0;        // the Active button down, menu check
    virtual void setPanelText(int panel, const std::string &text) = 0;
    virtual void selectThruInactive() = 0; // the thru choice := "inactive"
    virtual void setBusyCursor(bool busy) = 0;
    virtual void processMessages() = 0; // called between polls of a wait
    // A notice that stops nothing (a port lost or back, another program that has the port open):
    // the window shows it without a modal dialog, the CLI prints it with the time on stderr.
    virtual void showNotice(const std::string &text) = 0;
};

// Opens a port; tests and the demo replace it. The port, or what failed.
using PortOpener = std::function<OpenedPort(const PortRef &port)>;
// Opens port.device.
PortOpener defaultPortOpener();

inline constexpr Timeouts kSessionTimeouts{50, 20, 100, 20, 100};

class PortSession {
public:
    PortSession(SessionView &view, PortOpener opener = defaultPortOpener());

    // After each open, look for other processes that hold the device (without a lock) and
    // tell the view. Off by default: only a session that opens real devices asks.
    void setCheckOtherUsers(bool check) { checkOtherUsers_ = check; }

    void OpenPorts(TSerial &serial, const PortConfig &config);
    // Also safe on a session that is not active, and on a TSerial whose loop has ended. Bytes
    // meant for a port that never reached it and were not told of yet are told now (notice).
    void ClosePorts(TSerial &serial);

    // The Active command: closes an active session, opens an inactive one.
    void toggleActive(TSerial &serial, const PortConfig &config);
    // A new monitored port or line choice: takes effect at once when active, else at next open.
    void portChanged(TSerial &serial, const PortConfig &config);
    // A new thru choice. One naming the monitored port is refused with a message and reset to
    // none (in config and, through the view, in the window); an active session reopens.
    void thruChanged(TSerial &serial, PortConfig &config);

    // Tells the user what happened to the ports since the last call (lost, back): panel text
    // and a notice per event. A port back names the bytes meant for it that went nowhere while
    // it was gone. Bytes dropped because a port held the monitor off beyond its forwarding
    // buffer are told too, at most once every kDropNoticeInterval with the count since the last
    // notice. The host calls it on its tick. Returns the events it told of, oldest first.
    std::vector<PortStateEvent> reportPortEvents(TSerial &serial, const PortConfig &config);
    static constexpr std::chrono::seconds kDropNoticeInterval{5};
    // Whether lost ports are reopened: the loop follows at once, and the panel of a port lost
    // meanwhile says whether it is waited for.
    void setReconnect(TSerial &serial, const PortConfig &config, bool on);
    // The words for a send refused because the monitored port is gone.
    static std::string sendRefusedText(const PortConfig &config);

private:
    SessionView &view_;
    PortOpener opener_;
    bool checkOtherUsers_ = false;
    // What has been told of TSerial::undeliveredBytes, per role, and when; for toldFor_ (Clear
    // gives a window a new TSerial, whose counts start again at zero).
    void follow(const TSerial &serial, const PortConfig &config);
    void tellUndelivered(const TSerial &serial, PortRole role, const std::string &why);
    // Per role (monitored, thru): whether the port of the last open can come back under its
    // name and is reopened (deviceReturnsAtPath).
    std::array<bool, 2> returns_{true, true};
    const TSerial *toldFor_ = nullptr;
    PortConfig toldConfig_; // the ports of the last open, which the counts are about
    std::array<std::uint64_t, 2> undeliveredTold_{0, 0};
    std::array<std::chrono::steady_clock::time_point, 2> dropToldAt_{};
};

} // namespace vexlor
