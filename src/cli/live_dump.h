#pragma once
// --dump: prints the capture log's new entries as they arrive, one line per run of entries of
// the same direction (at most 16 a line): "<<< " for received, ">>> " for transmitted, then the
// bytes in upper-case hexadecimal. Reads the log only through views, so capture runs on.

#include <cstdint>
#include <iosfwd>

#include "capture/capture_log.h"

namespace vexlor::cli {

class LiveDump {
public:
    explicit LiveDump(std::ostream &out)
        : out_(out) {}

    // Prints the entries of view not printed before, then flushes.
    void print(const LogView &view);

    std::int32_t entriesPrinted() const { return printed_; }

private:
    std::ostream &out_;
    std::int32_t printed_ = 0; // entries
};

} // namespace vexlor::cli
