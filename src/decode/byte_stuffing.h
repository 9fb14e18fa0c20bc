#pragma once
// What the byte-stuffing protocols (SLIP, COBS) share: frames are independent, a frame is either
// well formed or has one problem that makes it malformed, and a well formed frame is described
// by its payload (stuffing undone) and the framing bytes around it. A protocol says only how to
// find a frame's problem and how to undo its stuffing; the verdict, the summary and the order of
// the words are the same for all.

#include "decode/decoder.h"

#include <span>
#include <string_view>
#include <vector>

namespace vexlor {

class ByteStuffingDecoder : public Decoder {
public:
    // protocol: the name users select ("slip"); title: what the summary starts with ("SLIP").
    ByteStuffingDecoder(std::string_view protocol, const char *title)
        : protocol_(protocol)
        , title_(title) {}

    std::string_view name() const final { return protocol_; }
    FrameCheck check(std::int64_t index, const FrameBytes &frame) final;
    void describe(const FrameBytes &frame, const FrameCheck &check, const FrameBytes *request,
                  FrameDescription &out) const final;

protected:
    // Why the frame is malformed (a static text), or empty when it is well formed.
    virtual std::string_view problemOf(std::span<const std::uint8_t> frame) const = 0;
    // For a well formed frame: its payload, and its fields in frame order (payload and framing
    // bytes); payload is handed over empty.
    virtual void unstuff(std::span<const std::uint8_t> frame, std::vector<std::uint8_t> &payload,
                         std::vector<DecodedField> &fields) const = 0;

private:
    std::string_view protocol_;
    const char *title_;
};

} // namespace vexlor
