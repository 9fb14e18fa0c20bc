// Decoder throughput over a synthetic capture of 100 MB per protocol: frames and megabytes
// (10^6 bytes) judged per second of wall-clock time, one thread; MB/s-cpu is the same per second
// of the process's processor time, the figure that holds on a shared machine.
//
// - check/<decoder>: the pass that gives every frame its verdict and pairs requests with
//   responses (what a whole capture needs before it is shown or searched for bad frames);
// - describe/<decoder>: summaries and fields of 100,000 frames (what a view or a printout
//   asks for, a screenful at a time).
//
// The captures: a Modbus master polling five slaves (reads of 1..60 registers, writes of four,
// one frame in a thousand damaged) in RTU and in ASCII; a GNSS receiver's GGA, RMC, GSA, GSV,
// VTG and GLL sentences; SLIP and COBS packets of 10..200 random bytes; a user-defined format
// with a length field and a CRC-16.

#include "convert/checksum.h"
#include "decode/decoder_registry.h"
#include "decode/user_frame.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace vexlor {
namespace {

// The builders test this limit only before a round, so a finished capture exceeds it by part of
// the last round: one frame, or a request with its response for Modbus.
constexpr std::size_t kCaptureBytes = 100u * 1000 * 1000;

using Bytes = std::vector<std::uint8_t>;

// Once finished, each entry of frames holds a span into bytes. Growing bytes after that, or
// copying the struct and dropping the source, would leave those spans pointing at freed memory.
struct SyntheticCapture {
    std::string decoder;
    Bytes bytes; // every frame's bytes, back to back
    std::vector<FrameBytes> frames;
};

class Builder {
public:
    explicit Builder(SyntheticCapture &capture)
        : capture_(capture) {
        // The extra 4096 bytes take the overshoot of the last round without a reallocation. The
        // largest round, an ASCII request of 17 characters and a response of 251, needs 268.
        capture_.bytes.reserve(kCaptureBytes + 4096);
    }
    bool full() const { return capture_.bytes.size() >= kCaptureBytes; }
    // The gap is added before the stamp is taken, so it is the quiet time in front of this frame,
    // in microseconds; the first frame starts at its own gap, not at 0.
    void add(const Bytes &frame, bool transmitted, std::int64_t gapUs) {
        nowUs_ += gapUs;
        starts_.push_back(capture_.bytes.size());
        capture_.bytes.insert(capture_.bytes.end(), frame.begin(), frame.end());
        // The span stays empty here because a later insert may move the buffer; starts_ keeps the
        // offset that finish() needs.
        capture_.frames.push_back({{}, transmitted, nowUs_});
    }
    // The spans are made once the buffer has stopped growing.
    void finish() {
        for (std::size_t i = 0; i < capture_.frames.size(); ++i) {
            // A frame ends where the next one starts, and the last ends with the buffer: starts 0
            // and 8 in 20 bytes give lengths 8 and 12.
            const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : capture_.bytes.size();
            capture_.frames[i].bytes =
                std::span<const std::uint8_t>(capture_.bytes).subspan(starts_[i], end - starts_[i]);
        }
    }

private:
    SyntheticCapture &capture_;
    std::vector<std::size_t> starts_;
    std::int64_t nowUs_ = 0;
};

// The CRC is computed over b before anything is appended and goes out low byte first, the order of
// Modbus RTU: 0x1234 is sent as 34 12.
void appendCrc(Bytes &b) {
    const std::uint32_t crc = computeChecksum(ChecksumKind::Crc16Modbus, b);
    b.push_back(static_cast<std::uint8_t>(crc));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
}

Bytes asciiFrame(const Bytes &binary) {
    static const char digits[] = "0123456789ABCDEF";
    Bytes out{':'};
    unsigned sum = 0;
    const auto put = [&](std::uint8_t b) {
        out.push_back(static_cast<std::uint8_t>(digits[b >> 4]));
        out.push_back(static_cast<std::uint8_t>(digits[b & 15]));
    };
    for (const std::uint8_t b : binary) {
        put(b);
        sum += b;
    }
    // The check byte is the two's complement of the sum, so the data and the check byte add up to
    // 0 modulo 256. For 01 03 00 00 00 0A the sum is 0E and F2 is sent. The colon and the line end
    // are not counted.
    put(static_cast<std::uint8_t>(-sum));
    out.push_back('\r');
    out.push_back('\n');
    return out;
}

// One poll: a request and its response, address and PDU without check bytes.
void modbusPoll(std::mt19937 &random, Bytes &request, Bytes &response) {
    const auto slave = static_cast<std::uint8_t>(1 + random() % 5);
    const auto start = static_cast<std::uint16_t>(random() % 1000);
    if (random() % 7 == 0) {
        // Function 0x10 writes several registers: start address high byte first, quantity 4 in two
        // bytes, then the byte count 8 for the data that follows.
        request = {slave, 0x10, std::uint8_t(start >> 8), std::uint8_t(start), 0, 4, 8};
        for (int i = 0; i < 8; ++i)
            request.push_back(static_cast<std::uint8_t>(random()));
        // The answer to a write repeats only the address, function, start and quantity, the first
        // six bytes of the request.
        response.assign(request.begin(), request.begin() + 6);
        return;
    }
    // At most 60 registers keeps the response's byte count at 120 or less, so it fits its single
    // byte, and the high byte of the quantity can be a constant 0.
    const auto quantity = static_cast<std::uint8_t>(1 + random() % 60);
    request = {slave, 0x03, std::uint8_t(start >> 8), std::uint8_t(start), 0, quantity};
    response = {slave, 0x03, static_cast<std::uint8_t>(2 * quantity)};
    for (int i = 0; i < 2 * quantity; ++i)
        response.push_back(static_cast<std::uint8_t>(random()));
}

void buildModbus(Builder &b, bool ascii) {
    // The fixed seed makes every run produce the same capture, so results can be compared; each
    // builder has its own seed.
    std::mt19937 random(1);
    Bytes request, response;
    std::size_t frames = 0;
    while (!b.full()) {
        modbusPoll(random, request, response);
        // Pointers are walked rather than copies because the comparison with &request below
        // decides the direction and the gap.
        for (Bytes *frame : {&request, &response}) {
            Bytes wire = *frame;
            if (ascii)
                wire = asciiFrame(wire);
            else
                appendCrc(wire);
            // The bit is flipped after the check bytes are in place, so they no longer match.
            // Requests take the odd counts and responses the even ones, so each damaged frame is a
            // response. In ASCII the flip can also leave a character that is no hex digit: C
            // becomes G.
            if (++frames % 1000 == 0)
                wire[wire.size() / 2] ^= 0x04; // damaged on the line
            b.add(wire, frame == &request, frame == &request ? 20'000 : 8'000);
        }
    }
}

void buildNmea(Builder &b) {
    std::mt19937 random(2);
    char body[128];
    std::size_t n = 0;
    while (!b.full()) {
        const unsigned r = static_cast<unsigned>(random());
        // One random draw supplies all the varying fields. For r = 100000, a is 40, c is 1562 %
        // 1000 = 562 and d is 1, which gives the time 014040.
        const unsigned a = r % 60, c = (r >> 6) % 1000, d = (r >> 16) % 24;
        // The sentence type follows the counter, not the random draw, so the six types occur
        // equally often, to within one sentence.
        switch (n % 6) {
        case 0:
            std::snprintf(
                body, sizeof body,
                "GPGGA,%02u%02u%02u.00,48%02u.%03u,N,011%02u.%03u,E,1,%02u,0.9,%u.4,M,46.9,M,,", d,
                a, a, a, c, a, c, a % 13, c);
            break;
        case 1:
            std::snprintf(body, sizeof body,
                          "GPRMC,%02u%02u%02u.00,A,48%02u.%03u,N,011%02u.%03u,E,0%02u.4,084.4,"
                          "230394,003.1,W,A",
                          d, a, a, a, c, a, c, a);
            break;
        case 2:
            std::snprintf(body, sizeof body, "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.%u,1.%u,2.%u",
                          a % 10, c % 10, d % 10);
            break;
        case 3:
            std::snprintf(body, sizeof body,
                          "GPGSV,3,%u,11,01,40,083,46,02,17,308,41,12,07,344,39,14,%02u,228,%02u",
                          1 + a % 3, a, d);
            break;
        case 4:
            std::snprintf(body, sizeof body, "GPVTG,054.%u,T,034.4,M,00%u.5,N,010.%u,K,A", a % 10,
                          c % 10, d % 10);
            break;
        default:
            std::snprintf(body, sizeof body,
                          "GPGLL,48%02u.%03u,N,011%02u.%03u,E,%02u%02u%02u.00,A,A", a, c, a, c, d,
                          a, a);
            break;
        }
        // The NMEA checksum is the XOR of the characters between $ and *, both excluded. It stays
        // within one byte, so two hex digits are enough: a body of AB would give 41 ^ 42 = 03.
        unsigned x = 0;
        for (const char *p = body; *p != '\0'; ++p)
            x ^= static_cast<unsigned char>(*p);
        char sentence[160];
        std::snprintf(sentence, sizeof sentence, "$%s*%02X\r\n", body, x);
        const std::string s = sentence;
        b.add(Bytes(s.begin(), s.end()), false, 15'000);
        ++n;
    }
}

Bytes randomPayload(std::mt19937 &random) {
    // The remainder is 0..190, hence lengths of 10..200. The bytes take any value, delimiters
    // included, which is what makes the SLIP and COBS builders encode them.
    Bytes payload(10 + random() % 191);
    for (std::uint8_t &byte : payload)
        byte = static_cast<std::uint8_t>(random());
    return payload;
}

void buildSlip(Builder &b) {
    std::mt19937 random(3);
    while (!b.full()) {
        Bytes wire{0xC0};
        for (const std::uint8_t byte : randomPayload(random)) {
            // C0 marks the frame's ends and DB starts an escape, so neither may appear as plain
            // data. The payload 01 C0 DB becomes C0 01 DB DC DB DD C0 on the wire.
            if (byte == 0xC0 || byte == 0xDB) {
                wire.push_back(0xDB);
                wire.push_back(byte == 0xC0 ? 0xDC : 0xDD);
            } else {
                wire.push_back(byte);
            }
        }
        wire.push_back(0xC0);
        b.add(wire, random() % 2 == 0, 5'000);
    }
}

void buildCobs(Builder &b) {
    std::mt19937 random(4);
    while (!b.full()) {
        const Bytes payload = randomPayload(random);
        Bytes wire{0};
        // Index of the code byte of the open block. Its value is known only when the block ends,
        // so a 0 holds its place until then.
        std::size_t code = 0;
        for (const std::uint8_t byte : payload) {
            if (byte == 0) {
                // The code counts itself and the data bytes after it, and stands in for the
                // payload's zero. The payload 11 00 22 becomes 02 11 02 22, followed by the
                // closing 00.
                wire[code] = static_cast<std::uint8_t>(wire.size() - code);
                code = wire.size();
                wire.push_back(0);
            } else {
                wire.push_back(byte);
                if (wire.size() - code == 0xFF) {
                    wire[code] = 0xFF;
                    code = wire.size();
                    wire.push_back(0);
                }
            }
        }
        wire[code] = static_cast<std::uint8_t>(wire.size() - code);
        // The closing zero is the only one in the frame, since each placeholder has by now been
        // overwritten with a code of at least 1.
        wire.push_back(0);
        b.add(wire, random() % 2 == 0, 5'000);
    }
}

// This text must describe exactly the layout buildUser() writes; a change to one needs the same
// change in the other. Negative positions count from the frame's end: in a frame of 15 bytes the
// CRC covers bytes 2 to 12 and sits at 13 and 14.
const char *const kUserFormat = "bench: start=AA 55; length=at 2 size 1 big counts payload "
                                "adjust 0; checksum=crc-16/modbus over 2..-3 at -2 little";

void buildUser(Builder &b) {
    std::mt19937 random(5);
    while (!b.full()) {
        const Bytes payload = randomPayload(random);
        Bytes wire{0xAA, 0x55, static_cast<std::uint8_t>(payload.size())};
        wire.insert(wire.end(), payload.begin(), payload.end());
        // The two start bytes are skipped, so the CRC covers the length byte and the payload. It
        // is taken before its own bytes are appended.
        const std::uint32_t crc =
            computeChecksum(ChecksumKind::Crc16Modbus, std::span(wire).subspan(2));
        wire.push_back(static_cast<std::uint8_t>(crc));
        wire.push_back(static_cast<std::uint8_t>(crc >> 8));
        b.add(wire, random() % 2 == 0, 5'000);
    }
}

// One capture at a time: each is built when its first benchmark runs and replaces the last.
const SyntheticCapture &captureFor(const std::string &decoder) {
    // All callers get a reference to this one object, so a call with another name replaces the
    // contents under references handed out earlier. Repeated calls with the same name return at
    // once.
    static SyntheticCapture capture;
    if (capture.decoder == decoder)
        return capture;
    // The old contents must go first because Builder only appends.
    capture = SyntheticCapture{};
    capture.decoder = decoder;
    Builder b(capture);
    if (decoder == "modbus-rtu" || decoder == "modbus-ascii")
        buildModbus(b, decoder == "modbus-ascii");
    else if (decoder == "nmea")
        buildNmea(b);
    else if (decoder == "slip")
        buildSlip(b);
    else if (decoder == "cobs")
        buildCobs(b);
    else
        buildUser(b);
    // Until this call the frames' spans are empty, so it has to come after the last add().
    b.finish();
    return capture;
}

std::unique_ptr<Decoder> decoderFor(const std::string &name) {
    // The user format is parsed from kUserFormat instead of being looked up by name. The result is
    // dereferenced unchecked, so the text has to parse.
    if (name == "user")
        return makeUserFrameDecoder(*parseUserFrame(kUserFormat).format);
    return makeDecoder(name);
}

void BM_Check(benchmark::State &state, const std::string &name) {
    const SyntheticCapture &capture = captureFor(name);
    std::vector<std::int64_t> unanswered;
    std::int64_t bad = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        // A new decoder for each pass keeps requests remembered from the previous pass out of this
        // one, where indices and times start again. Its construction is part of the measured time.
        const auto decoder = decoderFor(name);
        bad = 0;
        std::int64_t index = 0;
        for (const FrameBytes &frame : capture.frames) {
            decoder->takeUnanswered(frame.startUs, unanswered);
            // The unanswered requests are collected as part of the work but not used; clear()
            // drops them and keeps the vector's memory for the next frame.
            unanswered.clear();
            const FrameCheck check = decoder->check(index++, frame);
            bad += check.verdict != Verdict::Ok ? 1 : 0;
        }
        benchmark::DoNotOptimize(bad);
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double iterations = static_cast<double>(state.iterations());
    // What one core does when it has the decoder to itself: the wall-clock rate shrinks with
    // every other process on a shared machine.
    state.counters["MB/s-cpu"] =
        iterations * static_cast<double>(capture.bytes.size()) / 1e6 / cpuSeconds;
    // kIsRate divides the total by the elapsed time, which is wall-clock time because
    // registerAll() sets UseRealTime(). Three passes over 100 MB in 0.5 s give 600.
    state.counters["MB/s"] = benchmark::Counter(
        iterations * static_cast<double>(capture.bytes.size()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(
        iterations * static_cast<double>(capture.frames.size()), benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(capture.frames.size());
    state.counters["bad"] = static_cast<double>(bad);
}

void BM_Describe(benchmark::State &state, const std::string &name) {
    const SyntheticCapture &capture = captureFor(name);
    const std::size_t count = std::min<std::size_t>(100'000, capture.frames.size());
    const auto decoder = decoderFor(name);
    std::vector<FrameCheck> checks(count);
    // The checks run in capture order and outside the timed loop, on the same decoder that
    // describes the frames later, so only describe() is measured.
    for (std::size_t i = 0; i < count; ++i)
        checks[i] = decoder->check(static_cast<std::int64_t>(i), capture.frames[i]);
    FrameDescription description;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            const FrameCheck &check = checks[i];
            // The request is passed only for a response that has a partner; a negative peer means
            // there is none. The peer is an index into the capture's frames, the numbering given
            // to check() above.
            const FrameBytes *request = check.peer >= 0 && check.role == FrameRole::Response
                                            ? &capture.frames[static_cast<std::size_t>(check.peer)]
                                            : nullptr;
            decoder->describe(capture.frames[i], check, request, description);
            benchmark::DoNotOptimize(description.summary.data());
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                           benchmark::Counter::kIsRate);
}

void registerAll() {
    // Both benchmarks of a decoder are registered next to each other, so in registration order one
    // capture serves both. Registering all checks first would build each capture twice.
    for (const std::string name : {"modbus-rtu", "modbus-ascii", "nmea", "slip", "cobs", "user"}) {
        benchmark::RegisterBenchmark(("check/" + name).c_str(), BM_Check, name)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("describe/" + name).c_str(), BM_Describe, name)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace
} // namespace vexlor

int main(int argc, char **argv) {
    // Registration has to precede the run, which covers only the benchmarks known by then.
    vexlor::registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
