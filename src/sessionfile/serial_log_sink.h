#pragma once
// SerialLogSink: a TSerial's capture log as the target of a session load.
//
// Use only while the capture loop is quiescent (ports closed, Idle seen): the loader then writes
// LogData and LogLen, and calls GrowLog, as the host is allowed to.

#include "sessionfile/log_sink.h"

namespace vexlor {

class TSerial;

class SerialLogSink final : public LogSink {
public:
    explicit SerialLogSink(TSerial &serial)
        : serial_(serial) {}

    std::int32_t size() const override;
    bool grow() override;
    std::uint8_t *data() override;
    void setLength(std::int32_t length) override;

private:
    TSerial &serial_;
};

} // namespace vexlor
