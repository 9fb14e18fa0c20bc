// The log view's costs: one full repaint of a maximised view with a small and a huge log (the
// paint must cost the same whatever the log's size), the same with the time column and a marked
// match, the same with the rows cut by frame, and FormatRow's throughput per display format.
// Runs offscreen; prints the figures and the huge/small repaint ratios.

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "components/real_scroll_bar.h"
#include "convert/format_row.h"
#include "framing/frame_rule.h"
#include "monitor/decoded_log.h"
#include "monitor/framed_log.h"
#include "monitor/log_view.h"
#include "monitor/view_colours.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vexlor;

constexpr std::int64_t kMB = 1 << 20;
constexpr std::int64_t kGB = std::int64_t{1} << 30;
constexpr int kBoxWidth = 1920; // pixels of the paint box
constexpr int kBoxHeight = 1080;

// Fills [begin, end) of a log with entries of both directions and every byte value.
void fillEntries(std::uint8_t *log, std::int64_t begin, std::int64_t end) {
    std::mt19937 random(7);
    for (std::int64_t i = begin; i + 1 < end; i += 2) {
        const auto value = random();
        log[i] = (value & 0x300) == 0 ? LogOut : LogIn;
        log[i + 1] = static_cast<std::uint8_t>(value);
    }
}

// A log of the given size in untouched anonymous memory: only the tail that a view at the end
// shows is written, so a 1 GB log costs a few megabytes of real memory.
class BenchLog {
public:
    explicit BenchLog(std::int64_t bytes)
        : bytes_(bytes) {
        void *memory = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            std::fprintf(stderr, "cannot map %lld bytes\n", static_cast<long long>(bytes));
            std::abort();
        }
        data_ = static_cast<std::uint8_t *>(memory);
        fillEntries(data_, std::max<std::int64_t>(0, bytes - 4 * kMB), bytes);
    }
    ~BenchLog() { munmap(data_, static_cast<std::size_t>(bytes_)); }
    BenchLog(const BenchLog &) = delete;
    BenchLog &operator=(const BenchLog &) = delete;

    LogView view() const { return LogView{data_, static_cast<std::int32_t>(bytes_)}; }

private:
    std::int64_t bytes_;
    std::uint8_t *data_ = nullptr;
};

const BenchLog &logOf(std::int64_t bytes) {
    static std::map<std::int64_t, std::unique_ptr<BenchLog>> logs;
    auto &log = logs[bytes];
    if (!log) {
        log = std::make_unique<BenchLog>(bytes);
    }
    return *log;
}

// A shown view whose paint box is kBoxWidth x kBoxHeight, standing at the last page of the log.
std::unique_ptr<LogViewPanel> makeView(const BenchLog &log) {
    auto view = std::make_unique<LogViewPanel>();
    view->setLogSource([&log] { return log.view(); });
    view->show();
    const QSize box = view->paintIn()->size();
    view->resize(view->size() + QSize(kBoxWidth, kBoxHeight) - box);
    view->followLog(log.view().length);
    // A repaint paints only once the window system has exposed the window.
    while (view->windowHandle() == nullptr || !view->windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return view;
}

class PaintCounter : public QObject {
public:
    explicit PaintCounter(int &paints)
        : paints_(paints) {}
    bool eventFilter(QObject *, QEvent *event) override {
        paints_ += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }

private:
    int &paints_;
};

// PaintInPaint into an image once per iteration, with the page's shape as counters.
void paintEachIteration(benchmark::State &state, LogViewPanel &view) {
    QImage image(view.paintIn()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        view.PaintInPaint(painter, image.rect());
    }
    state.counters["rows"] = view.rowsPerPage();
    state.counters["cells"] = view.cellsPerRow();
}

// PaintInPaint into an image: the cost of composing and drawing the rows alone.
void BM_PaintPage(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    paintEachIteration(state, *view);
    state.counters["position"] = view->scrollIn()->Position();
}

// A repaint of the shown paint box through Qt: paint event into the backing store and flush,
// as ScrollInChange and the refresh tick do it.
void BM_RepaintWidget(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    int paints = 0;
    PaintCounter counter(paints);
    view->paintIn()->installEventFilter(&counter);
    for (auto _ : state) {
        view->paintIn()->repaint();
    }
    view->paintIn()->removeEventFilter(&counter);
    // Proof that every iteration painted: a repaint of a window not yet exposed does nothing.
    state.counters["paints/iter"] =
        static_cast<double>(paints) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_PaintPage)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);

