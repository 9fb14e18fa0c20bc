#pragma once
// Reaching a remote port's server, for the POSIX remote backend only: the claim that keeps a
// HOST:PORT to one open in this process, and the connection (the name's look-up and the
// connect) bounded in time. What runs over the connection is tcp_serial_port_posix.cpp's.

#include "serialport/read_deadline.h"
#include "serialport/serial_port.h"
#include "serialport/tcp_serial_port.h"

#include <string>

namespace vexlor {

// The longest an open of a remote port takes, all steps together: the name's look-up, the
// connection and (rfc2217://) the option's set-up. A window opens its ports on its
// user-interface thread, so a host that drops packets, a server that does not negotiate or a
// resolver that does not answer must be given up on soon; servers on a lab's network answer
// in milliseconds.
inline constexpr int kRemoteOpenMs = 3000;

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

// A connected socket (non-blocking, close-on-exec, Nagle off, keep-alive on), or -1 and what
// failed, with a sentence: "host not found (...)", "connection refused (nothing serves ...)",
// "no connection to ... within 3 s". The name is resolved once; every address it yields is
// tried until one connects or the deadline passes. A name's look-up runs on a thread of its own
// so that a resolver that does not answer is given up on at the deadline too.
struct RemoteConnection {
    int fd = -1;
    PortError error;
};
RemoteConnection connectRemote(const RemotePortName &name, const Deadline &deadline);

} // namespace vexlor
