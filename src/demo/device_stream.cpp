/*
 * Produces the device's unprompted traffic, one emission for each call of next(). A call moves the
 * readings one step, draws the kind of output, fills in its bytes and draws the pause that should
 * follow. Waiting is left to the caller; next() merely adds the pause to the uptime. Readings,
 * counters and random engine belong to the SensorModel passed in, so other users of that model
 * affect what is sent here.
 */
#include "demo/device_stream.h"

#include <cstdio>
#include <string>

#include "demo/demo_frame.h"
#include "demo/demo_gnss.h"

namespace vexlor::demo {

namespace {

void append(std::vector<std::uint8_t> &out, const std::string &text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::string readingLine(const SensorModel &sensors) {
    char line[96];
    std::snprintf(line, sizeof line, "T=%.2fC RH=%.1f%% P=%.2fhPa\r\n", sensors.temperature(),
                  sensors.humidity(), sensors.pressure());
    return line;
}

// Six bytes, low byte first: the full 32-bit uptime, then the low 16 bits of the sample count.
// After 70000 samples the count goes out as 4464, bytes 0x70 0x11.
std::vector<std::uint8_t> statusPayload(const SensorModel &sensors) {
    const std::uint32_t up = sensors.uptimeSeconds();
    const std::uint32_t samples = sensors.samplesTaken();
    return {static_cast<std::uint8_t>(up),       static_cast<std::uint8_t>(up >> 8),
            static_cast<std::uint8_t>(up >> 16), static_cast<std::uint8_t>(up >> 24),
            static_cast<std::uint8_t>(samples),  static_cast<std::uint8_t>(samples >> 8)};
}

} // namespace

Emission DeviceStream::next() {
    auto &random = sensors_.random();
    auto between = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    sensors_.drift();

    Emission emission;
    // The limits below are cumulative, so of 100 picks 8 give position sentences, 37 a text line,
    // 27 a measurement frame, 15 a burst and 13 a status frame.
    const int pick = between(0, 99);
    if (pick < 8) {
        append(emission.bytes, gnssSentences(sensors_));
        emission.pause = std::chrono::milliseconds(between(120, 350));
    } else if (pick < 45) {
        append(emission.bytes, readingLine(sensors_));
        if (sensors_.humidity() > 60.0) {
            append(emission.bytes, "WARN humidity high\r\n");
        }
        emission.pause = std::chrono::milliseconds(between(120, 350));
    } else if (pick < 72) {
        emission.bytes = encodeFrame({kFrameMeasurement, sensors_.samplePayload()});
        emission.pause = std::chrono::milliseconds(between(80, 250));
    } else if (pick < 87) {
        // A burst: the device empties its sample buffer in one go, then rests.
        const int count = between(4, 10);
        append(emission.bytes, "LOG burst " + std::to_string(count) + " samples\r\n");
        for (int i = 0; i < count; ++i) {
            // Without a step here, all frames of the burst would carry the same readings.
            sensors_.drift();
            const auto frame = encodeFrame({kFrameMeasurement, sensors_.samplePayload()});
            emission.bytes.insert(emission.bytes.end(), frame.begin(), frame.end());
        }
        // The upper bound equals kLongestPause; raising it means raising that constant too.
        emission.pause = std::chrono::milliseconds(between(400, 700));
    } else {
        emission.bytes = encodeFrame({kFrameStatus, statusPayload(sensors_)});
        emission.pause = std::chrono::milliseconds(between(150, 300));
    }
    // Uptime grows by the announced pauses, not by a clock, and a status frame shows the value
    // before its own pause is added.
    sensors_.addUptime(static_cast<std::uint32_t>(emission.pause.count()));
    return emission;
}

} // namespace vexlor::demo