// BM_PaintPage with View > Group by 8 on and the dark colours, whose transmitted characters are
// underlined: the gaps spread each row once, and the underline is part of each character's cell
// image, so a page should cost what BM_PaintPage's does.
void BM_PaintPageGrouped(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    view->setGroupsShown(true);
    view->setRowColours(viewColours(ColourChoice::Dark, QApplication::palette()).rows);
    view->PanelInResize();
    paintEachIteration(state, *view);
}

BENCHMARK(BM_PaintPageGrouped)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);

// A stamp every 16 entries over the last kMB entries of a log of entries: every row of a page
// there has a time.
void stampLastRegion(std::int32_t entries, CaptureStamps &stamps) {
    const std::int32_t first = std::max<std::int32_t>(0, entries - static_cast<std::int32_t>(kMB));
    stamps.setOrigin(1797413405123456);
    for (std::int32_t entry = first; entry < entries; entry += 16) {
        stamps.noteAppend(entry, std::int64_t{entry} * 37);
    }
}

// PaintInPaint with the time column on (time of day, every row with a time: a stamp every 16
// entries of the last page's region) and a marked match in view: what the column and the mark
// add to BM_PaintPage.
void BM_PaintPageTimed(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    const std::int32_t entries = log.view().entries();
    CaptureStamps stamps(static_cast<std::int32_t>(kMB / 8), 16);
    stampLastRegion(entries, stamps);
    view->setStampSource([&stamps] { return stamps.view(); });
    view->setTimeColumn(TimeColumn::Absolute);
    view->PanelInResize();
    view->setMark(entries - 100, 4);
    paintEachIteration(state, *view);
}

BENCHMARK(BM_PaintPageTimed)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);

// Frames the whole log by 64 bytes a frame and waits for the worker to have found them all.
void frameWhole(FramedLog &framed) {
    framed.setRule(*parseFrameRule("length=64").rule, std::nullopt);
    framed.finishWhenDone();
    while (!framed.caughtUp()) {
        std::this_thread::yield();
    }
}

// PaintInPaint with the rows cut by frame (64 bytes a frame: a row that starts each frame with
// its columns, then continuation rows), standing at the last page: the rows are found through
// the frames' row table, whose look-up must not grow with the log. The frames of the whole log
// are found first (the worker's time is not measured here).
void BM_PaintPageFramed(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    const std::int32_t entries = log.view().entries();
    CaptureStamps stamps(static_cast<std::int32_t>(kMB / 8), 16);
    stampLastRegion(entries, stamps);
    FramedLog framed([&log] { return log.view(); }, [&stamps] { return stamps.view(); });
    frameWhole(framed);
    view->setStampSource([&stamps] { return stamps.view(); });
    view->setFramedLog(&framed);
    view->setTimeColumn(TimeColumn::Relative);
    view->PanelInResize();
    view->scrollIn()->setPosition(view->scrollIn()->Max() - view->rowsPerPage());
    view->setMark(entries - 100, 4);
    paintEachIteration(state, *view);
    state.counters["frames"] = framed.framesCounted();
    view->setFramedLog(nullptr);
}

BENCHMARK(BM_PaintPageFramed)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);

