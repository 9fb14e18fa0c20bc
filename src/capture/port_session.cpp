#include "capture/port_session.h"

#include "capture/forward_buffer.h"
#include "capture/serial.h"
#include "serialport/device_users.h"
#include "serialport/tcp_serial_port.h"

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

namespace {

constexpr const char *kOfflineText = "Offline";
constexpr const char *kThruDisabledText = "Data thruput disabled";
constexpr const char *kDisconnectedText = "Disconnected";

[[gnu::format(printf, 1, 2)]] std::string formatText(const char *format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A process that opened the device without a lock gets part of its input, and so does the
// monitor: say who it is, since neither side can tell otherwise.
void noticeOtherUsers(SessionView &view, const PortRef &port) {
    if (port.device.empty() || port.device.find("://") != std::string::npos) {
        return; // no device of ours to look for (a port the caller opens its own way), or a
                // remote port: its users are on the server
    }
    const std::vector<DeviceUser> users = deviceUsers(port.device);
    if (!users.empty()) {
        view.showNotice("Warning: " + port.device + " (" + port.name + ") is also open in " +
                        describeUsers(users) + "; it may take part of the traffic.");
    }
}

} // namespace

PortOpener defaultPortOpener() {
    return [](const PortRef &port) -> OpenedPort {
        if (port.device.empty()) {
            return {nullptr, {PortErrorKind::NotFound, ENOENT}};
        }
        return openSerialPort(port.device);
    };
}

namespace {

// Opens the same port again as the session configured it: time-outs, line settings, purge.
PortReopener reopenerFor(PortOpener opener, PortRef ref, LineSettings settings, Timeouts timeouts) {
    return [opener = std::move(opener), ref = std::move(ref), settings, timeouts]() -> OpenedPort {
        OpenedPort opened = opener(ref);
        if (!opened) {
            return opened;
        }
        opened.port->setTimeouts(timeouts);
        if (!opened.port->setLineSettings(settings)) {
            return {nullptr, opened.port->lastError()};
        }
        opened.port->purge(kPurgeRxClear | kPurgeTxClear);
        return opened;
    };
}

std::string portLabel(const PortRef &ref) {
    return ref.device.empty() || ref.device == ref.name ? ref.name
                                                        : ref.name + " (" + ref.device + ")";
}

// Why a port was lost, in the user's words. A remote port's end is the connection's, not the
// device's: the server may be restarting, the network down, the device behind it still there;
// the server's own reason follows when it gave one.
std::string lossWords(const PortRef &ref, const PortError &error) {
    if (!isRemotePortName(ref.device) && !isRemotePortName(ref.name)) {
        return error.describe();
    }
    return error.detail.empty() ? "connection lost" : "connection lost: " + error.detail;
}

} // namespace

void SessionResult::then(const SessionResult &later) {
    errors.insert(errors.end(), later.errors.begin(), later.errors.end());
    events.insert(events.end(), later.events.begin(), later.events.end());
    if (later.port.kind != PortOutcome::Untouched) {
        port = later.port;
    }
    if (later.thru.kind != PortOutcome::Untouched) {
        thru = later.thru;
    }
    if (later.portStatus) {
        portStatus = later.portStatus;
    }
    if (later.thruStatus) {
        thruStatus = later.thruStatus;
    }
    if (later.active) {
        active = later.active;
    }
}

PortSession::PortSession(SessionView &view, PortOpener opener)
    : view_(view)
    , opener_(std::move(opener)) {}

SessionResult PortSession::OpenPorts(TSerial &serial, const PortConfig &config) {
    SessionResult result;
    if (serial.active()) {
        result = ClosePorts(serial);
    }
    // From here the loop is quiescent: the ports are ours until attachPorts hands them over.

    const char *name = config.port.name.c_str();
    auto [port, error] = opener_(config.port);
    auto fail = [&result](PortError why, std::string text) {
        result.port = {PortOutcome::Failed, why};
        result.errors.push_back(std::move(text));
        result.active = false;
        return result;
    };
    if (port == nullptr) {
        return fail(error, formatText("Cannot open serial port %s!", name) + "\n" +
                               openFailureReason(config.port.device, error));
    }

    port->setTimeouts(kSessionTimeouts); // a failure here is not reported
    if (checkOtherUsers_) {
        noticeOtherUsers(view_, config.port);
    }

    LineSettings settings;
    if (!port->getLineSettings(settings)) {
        const PortError why = port->lastError();
        return fail(why, formatText("Error querying information on port %s (" VEXLOR_ERROR_CODE_NAME
                                    ": %d)!",
                                    name, why.code));
    }
    settings = lineSettingsFor(settings, config);
    if (!port->setLineSettings(settings)) {
        const PortError why = port->lastError();
        // A remote port knows what its server got wrong; the code alone would not say it.
        return fail(why,
                    formatText("Error settting desired options on port %s (" VEXLOR_ERROR_CODE_NAME
                               ": %d)!",
                               name, why.code) +
                        (why.detail.empty() ? "" : "\n" + why.detail));
    }

    result.port = {PortOutcome::Opened, {}};
    result.portStatus = settingsText(config.port.name, settings, config.parity);
    result.thruStatus = kThruDisabledText;
    // Whatever arrived while the session was closed is stale; the abort flags are not used.
    port->purge(kPurgeRxClear | kPurgeTxClear);
    result.active = true;

    std::unique_ptr<SerialPort> thru;
    if (!config.thru.none()) {
        const char *thruName = config.thru.name.c_str();
        OpenedPort openedThru = opener_(config.thru);
        thru = std::move(openedThru.port);
        if (thru == nullptr) {
            result.thru = {PortOutcome::Failed, openedThru.error};
            result.errors.push_back(
                formatText("Cannot open serial port %s for data thruput!", thruName) + "\n" +
                openFailureReason(config.thru.device, openedThru.error));
        } else {
            if (checkOtherUsers_) {
                noticeOtherUsers(view_, config.thru);
            }
            // The time-outs in force on the monitored port, whatever its own set did.
            Timeouts timeouts = kSessionTimeouts;
            port->getTimeouts(timeouts);
            bool keep = thru->setTimeouts(timeouts) ||
                        view_.askYesNo(formatText("Cannot set timeout values for data thruput "
                                                  "port %s. Ignore this error?",
                                                  thruName));
            if (keep) {
                LineSettings equal = settings;
                port->getLineSettings(equal);
                if (thru->setLineSettings(equal)) {
                    result.thruStatus = settingsText(config.thru.name, equal, config.parity);
                } else {
                    result.errors.push_back(
                        formatText("Error setting equal parameters for data thru port %s. Data "
                                   "thruput function will be disabled.",
                                   thruName));
                    keep = false;
                }
            }
            if (keep) {
                result.thru = {PortOutcome::Opened, {}};
            } else {
                thru.reset();
                result.thru = {PortOutcome::Dropped, {}};
            }
        }
    }

    Timeouts timeouts = kSessionTimeouts;
    port->getTimeouts(timeouts);
    returns_ = {deviceReturnsAtPath(config.port.device),
                thru != nullptr && deviceReturnsAtPath(config.thru.device)};
    PortReopener reopenPort;
    if (returns_[0]) {
        reopenPort = reopenerFor(opener_, config.port, settings, timeouts);
    }
    PortReopener reopenThru;
    if (thru != nullptr && returns_[1]) {
        LineSettings equal = settings;
        thru->getLineSettings(equal);
        reopenThru = reopenerFor(opener_, config.thru, equal, timeouts);
    }
    follow(serial, config);
    // Last: publishes both ports to the loop and wakes it.
    serial.attachPorts(std::move(port), std::move(thru), std::move(reopenPort),
                       std::move(reopenThru));
    return result;
}

SessionResult PortSession::ClosePorts(TSerial &serial) {
    // The ports come back once the loop is quiescent (the rest of one pass), and close here.
    const bool wasActive = serial.active();
    const bool hadThru = serial.hasThru();
    serial.detachPorts();
    SessionResult result;
    result.active = false;
    result.portStatus = kOfflineText;
    if (wasActive) {
        result.port.kind = PortOutcome::Closed;
        if (hadThru) {
            result.thru.kind = PortOutcome::Closed;
        }
    }
    if (wasActive && toldFor_ == &serial) {
        // The loop is quiescent: the counts are final for this session.
        for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
            tellUndelivered(serial, role, "");
        }
    }
    return result;
}

