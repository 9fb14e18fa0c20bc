// Frames: how fast the frame index is built over a large capture log, what taking new bytes
// costs on a short and on a long log, and how fast the pcapng export runs (CPU only: the file
// goes to a sink that drops it). Rates are in bytes of capture log (two bytes per entry); the
// machine is shared, so the CPU column counts.
//
// The log: VEXLOR_BENCH_FRAMES_MB megabytes (default 1024), a Modbus-like exchange at 115200
// baud 8N1: requests of 8 bytes, answers of 5 to 255 bytes (1 in 40 bytes is 0A), each message
// delivered in reads of 1 to 64 bytes stamped at line speed, with 4 to 20 characters of quiet
// between messages.

#include "framing/frame_index.h"
#include "framing/pcapng_export.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace vexlor {
namespace {

const LineTiming kLine = lineTimingOf(115200, 8, Parity::None);

std::size_t logBytes() {
    const char *megabytes = std::getenv("VEXLOR_BENCH_FRAMES_MB");
    const long value = megabytes != nullptr ? std::atol(megabytes) : 1024;
    return static_cast<std::size_t>(value > 0 ? value : 1024) * 1024 * 1024;
}

struct BenchLog {
    std::vector<std::uint8_t> bytes;
    CaptureStamps stamps;
    std::size_t frames = 0; // messages written
    LogView view() const { return {bytes.data(), static_cast<std::int32_t>(bytes.size())}; }
    LogView viewOf(std::int64_t length) const {
        return {bytes.data(), static_cast<std::int32_t>(length)};
    }
};

std::unique_ptr<BenchLog> makeLog() {
    auto log = std::make_unique<BenchLog>();
    const std::size_t size = logBytes() & ~std::size_t{1};
    log->bytes.resize(size);
    std::mt19937 random(7);
    const double charMicros = kLine.charMicros();
    double now = 0;
    std::size_t entry = 0;
    const std::size_t entries = size / 2;
    bool request = true;
    while (entry < entries) {
        const std::uint8_t tag = request ? LogOut : LogIn;
        std::size_t length = request ? 8 : 5 + random() % 251;
        length = std::min(length, entries - entry);
        now += (4 + random() % 17) * charMicros; // quiet before the message
        for (std::size_t done = 0; done < length;) {
            const std::size_t read = std::min<std::size_t>(1 + random() % 64, length - done);
            now += static_cast<double>(read) * charMicros;
            log->stamps.noteAppend(static_cast<std::int32_t>(entry + done),
                                   static_cast<std::int64_t>(now));
            for (std::size_t k = 0; k < read; ++k) {
                const unsigned value = random();
                log->bytes[2 * (entry + done + k)] = tag;
                log->bytes[2 * (entry + done + k) + 1] =
                    value % 40 == 0 ? 0x0A : static_cast<std::uint8_t>(value >> 8);
            }
            done += read;
        }
        entry += length;
        ++log->frames;
        request = !request;
    }
    return log;
}

const BenchLog &benchLog() {
    static const std::unique_ptr<BenchLog> log = makeLog();
    return *log;
}

const char *const kRules[] = {"chunk", "modbus", "delim=0A", "length=16"};

void reportLogRate(benchmark::State &state, std::int64_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytesPerIteration);
}

// The whole log indexed at once, as for a loaded file. Argument: the rule (kRules).
void BM_IndexBuild(benchmark::State &state) {
    const BenchLog &log = benchLog();
    const FrameRule rule = *parseFrameRule(kRules[state.range(0)]).rule;
    std::int32_t frames = 0;
    for (auto _ : state) {
        FrameIndex index(rule, kLine);
        index.finish(log.view(), log.stamps.view());
        frames = index.view().count();
        benchmark::DoNotOptimize(frames);
    }
    state.SetLabel(std::string(kRules[state.range(0)]) + ", " + std::to_string(frames) +
                   " frames, log " + std::to_string(log.bytes.size() >> 20) + " MiB");
    reportLogRate(state, static_cast<std::int64_t>(log.bytes.size()));
}
BENCHMARK(BM_IndexBuild)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

// Taking 64 KiB of new log on an index that already holds 1 MiB or the whole log less what the
// iterations take: the cost follows the new bytes, not the log's length. Argument: 0 short,
// 1 long.
void BM_IndexTakeNewBytes(benchmark::State &state) {
    constexpr std::int64_t kStep = 64 * 1024;
    constexpr int kSteps = 100;
    const BenchLog &log = benchLog();
    const auto total = static_cast<std::int64_t>(log.bytes.size());
    const std::int64_t start = state.range(0) == 0 ? 1024 * 1024 : total - kSteps * kStep;
    FrameIndex index(*parseFrameRule("modbus").rule, kLine);
    index.update(log.viewOf(start), log.stamps.view());
    std::int64_t length = start;
    for (auto _ : state) {
        length += kStep;
        index.update(log.viewOf(length), log.stamps.view());
    }
    state.SetLabel("index of " + std::to_string(start >> 20) + " MiB");
    reportLogRate(state, kStep);
}
BENCHMARK(BM_IndexTakeNewBytes)->Arg(0)->Arg(1)->Iterations(100);

// The pcapng stream of the whole log, one packet per frame. Argument: the rule (kRules).
void BM_PcapngExport(benchmark::State &state) {
    const BenchLog &log = benchLog();
    FrameIndex index(*parseFrameRule(kRules[state.range(0)]).rule, kLine);
    index.finish(log.view(), log.stamps.view());
    std::int64_t written = 0;
    for (auto _ : state) {
        written = 0;
        streamPcapng(log.view(), index.view(), 0, {"COM1", "115200 baud, 8N1"},
                     [&written](std::string_view piece) {
                         written += static_cast<std::int64_t>(piece.size());
                         benchmark::DoNotOptimize(piece.data());
                         return true;
                     });
    }
    state.SetLabel(std::string(kRules[state.range(0)]) + ", pcapng " +
                   std::to_string(written >> 20) + " MiB");
    reportLogRate(state, static_cast<std::int64_t>(log.bytes.size()));
}
BENCHMARK(BM_PcapngExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace vexlor

BENCHMARK_MAIN();
