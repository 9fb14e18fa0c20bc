#pragma once
// The simulated device's GNSS receiver: now and then the device reports its position as NMEA
// 0183 sentences (GGA and RMC, with checksums), so that a capture of the demo has sentences an
// NMEA decoder reads. The position wanders a few metres around a fixed point; the time is the
// device's uptime from 12:00:00 UTC.

#include <string>

#include "demo/sensor_model.h"

namespace vexlor::demo {

// "$GPGGA,...*hh\r\n$GPRMC,...*hh\r\n".
std::string gnssSentences(SensorModel &sensors);

// The sentence "$BODY*hh\r\n" for BODY, with its checksum (XOR of the body's characters).
std::string nmeaSentence(const std::string &body);

} // namespace vexlor::demo
