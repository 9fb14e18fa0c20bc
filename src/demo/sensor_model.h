#pragma once
// The readings of the simulated device: temperature, humidity and pressure that drift slowly
// around plausible indoor values, plus the counters its status reports show.

#include <cstdint>
#include <random>
#include <vector>

namespace vexlor::demo {

class SensorModel {
public:
    explicit SensorModel(std::uint32_t seed);

    void drift(); // one small random step of every reading

    double temperature() const { return temperature_; } // degrees Celsius
    double humidity() const { return humidity_; }       // percent
    double pressure() const { return pressure_; }       // hPa

    // The 8-byte sample payload of measurement and poll-reply frames: sequence number,
    // temperature in 0.01 C (int16), humidity in 0.1 % (uint16), pressure in 0.1 hPa (uint16),
    // flags (bit 0: humidity high); little-endian. Each call takes the next sequence number.
    std::vector<std::uint8_t> samplePayload();

    std::uint32_t samplesTaken() const { return samples_; }
    std::uint32_t uptimeSeconds() const { return uptimeMs_ / 1000; }
    void addUptime(std::uint32_t ms) { uptimeMs_ += ms; }

    std::mt19937 &random() { return random_; }

private:
    std::mt19937 random_;
    double temperature_ = 22.5;
    double humidity_ = 45.0;
    double pressure_ = 1013.2;
    std::uint32_t samples_ = 0;
    std::uint32_t uptimeMs_ = 0;
};

} // namespace vexlor::demo
