#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <utility>

#include "capture/capture_control.h"
#include "capture/log_room_notes.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "cli/capture_ports.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/growing_save.h"
#include "cli/live_dump.h"
#include "cli/output_files.h"
#include "cli/session_decoding.h"
#include "cli/stop_signals.h"
#include "cli/terminal_view.h"
#include "cli/tool_message.h"
#include "demo/demo_rig.h"
#include "sequence/answer_engine.h"
#include "sequence/sequence_driver.h"
#include "sequence/sequence_file.h"
#include "serialport/port_names.h"

namespace vexlor::cli {

namespace {

// Only when the system could not give the capture thread's signal a descriptor or an event (out
// of them): how often the main loop looks at the log and the ports between stop requests.
constexpr std::chrono::milliseconds kLookInterval{50};
// The longest single wait: a wait without any deadline is cut into these.
constexpr std::chrono::milliseconds kLongestWait{60000};
// How often the session file on disk is brought up to date: what a kill or a power cut can
// lose at most.
constexpr std::chrono::milliseconds kSaveInterval{500};

bool checkTargets(const CaptureOptions &options, std::ostream &err) {
    if (!options.savePath.empty() && options.savePath == options.exportPath) {
        toolMessage(err) << "--save and --export name the same file \"" << options.savePath
                         << "\"\n";
        return false;
    }
    for (const std::string *path : {&options.savePath, &options.exportPath}) {
        if (!path->empty() && !checkWritable(*path, err)) {
            return false;
        }
    }
    return true;
}

QuestionAnswer answerPolicy(const CaptureOptions &options, const Streams &io) {
    if (options.answer) {
        return *options.answer;
    }
    return io.inIsTerminal ? QuestionAnswer::Ask : QuestionAnswer::No;
}

// The overview with the demo's pseudo-terminals as the devices of COM1 and COM2, whatever
// those stand for otherwise.
PortOverview withDemo(PortOverview ports, const demo::DemoRig &rig) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        if (std::string device = rig.devicePath(n); !device.empty()) {
            ports.ports[static_cast<std::size_t>(n - 1)] = {AssignedPort::Source::Automatic,
                                                            std::move(device), -1};
        }
    }
    return ports;
}

void reportLogFull(const CaptureLog &log, std::ostream &err) {
    toolMessage(err) << "the capture log is full (" << log.length() / 2
                     << " entries); from here on nothing is recorded, forwarding goes on"
                     << std::endl;
}

// Runs until the duration has passed or a stop signal has arrived; dumps entries and brings the
// session file up to date meanwhile, and says so once when the log is full. Between those it
// sleeps until a stop request, the capture thread's signal (the log grew, a port was lost or is
// back), the deadline or the session file's next update is due.
void captureUntilStopped(TSerial &serial, PortSession &session, TerminalView &view,
                         const PortConfig &config, const CaptureOptions &options,
                         StopSignals &signals, LiveDump *dump, GrowingSave *save, std::ostream &err,
                         SequenceDriver *driver = nullptr) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        options.durationSeconds
            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(*options.durationSeconds))
            : Clock::time_point::max();
    HostSignal &wake = serial.hostSignal();
    bool fullReported = false;
    while (!signals.raised()) {
        // Drained before the log is read: growth from here on raises the signal again.
        wake.drain();
        if (serial.portEventsWaiting()) {
            view.show(session.reportPortEvents(serial, config));
        }
        const LogView now = serial.view();
        if (dump != nullptr) {
            dump->print(now, serial.stamps());
        }
        if (save != nullptr) {
            save->updateEvery(kSaveInterval, now, err);
        }
        if (!fullReported && serial.log().full()) {
            fullReported = true;
            reportLogFull(serial.log(), err);
        }

        // Repeats and multi-block sends go on as the line frees (the signal woke us).
        const auto sendsDue = driver != nullptr ? driver->tick() : Clock::time_point::max();

        const auto at = Clock::now();
        if (at >= deadline) {
            break;
        }
        auto until = std::min(deadline, sendsDue);
        if (save != nullptr) {
            until = std::min(until, save->updateDue(kSaveInterval, serial.view()));
        }
        auto wait = until == Clock::time_point::max()
                        ? kLongestWait
                        : std::chrono::ceil<std::chrono::milliseconds>(until - at);
        wait = std::clamp(wait, std::chrono::milliseconds(0), kLongestWait);
        if (!wake.waitable()) {
            wait = std::min(wait, kLookInterval);
        } else if (dump == nullptr && driver == nullptr && wait > kLookInterval) {
            // Nothing here follows the log entry by entry (the session file keeps its own
            // clock), so growth alone need not wake this thread after every read of the port:
            // at full speed that doubled the wake-ups of the capture. A stop request still ends
            // the nap at once; a port event waits for its end.
            if (signals.waitFor(kLookInterval)) {
                break;
            }
            wait -= kLookInterval;
        }
        signals.waitFor(wait, wake);
    }
}

