// The line controls' way to the ports (line_command.h): the host posts, the loop carries out.
//
// The loop takes what was posted once per active pass, after the reads and their line reports,
// so each control's event stands after the bytes read before it. A level is set in one call
// that does not wait. A break is started in one call and ended in another once its time is up:
// the pass's wait is bounded by the earliest end (breakWaitMs), so a break lasts its length
// however quiet the line is, and nothing else in the loop waits meanwhile.

#include "capture/serial.h"

#include "serialport/serial_port.h"
#include "serialport/serial_port_base.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace vexlor {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

void TSerial::postLineCommand(const LineCommand &command) {
    {
        std::lock_guard lock(lineMutex_);
        lineCommands_.push_back(command);
        lineCommandsWaiting_.store(true, std::memory_order_release);
    }
    wake();
}

void TSerial::lineControlStep() {
    const auto now = Clock::now();
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        if (breakEnds_[index(role)] <= now) {
            endBreak(role);
        }
    }
    if (!lineCommandsWaiting_.load(std::memory_order_acquire)) {
        return;
    }
    lineTaken_.clear();
    {
        std::lock_guard lock(lineMutex_);
        lineTaken_.swap(lineCommands_);
        lineCommandsWaiting_.store(false, std::memory_order_relaxed);
    }
    for (const LineCommand &command : lineTaken_) {
        applyLineCommand(command);
    }
}

void TSerial::applyLineCommand(const LineCommand &command) {
    const LineEventKind kind = lineCommandKind(command);
    SerialPort *port = handle(command.role).get();
    const auto refuse = [&](PortError error) {
        PortStateEvent event{PortStateEvent::LineControlRefused,
                             command.role,
                             std::move(error),
                             std::chrono::system_clock::now(),
                             {}};
        event.control = kind;
        postEvent(std::move(event));
    };
    if (port == nullptr) {
        refuse(PortError{PortErrorKind::DeviceGone, 0, "the port is disconnected"});
        return;
    }
    if (command.line == LineSignal::Break) {
        if (!port->setBreak(true)) {
            refuse(port->lastError());
            return;
        }
        const int ms = std::clamp(command.breakMs, 1, kMaxBreakMs);
        breakEnds_[index(command.role)] = Clock::now() + std::chrono::milliseconds(ms);
        breaking_[index(command.role)].store(true);
        log_.noteLineEvent(kind, command.role);
        hostSignal_.notify();
        return;
    }
    if (command.line != LineSignal::Dtr && command.line != LineSignal::Rts) {
        refuse(
            PortError{PortErrorKind::InvalidSetting, invalidSettingCode(), "not a line we drive"});
        return;
    }
    // The handshake's own use of the line wins: a level of ours would fight it.
    LineSettings settings;
    if (port->getLineSettings(settings) && lineflag::handshakeOwns(settings.flags, command.line)) {
        refuse(PortError{PortErrorKind::InvalidSetting, invalidSettingCode(),
                         command.line == LineSignal::Rts ? "the hardware handshake drives RTS"
                                                         : "the DTR handshake drives DTR"});
        return;
    }
    if (!port->setOutputLine(command.line, command.on)) {
        refuse(port->lastError());
        return;
    }
    log_.noteLineEvent(kind, command.role);
    hostSignal_.notify();
}

int TSerial::breakWaitMs() const {
    auto end = Clock::time_point::max();
    for (const auto &at : breakEnds_) {
        end = std::min(end, at);
    }
    if (end == Clock::time_point::max()) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kMaxBreakMs));
}

void TSerial::endBreak(PortRole role) {
    const std::size_t i = index(role);
    if (breakEnds_[i] == Clock::time_point::max()) {
        return;
    }
    breakEnds_[i] = Clock::time_point::max();
    breaking_[i].store(false);
    SerialPort *port = handle(role).get();
    if (port != nullptr && !port->setBreak(false)) {
        PortStateEvent event{PortStateEvent::LineControlRefused,
                             role,
                             port->lastError(),
                             std::chrono::system_clock::now(),
                             {}};
        event.control = LineEventKind::BreakSent;
        postEvent(std::move(event));
    }
    hostSignal_.notify();
}

void TSerial::endBreaks() {
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        endBreak(role);
    }
}

} // namespace vexlor
