// The platform-free half of reaching a remote port's server: the process-wide claims and the
// sentences of a failed connection.
//
// Claims. A server normally serves one client per port and turns away a second one, but only
// after accepting it; within this process a second open of the same HOST:PORT fails at once as
// busy, as a local port's lock would, so that a thru port cannot name the monitored port.

#include "serialport/tcp_connect.h"

#include <mutex>
#include <set>

namespace vexlor {
namespace {

// Remote ports claimed in this process, by key. Never destroyed: an attempt to reopen a lost
// port may still run on its own thread while the process exits.
std::mutex &claimsMutex = *new std::mutex;
std::set<std::string> &claims = *new std::set<std::string>;

std::string seconds(int ms) {
    return std::to_string(ms / 1000) + " s";
}

} // namespace

std::string remotePortKey(const RemotePortName &name) {
    return name.host + ":" + name.port;
}

RemotePortClaim::RemotePortClaim(std::string key)
    : key_(std::move(key)) {
    const std::lock_guard lock(claimsMutex);
    held_ = claims.insert(key_).second;
}

RemotePortClaim::~RemotePortClaim() {
    if (held_) {
        const std::lock_guard lock(claimsMutex);
        claims.erase(key_);
    }
}

RemotePortClaim::RemotePortClaim(RemotePortClaim &&other) noexcept
    : key_(std::move(other.key_))
    , held_(other.held_) {
    other.held_ = false;
}

PortError connectFailure(ConnectFailure what, const RemotePortName &name, int code,
                         const std::string &why) {
    const RemoteErrorCodes &codes = remoteErrorCodes();
    const std::string key = remotePortKey(name);
    switch (what) {
    case ConnectFailure::LookupTimedOut:
        return PortError(portErrorOf(codes.timedOut).kind, codes.timedOut,
                         "no answer from the name service for " + name.host + " within " +
                             seconds(kRemoteOpenMs));
    case ConnectFailure::HostNotFound:
        return PortError(portErrorOf(code).kind, code, "host not found (" + why + ")");
    case ConnectFailure::LookupFailed:
        return PortError(portErrorOf(code).kind, code,
                         "cannot look up " + name.host + " (" + why + ")");
    case ConnectFailure::TimedOut:
        return PortError(portErrorOf(codes.timedOut).kind, codes.timedOut,
                         "no connection to " + key + " within " + seconds(kRemoteOpenMs));
    case ConnectFailure::Refused:
        return PortError(portErrorOf(codes.refused).kind, codes.refused,
                         "connection refused (nothing serves " + key + ")");
    case ConnectFailure::Other:
        break;
    }
    return PortError(portErrorOf(code).kind, code, "cannot connect to " + key + " (" + why + ")");
}

} // namespace vexlor
