#pragma once
// The far end of a remote port for tests that serve it themselves: TCP on 127.0.0.1 with plain
// blocking calls, one file per platform (loopback_socket_posix.cpp, loopback_socket_win.cpp) so
// that a scripted server runs the same in the Linux build and under Wine.

#include <cstdint>
#include <vector>

namespace vexlor::test {

// A socket of the platform's (a descriptor, or a SOCKET), -1 when there is none.
using LoopbackSocket = std::intptr_t;

// A listening socket on 127.0.0.1 at a port of the system's choosing.
class LoopbackListener {
public:
    // backlog: the length of the accept queue (0 makes the one place that Linux gives it).
    // port: 0 for one of the system's choosing. The address is bound for reuse, so that a
    // server can come back on the port of one that closed its connection.
    explicit LoopbackListener(int backlog = 1, int port = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    bool ok() const { return socket_ >= 0 && port_ > 0; }
    int port() const { return port_; }
    // The next connection, or -1 when none came within timeoutMs.
    LoopbackSocket accept(int timeoutMs);

    // A port on 127.0.0.1 that was free a moment ago: nobody listens there.
    static int unusedPort();

private:
    LoopbackSocket socket_ = -1;
    int port_ = 0;
};

// A connection to 127.0.0.1:port (blocking), or -1.
LoopbackSocket connectLoopback(int port);

// Sends every byte; false when the connection failed first.
bool sendAll(LoopbackSocket s, const std::vector<std::uint8_t> &bytes);
// Waits up to timeoutMs for bytes from the other end; empty when it closed or nothing came.
std::vector<std::uint8_t> receiveSome(LoopbackSocket s, int timeoutMs);
// Sends each byte on its own, without waiting for more (Nagle off).
void sendAtOnce(LoopbackSocket s);
// Ends the connection both ways; the socket stays until closeSocket.
void shutdownSocket(LoopbackSocket s);
void closeSocket(LoopbackSocket s);

} // namespace vexlor::test