void PortSession::tellUndelivered(const TSerial &serial, PortRole role, const std::string &why) {
    const std::size_t i = static_cast<std::size_t>(role);
    const std::uint64_t now = serial.undeliveredBytes(role);
    if (now <= undeliveredTold_[i]) {
        return;
    }
    const std::uint64_t count = now - undeliveredTold_[i];
    undeliveredTold_[i] = now;
    dropToldAt_[i] = std::chrono::steady_clock::now();
    const PortRef &ref = role == PortRole::Monitored ? toldConfig_.port : toldConfig_.thru;
    view_.showNotice(std::to_string(count) + (count == 1 ? " byte" : " bytes") + " meant for " +
                     portLabel(ref) + (count == 1 ? " was" : " were") + " not delivered" +
                     (why.empty() ? "" : ": " + why));
}

std::string PortSession::lineControlRefusedText(const std::string &label,
                                                const PortStateEvent &event) {
    const std::string why =
        event.error.detail.empty() ? event.error.describe() : event.error.detail;
    const std::string what = event.control == LineEventKind::BreakSent
                                 ? std::string("break not sent")
                                 : std::string(lineEventText(event.control)) + " not set";
    return label + ": " + what + " (" + why + ")";
}

SessionResult PortSession::setLineControl(TSerial &serial, const PortConfig &config,
                                          const LineCommand &command) {
    SessionResult result;
    const bool monitored = command.role == PortRole::Monitored;
    const bool attached = monitored ? serial.hasPort() : serial.hasThru();
    const LineCommand asked = command;
    if (!serial.active() || !attached) {
        const std::string label = portLabel(monitored ? config.port : config.thru);
        const std::string what =
            command.line == LineSignal::Break
                ? std::string("Cannot send a break")
                : "Cannot set " + std::string(lineEventText(lineCommandKind(asked)));
        result.errors.push_back(what + ": " + (label.empty() ? std::string("no port") : label) +
                                " is not open (the session is not active).");
        return result;
    }
    serial.postLineCommand(command);
    return result;
}

