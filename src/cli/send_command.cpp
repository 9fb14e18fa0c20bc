// vexlor-cli send: opens a port as capture does, sends the bytes or the file through the capture
// thread's send path (so they leave at line speed, under the port's write time-outs), and ends
// when the last byte has been handed to the port.

#include <algorithm>
#include <chrono>
#include <ostream>

#include "capture/capture_control.h"
#include "capture/log_room_notes.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "cli/capture_ports.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/stop_signals.h"
#include "cli/terminal_view.h"
#include "cli/tool_message.h"
#include "sequence/sequence_driver.h"

namespace vexlor::cli {

namespace {

// The longest pause between two looks at the ends of the loop. It also bounds the wait when the
// driver has nothing due or the wake cannot be waited on.
constexpr std::chrono::milliseconds kLookInterval{50};

} // namespace

int runSend(const SendOptions &options, Streams &io) {
    // Made before the port is opened, so a request during opening sets the flag instead of killing
    // the process. Declared first, it is destroyed last, after the session and the capture slot.
    StopSignals signals;
    if (!signals.ok()) {
        toolMessage(io.err) << "cannot catch the stop signals; not sending\n";
        return kExitFailure;
    }
    CaptureOptions asCapture;
    asCapture.port = options.port;
    asCapture.line = options.line;
    CapturePorts ports = capturePortsOf(asCapture, currentPorts(), discoveryRootsFromEnvironment());
    if (!toldPorts(ports, io.err)) {
        return kExitFailure;
    }
    PortConfig &config = ports.config;
    // With No, a question is printed and answered at once without reading io.in, so a send never
    // waits for a person.
    TerminalView view(io.err, io.in, QuestionAnswer::No, config);
    PortSession session(view, defaultPortOpener());
    session.setCheckOtherUsers(true);
    CaptureSlot slot;
    StartCapture(slot, {});
    TSerial &serial = *slot.SerialThread;
    // Each return after StartCapture runs this first, so the closing results are shown on failures
    // too.
    auto stop = [&] { view.show(StopCapture(slot, session, {})); };
    if (!serial.started()) {
        toolMessage(io.err) << captureThreadNote(serial) << "; not sending\n";
        stop();
        return kExitFailure;
    }
    serial.setReconnect(false);
    const SessionResult opened = session.OpenPorts(serial, config);
    view.show(opened);
    if (opened.port.kind != PortOutcome::Opened) {
        stop();
        return kExitFailure;
    }

    SendHandoff handoff;
    SequenceDriver driver(serial, handoff);
    std::uint64_t total = 0;
    if (options.item) {
        const BytesResult bytes = itemBytes(*options.item);
        total = bytes.bytes.size();
        driver.sendBytes(bytes.bytes);
    } else if (std::string why = driver.startFile(options.file, {options.delayMs, options.byLines});
               !why.empty()) {
        toolMessage(io.err) << why << '\n';
        stop();
        return kExitFailure;
    }

    using Clock = std::chrono::steady_clock;
    HostSignal &wake = serial.hostSignal();
    // All three must hold, as bytes can wait in the handoff, in the thread's queue or in the file
    // still being sent. A failed file counts as done here; its error is reported after the loop.
    auto done = [&] {
        return handoff.waiting() == 0 && serial.sendQueueFree() &&
               driver.fileStatus().state != FileSendStatus::State::Sending;
    };
    while (!signals.raised() && !serial.portLost(PortRole::Monitored)) {
        // Drained before the tick: a wake raised during the tick or the checks then still ends
        // waitFor() early. Draining afterwards could swallow it and cost up to 50 ms.
        wake.drain();
        const auto next = driver.tick(Clock::now());
        if (done()) {
            break;
        }
        // The time left is rounded up: 0.4 ms becomes 1 ms, where cutting it to 0 would spin until
        // the tick is due. An overdue tick gives a negative wait, which the clamp turns into 0.
        auto wait = next == Clock::time_point::max()
                        ? kLookInterval
                        : std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        wait = std::clamp(wait, std::chrono::milliseconds(0), kLookInterval);
        signals.waitFor(wait, wake);
    }
    int code = kExitOk;
    if (signals.raised()) {
        driver.cancelFile();
        handoff.drop();
        toolMessage(io.err) << "stopping on " << signals.signalName() << "; the rest is not sent"
                            << std::endl;
        code = kExitFailure;
    } else if (serial.portLost(PortRole::Monitored)) {
        toolMessage(io.err) << "the port " << config.port.name << " was lost while sending"
                            << std::endl;
        code = kExitFailure;
    }
    const FileSendStatus &file = driver.fileStatus();
    if (file.state == FileSendStatus::State::Failed) {
        toolMessage(io.err) << file.error << std::endl;
        code = kExitFailure;
    }
    stop();
    // An item's total was set before sending; a file's is taken from the driver's count once the
    // loop is over.
    if (!options.file.empty()) {
        total = file.sent;
    }
    const LogView log = serial.view();
    std::int64_t sent = 0;
    for (std::int32_t i = 0; i < log.entries(); ++i) {
        // Entries are pairs with the direction mark first, so entry 3 has its mark at data[6].
        // Received entries add nothing.
        sent += log.data[2 * i] == LogOut ? 1 : 0;
    }
    toolMessage(io.err) << "sent " << sent << " of " << total << " bytes" << std::endl;
    if (code == kExitOk && static_cast<std::uint64_t>(sent) != total) {
        code = kExitFailure; // the port's write time-out dropped the rest
    }
    return code;
}

} // namespace vexlor::cli
