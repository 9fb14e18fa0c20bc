#pragma once
// LogSink: the storage a session load writes the stored log into.
//
// The loader calls these only while the owner's capture loop is quiescent. data() must stay
// valid (and never move) across grow(); size() is the number of writable bytes at data().

#include <cstdint>

namespace vexlor {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual std::int32_t size() const = 0;           // bytes of storage at data()
    virtual bool grow() = 0;                         // adds room; false when none can be added
    virtual std::uint8_t *data() = 0;                // first byte of the storage
    virtual void setLength(std::int32_t length) = 0; // bytes in use, even, <= size()
};

} // namespace vexlor
