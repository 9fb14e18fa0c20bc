#pragma once
// The Modbus message without its serial wrapping (the PDU: function code and data), shared by
// the RTU and ASCII decoders, which differ only in how the slave address, the PDU and the check
// travel on the line.
//
// A PDU alone does not always tell a request from a response (a Write Single Register response
// repeats its request byte for byte; a Read Coils response of 3 bytes is as long as a request),
// so the shape tests answer "could this be a request / a response", and ModbusExchange decides
// with what it saw before.

#include "decode/decoded_frame.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlor {

// "Slave 17: " or "Broadcast: ", what a frame's summary starts with.
std::string modbusSlavePrefix(std::uint8_t slave);

// "Read Holding Registers"; for codes without a name, "Function 65". The exception bit (0x80)
// is ignored.
std::string modbusFunctionName(std::uint8_t function);

// "Illegal Data Address"; for codes without a name, "Exception 12".
std::string modbusExceptionName(std::uint8_t code);

bool couldBeModbusRequest(std::span<const std::uint8_t> pdu);
bool couldBeModbusResponse(std::span<const std::uint8_t> pdu);

// Why response does not answer request (a byte count that does not fit the quantity asked
// for, an echo that differs); empty when it does.
std::string_view modbusResponseMismatch(std::span<const std::uint8_t> request,
                                        std::span<const std::uint8_t> response);

// Where the PDU's bytes sit in the frame: byte k of the PDU covers frame bytes
// base + k * scale .. base + (k + 1) * scale - 1 (RTU: base 1, scale 1; ASCII: two hex digits per
// byte after ':' and the address, base 3, scale 2).
struct PduPlacement {
    std::size_t base = 1;
    std::size_t scale = 1;
};

// Appends the PDU's fields to out.fields and its summary (without the slave prefix) to
// out.summary. request: the PDU of the request a response answers, when known (gives the
// register numbers of a read response).
void describeModbusPdu(std::span<const std::uint8_t> pdu, FrameRole role,
                       std::span<const std::uint8_t> request, PduPlacement placement,
                       FrameDescription &out);

} // namespace vexlor
