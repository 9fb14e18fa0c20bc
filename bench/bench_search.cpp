// Log search throughput: bytes of capture log scanned per second of wall-clock time (GB/s
// counter, 10^9 bytes; the machine is shared, so the CPU column is shown too),
// for a search that runs through the whole log (the pattern occurs only near the end), next to a
// plain entry-by-entry loop over the same log in the same run.
//
// Logs of 256 MB (128 M entries), directions mixed at random:
// - binary: random data bytes;
// - text: printable ASCII lines ending in CR LF, as a device's console would send.

#include "capture/log_search.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>

namespace vexlor {
namespace {

constexpr std::size_t kLogBytes = 256u * 1000 * 1000;

std::vector<std::uint8_t> makeLog(bool text) {
    std::vector<std::uint8_t> log(kLogBytes);
    std::mt19937 random(3);
    for (std::size_t i = 0; i < log.size(); i += 2) {
        const unsigned value = random();
        log[i] = (value & 0x100) != 0 ? LogIn : LogOut;
        if (!text) {
            log[i + 1] = static_cast<std::uint8_t>(value);
        } else if (value % 61 == 0) {
            log[i + 1] = '\r';
        } else if (value % 61 == 1) {
            log[i + 1] = '\n';
        } else {
            log[i + 1] = static_cast<std::uint8_t>(' ' + value % 95);
        }
    }
    // One match near the end, so that every search runs through the log.
    const std::uint8_t pattern[] = {'\r', '\n', 0x05, 'K'};
    for (std::size_t k = 0; k < 4; ++k) {
        log[log.size() - 64 + 2 * k] = LogIn;
        log[log.size() - 64 + 2 * k + 1] = pattern[k];
    }
    return log;
}

const std::vector<std::uint8_t> &benchLog(bool text) {
    static const std::vector<std::uint8_t> binary = makeLog(false);
    static const std::vector<std::uint8_t> printable = makeLog(true);
    return text ? printable : binary;
}

LogView viewOf(const std::vector<std::uint8_t> &log) {
    return {log.data(), static_cast<std::int32_t>(log.size())};
}

void report(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kLogBytes));
    state.counters["GB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                    static_cast<double>(kLogBytes) / 1e9,
                                                benchmark::Counter::kIsRate);
}

// Arguments: 0 binary / 1 text log; direction (0 both, 1 received, 2 transmitted); ignore case.
void BM_FindForward(benchmark::State &state) {
    const LogView log = viewOf(benchLog(state.range(0) != 0));
    const SearchPattern pattern = {
        {'\r', '\n', 0x05, 'K'}, static_cast<SearchDirection>(state.range(1)), state.range(2) != 0};
    for (auto _ : state) {
        SearchResult result = findForward(log, pattern, 0, log.entries());
        benchmark::DoNotOptimize(result);
    }
    report(state);
}
BENCHMARK(BM_FindForward)
    ->ArgNames({"text", "dir", "nocase"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A pattern made only of letters, searched without case: two memchr runs side by side.
void BM_FindForwardLetters(benchmark::State &state) {
    const LogView log = viewOf(benchLog(true));
    const SearchPattern pattern = {
        {'q', 'X', 'z', 'J', 'w', 'V', 'k', 'Y'}, SearchDirection::Received, true};
    for (auto _ : state) {
        SearchResult result = findForward(log, pattern, 0, log.entries());
        benchmark::DoNotOptimize(result);
    }
    report(state);
}
BENCHMARK(BM_FindForwardLetters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindBackward(benchmark::State &state) {
    const LogView log = viewOf(benchLog(false));
    const SearchPattern pattern = {{'\r', '\n', 0x05, 'J'}, SearchDirection::Received};
    for (auto _ : state) {
        SearchResult result = findBackward(log, pattern, 0, log.entries());
        benchmark::DoNotOptimize(result);
    }
    report(state);
}
BENCHMARK(BM_FindBackward)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountMatches(benchmark::State &state) {
    const LogView log = viewOf(benchLog(true));
    const SearchPattern pattern = {{'\r', '\n'}, SearchDirection::Both};
    for (auto _ : state) {
        MatchCount count = countMatches(log, pattern, 0, log.entries());
        benchmark::DoNotOptimize(count);
    }
    report(state);
}
BENCHMARK(BM_CountMatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// The comparison: every start compared entry by entry, as one would write it first.
void BM_NaiveLoop(benchmark::State &state) {
    const LogView log = viewOf(benchLog(state.range(0) != 0));
    const std::uint8_t pattern[] = {'\r', '\n', 0x05, 'K'};
    for (auto _ : state) {
        std::int32_t found = -1;
        for (std::int32_t start = 0; start + 4 <= log.entries() && found < 0; ++start) {
            const std::uint8_t *entry = log.data + 2 * std::int64_t{start};
            bool match = true;
            for (int k = 0; k < 4 && match; ++k) {
                match = entry[2 * k] == LogIn && entry[2 * k + 1] == pattern[k];
            }
            if (match) {
                found = start;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    report(state);
}
BENCHMARK(BM_NaiveLoop)
    ->ArgNames({"text"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace vexlor

BENCHMARK_MAIN();
