#pragma once
// The built-in decoders by name. Adding a decoder is its own file (the class and its make
// function) and its registration in decoder_registry.cpp (the make function's declaration and
// a line in the table).

#include "decode/decoder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace vexlor {

struct DecoderOptions {
    // How long a request may wait for its response before it counts as unanswered.
    std::int64_t responseTimeoutUs = 1'000'000;
};

struct DecoderEntry {
    std::string_view name;  // as selected on the command line: "modbus-rtu"
    std::string_view title; // as shown in a menu: "Modbus RTU"
    std::unique_ptr<Decoder> (*make)(const DecoderOptions &);
};

// In menu order.
std::span<const DecoderEntry> builtInDecoders();

// A new decoder of that name with those options; nullptr for an unknown name.
std::unique_ptr<Decoder> makeDecoder(std::string_view name, const DecoderOptions &options = {});

} // namespace vexlor
