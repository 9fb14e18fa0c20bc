/*
 * Judges and describes a Modbus PDU, meaning the function code and its data without address or
 * check bytes. Two shape tests tell whether the bytes can be a request or a response, a comparison
 * holds a response against its request, and describeModbusPdu writes the fields and summary.
 * Nothing is remembered between calls: the caller supplies the role and the request. Offsets are
 * counted within the PDU, and FieldAdder turns them into places in the frame.
 */
#include "decode/modbus_pdu.h"

#include "decode/field_text.h"

#include <algorithm>

// Shapes and limits are those of the Modbus application protocol: quantities of 1..2000 coils or
// 1..125 registers per read, byte counts that follow from the quantity, 0xFF00/0x0000 for a
// single coil. A frame outside them is not silently read as something else.

namespace vexlor {
namespace {

// Unscoped, so the codes compare directly with raw PDU bytes and serve as case labels. They are
// the values without the exception bit 0x80.
enum Fc : std::uint8_t {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    ReadExceptionStatus = 7,
    Diagnostics = 8,
    GetCommEventCounter = 11,
    GetCommEventLog = 12,
    WriteMultipleCoils = 15,
    WriteMultipleRegisters = 16,
    ReportSlaveId = 17,
    ReadFileRecord = 20,
    WriteFileRecord = 21,
    MaskWriteRegister = 22,
    ReadWriteMultipleRegisters = 23,
    ReadFifoQueue = 24,
    EncapsulatedInterface = 43,
};

constexpr std::size_t maxListedValues = 10; // in a summary; the fields list them all
// A one-byte count covers at most 127 registers, so this limit takes effect only for bit data,
// where up to 255 bytes can follow.
constexpr std::size_t maxValueFields = 128; // fields for values of one frame

// Reads the high byte first: 01 2C is 300. The caller must have checked that at + 1 lies inside
// the PDU, since nothing is checked here.
unsigned u16(std::span<const std::uint8_t> pdu, std::size_t at) {
    return (static_cast<unsigned>(pdu[at]) << 8) | pdu[at + 1];
}

bool isRead(std::uint8_t fc) {
    return fc >= ReadCoils && fc <= ReadInputRegisters;
}
bool isBitRead(std::uint8_t fc) {
    return fc == ReadCoils || fc == ReadDiscreteInputs;
}
// Both limits come to 250 data bytes: 2000 bits / 8 and 125 registers * 2. The answer is
// meaningful only for the four read functions.
unsigned maxReadQuantity(std::uint8_t fc) {
    return isBitRead(fc) ? 2000 : 125;
}

// A response that is a byte count followed by that many bytes.
bool countedResponse(std::span<const std::uint8_t> pdu) {
    // The count excludes the function code and itself: 01 02 CD 6B has size 4 = 2 + 2. The size is
    // tested first because pdu[1] may not exist.
    return pdu.size() >= 2 && pdu.size() == 2u + pdu[1];
}

std::string plural(unsigned n, const char *one, const char *many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// Adds one field, converting its PDU offset and length to frame units. With base 3 and scale 2,
// offset 1 and length 2 become offset 5 and length 4. It keeps a reference to out, which must
// outlive it.
struct FieldAdder {
    FrameDescription &out;
    PduPlacement placement;

    void operator()(std::string name, std::size_t at, std::size_t length, std::string value,
                    std::string meaning = {}) const {
        out.fields.push_back({std::move(name), placement.base + at * placement.scale,
                              length * placement.scale, std::move(value), std::move(meaning)});
    }
};

std::string numberAndHex(unsigned value) {
    return std::to_string(value) + " (" + hexNumber(value, 4) + ")";
}

// Adds a field for each register and appends the values to summary. The loop also stops at the end
// of the PDU, so a byte count promising more than the frame holds ends the list early. Without a
// known first address the values are numbered from 1.
void describeRegisters(std::span<const std::uint8_t> pdu, std::size_t at, unsigned count,
                       unsigned firstRegister, bool knownFirst, const FieldAdder &add,
                       std::string &summary) {
    for (unsigned i = 0; i < count && at + 2 * i + 1 < pdu.size(); ++i) {
        const unsigned value = u16(pdu, at + 2 * i);
        if (i < maxValueFields) {
            const std::string name = knownFirst ? "Register " + std::to_string(firstRegister + i)
                                                : "Value " + std::to_string(i + 1);
            add(name, at + 2 * i, 2, numberAndHex(value));
        }
        // The first ten values are written out, the eleventh adds the dots and later ones add
        // nothing.
        if (i < maxListedValues)
            summary += (i == 0 ? " " : ", ") + std::to_string(value);
        else if (i == maxListedValues)
            summary += ", ...";
    }
}

// Shows packed on/off states, one field per byte, and appends them to summary. A quantity of 0
// means it is not known, and then each counted byte shows all its 8 bits, padding included. With
// quantity 10 in two bytes, the second shows only its lowest 2 bits.
void describeBits(std::span<const std::uint8_t> pdu, std::size_t at, unsigned byteCount,
                  unsigned quantity, unsigned first, bool knownFirst, const FieldAdder &add,
                  std::string &summary) {
    // Bit 0 of the first byte is the first coil; the last byte is padded with zeros.
    const unsigned bits = quantity > 0 ? quantity : byteCount * 8;
    unsigned listed = 0;
    for (unsigned byte = 0; byte < byteCount && at + byte < pdu.size(); ++byte) {
        std::string states;
        for (unsigned bit = 0; bit < 8 && byte * 8 + bit < bits; ++bit) {
            // The lowest bit comes first, so 0x05 reads "10100000", the reverse of how the number
            // is usually written in binary.
            const bool on = (pdu[at + byte] >> bit) & 1u;
            states += on ? '1' : '0';
            if (listed < maxListedValues)
                summary += (listed == 0 ? " " : " ") + std::string(on ? "ON" : "OFF");
            else if (listed == maxListedValues)
                summary += " ...";
            ++listed;
        }
        if (byte < maxValueFields) {
            // The range ends at the last bit shown, not at the end of the byte: with first 20 and
            // quantity 10 the names are "Bits 20-27" and "Bits 28-29".
            const unsigned lo = byte * 8;
            const std::string name =
                knownFirst
                    ? "Bits " + std::to_string(first + lo) + "-" +
                          std::to_string(first + lo + static_cast<unsigned>(states.size()) - 1)
                    : "Byte " + std::to_string(byte + 1);
            add(name, at + byte, 1, hexNumber(pdu[at + byte], 2), "first to last: " + states);
        }
    }
}

} // namespace

// Ends in a colon and a space because describeModbusPdu appends straight after it.
std::string modbusSlavePrefix(std::uint8_t slave) {
    return slave == 0 ? std::string("Broadcast: ") : "Slave " + std::to_string(slave) + ": ";
}

// The exception bit is masked off, so 0x83 gets the same name as 0x03; describeModbusPdu adds the
// word "exception" itself.
std::string modbusFunctionName(std::uint8_t function) {
    switch (function & 0x7Fu) {
    case ReadCoils:
        return "Read Coils";
    case ReadDiscreteInputs:
        return "Read Discrete Inputs";
    case ReadHoldingRegisters:
        return "Read Holding Registers";
    case ReadInputRegisters:
        return "Read Input Registers";
    case WriteSingleCoil:
        return "Write Single Coil";
    case WriteSingleRegister:
        return "Write Single Register";
    case ReadExceptionStatus:
        return "Read Exception Status";
    case Diagnostics:
        return "Diagnostics";
    case GetCommEventCounter:
        return "Get Comm Event Counter";
    case GetCommEventLog:
        return "Get Comm Event Log";
    case WriteMultipleCoils:
        return "Write Multiple Coils";
    case WriteMultipleRegisters:
        return "Write Multiple Registers";
    case ReportSlaveId:
        return "Report Slave ID";
    case ReadFileRecord:
        return "Read File Record";
    case WriteFileRecord:
        return "Write File Record";
    case MaskWriteRegister:
        return "Mask Write Register";
    case ReadWriteMultipleRegisters:
        return "Read/Write Multiple Registers";
    case ReadFifoQueue:
        return "Read FIFO Queue";
    case EncapsulatedInterface:
        return "Encapsulated Interface Transport";
    default:
        return "Function " + std::to_string(function & 0x7Fu);
    }
}

std::string modbusExceptionName(std::uint8_t code) {
    switch (code) {
    case 1:
        return "Illegal Function";
    case 2:
        return "Illegal Data Address";
    case 3:
        return "Illegal Data Value";
    case 4:
        return "Slave Device Failure";
    case 5:
        return "Acknowledge";
    case 6:
        return "Slave Device Busy";
    case 7:
        return "Negative Acknowledge";
    case 8:
        return "Memory Parity Error";
    case 10:
        return "Gateway Path Unavailable";
    case 11:
        return "Gateway Target Device Failed to Respond";
    // Codes without a name, 9 among them, are shown by number.
    default:
        return "Exception " + std::to_string(code);
    }
}

// Tells only whether the shape is possible. Some PDUs pass this test and the response test alike,
// such as a five-byte single write, so the caller needs direction and waiting requests to decide.
// The high bit marks an exception, which is a response, and 0 is no function code.
bool couldBeModbusRequest(std::span<const std::uint8_t> pdu) {
    if (pdu.empty() || (pdu[0] & 0x80u) != 0 || pdu[0] == 0)
        return false;
    const std::uint8_t fc = pdu[0];
    const std::size_t n = pdu.size();
    switch (fc) {
    case ReadCoils:
    case ReadDiscreteInputs:
    case ReadHoldingRegisters:
    case ReadInputRegisters: {
        // Function, address and quantity make 1 + 2 + 2 bytes. The size has to be settled before
        // u16 reads offsets 3 and 4.
        if (n != 5)
            return false;
        const unsigned quantity = u16(pdu, 3);
        return quantity >= 1 && quantity <= maxReadQuantity(fc);
    }
    case WriteSingleCoil:
        return n == 5 && (u16(pdu, 3) == 0xFF00 || u16(pdu, 3) == 0x0000);
    case WriteSingleRegister:
        return n == 5;
    case ReadExceptionStatus:
    case GetCommEventCounter:
    case GetCommEventLog:
    case ReportSlaveId:
        return n == 1;
    case Diagnostics:
        // After the function and the two-byte sub-function, the data must be whole 16-bit words,
        // so the size is odd.
        return n >= 3 && (n - 3) % 2 == 0;
    case WriteMultipleCoils:
    case WriteMultipleRegisters: {
        // Six bytes precede the data: function, address, quantity and byte count. The first test
        // guards the read of pdu[5] in the second.
        if (n < 6 || n != 6u + pdu[5])
            return false;
        const unsigned quantity = u16(pdu, 3);
        // The byte count must agree with the quantity as well as with the size: 10 coils need (10
        // + 7) / 8 = 2 bytes and 3 registers need 6. The upper limits both come to 246 data bytes,
        // which with the six before them stay within the 253 bytes of a PDU.
        if (fc == WriteMultipleCoils)
            return quantity >= 1 && quantity <= 1968 && pdu[5] == (quantity + 7) / 8;
        return quantity >= 1 && quantity <= 123 && pdu[5] == 2 * quantity;
    }
    case MaskWriteRegister:
        return n == 7;
    case ReadWriteMultipleRegisters: {
        // Ten bytes precede the write data: function, read address and quantity, write address and
        // quantity, and byte count.
        if (n < 10 || n != 10u + pdu[9])
            return false;
        const unsigned readQuantity = u16(pdu, 3);
        const unsigned writeQuantity = u16(pdu, 7);
        return readQuantity >= 1 && readQuantity <= 125 && writeQuantity >= 1 &&
               writeQuantity <= 121 && pdu[9] == 2 * writeQuantity;
    }
    case ReadFifoQueue:
        return n == 3;
    case ReadFileRecord:
    case WriteFileRecord:
        // File record requests have the same counted layout as their responses, so one test serves
        // both.
        return countedResponse(pdu);
    case EncapsulatedInterface:
        return n >= 2;
    default:
        return true; // a function we do not know: any data
    }
}

// Like the request test, this judges shape alone. A byte of 0x80 is refused along with 0 because
// it would be an exception to function 0.
bool couldBeModbusResponse(std::span<const std::uint8_t> pdu) {
    if (pdu.empty() || pdu[0] == 0 || pdu[0] == 0x80)
        return false;
    const std::size_t n = pdu.size();
    // An exception is the marked function code and one exception code, whatever the function.
    if ((pdu[0] & 0x80u) != 0)
        return n == 2;
    switch (pdu[0]) {
    case ReadCoils:
    case ReadDiscreteInputs:
    case GetCommEventLog:
    case ReportSlaveId:
    case ReadFileRecord:
    case WriteFileRecord:
        return countedResponse(pdu);
    case ReadHoldingRegisters:
    case ReadInputRegisters:
    case ReadWriteMultipleRegisters:
        // A register is two bytes, so an odd byte count can't be register data.
        return countedResponse(pdu) && pdu[1] % 2 == 0;
    case WriteSingleCoil:
    case WriteSingleRegister:
    case GetCommEventCounter:
    case WriteMultipleCoils:
    case WriteMultipleRegisters:
        // Each of these answers is the function code and two 16-bit values.
        return n == 5;
    case ReadExceptionStatus:
        return n == 2;
    case Diagnostics:
        return n >= 3;
    case MaskWriteRegister:
        return n == 7;
    case ReadFifoQueue:
        // This byte count is 16 bits wide, unlike the other counted responses, so three bytes come
        // before the counted data: a count of 6 needs 9 bytes in all.
        return n >= 3 && n == 3u + u16(pdu, 1);
    case EncapsulatedInterface:
        return n >= 2;
    // An unknown function is accepted here and in the request test, so its role rests on direction
    // and on the requests waiting.
    default:
        return true;
    }
}

// Returns what is wrong with a response, or nothing when it fits or can't be judged, as with an
// exception or a PDU too short to compare. The caller must already have paired the two by
// function, since the read cases don't compare the codes. The request may be cut short: reads and
// multiple writes need only its first five bytes.
std::string_view modbusResponseMismatch(std::span<const std::uint8_t> request,
                                        std::span<const std::uint8_t> response) {
    if (request.empty() || response.empty() || (response[0] & 0x80u) != 0)
        return {};
    const std::uint8_t fc = request[0];
    switch (fc) {
    case ReadCoils:
    case ReadDiscreteInputs:
    case ReadHoldingRegisters:
    case ReadInputRegisters: {
        if (request.size() < 5 || response.size() < 2)
            return {};
        const unsigned quantity = u16(request, 3);
        // Bits are rounded up to whole bytes: 10 coils need 2 bytes, while 10 registers need 20.
        const unsigned expected = isBitRead(fc) ? (quantity + 7) / 8 : 2 * quantity;
        return response[1] == expected ? std::string_view{}
                                       : "byte count does not fit the quantity asked for";
    }
    case ReadWriteMultipleRegisters:
        if (request.size() < 5 || response.size() < 2)
            return {};
        // Offset 3 holds the quantity to read; the write half of the request has no effect on the
        // size of the answer.
        return response[1] == 2 * u16(request, 3)
                   ? std::string_view{}
                   : "byte count does not fit the quantity asked for";
    case WriteSingleCoil:
    case WriteSingleRegister:
    case MaskWriteRegister:
        // These functions are answered by an exact echo. Passing both end iterators makes a
        // difference in length count as a mismatch too.
        return std::equal(request.begin(), request.end(), response.begin(), response.end())
                   ? std::string_view{}
                   : "echo differs from the request";
    case WriteMultipleCoils:
    case WriteMultipleRegisters:
        if (request.size() < 5 || response.size() < 5)
            return {};
        // The answer repeats function, address and quantity but not the written data, so the
        // comparison stops after five bytes.
        return std::equal(request.begin(), request.begin() + 5, response.begin())
                   ? std::string_view{}
                   : "address or quantity differs from the request";
    default:
        return {};
    }
}

// Appends to the summary, where the slave prefix may already stand, and to the fields. Each branch
// tests the length before reading, and a PDU that fits no layout falls to the last branch as plain
// bytes, so odd frames still get a description. An empty request is allowed and costs only the
// addresses in a read reply.
void describeModbusPdu(std::span<const std::uint8_t> pdu, FrameRole role,
                       std::span<const std::uint8_t> request, PduPlacement placement,
                       FrameDescription &out) {
    const FieldAdder add{out, placement};
    std::string &summary = out.summary;
    if (pdu.empty()) {
        summary += "no function code";
        return;
    }
    const std::uint8_t fc = pdu[0];
    const std::string name = modbusFunctionName(fc);
    // A role other than Response is described in the request form.
    const bool response = role == FrameRole::Response;
    // Handled first because a code with the high bit set equals none of the function constants
    // below. A lone function byte gets its name but no exception code.
    if ((fc & 0x80u) != 0) {
        add("Function", 0, 1, std::to_string(fc), name + " exception");
        summary += name + " exception";
        if (pdu.size() >= 2) {
            const std::string exception = modbusExceptionName(pdu[1]);
            add("Exception code", 1, 1, std::to_string(pdu[1]), exception);
            summary += ": " + exception;
        }
        return;
    }
    add("Function", 0, 1, std::to_string(fc), name);
    summary += name;
    const std::size_t n = pdu.size();
    // A request for a different function would give wrong addresses, so it is ignored.
    const bool requestKnown = !request.empty() && request[0] == fc;

    if (isRead(fc) && !response && n == 5) {
        const unsigned start = u16(pdu, 1), quantity = u16(pdu, 3);
        add("Starting address", 1, 2, std::to_string(start));
        add("Quantity", 3, 2, std::to_string(quantity));
        summary += ' ' + std::to_string(start) + ", " +
                   plural(quantity, isBitRead(fc) ? "bit" : "register",
                          isBitRead(fc) ? "bits" : "registers");
    } else if ((isRead(fc) || fc == ReadWriteMultipleRegisters) && response && n >= 2) {
        const unsigned count = pdu[1];
        add("Byte count", 1, 1, std::to_string(count));
        // A read reply carries no addresses, so they come from the request, whose offsets 1 and 3
        // hold the read start and quantity for function 23 too. Without it the quantity stays 0,
        // which makes describeBits show whole bytes, and values are numbered by position.
        const bool haveStart = requestKnown && request.size() >= 5;
        const unsigned first = haveStart ? u16(request, 1) : 0;
        const unsigned quantity = haveStart ? u16(request, 3) : 0;
        summary += " reply:";
        if (isBitRead(fc))
            describeBits(pdu, 2, count, quantity, first, haveStart, add, summary);
        else
            describeRegisters(pdu, 2, count / 2, first, haveStart, add, summary);
    } else if (fc == WriteSingleCoil && n == 5) {
        const unsigned value = u16(pdu, 3);
        // The request test lets only the first two values through, but the response test checks
        // just the size, so a reply holding 0x1234 is shown as "invalid".
        const char *state = value == 0xFF00 ? "ON" : value == 0 ? "OFF" : "invalid";
        add("Output address", 1, 2, std::to_string(u16(pdu, 1)));
        add("Output value", 3, 2, hexNumber(value, 4), state);
        summary += ' ' + std::to_string(u16(pdu, 1)) + " = " + state;
    } else if (fc == WriteSingleRegister && n == 5) {
        add("Register address", 1, 2, std::to_string(u16(pdu, 1)));
        add("Register value", 3, 2, numberAndHex(u16(pdu, 3)));
        summary += ' ' + std::to_string(u16(pdu, 1)) + " = " + std::to_string(u16(pdu, 3));
    } else if ((fc == WriteMultipleCoils || fc == WriteMultipleRegisters) && n >= 5) {
        const unsigned start = u16(pdu, 1), quantity = u16(pdu, 3);
        const bool coils = fc == WriteMultipleCoils;
        add("Starting address", 1, 2, std::to_string(start));
        add("Quantity", 3, 2, std::to_string(quantity));
        summary += ' ' + std::to_string(start) + ", " +
                   plural(quantity, coils ? "coil" : "register", coils ? "coils" : "registers");
        // A response ends after the quantity. A request goes on with the byte count at offset 5
        // and the data from offset 6.
        if (response) {
            summary += " written";
        } else if (n >= 6) {
            add("Byte count", 5, 1, std::to_string(pdu[5]));
            summary += ':';
            if (coils)
                describeBits(pdu, 6, pdu[5], quantity, start, true, add, summary);
            else
                describeRegisters(pdu, 6, pdu[5] / 2u, start, true, add, summary);
        }
    } else if (fc == MaskWriteRegister && n == 7) {
        add("Reference address", 1, 2, std::to_string(u16(pdu, 1)));
        add("And mask", 3, 2, hexNumber(u16(pdu, 3), 4));
        add("Or mask", 5, 2, hexNumber(u16(pdu, 5), 4));
        summary += ' ' + std::to_string(u16(pdu, 1)) + " and " + hexNumber(u16(pdu, 3), 4) +
                   " or " + hexNumber(u16(pdu, 5), 4);
    } else if (fc == ReadWriteMultipleRegisters && !response && n >= 10) {
        const unsigned readStart = u16(pdu, 1), readQuantity = u16(pdu, 3);
        const unsigned writeStart = u16(pdu, 5), writeQuantity = u16(pdu, 7);
        add("Read starting address", 1, 2, std::to_string(readStart));
        add("Quantity to read", 3, 2, std::to_string(readQuantity));
        add("Write starting address", 5, 2, std::to_string(writeStart));
        add("Quantity to write", 7, 2, std::to_string(writeQuantity));
        add("Write byte count", 9, 1, std::to_string(pdu[9]));
        summary += " read " + std::to_string(readStart) + ", " +
                   plural(readQuantity, "register", "registers") + "; write " +
                   std::to_string(writeStart) + ":";
        // Only the written values are in this request; the values read come in the response, which
        // the earlier read branch describes.
        describeRegisters(pdu, 10, pdu[9] / 2u, writeStart, true, add, summary);
    } else if (fc == ReadExceptionStatus && response && n == 2) {
        add("Output data", 1, 1, hexNumber(pdu[1], 2));
        summary += " reply: " + hexNumber(pdu[1], 2);
    } else if (fc == Diagnostics && n >= 3) {
        add("Sub-function", 1, 2, std::to_string(u16(pdu, 1)));
        // A sub-function without data gets no data field. Otherwise the field spans all the data,
        // though its text stops after 32 bytes.
        if (n > 3)
            add("Data", 3, n - 3, hexBytes(pdu.subspan(3), 32));
        summary += " sub-function " + std::to_string(u16(pdu, 1));
    } else if (fc == ReportSlaveId && response && n >= 2) {
        add("Byte count", 1, 1, std::to_string(pdu[1]));
        if (n > 2)
            add("Slave ID and data", 2, n - 2, hexBytes(pdu.subspan(2), 32));
        summary += " reply: " + hexBytes(pdu.subspan(2), 16);
    } else if (n > 1) {
        // Takes what had no layout above: functions without a branch of their own, and known ones
        // whose length or role did not fit. The field shows up to 32 bytes and the summary up to
        // 16; a lone function code adds nothing more.
        add("Data", 1, n - 1, hexBytes(pdu.subspan(1), 32));
        summary += (response ? " reply: " : ": ") + hexBytes(pdu.subspan(1), 16);
    }
}

} // namespace vexlor
