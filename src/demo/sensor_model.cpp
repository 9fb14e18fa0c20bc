/*
 * Moves three readings in a bounded random walk and packs them into numbered sample payloads. All
 * draws come from one seeded engine, which random() also lends out, so adding or reordering draws
 * changes the sequence a given seed produces.
 */
#include "demo/sensor_model.h"

#include <algorithm>
#include <cmath>

namespace vexlor::demo {

namespace {

// Clamping holds a reading at its limit: 31.97 plus a step of 0.08 becomes 32.0.
double step(std::mt19937 &random, double value, double spread, double low, double high) {
    std::uniform_real_distribution<double> delta(-spread, spread);
    return std::clamp(value + delta(random), low, high);
}

void putLe16(std::vector<std::uint8_t> &out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFFU));
}

} // namespace

SensorModel::SensorModel(std::uint32_t seed)
    : random_(seed) {}

void SensorModel::drift() {
    temperature_ = step(random_, temperature_, 0.08, 15.0, 32.0);
    humidity_ = step(random_, humidity_, 0.6, 20.0, 80.0);
    pressure_ = step(random_, pressure_, 0.15, 980.0, 1040.0);
}

std::vector<std::uint8_t> SensorModel::samplePayload() {
    std::vector<std::uint8_t> out;
    // Just the low byte is sent, so the number after 255 is 0 while samples_ counts on.
    out.push_back(static_cast<std::uint8_t>(samples_ & 0xFFU));
    ++samples_;
    // Rounded, not truncated: 22.5 becomes 2250, sent as 0xCA 0x08.
    const auto centiDegrees = static_cast<std::int16_t>(std::lround(temperature_ * 100.0));
    putLe16(out, static_cast<std::uint16_t>(centiDegrees));
    putLe16(out, static_cast<unsigned>(std::lround(humidity_ * 10.0)));
    putLe16(out, static_cast<unsigned>(std::lround(pressure_ * 10.0)));
    out.push_back(humidity_ > 60.0 ? 0x01 : 0x00);
    return out;
}

} // namespace vexlor::demo
