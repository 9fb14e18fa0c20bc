#pragma once
// Small helpers shared by the capture engine's tests.

#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexlor::test {

// Polls cond until it holds or timeoutMs passes; true when it held. The time-out only bounds a
// broken test: it is generous so that a slow, loaded machine never fails a sound one.
inline bool eventually(const std::function<bool()> &cond, int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How long a test waits for bytes to pass: generous, a loaded machine.
inline constexpr int kReceiveMs = 20000;

// The bytes of a text, as the far end of a pty sends or receives them.
inline std::vector<std::uint8_t> bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

// The message without the line of reasons an open failure adds after it.
inline std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}
inline std::vector<std::string> firstLines(std::vector<std::string> texts) {
    for (auto &t : texts) {
        t = firstLine(t);
    }
    return texts;
}

// The configuration a window's selectors make (COMn on its usual device).
inline PortConfig config(const PortSelection &selection) {
    return portConfigOf(selection, {});
}

using Entry = std::pair<std::uint8_t, std::uint8_t>; // (tag, byte)

inline std::vector<Entry> entriesOf(const TSerial &serial) {
    LogView view = serial.view();
    std::vector<Entry> out;
    for (std::int32_t i = 0; i + 1 < view.length; i += 2) {
        out.emplace_back(view.data[i], view.data[i + 1]);
    }
    return out;
}

// The bytes of the entries with one tag, in log order.
inline std::vector<std::uint8_t> bytesTagged(const TSerial &serial, std::uint8_t tag) {
    std::vector<std::uint8_t> out;
    for (const Entry &e : entriesOf(serial)) {
        if (e.first == tag) {
            out.push_back(e.second);
        }
    }
    return out;
}

inline std::vector<std::uint8_t> sequence(std::size_t count, unsigned seed = 0) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    }
    return out;
}

// A SessionView that records what the session showed and answers its question from a script.
// show() records what a command's result says the window would show.
class RecordingView : public SessionView {
public:
    std::vector<std::string> errors;
    std::vector<std::string> questions;
    std::deque<bool> answers; // popped per question; No when empty
    std::vector<bool> activeShown;
    std::map<int, std::string> panels;
    int thruResets = 0;
    std::vector<std::string> notices;

    bool askYesNo(const std::string &text) override {
        questions.push_back(text);
        if (answers.empty()) {
            return false;
        }
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showNotice(const std::string &text) override { notices.push_back(text); }

    // Records result as the window shows it, and passes it on.
    const SessionResult &show(const SessionResult &result) {
        errors.insert(errors.end(), result.errors.begin(), result.errors.end());
        if (result.portStatus) {
            panels[0] = *result.portStatus;
        }
        if (result.thruStatus) {
            panels[1] = *result.thruStatus;
        }
        if (result.active) {
            activeShown.push_back(*result.active);
        }
        thruResets += result.thruLetGo() ? 1 : 0;
        return result;
    }
};

// Hands bytes to the capture loop block by block as the window does, waiting for each block to be
// taken; returns how many were handed over (fewer when the monitored port was lost).
inline std::size_t handOffAll(TSerial &serial, const std::vector<std::uint8_t> &bytes) {
    SendHandoff sends;
    sends.add(bytes);
    std::size_t handed = 0;
    while (sends.waiting() > 0) {
        if (!eventually(
                [&] { return serial.sendQueueFree() || serial.portLost(PortRole::Monitored); })) {
            break;
        }
        handed += sends.feed(serial);
    }
    return handed;
}

} // namespace vexlor::test
