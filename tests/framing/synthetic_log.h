#pragma once
// A capture log built by hand: chunks of bytes of one direction at chosen times, as the capture
// loop would have appended them, for the framing tests.

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vexlor::test {

class SyntheticLog {
public:
    SyntheticLog() { stamps_.setOrigin(kOrigin); }

    // 2024-06-11 12:05:33 UTC, in microseconds since 1970.
    static constexpr std::int64_t kOrigin = 1'718'107'533'000'000;

    // A chunk: bytes of one direction, appended at micros (none: the log has no times).
    SyntheticLog &chunk(std::uint8_t direction, std::initializer_list<std::uint8_t> bytes,
                        std::optional<std::int64_t> micros) {
        if (micros) {
            stamps_.noteAppend(entries(), *micros);
        }
        for (const std::uint8_t byte : bytes) {
            log_.push_back(direction);
            log_.push_back(byte);
        }
        return *this;
    }
    SyntheticLog &rx(std::int64_t micros, std::initializer_list<std::uint8_t> bytes) {
        return chunk(LogIn, bytes, micros);
    }
    SyntheticLog &tx(std::int64_t micros, std::initializer_list<std::uint8_t> bytes) {
        return chunk(LogOut, bytes, micros);
    }
    // count bytes 0, 1, 2, ... of one direction in one chunk.
    SyntheticLog &run(std::uint8_t direction, std::int64_t micros, int count) {
        stamps_.noteAppend(entries(), micros);
        for (int i = 0; i < count; ++i) {
            log_.push_back(direction);
            log_.push_back(static_cast<std::uint8_t>(i));
        }
        return *this;
    }

    // A line event of role's port on entry (a damaged byte's own, or the one it came before).
    SyntheticLog &line(LineEventKind kind, PortRole role, std::int32_t entry, std::int64_t micros) {
        stamps_.noteLineEvent({micros, entry, kind, role});
        return *this;
    }

    std::int32_t entries() const { return static_cast<std::int32_t>(log_.size() / 2); }
    LogView view() const { return LogView{log_.data(), static_cast<std::int32_t>(log_.size())}; }
    // The first entries of the log only, as a reader saw it while it grew.
    LogView viewOf(std::int32_t entries) const { return LogView{log_.data(), 2 * entries}; }
    StampView stamps() const { return stamps_.view(); }

private:
    std::vector<std::uint8_t> log_;
    CaptureStamps stamps_{1 << 12, 16};
};

} // namespace vexlor::test