SessionResult PortSession::setReconnect(TSerial &serial, const PortConfig &config, bool on) {
    SessionResult result;
    serial.setReconnect(on);
    if (!serial.active()) {
        return result;
    }
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        if (serial.portLost(role) && returns_[static_cast<std::size_t>(role)]) {
            const bool monitored = role == PortRole::Monitored;
            (monitored ? result.portStatus : result.thruStatus) =
                on ? "Waiting for " + portLabel(monitored ? config.port : config.thru) + "\u2026"
                   : kDisconnectedText;
        }
    }
    return result;
}

void PortSession::follow(const TSerial &serial, const PortConfig &config) {
    if (toldFor_ != &serial) {
        // Another capture thread (a window's Clear): its counts start from zero.
        toldFor_ = &serial;
        undeliveredTold_ = {0, 0};
        dropToldAt_ = {};
    }
    toldConfig_ = config;
}

SessionResult PortSession::reportPortEvents(TSerial &serial, const PortConfig &config) {
    follow(serial, config);
    SessionResult result;
    std::array<bool, 2> changed{false, false};
    result.events = serial.takePortEvents();
    for (const PortStateEvent &event : result.events) {
        const bool monitored = event.role == PortRole::Monitored;
        const PortRef &ref = monitored ? config.port : config.thru;
        std::optional<std::string> &panel = monitored ? result.portStatus : result.thruStatus;
        const std::string label = portLabel(ref);
        if (event.kind == PortStateEvent::SettingsFollowed) {
            const std::string words = lineSettingsWords(event.settings);
            if (event.error.failed()) {
                view_.showPortNotice(label,
                                     label + ": settings " + words +
                                         " asked for by the program on " + portLabel(config.thru) +
                                         " not taken (" + event.error.describe() + ")",
                                     false);
            } else {
                // One notice per port that closes itself: a program may set the line often.
                view_.showPortNotice(label, label + ": settings " + words, true);
                const Parity parity = event.settings.parity == kOddParity    ? Parity::Odd
                                      : event.settings.parity == kEvenParity ? Parity::Even
                                                                             : Parity::None;
                panel = settingsText(ref.name, event.settings, parity);
            }
            continue;
        }
        if (event.kind == PortStateEvent::MirrorOneWay) {
            view_.showPortNotice(
                label, label + " cannot set its DTR/RTS: mirroring the lines is one-way", false);
            continue;
        }
        if (event.kind == PortStateEvent::LineControlRefused) {
            view_.showPortNotice(label, lineControlRefusedText(label, event), false);
            continue;
        }
        changed[static_cast<std::size_t>(event.role)] = true;
        if (event.kind == PortStateEvent::Lost) {
            const bool returns = returns_[static_cast<std::size_t>(event.role)];
            const bool waiting = serial.reconnect() && returns;
            panel = waiting ? "Waiting for " + label + "\u2026" : kDisconnectedText;
            view_.showPortNotice(label,
                                 label + " disconnected (" + lossWords(ref, event.error) + ")" +
                                     (waiting ? "; waiting for it to come back"
                                      : !returns
                                          ? "; a pseudo-terminal does not come back under its "
                                            "number, so it stays disconnected"
                                          : "; reconnecting is off: it stays disconnected until "
                                            "the session is activated again"),
                                 false);
        } else if (event.kind == PortStateEvent::StillLost) {
            // The panel still says it is awaited; the notice says what keeps it away.
            const std::string why =
                event.error.detail.empty() ? event.error.describe() : event.error.detail;
            view_.showPortNotice(label, label + " is not back yet (" + why + "); still trying",
                                 false);
        } else {
            // Reopened with the settings of the open, so the panel says what it said then.
            panel = settingsText(ref.name, lineSettingsFor(LineSettings{}, config), config.parity);
            view_.showPortNotice(label, label + " is back; capture goes on", true);
            tellUndelivered(serial, event.role, "it was disconnected");
        }
    }
    // Drops while a port is there: it held the monitor off beyond its forwarding buffer (or
    // refused the bytes). Told at most every kDropNoticeInterval, with the count since; the rest
    // is told when the port is back or the session closes.
    const auto now = std::chrono::steady_clock::now();
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        const std::size_t i = static_cast<std::size_t>(role);
        if (changed[i] || serial.portLost(role) ||
            (dropToldAt_[i] != std::chrono::steady_clock::time_point{} &&
             now - dropToldAt_[i] < kDropNoticeInterval)) {
            continue;
        }
        tellUndelivered(serial, role,
                        "the port did not take them (a write failed, or it held the monitor off "
                        "beyond the " +
                            std::to_string(kForwardBufferBytes >> 20) + " MB forwarding buffer)");
    }
    return result;
}