SessionSettings sessionSettings(const PortConfig &config, const CaptureOptions &options) {
    SessionSettings settings;
    setPortSelection(settings, portSelectionOf(config));
    settings.sendMode = SendMode::Hex; // a new window's send mode; this tool sends nothing
    settings.cellFormat = options.cellFormat;
    settings.showAscii = options.showAscii;
    return settings;
}

void reportCaptured(LogView log, std::ostream &err) {
    std::int64_t received = 0;
    for (std::int32_t i = 0; i < log.entries(); ++i) {
        received += log.data[2 * i] == LogIn ? 1 : 0;
    }
    toolMessage(err) << "captured " << log.entries() << " entries (" << received << " received, "
                     << log.entries() - received << " transmitted)" << std::endl;
}

// One line per answer rule: what it matched and how often.
void reportAnswers(const AnswerEngine &answers, const SequenceSet &set, std::ostream &err) {
    for (std::size_t i = 0; i < answers.ruleCount(); ++i) {
        const AnswerRule &rule = set.rules[i];
        toolMessage(err) << "answer " << matchFormatName(rule.format) << ':' << rule.match << " => "
                         << rule.reply << ": " << answers.hits(i) << " matches" << std::endl;
    }
    for (const AnswerRuleProblem &problem : answers.problems()) {
        toolMessage(err) << "answer " << problem.rule + 1
                         << " was not used: " << problem.error.reason << std::endl;
    }
    if (answers.droppedAnswers() > 0) {
        toolMessage(err) << answers.droppedAnswers()
                         << " answers were not sent: the device asked faster than the line "
                            "could answer"
                         << std::endl;
    }
}

bool writeOutputs(const CaptureOptions &options, GrowingSave *save, LogView log,
                  const StampView &stamps, std::ostream &err) {
    bool ok = true;
    if (save != nullptr) {
        ok = save->finish(log, stamps, err) == GrowingSave::Outcome::Saved && ok;
    }
    if (!options.exportPath.empty()) {
        const ExportLook look{options.cellFormat, options.showAscii, options.times, stamps};
        ok = writeExportFile(options.exportPath, log, look, err) && ok;
    }
    return ok;
}

} // namespace

