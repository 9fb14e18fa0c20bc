#pragma once
// The marks a POSIX line discipline puts into the input when asked to mark damaged bytes
// (PARMRK, with IGNPAR and IGNBRK off), undone before the bytes reach anybody:
//   0xFF 0xFF    a data byte 0xFF
//   0xFF 0x00 x  the byte x arrived damaged (parity or framing: the marks do not say which)
//   0xFF 0x00 0x00  a break (or a damaged 0x00: the two read alike), logged as the byte 0x00
// Every data byte comes out unchanged and in order; a damaged byte comes out as received and is
// reported. A mark cut by the end of a read is held and completed by the next one. A 0xFF
// followed by anything else (no line discipline sends it) is taken as data, both bytes.
//
// Pure and platform-neutral: the POSIX port feeds it what read() returned.

#include "serialport/line_event.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vexlor {

class ParityMarkDecoder {
public:
    // Decodes the bytes of one read: the data is appended to out, and each damaged byte or break
    // to reports with its offset in what this call appended.
    void feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out,
              std::vector<LineReport> &reports);
    // Bytes of a mark begun at the end of the last read, waiting for its end.
    int held() const { return state_ == State::Data ? 0 : (state_ == State::Mark ? 1 : 2); }
    void reset() { state_ = State::Data; }

private:
    enum class State { Data, Mark, MarkZero }; // after nothing, 0xFF, 0xFF 0x00
    State state_ = State::Data;
};

// The reads of a port whose input carries marks: each read's bytes decoded into the caller's
// buffer. Decoding only shrinks the bytes, except that a 0xFF held from the last read followed
// by anything but 0x00 or 0xFF comes out as two bytes: rawRoom() keeps one byte of room for it,
// and what still does not fit (a room of one byte) is carried to the next take.
class MarkedInput {
public:
    // How many bytes one read of the device may take to give at most room bytes.
    int rawRoom(int room) const;
    // Decodes raw (what one read returned) into out, at most room bytes, and returns how many it
    // gave; the damage goes to reports, placed from out's start.
    int take(std::span<const std::uint8_t> raw, std::uint8_t *out, int room,
             std::vector<LineReport> &reports);
    // Bytes carried from the last take, to be given before the device is read again.
    bool carrying() const { return !carry_.empty(); }
    int takeCarried(std::uint8_t *out, int room);

private:
    ParityMarkDecoder decoder_;
    std::vector<std::uint8_t> decoded_;
    std::vector<std::uint8_t> carry_;
};

// What a driver's counters (driver_counts.h) saw of damage and had not yet been matched to marks.
struct DamageCredit {
    int parity = 0;
    int framing = 0;
    int breaks = 0;
    bool operator==(const DamageCredit &) const = default;
};

// Names the damage of the marks a decoder reported, which it could only call Parity and Break,
// by what the driver counted, spending credit as it goes (what is left is kept for marks still
// on their way: the counters move when the byte arrives, the mark is read later). A damaged byte
// is a parity error while parity credit lasts, then a framing error; a marked 0x00 is a break
// while break credit lasts, else a damaged 0x00. Without credit a report stays as it is.
void nameDamage(std::span<LineReport> reports, DamageCredit &credit);

} // namespace vexlor
