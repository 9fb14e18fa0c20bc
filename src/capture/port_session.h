#pragma once
// The port session of a monitor window: opening, configuring and closing the monitored port and
// the optional thru port, handing them to the capture loop, and what the window shows about it.
//
// Everything here runs on the host (user-interface) thread. Every command returns a SessionResult
// saying what happened; the host shows it. The window implements SessionView (a question asked in
// the middle of an open, notices); tests implement it with scripted answers. The session takes a
// PortConfig; how the window's selectors or the command line arrive at one is theirs (see
// port_config.h).

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/line_command.h"
#include "capture/port_config.h"
#include "capture/port_state_event.h"
#include "serialport/serial_port.h"

namespace vexlor {

class TSerial;

// What the session asks, and the notices that stop nothing; implemented by the monitor window
// and the CLI's terminal.
class SessionView {
public:
    virtual ~SessionView() = default;
    // A question in the middle of an open (stop icon, Yes/No); true on Yes.
    virtual bool askYesNo(const std::string &text) = 0;
    // A notice that stops nothing (a port lost or back, another program that has the port open):
    // the window shows it without a modal dialog, the CLI prints it with the time on stderr.
    virtual void showNotice(const std::string &text) = 0;
    // The notice of one port's state (port: its label), lost or back. The window keeps one per
    // port and changes its text as the state changes; back tells that the port returned, so the
    // notice may go away by itself. Without an override it is a notice like any other.
    virtual void showPortNotice(const std::string &port, const std::string &text, bool back) {
        (void)port;
        (void)back;
        showNotice(text);
    }
};

// What a session command did to one of its two ports.
struct PortOutcome {
    enum Kind {
        Untouched, // the command left it as it was (or there is none)
        Opened,    // open and handed to the capture loop
        Closed,    // taken back from the loop and closed
        Refused,   // not opened: the thru choice names the monitored port
        Failed,    // not opened: the open, or its configuration, failed (error says why)
        Dropped,   // opened, then let go: its settings could not be made those of the session
    };
    Kind kind = Untouched;
    PortError error; // Failed: the system's answer (None when configuring it failed)
};

// What a session command did, for the host to show: the window shows each error in a box, the
// status texts in its panels and the Active state on its button; the CLI prints them and picks
// its exit code from the outcomes.
struct SessionResult {
    PortOutcome port; // the monitored port
    PortOutcome thru;
    std::vector<std::string> errors;       // in the order they happened
    std::optional<std::string> portStatus; // the monitored port's panel; unset: unchanged
    std::optional<std::string> thruStatus; // the thru port's panel; unset: unchanged
    std::optional<bool> active;            // whether the session is active now; unset: unchanged
    std::vector<PortStateEvent> events;    // reportPortEvents: the events told of, oldest first

    // The thru choice did not become a thru port (refused, failed, dropped): the window selects
    // "inactive" for it, the CLI forgets it.
    bool thruLetGo() const {
        return thru.kind == PortOutcome::Refused || thru.kind == PortOutcome::Failed ||
               thru.kind == PortOutcome::Dropped;
    }
    // Adds what a later command did: its errors after ours, its texts and outcomes over ours.
    void then(const SessionResult &later);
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

    // Opens the ports of config (closing an active session first) and hands them to the loop.
    [[nodiscard]] SessionResult OpenPorts(TSerial &serial, const PortConfig &config);
    // Also safe on a session that is not active, and on a TSerial whose loop has ended. Bytes
    // meant for a port that never reached it and were not told of yet are told now (notice).
    [[nodiscard]] SessionResult ClosePorts(TSerial &serial);

    // The Active command: closes an active session, opens an inactive one.
    [[nodiscard]] SessionResult toggleActive(TSerial &serial, const PortConfig &config);
    // A new monitored port or line choice: takes effect at once when active, else at next open.
    [[nodiscard]] SessionResult portChanged(TSerial &serial, const PortConfig &config);
    // A new thru choice. One naming the monitored port is refused with a message and reset to
    // none (in config; the result's thru is Refused); an active session reopens.
    [[nodiscard]] SessionResult thruChanged(TSerial &serial, PortConfig &config);

    // Tells the user what happened to the ports since the last call (lost, back): a notice per
    // event, and the panel texts in status. A port back names the bytes meant for it that went
    // nowhere while it was gone. Bytes dropped because a port held the monitor off beyond its
    // forwarding buffer are told too, at most once every kDropNoticeInterval with the count since
    // the last notice. The host calls it when the capture thread's signal wakes it. The result
    // holds the events told of and the panel texts.
    [[nodiscard]] SessionResult reportPortEvents(TSerial &serial, const PortConfig &config);
    static constexpr std::chrono::seconds kDropNoticeInterval{5};
    // Whether lost ports are reopened: the loop follows at once, and the panel of a port lost
    // meanwhile says whether it is waited for (the result's status texts).
    [[nodiscard]] SessionResult setReconnect(TSerial &serial, const PortConfig &config, bool on);
    // Sets DTR or RTS, or sends a break, on a port of the active session (line_command.h): the
    // capture thread carries it out, and a refusal (a pty, the handshake owns the line) comes
    // back as a notice from reportPortEvents. Refused at once, with an error, when the session is
    // not active or has no such port.
    [[nodiscard]] SessionResult setLineControl(TSerial &serial, const PortConfig &config,
                                               const LineCommand &command);
    // The notice of a refused line control, e.g. "COM3: DTR on not set (the hardware handshake
    // drives RTS)"; label is the port's.
    static std::string lineControlRefusedText(const std::string &label,
                                              const PortStateEvent &event);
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
