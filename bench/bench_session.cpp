// Session save and load of a 100 MB log, export of a 10 MB log, and FormatRow alone (the
// export's inner loop). Figures are bytes of capture log per second. The files go to
// $VEXLOR_BENCH_DIR (default: the system's temporary folder); save includes the flush to disk,
// so on a real disk it measures the disk.

#include "capture/capture_log.h"
#include "convert/format_row.h"
#include "sessionfile/log_export.h"
#include "sessionfile/session_file.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vexlor {
namespace {

constexpr std::int32_t kSessionBytes = 100 * 1000 * 1000;
constexpr std::int32_t kExportBytes = 10 * 1000 * 1000;

const std::vector<std::uint8_t> &benchLog() {
    static const std::vector<std::uint8_t> log = [] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSessionBytes));
        std::mt19937 random(7);
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            const unsigned value = random();
            bytes[i] = (value & 0x100) != 0 ? LogIn : LogOut;
            bytes[i + 1] = static_cast<std::uint8_t>(value);
        }
        return bytes;
    }();
    return log;
}

std::string benchFile(const char *name) {
    const char *dir = std::getenv("VEXLOR_BENCH_DIR");
    const std::filesystem::path folder = dir != nullptr && *dir != '\0'
                                             ? std::filesystem::path(dir)
                                             : std::filesystem::temp_directory_path();
    return (folder / name).string();
}

void BM_SaveSession(benchmark::State &state) {
    const auto &log = benchLog();
    const std::string path = benchFile("vexlor-bench.VEX");
    for (auto _ : state) {
        const WriteResult result =
            saveSession(path, SessionSettings{}, LogView{log.data(), kSessionBytes});
        if (!result.ok()) {
            state.SkipWithError(fileErrorText(result.errorCode).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSessionBytes);
}

// A new capture thread per load, as for the window that the frame opens for a load: its storage
// is committed and touched for the first time during the load, so the kernel's page faults are
// part of the figure.
void BM_LoadSessionFreshLog(benchmark::State &state) {
    const auto &log = benchLog();
    const std::string path = benchFile("vexlor-bench.VEX");
    if (!saveSession(path, SessionSettings{}, LogView{log.data(), kSessionBytes}).ok()) {
        state.SkipWithError("cannot write the bench file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = std::make_unique<CaptureLog>();
        state.ResumeTiming();
        const LoadResult result = loadSession(path, *storage);
        if (result.loadedLength != kSessionBytes) {
            state.SkipWithError("short load");
            break;
        }
        state.PauseTiming();
        storage.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSessionBytes);
    std::filesystem::remove(path);
}

// Loading again into storage that an earlier load committed: the loader's own cost and the copy
// from the file.
void BM_LoadSessionWarmLog(benchmark::State &state) {
    const auto &log = benchLog();
    const std::string path = benchFile("vexlor-bench.VEX");
    if (!saveSession(path, SessionSettings{}, LogView{log.data(), kSessionBytes}).ok()) {
        state.SkipWithError("cannot write the bench file");
        return;
    }
    CaptureLog storage;
    loadSession(path, storage);
    for (auto _ : state) {
        const LoadResult result = loadSession(path, storage);
        if (result.loadedLength != kSessionBytes) {
            state.SkipWithError("short load");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSessionBytes);
    std::filesystem::remove(path);
}

void BM_ExportLog(benchmark::State &state) {
    const auto &log = benchLog();
    const auto format = static_cast<CellFormat>(state.range(0));
    const ExportSettings settings{format, true, "11/06/2024", "14:05:33"};
    const std::string path = benchFile("vexlor-bench.LOG");
    for (auto _ : state) {
        const WriteResult result =
            exportLogToFile(path, LogView{log.data(), kExportBytes}, settings);
        if (!result.ok()) {
            state.SkipWithError(fileErrorText(result.errorCode).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kExportBytes);
    std::filesystem::remove(path);
}

void BM_FormatRow(benchmark::State &state) {
    const auto &log = benchLog();
    const auto format = static_cast<CellFormat>(state.range(0));
    const bool showAscii = state.range(1) != 0;
    const std::int64_t end = kExportBytes / 2;
    std::string received;
    std::string transmitted;
    for (auto _ : state) {
        std::int64_t start = 0;
        while (start < end) {
            start = FormatRow(log.data(), start, end, 16, format, showAscii, received, transmitted);
            benchmark::DoNotOptimize(received.data());
            benchmark::DoNotOptimize(transmitted.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * kExportBytes);
}

// Wall-clock figures for the file operations: the flush and the kernel's work are what the user
// waits for.
BENCHMARK(BM_SaveSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSessionFreshLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSessionWarmLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportLog)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatRow)->ArgsProduct({{1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexlor

BENCHMARK_MAIN();
