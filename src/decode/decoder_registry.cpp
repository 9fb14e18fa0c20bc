#include "decode/decoder_registry.h"

namespace vexlor {

// Each decoder's file defines its make function; the table below is the only other place that
// names it.
std::unique_ptr<Decoder> makeModbusRtuDecoder(const DecoderOptions &options);
std::unique_ptr<Decoder> makeModbusAsciiDecoder(const DecoderOptions &options);
std::unique_ptr<Decoder> makeNmeaDecoder(const DecoderOptions &options);
std::unique_ptr<Decoder> makeSlipDecoder(const DecoderOptions &options);
std::unique_ptr<Decoder> makeCobsDecoder(const DecoderOptions &options);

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
