/*
 * Sorts the received bytes into Modbus requests, binary frames and text or raw messages, and
 * builds the reply to each. receive() hands its bytes one by one to take(), which offers them to
 * takeModbus() first and then goes by inFrame_ and what pending_ holds. All kinds of message share
 * pending_, and answering one empties it, so the next byte starts afresh. A message may be split
 * over several receive() calls, because pending_ and inFrame_ outlive the call; flushIdle()
 * settles one that never completes.
 */
#include "demo/device_responder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "demo/demo_frame.h"
#include "demo/demo_modbus.h"

namespace vexlor::demo {

namespace {

bool printable(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

void append(std::vector<std::uint8_t> &out, const std::string &text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Turns " read temp " into "READ TEMP". A message of spaces alone finds no first character and
// must become empty here, since substr() throws when it starts at npos.
std::string normalised(const std::vector<std::uint8_t> &bytes) {
    std::string text(bytes.begin(), bytes.end());
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // The parameter is unsigned char because toupper() is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string hexLine(const std::vector<std::uint8_t> &bytes) {
    std::string line = "RX " + std::to_string(bytes.size()) + " bytes:";
    // Room for a space, two hex digits and the terminating null.
    char cell[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, " %02X", b);
        line += cell;
    }
    return line + "\r\n";
}

} // namespace

std::vector<std::uint8_t> DeviceResponder::receive(const std::uint8_t *data, std::size_t count) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        take(data[i], out);
    }
    return out;
}

std::vector<std::uint8_t> DeviceResponder::flushIdle() {
    std::vector<std::uint8_t> out;
    if (inFrame_) {
        // A frame cut short by silence is a broken frame.
        const auto frame = encodeFrame({kFrameNak, {0xFF}});
        out.insert(out.end(), frame.begin(), frame.end());
        pending_.clear();
        inFrame_ = false;
    } else if (!pending_.empty()) {
        answerMessage(out);
    }
    return out;
}

// The order of the tests matters: inside a frame, CR and LF are data, so the frame branch has to
// return before the line-end test is reached.
void DeviceResponder::take(std::uint8_t byte, std::vector<std::uint8_t> &out) {
    if (takeModbus(byte, out)) {
        return;
    }
    if (inFrame_) {
        pending_.push_back(byte);
        if (pending_.size() == 2 && byte != kFrameSync2) {
            inFrame_ = false; // not a frame after all: keep the bytes as a raw message
        } else if (pending_.size() == 4 && pending_[3] > kMaxFramePayload) {
            // An oversized length is answered at once, without waiting for a payload that would be
            // larger than a frame may carry.
            answerFrame(out);
        } else if (pending_.size() >= 5 && pending_.size() == 5U + pending_[3]) {
            answerFrame(out);
        }
        return;
    }
    if (byte == '\r' || byte == '\n') {
        // With CR LF, the CR triggers the answer and the LF finds pending_ empty, so the pair
        // yields one reply and blank lines yield none.
        if (!pending_.empty()) {
            answerMessage(out);
        }
        return;
    }
    // This byte opens a frame only at the start of a message; later in a message it is collected
    // as ordinary data.
    if (byte == kFrameSync1 && pending_.empty()) {
        inFrame_ = true;
        pending_.push_back(byte);
        return;
    }
    pending_.push_back(byte);
    if (pending_.size() >= kMaxMessage) {
        answerMessage(out);
    }
}

// Returns true when the byte has been consumed. The slave address itself arrives through take() as
// an ordinary first byte, so this takes effect from the second byte on and tests the whole prefix
// each time.
bool DeviceResponder::takeModbus(std::uint8_t byte, std::vector<std::uint8_t> &out) {
    if (inFrame_ || pending_.empty() || pending_[0] != kModbusSlave) {
        return false;
    }
    pending_.push_back(byte);
    if (!startsModbusRequest(pending_)) {
        pending_.pop_back(); // not a request after all: the byte goes the usual way
        return false;
    }
    if (pending_.size() == kModbusRequestLength) {
        // Without a reply the request is dropped silently, but pending_ is still cleared so that
        // the next message starts clean.
        if (const auto reply = answerModbus(pending_, sensors_)) {
            out.insert(out.end(), reply->begin(), reply->end());
        }
        pending_.clear();
    }
    return true;
}

void DeviceResponder::answerMessage(std::vector<std::uint8_t> &out) {
    // One unprintable byte is enough to have the whole message echoed in hex instead of being read
    // as a command.
    if (std::all_of(pending_.begin(), pending_.end(), printable)) {
        const std::string command = normalised(pending_);
        if (!command.empty()) {
            append(out, answerCommand(command));
        }
    } else {
        append(out, hexLine(pending_));
    }
    pending_.clear();
}

void DeviceResponder::answerFrame(std::vector<std::uint8_t> &out) {
    const auto frame = decodeFrame(pending_);
    std::vector<std::uint8_t> reply;
    if (frame && frame->type == kFramePollRequest) {
        // Building the payload uses up a sequence number, shared with the measurement frames of
        // any stream that works on the same SensorModel.
        reply = encodeFrame({kFramePollReply, sensors_.samplePayload()});
    } else {
        // The NAK carries the type of a frame that decoded but is not a poll request, or 0xFF when
        // decoding failed.
        const std::uint8_t what = frame ? frame->type : 0xFF;
        reply = encodeFrame({kFrameNak, {what}});
    }
    out.insert(out.end(), reply.begin(), reply.end());
    pending_.clear();
    inFrame_ = false;
}

std::string DeviceResponder::answerCommand(const std::string &command) {
    char line[96];
    if (command == "PING") {
        return "PONG\r\n";
    }
    if (command == "ID?") {
        return "VXDEMO-1 sensor node fw 1.4.2\r\n";
    }
    if (command == "HELP") {
        return "CMDS PING ID? STATUS? READ TEMP|HUM|PRS\r\n";
    }
    if (command == "STATUS?") {
        std::snprintf(line, sizeof line, "STATUS OK uptime=%us samples=%u\r\n",
                      sensors_.uptimeSeconds(), sensors_.samplesTaken());
        return line;
    }
    if (command == "READ TEMP") {
        std::snprintf(line, sizeof line, "TEMP=%.2fC\r\n", sensors_.temperature());
        return line;
    }
    if (command == "READ HUM") {
        std::snprintf(line, sizeof line, "HUM=%.1f%%\r\n", sensors_.humidity());
        return line;
    }
    if (command == "READ PRS") {
        std::snprintf(line, sizeof line, "PRS=%.2fhPa\r\n", sensors_.pressure());
        return line;
    }
    // At most 40 characters of the command are quoted, which keeps the error line short.
    return "ERR unknown command '" + command.substr(0, 40) + "'\r\n";
}

} // namespace vexlor::demo
