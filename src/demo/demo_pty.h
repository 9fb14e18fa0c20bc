#pragma once
// One pseudo-terminal of the demo. The program opens devicePath() as if it were COMn; the
// simulated party talks through the far end.
//
// The near end is held open by us as well, so the far end never sees a hang-up while the program
// has the port closed, and so that input nobody reads can be measured and dropped. Writes never
// block: what does not fit in the terminal's buffer is dropped, as a real device overruns a
// listener that does not read. One thread uses an open DemoPty at a time.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::demo {

class DemoPty {
public:
    DemoPty() = default;
    ~DemoPty();
    DemoPty(const DemoPty &) = delete;
    DemoPty &operator=(const DemoPty &) = delete;

    // Makes the pair (raw mode, far end non-blocking). False with error set on failure.
    bool open(std::string &error);
    const std::string &devicePath() const { return path_; }

    enum class Wake { Input, Stop, Timeout };
    // Waits for input on the far end, for stopFd to become readable, or for the deadline.
    Wake wait(int stopFd, std::chrono::steady_clock::time_point deadline);

    // Reads what has arrived without blocking; returns the count (0 when nothing).
    std::size_t readAvailable(std::uint8_t *buffer, std::size_t size);

    // Writes what fits now; the rest is dropped.
    void send(const std::vector<std::uint8_t> &bytes);

    // When more than limit bytes wait unread at the program's end, nobody is listening: drop them
    // so that a port opened later does not start with a flood of stale traffic.
    void dropStaleBacklog(int limit);

private:
    int far_ = -1;
    int near_ = -1;
    std::string path_;
};

} // namespace vexlor::demo
