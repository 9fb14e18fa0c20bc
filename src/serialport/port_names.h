#pragma once
// How the port numbers of the selectors (COM1..COM8) map to devices on this platform.

#include <string>

namespace vexlor {

inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 8;

// "COMn" for n = 1..8.
std::string portDisplayName(int number);

// The device opened for COMn: the value of the environment variable VEXLOR_COM<n> when set and
// non-empty, otherwise the platform default (defaultPortDevice). Empty for numbers outside 1..8,
// which no port opens.
std::string portDeviceName(int number);

// The platform's own device for COMn, defined by the serial backend: /dev/ttyS<n-1> on POSIX,
// \\.\COMn on Windows.
std::string defaultPortDevice(int number);

// Parses "COMn" (any case, n = 1..8); returns 0 when text is not such a name.
int parsePortNumber(const std::string &text);

} // namespace vexlor
