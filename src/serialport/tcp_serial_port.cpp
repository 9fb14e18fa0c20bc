// The platform-free half of the remote ports: what their names look like.

#include "serialport/tcp_serial_port.h"

#include <algorithm>
#include <cctype>

namespace vexlor {

namespace {

// Sorts device names by scheme and splits remote ones into host and port by string checks alone,
// with no network access and no state kept between calls. The form is checked in
// parseRemotePortName(), on which remotePortNote() relies. isRemotePortName() looks no further
// than the scheme, so a malformed remote name passes it and then fails the parse.
constexpr std::string_view kTelnetScheme = "rfc2217://";
constexpr std::string_view kRawScheme = "tcp://";

bool startsWithNoCase(const std::string &text, std::string_view prefix) {
    // The size test must come first: std::equal reads prefix.size() characters of text without
    // checking its end.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values, which a plain char above 0x7F can
               // be.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

bool isRemotePortName(const std::string &device) {
    return startsWithNoCase(device, kTelnetScheme) || startsWithNoCase(device, kRawScheme);
}

std::optional<RemotePortName> parseRemotePortName(const std::string &device) {
    RemotePortName name;
    std::string rest;
    if (startsWithNoCase(device, kTelnetScheme)) {
        rest = device.substr(kTelnetScheme.size());
    } else if (startsWithNoCase(device, kRawScheme)) {
        name.telnet = false;
        rest = device.substr(kRawScheme.size());
    } else {
        return std::nullopt;
    }
    std::string::size_type colon;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        // For "[::1]:4000", close is 4 and a colon must follow at 5; the host becomes "::1" and
        // the port "4000".
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return std::nullopt;
        }
        name.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        // The last colon splits, so an unbracketed "::1:4000" yields the host "::1", which the
        // colon test below turns away.
        colon = rest.rfind(':');
        if (colon == std::string::npos) {
            return std::nullopt;
        }
        name.host = rest.substr(0, colon);
        if (name.host.find(':') != std::string::npos) {
            return std::nullopt; // an IPv6 address needs its brackets
        }
    }
    name.port = rest.substr(colon + 1);
    // Nothing that could smuggle a path, a user or white space into the resolver.
    const bool hostOk =
        !name.host.empty() && std::all_of(name.host.begin(), name.host.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
        });
    // Five digits at most, with no sign or space, keep std::stol below from throwing.
    const bool portOk = !name.port.empty() && name.port.size() <= 5 &&
                        std::all_of(name.port.begin(), name.port.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!hostOk || !portOk) {
        return std::nullopt;
    }
    const long number = std::stol(name.port);
    if (number < 1 || number > 65535) {
        return std::nullopt;
    }
    // Drops leading zeros, so "04000" and "4000" give the same remotePortKey() and so the same
    // claim.
    name.port = std::to_string(number);
    return name;
}

std::string remotePortNote(const std::string &device) {
    const std::optional<RemotePortName> name = parseRemotePortName(device);
    if (!name) {
        return {};
    }
    if (name->telnet) {
        return device + " is a remote port: line settings are sent to the server, which "
                        "confirms them";
    }
    return device + " is raw TCP: the line runs as the server is configured; the settings "
                    "chosen here are not sent";
}

} // namespace vexlor