// BM_PaintPageFramed with a decoder (Modbus RTU over the same 64-byte frames, which random bytes
// mostly fail: many rows drawn as bad frames): each frame's first row adds its summary, made
// for the page at each paint, and the rows of bad frames their tint. The frames are found and
// checked first (the worker's time is not measured here).
void BM_PaintPageDecoded(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    const std::int32_t entries = log.view().entries();
    CaptureStamps stamps(static_cast<std::int32_t>(kMB / 8), 16);
    stampLastRegion(entries, stamps);
    FramedLog framed([&log] { return log.view(); }, [&stamps] { return stamps.view(); });
    const auto started = std::chrono::steady_clock::now();
    framed.setDecoder(DecoderChoice{"modbus-rtu", std::nullopt});
    frameWhole(framed);
    // How long the worker took to frame and check the whole log (wall clock, once).
    const double workerSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    view->setStampSource([&stamps] { return stamps.view(); });
    view->setFramedLog(&framed);
    view->setTimeColumn(TimeColumn::Relative);
    view->PanelInResize();
    view->scrollIn()->setPosition(view->scrollIn()->Max() - view->rowsPerPage());
    view->setMark(entries - 100, 4);
    paintEachIteration(state, *view);
    state.counters["frames"] = framed.framesCounted();
    state.counters["bad"] = framed.decoded()->badCount();
    state.counters["worker_s"] = workerSeconds;
    view->setFramedLog(nullptr);
}

BENCHMARK(BM_PaintPageDecoded)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintWidget)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);

// FormatRow over a whole 1 MB log in rows of 16 entries (as the export) and of the 68 entries a
// maximised hexadecimal view with characters shows.
void BM_FormatRow(benchmark::State &state) {
    const auto format = static_cast<CellFormat>(state.range(0));
    const bool showAscii = state.range(1) != 0;
    const auto n = static_cast<std::int32_t>(state.range(2));
    std::vector<std::uint8_t> log(static_cast<std::size_t>(kMB));
    fillEntries(log.data(), 0, kMB);
    const std::int64_t end = kMB / 2;
    std::string received;
    std::string transmitted;
    for (auto _ : state) {
        std::int64_t next = 0;
        while (next < end) {
            next = FormatRow(log.data(), next, end, n, format, showAscii, received, transmitted);
            benchmark::DoNotOptimize(received.data());
            benchmark::DoNotOptimize(transmitted.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * kMB);
    state.SetLabel(std::string(format == CellFormat::Hex   ? "hex"
                               : format == CellFormat::Dec ? "dec"
                                                           : "bin") +
                   (showAscii ? "+ascii" : ""));
}

BENCHMARK(BM_FormatRow)
    ->ArgsProduct({{static_cast<int>(CellFormat::Hex), static_cast<int>(CellFormat::Dec),
                    static_cast<int>(CellFormat::Bin)},
                   {0, 1},
                   {16, 68}})
    ->Unit(benchmark::kMicrosecond);

// Keeps the CPU time of the repaint runs to print their ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                cpuMicros[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> cpuMicros;
};

void printRatio(const RatioReporter &reporter, const std::string &name) {
    const auto small = reporter.cpuMicros.find(name + "/" + std::to_string(kMB));
    const auto huge = reporter.cpuMicros.find(name + "/" + std::to_string(kGB));
    if (small == reporter.cpuMicros.end() || huge == reporter.cpuMicros.end()) {
        return;
    }
    std::printf("%s: 1 MB log %.1f us CPU, 1 GB log %.1f us CPU, ratio 1 GB / 1 MB = %.3f\n",
                name.c_str(), small->second, huge->second, huge->second / small->second);
}

// What one case costs beside another at each size (the Decode column beside the frames alone).
void printSideBySide(const RatioReporter &reporter, const std::string &name,
                     const std::string &reference) {
    for (const std::int64_t size : {kMB, kGB}) {
        const auto mine = reporter.cpuMicros.find(name + "/" + std::to_string(size));
        const auto theirs = reporter.cpuMicros.find(reference + "/" + std::to_string(size));
        if (mine == reporter.cpuMicros.end() || theirs == reporter.cpuMicros.end()) {
            continue;
        }
        std::printf("%s / %s at %s: %.1f / %.1f us CPU = %.3f\n", name.c_str(), reference.c_str(),
                    size == kMB ? "1 MB" : "1 GB", mine->second, theirs->second,
                    mine->second / theirs->second);
    }
}

// Line events over the whole log, both ports: CTS changing every 1024 entries on the monitored
// port, a framing error every 1024 entries on the thru port, and parity errors every 37 entries
// over the last 8192 (marks on every row of the last page).
void noteLineEvents(std::int32_t entries, CaptureStamps &stamps) {
    const std::int32_t dense = std::max<std::int32_t>(0, entries - 8192);
    bool on = false;
    for (std::int32_t entry = 0; entry < entries; entry += entry < dense ? 1024 : 37) {
        on = !on;
        const LineEventKind kind = entry < dense
                                       ? (on ? LineEventKind::CtsOn : LineEventKind::CtsOff)
                                       : LineEventKind::Parity;
        stamps.noteLineEvent({std::int64_t{entry} * 37, entry, kind, PortRole::Monitored});
    }
    for (std::int32_t entry = 512; entry < entries; entry += 1024) {
        stamps.noteLineEvent(
            {std::int64_t{entry} * 37, entry, LineEventKind::Framing, PortRole::Thru});
    }
}

// PaintInPaint with View > Line Events on, standing at the last page: marker rows among the
// rows and marks on the damaged bytes. The rows are placed by binary searches over the events
// of the whole log, so the cost must not grow with it. The events are taken in once before.
void BM_PaintPageLineEvents(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    const std::int32_t entries = log.view().entries();
    CaptureStamps stamps(static_cast<std::int32_t>(kMB / 8), 16, 1 << 20);
    stampLastRegion(entries, stamps);
    noteLineEvents(entries, stamps);
    view->setStampSource([&stamps] { return stamps.view(); });
    view->setLineEventsShown(true);
    view->PanelInResize();
    view->scrollIn()->setPosition(view->scrollIn()->Max() - view->rowsPerPage());
    paintEachIteration(state, *view);
    const StampView events = stamps.view();
    state.counters["events"] =
        events.lineEventCount(PortRole::Monitored) + events.lineEventCount(PortRole::Thru);
}

BENCHMARK(BM_PaintPageLineEvents)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);

