#pragma once
// SequenceDriver: the host's side of items, repeats and file sends, for the window and the CLI
// alike. Everything it sends goes through the host's SendHandoff, so it is logged as
// transmitted and queued in order with the typed sends.
//
// Principles of operation. Nothing here waits or runs by itself: the host calls tick() whenever
// the capture thread's host signal woke it and at the time tick() returned. Each call
//   - hands a repeat its next copy when it is due and everything queued before has been handed
//     to the port (the line paces a repeat faster than itself: copies are late, never piled up);
//   - hands a running file send its next block (or line) under the same rule, after the delay
//     asked for between blocks, and notes the progress;
//   - feeds the handoff.
// A file that vanishes, shrinks or fails to read mid-send ends its send with an error that says
// what, which file and why; the capture goes on. Cancelling drops what was not yet handed over.
//
// Host thread only.

#include "capture/send_handoff.h"
#include "sequence/send_item.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vexlor {

class TSerial;

struct FileSendOptions {
    std::uint32_t delayMs = 0; // between blocks (or lines)
    bool byLines = false;      // a block is a line, up to and with its '\n'
};

struct FileSendStatus {
    enum class State : std::uint8_t { Idle, Sending, Done, Cancelled, Failed };
    State state = State::Idle;
    std::string path;
    std::uint64_t sent = 0;  // bytes handed over so far
    std::uint64_t total = 0; // the file's size at the start
    std::string error;       // Failed: what failed, on which file, and why
};

class SequenceDriver {
public:
    using Clock = std::chrono::steady_clock;
    SequenceDriver(TSerial &serial, SendHandoff &handoff);
    ~SequenceDriver();
    SequenceDriver(const SequenceDriver &) = delete;
    SequenceDriver &operator=(const SequenceDriver &) = delete;

    // Queues one copy of the item behind what was asked for before. A bad item sends nothing.
    SequenceError send(const SendItem &item);
    void sendBytes(std::span<const std::uint8_t> bytes);

    // Starts the item's repeat (its ItemRepeat; an item without one is BadRepeat), the first copy
    // now; one already running under the item's name starts over.
    SequenceError startRepeat(const SendItem &item, Clock::time_point now = Clock::now());
    void stopRepeat(std::string_view name);
    void stopAllRepeats();
    bool repeating(std::string_view name) const;
    // Copies of the named repeat handed over so far (0 when none runs).
    std::uint64_t copiesSent(std::string_view name) const;

    // Starts streaming the file; an empty string when it started, else why not (which file, the
    // system's reason). One file at a time: a second start while one runs is refused.
    std::string startFile(const std::string &path, FileSendOptions options = {},
                          Clock::time_point now = Clock::now());
    // Ends the file send: what was not yet handed over is dropped.
    void cancelFile();
    const FileSendStatus &fileStatus() const { return file_; }

    // Does what is due (see above) and returns when to be called again at the latest
    // (Clock::time_point::max(): only when woken).
    Clock::time_point tick(Clock::time_point now = Clock::now());

private:
    struct Repeat {
        std::vector<std::uint8_t> bytes;
        std::uint32_t everyMs = 0;
        std::uint64_t left = 0; // copies still to send; 0 with untilStopped
        bool untilStopped = false;
        std::uint64_t sent = 0;
        Clock::time_point due;
    };
    bool lineFree() const; // everything queued has been handed to the port
    void fileStep(Clock::time_point now);
    void failFile(const std::string &why);

    TSerial &serial_;
    SendHandoff &handoff_;
    std::map<std::string, Repeat, std::less<>> repeats_;
    FileSendStatus file_;
    FileSendOptions fileOptions_;
    std::ifstream fileStream_;
    Clock::time_point fileDue_{};
};

} // namespace vexlor
