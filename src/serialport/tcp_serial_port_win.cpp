// Remote serial ports over Winsock: the socket calls of the remote port (remote_serial_port.h)
// and its readiness for the Windows waiter.
//
// Readiness. The socket has one event, tied to it with WSAEventSelect for FD_READ, FD_WRITE and
// FD_CLOSE (which also keeps it non-blocking). Winsock records those network events edge-wise:
// FD_READ once until the next recv, FD_WRITE only after a send that found no room. So the port
// never trusts the event alone: arming a wait first takes the recorded events (resetting the
// event) and then looks at the state itself, returning no event when input is here now (decoded
// input held by the port, bytes queued in the socket, or the server's close); otherwise the
// event is signalled by the next arrival or close. Room for output is a send that has not found
// the buffer full since its last FD_WRITE. The one event serves input and output alike, so a wait
// for one may end early on the other: the caller then finds nothing and waits again.
//
// Internal waits (a read's time-out, a setting waiting for its confirmation) use select() on the
// socket, which leaves the recorded events alone.

#include "serialport/remote_serial_port.h"
#include "serialport/win_waitable.h"

#include <algorithm>
#include <winsock2.h>

#include <windows.h>

namespace vexlor {
namespace {

// The longest a close waits for the server to close its side too, in milliseconds.
constexpr ULONGLONG kCloseDrainMs = 250;

class WinRemotePort final : public RemoteSerialPort, public WinWaitable {
public:
    WinRemotePort(SOCKET s, WSAEVENT event, bool telnet, RemotePortClaim claim)
        : RemoteSerialPort(telnet, std::move(claim))
        , socket_(s)
        , event_(event) {}

    // Closes gracefully: what was sent last (a line control just before the close) still
    // reaches the server. A socket closed while the server's answers lie unread in it resets the
    // connection, and the server's system may then drop what it had not yet handed to the
    // server; so our side is shut first and the server's last bytes are read away, for a short
    // while at most, until it closes too.
    ~WinRemotePort() override {
        ::shutdown(socket_, SD_SEND);
        const ULONGLONG giveUp = ::GetTickCount64() + kCloseDrainMs;
        char sink[512];
        for (;;) {
            const int r = ::recv(socket_, sink, static_cast<int>(sizeof sink), 0);
            if (r == 0 || (r < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)) {
                break; // the server closed too, or the connection is gone
            }
            const ULONGLONG now = ::GetTickCount64();
            if (now >= giveUp) {
                break;
            }
            if (r < 0) {
                waitSocket(true, false, static_cast<int>(giveUp - now));
            }
        }
        ::closesocket(socket_);
        ::WSACloseEvent(event_);
    }

    WinRemotePort(const WinRemotePort &) = delete;
    WinRemotePort &operator=(const WinRemotePort &) = delete;

    void *armWait() override {
        takeEvents();
        return inputNow() ? nullptr : event_;
    }

    bool collectWait() override {
        takeEvents();
        return inputNow();
    }

    void *armWriteWait() override {
        takeEvents();
        return roomNow() ? nullptr : event_;
    }

    bool collectWriteWait() override {
        takeEvents();
        return roomNow();
    }

private:
    Transfer receive(std::uint8_t *buffer, std::size_t size) override {
        const int r = ::recv(socket_, reinterpret_cast<char *>(buffer), clamp(size), 0);
        if (r > 0) {
            return {static_cast<std::size_t>(r), false, 0};
        }
        if (r == 0) {
            return {0, true, 0};
        }
        const int code = ::WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            return {};
        }
        return {0, true, code};
    }

    Transfer send(const std::uint8_t *bytes, std::size_t size) override {
        const int r = ::send(socket_, reinterpret_cast<const char *>(bytes), clamp(size), 0);
        if (r >= 0) {
            return {static_cast<std::size_t>(r), false, 0};
        }
        const int code = ::WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            full_ = true; // Winsock records FD_WRITE when there is room again
            return {};
        }
        return {0, true, code};
    }

    void waitSocket(bool input, bool output, int timeoutMs) override {
        if (!input && !output) {
            ::Sleep(static_cast<DWORD>(std::max(timeoutMs, 0)));
            return;
        }
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        if (input) {
            FD_SET(socket_, &readable);
        }
        if (output) {
            FD_SET(socket_, &writable);
        }
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // An error and a time-out alike: the caller looks again.
        ::select(0, input ? &readable : nullptr, output ? &writable : nullptr, nullptr,
                 timeoutMs < 0 ? nullptr : &limit);
    }

    void shutdownSocket() override { ::shutdown(socket_, SD_BOTH); }

    // Takes the network events recorded since the last look, resetting the event.
    void takeEvents() {
        WSANETWORKEVENTS events{};
        if (::WSAEnumNetworkEvents(socket_, event_, &events) != 0) {
            closed_ = true; // the next read meets the socket's failure
            return;
        }
        if ((events.lNetworkEvents & FD_CLOSE) != 0) {
            closed_ = true;
        }
        if ((events.lNetworkEvents & FD_WRITE) != 0) {
            full_ = false;
        }
    }

    // Input, or a loss for the next read to report, is here now.
    bool inputNow() const {
        if (gone() || hasBuffered() || closed_) {
            return true;
        }
        u_long queued = 0;
        return ::ioctlsocket(socket_, FIONREAD, &queued) != 0 || queued > 0;
    }

    bool roomNow() const { return gone() || closed_ || !full_; }

    static int clamp(std::size_t size) {
        return static_cast<int>(std::min<std::size_t>(size, 1u << 30));
    }

    const SOCKET socket_;
    const WSAEVENT event_;
    bool closed_ = false; // the server closed (or the socket failed): reads report it
    bool full_ = false;   // a send found no room, and no FD_WRITE has come since
};

} // namespace

OpenedPort openTcpSerialPort(const std::string &device) {
    return openRemotePort(
        device,
        [](const RemotePortName &name, const Deadline &deadline, RemotePortClaim &claim,
           PortError &error) -> std::unique_ptr<RemoteSerialPort> {
            RemoteConnection connection = connectRemote(name, deadline);
            if (connection.socket < 0) {
                error = std::move(connection.error);
                return nullptr;
            }
            const auto s = static_cast<SOCKET>(connection.socket);
            const WSAEVENT event = ::WSACreateEvent();
            if (event == WSA_INVALID_EVENT ||
                ::WSAEventSelect(s, event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
                const int code = ::WSAGetLastError();
                if (event != WSA_INVALID_EVENT) {
                    ::WSACloseEvent(event);
                }
                ::closesocket(s);
                error = portErrorOf(code);
                error.detail = remotePortKey(name) + ": cannot watch the connection (" +
                               systemErrorText(code) + ")";
                return nullptr;
            }
            return std::make_unique<WinRemotePort>(s, event, name.telnet, std::move(claim));
        });
}

} // namespace vexlor