// The same events with the rows cut by frame (64 bytes a frame): marker rows are placed through
// the frames' row table as well.
void BM_PaintPageFramedLineEvents(benchmark::State &state) {
    const BenchLog &log = logOf(state.range(0));
    auto view = makeView(log);
    const std::int32_t entries = log.view().entries();
    CaptureStamps stamps(static_cast<std::int32_t>(kMB / 8), 16, 1 << 20);
    stampLastRegion(entries, stamps);
    noteLineEvents(entries, stamps);
    FramedLog framed([&log] { return log.view(); }, [&stamps] { return stamps.view(); });
    frameWhole(framed);
    view->setStampSource([&stamps] { return stamps.view(); });
    view->setFramedLog(&framed);
    view->setLineEventsShown(true);
    view->PanelInResize();
    view->scrollIn()->setPosition(view->scrollIn()->Max() - view->rowsPerPage());
    paintEachIteration(state, *view);
    view->setFramedLog(nullptr);
}

BENCHMARK(BM_PaintPageFramedLineEvents)->Arg(kMB)->Arg(kGB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter, "BM_PaintPage");
    printRatio(reporter, "BM_PaintPageGrouped");
    printRatio(reporter, "BM_PaintPageFramed");
    printRatio(reporter, "BM_PaintPageDecoded");
    printSideBySide(reporter, "BM_PaintPageDecoded", "BM_PaintPageFramed");
    printRatio(reporter, "BM_RepaintWidget");
    benchmark::Shutdown();
    return 0;
}
