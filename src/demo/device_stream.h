#pragma once
// What the simulated device sends of its own accord: readable sensor lines, its position as NMEA
// sentences (demo_gnss.h), single binary measurement frames, status frames and bursts of frames,
// each followed by a pause. No pause is
// longer than kLongestPause, so a monitor sees device traffic at least about once a second.

#include <chrono>
#include <cstdint>
#include <vector>

#include "demo/sensor_model.h"

namespace vexlor::demo {

inline constexpr std::chrono::milliseconds kLongestPause{700};

struct Emission {
    std::vector<std::uint8_t> bytes;   // sent in one write
    std::chrono::milliseconds pause{}; // quiet time after it
};

class DeviceStream {
public:
    explicit DeviceStream(SensorModel &sensors)
        : sensors_(sensors) {}

    Emission next();

private:
    SensorModel &sensors_;
};

} // namespace vexlor::demo