std::string PortSession::sendRefusedText(const PortConfig &config) {
    return "Cannot send: " + portLabel(config.port) + " is disconnected.";
}

SessionResult PortSession::toggleActive(TSerial &serial, const PortConfig &config) {
    return serial.active() ? ClosePorts(serial) : OpenPorts(serial, config);
}

SessionResult PortSession::portChanged(TSerial &serial, const PortConfig &config) {
    // Inactive: the new choice takes effect at the next open.
    return serial.active() ? OpenPorts(serial, config) : SessionResult{};
}

SessionResult PortSession::thruChanged(TSerial &serial, PortConfig &config) {
    SessionResult result;
    // The same name, or two names for one device (a symbolic link and its target).
    const bool refused =
        !config.thru.none() &&
        (config.thru.name == config.port.name ||
         (!config.thru.device.empty() && sameDevice(config.thru.device, config.port.device)));
    if (refused) {
        result.errors.push_back(
            formatText("Cannot thruput data to same port (%s)!", config.port.name.c_str()));
        config.thru = {};
    }
    if (serial.active()) {
        result.then(ClosePorts(serial));
        result.then(OpenPorts(serial, config));
    }
    if (refused) {
        result.thru = {PortOutcome::Refused, {}};
    }
    return result;
}

} // namespace vexlor