int runCapture(const CaptureOptions &options, Streams &io) {
    // Refuse targets that cannot be written before a single byte is captured.
    if (!checkTargets(options, io.err)) {
        return kExitFailure;
    }
    // The decoder of --dump --decode, by name among the built-in ones and the saved formats.
    std::optional<DecoderChoice> decoder;
    if (!options.decode.empty()) {
        DecoderChoiceResult chosen = chooseDecoder(options.decode, savedUserFrames(io.err));
        if (!chosen.choice) {
            toolMessage(io.err) << "option --decode: " << chosen.error << '\n';
            return kExitUsage;
        }
        decoder = std::move(chosen.choice);
    }

    // The items and answers, read before any port is opened: a bad file ends the command first.
    const CaptureSequences sequences = captureSequencesOf(options.sequences);
    if (!sequences.error.empty()) {
        toolMessage(io.err) << sequences.error << '\n';
        return kExitFailure;
    }
    for (const std::string &warning : sequences.warnings) {
        toolMessage(io.err) << warning << '\n';
    }

    // The demo's pseudo-terminals stand in for COM1 and COM2 until the end of this function.
    std::optional<demo::DemoRig> rig;
    if (options.demo) {
        rig.emplace();
        toolMessage(io.err) << rig->note() << std::endl;
        if (!rig->ok()) {
            return kExitFailure;
        }
    }

    // SIGINT, SIGTERM, SIGHUP and the other stop signals now end the capture cleanly instead of
    // ending the process.
    StopSignals signals;
    if (!signals.ok()) {
        toolMessage(io.err) << "cannot catch the stop signals; not capturing\n";
        return kExitFailure;
    }

    // The ports by name and device, as a window would name them, from one look at the
    // machine's ports. Names become the paths they stand for; COMn must have a device.
    CapturePorts ports =
        capturePortsOf(options, rig ? withDemo(currentPorts(), *rig) : currentPorts(),
                       discoveryRootsFromEnvironment());
    if (!toldPorts(ports, io.err)) {
        return kExitFailure;
    }
    PortConfig &config = ports.config;

    TerminalView view(io.err, io.in, answerPolicy(options, io), config);
    // The demo's devices are in config already: every port opens the device it names.
    PortSession session(view, defaultPortOpener());
    session.setCheckOtherUsers(true);
    CaptureSlot slot;
    StartCapture(slot, {});
    TSerial &serial = *slot.SerialThread;
    // Ends the capture: the ports closed (said as the session says it) and the loop ended.
    auto stopCapture = [&] { view.show(StopCapture(slot, session, {})); };

    // The window's check of the thru choice, then the open of the Active command.
    if (!serial.started()) {
        toolMessage(io.err) << captureThreadNote(serial) << "; not capturing\n";
        stopCapture();
        return kExitFailure;
    }
    if (serial.log().size() == 0) {
        toolMessage(io.err) << "no memory can be reserved for the capture log; not capturing\n";
        stopCapture();
        return kExitFailure;
    }
    for (const std::string &note : {logRoomNote(serial.log()), stampRoomNote(serial.log())}) {
        if (!note.empty()) {
            toolMessage(io.err) << note << std::endl;
        }
    }
    const bool thruWanted = !config.thru.none();
    if (thruWanted) {
        const SessionResult checked = session.thruChanged(serial, config);
        view.show(checked);
        // A thru port refused as the same port ends the capture before it starts, as does one
        // that cannot be opened: a capture that silently forwards nothing is worse than none.
        if (checked.thru.kind == PortOutcome::Refused) {
            stopCapture();
            return kExitFailure;
        }
    }
    serial.setReconnect(options.reconnect);
    serial.setMirrorLines(options.mirrorLines);
    const SessionResult opened = session.OpenPorts(serial, config);
    view.show(opened);
    if (opened.port.kind != PortOutcome::Opened ||
        (thruWanted && opened.thru.kind != PortOutcome::Opened)) {
        stopCapture();
        return kExitFailure; // the session has said why
    }

    std::optional<GrowingSave> save;
    if (!options.savePath.empty()) {
        save.emplace(options.savePath, sessionSettings(config, options));
        if (!save->begin(io.err)) {
            stopCapture();
            return kExitFailure;
        }
        toolMessage(io.err) << "saving as it captures to \"" << save->partialPath() << "\""
                            << std::endl;
        if (!sequences.set.items.empty() || !sequences.set.rules.empty()) {
            save->keepSequences(formatSequenceText(sequences.set));
        }
    }

    // Answers, and the items sent once or repeated, from the start of the capture on: in place
    // before "capturing" is said, so that whatever the device sends from then on is answered.
    std::shared_ptr<AnswerEngine> answers;
    SendHandoff handoff;
    std::optional<SequenceDriver> driver;
    if (sequences.set.rules.size() + sequences.sendOnce.size() + sequences.repeat.size() > 0) {
        answers = std::make_shared<AnswerEngine>(sequences.set);
        serial.setAnswers(answers);
        driver.emplace(serial, handoff);
        for (const std::string &name : sequences.sendOnce) {
            driver->send(*sequences.set.find(name));
        }
        for (const std::string &name : sequences.repeat) {
            driver->startRepeat(*sequences.set.find(name));
        }
    }
    // From here every byte is recorded: the ports are open and purged.
    toolMessage(io.err) << "capturing";
    if (options.durationSeconds) {
        io.err << " for " << *options.durationSeconds << " s";
    }
    io.err << "; stop with " << StopSignals::howToStop() << std::endl;

    std::optional<LiveDump> dump;
    if (options.dump) {
        if (options.frames || decoder) {
            const FrameRule rule = options.frames ? *options.frames : defaultFrameRule(*decoder);
            dump.emplace(io.out, options.times, rule,
                         lineTimingOf(config.baudRate, config.dataBits, config.parity),
                         std::move(decoder));
        } else {
            dump.emplace(io.out, options.times);
        }
    }
    captureUntilStopped(serial, session, view, config, options, signals, dump ? &*dump : nullptr,
                        save ? &*save : nullptr, io.err, driver ? &*driver : nullptr);
    if (driver) {
        driver->stopAllRepeats();
        handoff.drop();
    }
    if (signals.raised()) {
        toolMessage(io.err) << "stopping on " << signals.signalName() << std::endl;
    }

    // Ports closed and the loop ended: the log is final, and the demo has done its part.
    stopCapture();
    rig.reset();
    const LogView log = serial.view();
    if (dump) {
        dump->finish(log, serial.stamps());
    }
    if (save && answers != nullptr) {
        save->keepMarks(answers->marks());
    }
    reportCaptured(log, io.err);
    if (answers != nullptr) {
        reportAnswers(*answers, sequences.set, io.err);
    }
    if (!writeOutputs(options, save ? &*save : nullptr, log, serial.stamps(), io.err)) {
        return kExitFailure;
    }
    if (serial.log().full()) {
        reportLogFull(serial.log(), io.err);
        return kExitLogFull;
    }
    return kExitOk;
}

} // namespace vexlor::cli
