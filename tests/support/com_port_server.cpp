// The tests' own remote port servers (see com_port_server.h).

#include "support/com_port_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <iterator>

namespace vexlor::test {

using namespace telnet;
using Bytes = std::vector<std::uint8_t>;

// The thread starts only when the listener is up, so after a failed listen the server has no
// thread to join. It accepts in slices of 50 ms because stop_ is looked at only between them.
ScriptedServer::ScriptedServer(std::function<void(LoopbackSocket)> script, int port)
    : listener_(1, port) {
    if (!listener_.ok()) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1:" << port;
        return;
    }
    thread_ = std::thread([this, script = std::move(script)] {
        LoopbackSocket s = -1;
        while (s < 0 && !stop_.load()) {
            s = listener_.accept(50);
        }
        if (s < 0) {
            return;
        }
        // Stored before the script runs, so that the destructor can shut down the socket the
        // script is using.
        connection_.store(s);
        script(s);
        shutdownSocket(s);
    });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true; // ends an accept that nobody answered
    if (const LoopbackSocket s = connection_.load(); s >= 0) {
        shutdownSocket(s); // ends a script still talking
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed only after the join: until then the script may still use the descriptor.
    closeSocket(connection_.load());
}

std::string ScriptedServer::name(bool telnet) const {
    return std::string(telnet ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port());
}

// Each round receives for up to 50 ms, decodes, keeps the plain data and sends what the codec has
// queued, the replies of answer() among it. done() is asked between rounds, so a reply is already
// sent when its count ends the loop.
void ComPortResponder::serve(LoopbackSocket s, const std::function<bool()> &done, int timeoutMs) {
    codec_.setSubnegotiationHandler([this](std::uint8_t option, const std::uint8_t *p,
                                           std::size_t size) { answer(option, p, size); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < until) {
        const Bytes in = receiveSome(s, 50);
        Bytes data;
        codec_.decode(in.data(), in.size(), data, std::chrono::steady_clock::now());
        if (!data.empty()) {
            const std::lock_guard lock(mutex_);
            received_.insert(received_.end(), data.begin(), data.end());
        }
        if (!sendAll(s, codec_.outgoing())) {
            return;
        }
        codec_.outgoing().clear();
    }
}

bool ComPortResponder::sendData(LoopbackSocket s, const Bytes &data) {
    Bytes wire;
    encodeData(data.data(), data.size(), wire);
    return sendAll(s, wire);
}

std::vector<std::uint8_t> ComPortResponder::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

void ComPortResponder::answer(std::uint8_t option, const std::uint8_t *p, std::size_t size) {
    if (option != kOptionComPort || size < 2) {
        return;
    }
    const std::uint8_t command = p[0];
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < size; ++i) {
        // Most significant byte first: 00 00 25 80 gives 9600.
        value = (value << 8) | p[i];
    }
    std::uint32_t answer = 0;
    // The masks are only noted here; 10 and 11 also go through values_ below, which makes their
    // reply.
    if (command == 10) {
        lineMask = static_cast<int>(value);
    } else if (command == 11) {
        modemMask = static_cast<int>(value);
    }
    if (command == 5) { // SET-CONTROL: 0 flow, 4 break, 7 DTR and 10 RTS ask; the rest set
        // Each group keeps the last value set: after 8, dtr_ is 8 and a later query 7 is answered
        // with 8.
        std::uint32_t &line = value <= 3 ? flow_ : value <= 6 ? break_ : value <= 9 ? dtr_ : rts_;
        const bool query = value == 0 || value == 4 || value == 7 || value == 10;
        if (!query) {
            line = adjust ? adjust(command, value) : value;
            controls.push_back(value);
            setControls.fetch_add(1);
        }
        answer = line;
    } else if (command < std::size(values_)) {
        // Zero asks for the value in force, so it must not overwrite it.
        if (value != 0) {
            values_[command] = adjust ? adjust(command, value) : value;
        }
        answer = values_[command];
    }
    Bytes reply{static_cast<std::uint8_t>(command + 100)};
    // Only the baud rate takes four bytes, sent in the order they were read; other answers are cut
    // to their low byte.
    if (command == 1) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            reply.push_back(static_cast<std::uint8_t>(answer >> shift));
        }
    } else {
        reply.push_back(static_cast<std::uint8_t>(answer));
    }
    codec_.sendSubnegotiation(kOptionComPort, reply.data(), reply.size());
    ++answered;
}

} // namespace vexlor::test
