#include "decode/decoder_registry.h"

namespace vexlor {
namespace {

constexpr DecoderEntry entries[] = {
    {"modbus-rtu", "Modbus RTU", makeModbusRtuDecoder},
    {"modbus-ascii", "Modbus ASCII", makeModbusAsciiDecoder},
    {"nmea", "NMEA 0183", makeNmeaDecoder},
    {"slip", "SLIP", makeSlipDecoder},
    {"cobs", "COBS", makeCobsDecoder},
};

} // namespace

std::span<const DecoderEntry> builtInDecoders() {
    return entries;
}

std::unique_ptr<Decoder> makeDecoder(std::string_view name, const DecoderOptions &options) {
    for (const DecoderEntry &entry : entries)
        if (entry.name == name)
            return entry.make(options);
    return nullptr;
}

} // namespace vexlor
