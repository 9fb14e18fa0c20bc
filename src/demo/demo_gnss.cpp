/*
 * Builds the position report of the simulated receiver: two sentences made from one position and
 * one time, each wrapped by nmeaSentence. The random draws come from the sensor model's own
 * generator, so each report advances the state its other users see.
 */
#include "demo/demo_gnss.h"

#include <cstdio>
#include <random>

namespace vexlor::demo {

std::string nmeaSentence(const std::string &body) {
    unsigned checksum = 0;
    for (const char c : body) {
        // The unsigned char cast keeps the XOR within 0xFF, hence two hex digits: "AB" gives 0x41
        // ^ 0x42 = 3 and the sentence "$AB*03".
        checksum ^= static_cast<unsigned char>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
    return "$" + body + tail;
}

std::string gnssSentences(SensorModel &sensors) {
    // Minutes of arc with three decimals wander by up to about 10 m.
    std::uniform_int_distribution<int> wander(0, 9);
    // Held in thousandths of a minute to stay in integers: 7038 prints as 07.038 after the 48
    // degrees.
    const int latitude = 7038 + wander(sensors.random());
    const int longitude = 31000 + wander(sensors.random());
    // Starts at noon and wraps at midnight: an uptime of 43200 s gives 00:00:00.
    const unsigned seconds = (12U * 3600U + sensors.uptimeSeconds()) % 86400U;
    const unsigned hh = seconds / 3600, mm = seconds / 60 % 60, ss = seconds % 60;
    char gga[128];
    std::snprintf(gga, sizeof gga,
                  "GPGGA,%02u%02u%02u.00,48%02d.%03d,N,011%02d.%03d,E,1,08,0.9,545.4,M,46.9,M,,",
                  hh, mm, ss, latitude / 1000, latitude % 1000, longitude / 1000, longitude % 1000);
    char rmc[128];
    std::snprintf(rmc, sizeof rmc,
                  "GPRMC,%02u%02u%02u.00,A,48%02d.%03d,N,011%02d.%03d,E,000.0,000.0,161226,,,A", hh,
                  mm, ss, latitude / 1000, latitude % 1000, longitude / 1000, longitude % 1000);
    return nmeaSentence(gga) + nmeaSentence(rmc);
}

} // namespace vexlor::demo
