#pragma once
// Reaching a remote port's server: the claim that keeps a HOST:PORT to one open in this process,
// the connection (the name's look-up and the connect) bounded in time, and the codes its
// failures carry. The claim and the sentences are platform-free (tcp_connect.cpp); the look-up
// and the connect are the platform's (tcp_connect_posix.cpp, tcp_connect_win.cpp). What runs
// over the connection is remote_serial_port.cpp's.

#include "serialport/read_deadline.h"
#include "serialport/serial_port.h"
#include "serialport/tcp_serial_port.h"

#include <cstdint>
#include <string>

namespace vexlor {

// The longest an open of a remote port takes, all steps together: the name's look-up, the
// connection and (rfc2217://) the option's set-up. A window opens its ports on its
// user-interface thread, so a host that drops packets, a server that does not negotiate or a
// resolver that does not answer must be given up on soon; servers on a lab's network answer
// in milliseconds.
inline constexpr int kRemoteOpenMs = 3000;

// The system's codes for what can go wrong with a remote port (errno values on POSIX, Windows
// error codes there), each of the kind portErrorOf() gives it.
struct RemoteErrorCodes {
    int gone;       // the connection is over (DeviceGone)
    int protocol;   // the server broke the Telnet/COM-PORT framing
    int timedOut;   // no connection, set-up or confirmation in time
    int notOffered; // an rfc2217:// server that refuses the COM-PORT-OPTION
    int busy;       // the same remote port is already open in this process (Busy)
    int reset;      // the server closed the connection during the set-up
    int notFound;   // the host name does not resolve (NotFound)
    int refused;    // nothing serves the port
};
const RemoteErrorCodes &remoteErrorCodes();

// "host:port" of a remote name, as its claim and its messages show it.
std::string remotePortKey(const RemotePortName &name);

// Holds a remote port's key for this process while it lives: a second claim of the same key
// fails (held() false), as a second open of a local port fails on its lock.
class RemotePortClaim {
public:
    explicit RemotePortClaim(std::string key);
    ~RemotePortClaim();
    RemotePortClaim(RemotePortClaim &&other) noexcept;
    RemotePortClaim(const RemotePortClaim &) = delete;
    RemotePortClaim &operator=(const RemotePortClaim &) = delete;
    RemotePortClaim &operator=(RemotePortClaim &&) = delete;

    bool held() const { return held_; }
    const std::string &key() const { return key_; }

private:
    std::string key_;
    bool held_ = false;
};

// How a connection attempt failed, for connectFailure().
enum class ConnectFailure {
    LookupTimedOut, // the name service did not answer in time
    HostNotFound,   // the name does not resolve (code: the system's, why: its sentence)
    LookupFailed,   // the look-up itself failed
    TimedOut,       // no address answered in time
    Refused,        // nothing serves the port
    Other,          // connect's own failure (code, why)
};

// The error of a failed connection, with the sentence the user reads: "host not found (...)",
// "connection refused (nothing serves ...)", "no connection to ... within 3 s".
PortError connectFailure(ConnectFailure what, const RemotePortName &name, int code,
                         const std::string &why);

// A connected socket (non-blocking, not inherited, Nagle off, keep-alive on): the descriptor
// on POSIX, the SOCKET on Windows, or -1 and what failed. The name is resolved once; every
// address it yields is tried until one connects or the deadline passes. A name's look-up runs on
// a thread of its own so that a resolver that does not answer is given up on at the deadline
// too.
struct RemoteConnection {
    std::intptr_t socket = -1;
    PortError error;
};
RemoteConnection connectRemote(const RemotePortName &name, const Deadline &deadline);

} // namespace vexlor
