#pragma once
// Servers of a test's own for remote ports, on 127.0.0.1: a scripted server for one connection,
// and enough of a COM-PORT (RFC 2217) server to get a client through its open and its settings.
// They run the same in the Linux build and under Wine (loopback_socket.h).

#include "serialport/telnet_codec.h"
#include "support/loopback_socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlor::test {

// A server for one connection: runs script on the accepted socket in a thread of its own, then
// ends the connection. Destroying the server ends an accept nobody answered and a script still
// talking (its receives come back empty, its sends fail).
class ScriptedServer {
public:
    // port: 0 for one of the system's choosing, or the port of one that has gone.
    explicit ScriptedServer(std::function<void(LoopbackSocket)> script, int port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    bool ok() const { return listener_.ok(); }
    int port() const { return listener_.port(); }
    // rfc2217://127.0.0.1:PORT, or tcp://...
    std::string name(bool telnet = true) const;

private:
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<LoopbackSocket> connection_{-1};
    std::thread thread_;
};

// Answers a client's COM-PORT commands with their values (a query with the value in force).
class ComPortResponder {
public:
    // May change a setting's answer.
    std::function<std::uint32_t(std::uint8_t command, std::uint32_t value)> adjust;
    int answered = 0;
    // The masks the client asked for (-1: none).
    std::atomic<int> modemMask{-1};
    std::atomic<int> lineMask{-1};
    std::atomic<int> setControls{0};     // SET-CONTROL commands that set something
    std::vector<std::uint32_t> controls; // their values; read once the server has ended

    // Serves until done() after a round, or for timeoutMs; the data the client sends is kept.
    void serve(LoopbackSocket s, const std::function<bool()> &done, int timeoutMs = 10000);
    // Sends data to the client, escaped for the protocol; false when the connection failed.
    bool sendData(LoopbackSocket s, const std::vector<std::uint8_t> &data);
    // The data the client sent so far (from any thread).
    std::vector<std::uint8_t> received() const;

private:
    void answer(std::uint8_t option, const std::uint8_t *p, std::size_t size);

    telnet::TelnetCodec codec_{
        {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead},
        {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead, telnet::kOptionComPort}};
    std::uint32_t values_[13] = {0, 9600, 8, 1, 1}; // by command: baud, size, parity, stop
    std::uint32_t flow_ = 1;                        // none
    std::uint32_t break_ = 6;                       // off
    std::uint32_t dtr_ = 9;                         // off
    std::uint32_t rts_ = 12;                        // off
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> received_;
};

// What a client's open asks a COM-PORT server: the queries it waits for, and the masks it sets
// without waiting.
constexpr int kOpenQueries = 7; // baud, size, parity, stop, flow, DTR, RTS
constexpr int kOpenMasks = 2;   // modem state, line state

} // namespace vexlor::test
