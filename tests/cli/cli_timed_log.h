#pragma once
// A log written as the capture writes it, read by read: each chunk is one read of one direction
// at its own time, so the log gets a stamp at every chunk's first entry.

#include "capture/capture_log.h"
#include "sessionfile/stamp_trailer.h"

#include <cstdint>
#include <vector>

namespace vexlor::test {

struct Chunk {
    std::uint8_t tag; // LogIn or LogOut
    std::int64_t micros;
    std::vector<std::uint8_t> bytes;
};

struct TimedLog {
    std::vector<std::uint8_t> entries; // tag and byte per entry
    StampTrailer times;

    LogView view() const { return {entries.data(), static_cast<std::int32_t>(entries.size())}; }
};

// The chunks in order, their times counted from originWallMicros.
inline TimedLog timedLogOf(const std::vector<Chunk> &chunks, std::int64_t originWallMicros) {
    TimedLog log;
    log.times.originWallMicros = originWallMicros;
    for (const Chunk &chunk : chunks) {
        log.times.stamps.push_back(
            {static_cast<std::int32_t>(log.entries.size() / 2), chunk.micros});
        for (const std::uint8_t byte : chunk.bytes) {
            log.entries.push_back(chunk.tag);
            log.entries.push_back(byte);
        }
    }
    return log;
}

} // namespace vexlor::test
