// PtyPair under Windows (run under Wine by scripts/wine/session.sh): the session maps pairs of
// COM ports to the two ends of socat-made pseudo-terminal pairs and names them in
// VEXLOR_TEST_COM_PAIRS ("COM1:COM2 COM3:COM4 ..."). A PtyPair takes a free pair: the program
// opens the first port of it (devicePath()), the test talks through the second, which it opens
// here with the plain Win32 calls so that the backend under test is never its own witness.

#include "support/pty_pair.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>
#include <windows.h>

namespace vexlor::test {
namespace {

struct Pool {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<bool> inUse;
};

Pool &pool() {
    static Pool *p = [] {
        auto *made = new Pool;
        const char *list = std::getenv("VEXLOR_TEST_COM_PAIRS");
        std::istringstream in(list != nullptr ? list : "");
        std::string item;
        while (in >> item) {
            const auto colon = item.find(':');
            if (colon != std::string::npos) {
                made->pairs.emplace_back(item.substr(0, colon), item.substr(colon + 1));
            }
        }
        made->inUse.assign(made->pairs.size(), false);
        return made;
    }();
    return *p;
}

HANDLE openRaw(const std::string &name) {
    const std::string path = "\\\\.\\" + name;
    return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
}

// One overlapped transfer, cancelled after timeoutMs; returns the count moved.
DWORD transfer(HANDLE h, bool reading, void *data, DWORD size, DWORD timeoutMs) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const BOOL started = reading ? ::ReadFile(h, data, size, nullptr, &ov)
                                 : ::WriteFile(h, data, size, nullptr, &ov);
    DWORD done = 0;
    if (started || ::GetLastError() == ERROR_IO_PENDING) {
        if (::WaitForSingleObject(ov.hEvent, timeoutMs) != WAIT_OBJECT_0) {
            ::CancelIoEx(h, &ov);
        }
        ::GetOverlappedResult(h, &ov, &done, TRUE);
    }
    ::CloseHandle(ov.hEvent);
    return done;
}

} // namespace

PtyPair::PtyPair() {
    Pool &p = pool();
    std::lock_guard lock(p.mutex);
    for (std::size_t i = 0; i < p.pairs.size(); ++i) {
        if (!p.inUse[i]) {
            p.inUse[i] = true;
            master_ = static_cast<int>(i);
            break;
        }
    }
    if (master_ < 0) {
        std::fprintf(stderr, "PtyPair: no free COM pair in VEXLOR_TEST_COM_PAIRS (run the tests "
                             "through scripts/wine/session.sh)\n");
        std::abort();
    }
    path_ = p.pairs[static_cast<std::size_t>(master_)].first;
    const HANDLE farEnd = openRaw(p.pairs[static_cast<std::size_t>(master_)].second);
    if (farEnd == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "PtyPair: cannot open the far end, error %lu\n", ::GetLastError());
        std::abort();
    }
    // Reads wait for the first byte and end when the line pauses; the deadlines are ours.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 2;
    ::SetCommTimeouts(farEnd, &timeouts);
    // The pair outlives a test: drop what an earlier test left on either end.
    ::PurgeComm(farEnd, PURGE_RXCLEAR | PURGE_TXCLEAR);
    const HANDLE nearEnd = openRaw(path_);
    if (nearEnd != INVALID_HANDLE_VALUE) {
        ::PurgeComm(nearEnd, PURGE_RXCLEAR | PURGE_TXCLEAR);
        ::CloseHandle(nearEnd);
    }
    far_ = reinterpret_cast<std::intptr_t>(farEnd);
}

PtyPair::~PtyPair() {
    ::CloseHandle(reinterpret_cast<HANDLE>(far_));
    Pool &p = pool();
    std::lock_guard lock(p.mutex);
    p.inUse[static_cast<std::size_t>(master_)] = false;
}

void PtyPair::closeNearEnd() {
    // The session holds every pseudo-terminal open for its whole run; nothing to drop here.
}

void PtyPair::send(const std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done < bytes.size() && std::chrono::steady_clock::now() < until) {
        auto *at = const_cast<std::uint8_t *>(bytes.data() + done);
        done += transfer(reinterpret_cast<HANDLE>(far_), false, at,
                         static_cast<DWORD>(bytes.size() - done), 1000);
    }
    if (done < bytes.size()) {
        std::fprintf(stderr, "PtyPair: send stopped after %zu of %zu bytes\n", done, bytes.size());
    }
}

void PtyPair::send(const std::string &text) {
    send(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> PtyPair::receive(std::size_t count, int timeoutMs) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t buf[4096];
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        const DWORD want = static_cast<DWORD>(std::min(sizeof buf, count - out.size()));
        const DWORD got =
            transfer(reinterpret_cast<HANDLE>(far_), true, buf, want, static_cast<DWORD>(left));
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

ScopedComMapping::ScopedComMapping(int number, const std::string &path)
    : name_("VEXLOR_COM" + std::to_string(number)) {
    if (const char *old = std::getenv(name_.c_str())) {
        hadOld_ = true;
        old_ = old;
    }
    ::_putenv_s(name_.c_str(), path.c_str());
}

ScopedComMapping::~ScopedComMapping() {
    // An empty value removes the variable.
    ::_putenv_s(name_.c_str(), hadOld_ ? old_.c_str() : "");
}

} // namespace vexlor::test
