#include "monitor/framed_log.h"

#include "capture/log_limits.h"
#include "framing/frame_rows.h"

#include <algorithm>

namespace vexlor {

struct FramedLog::Work {
    Work(const FrameRule &rule, std::optional<LineTiming> timing, LogSource log, StampSource stamps)
        : index(rule, timing)
        , logOf(std::move(log))
        , stampsOf(std::move(stamps))
        // Uninitialised on purpose: the system gives pages only as the blocks reach them.
        , blockRows(
              new std::int64_t[static_cast<std::size_t>(kMaxLogSize / 2 / kFramesPerBlock + 2)]) {
        // The array is uninitialised and the counting loop first writes index 1, yet rowsBefore()
        // reads index 0 even when no frame is counted.
        blockRows[0] = 0;
    }

    FrameIndex index;
    std::unique_ptr<DecodedLog> decoded; // none without a decoder
    LogSource logOf;
    StampSource stampsOf;
    // blockRows[b]: the rows before frame b * kFramesPerBlock; valid for b <= counted / block.
    std::unique_ptr<std::int64_t[]> blockRows;
    // Running total behind blockRows. Readers never touch it, so it needs no atomic.
    std::int64_t rowsSoFar = 0; // the worker's
    std::atomic<std::int32_t> counted{0};
    std::atomic<std::int64_t> taken{0};
    std::atomic<bool> finished{false};

    std::mutex mutex;
    std::condition_variable woken;
    std::uint64_t wakes = 0; // under mutex
    bool stop = false;       // under mutex
    bool finish = false;     // under mutex
    // Lets the worker notice a stop between slices without taking the mutex; stop itself ends the
    // wait.
    std::atomic<bool> stopping{false};
    std::function<void()> progress;
};

FramedLog::FramedLog(LogSource log, StampSource stamps)
    : log_(std::move(log))
    , stamps_(std::move(stamps)) {}

FramedLog::~FramedLog() {
    stop();
}

void FramedLog::setRule(const FrameRule &rule, std::optional<LineTiming> timing) {
    stop();
    rule_ = rule;
    timing_ = timing;
    start();
}

void FramedLog::setDecoder(const std::optional<DecoderChoice> &decoder) {
    stop();
    decoder_ = decoder;
    start();
}

void FramedLog::restart() {
    stop();
    start();
}

void FramedLog::start() {
    if (!active()) {
        return;
    }
    work_ = std::make_unique<Work>(rule_, timing_, log_, stamps_);
    if (decoder_) {
        work_->decoded = std::make_unique<DecodedLog>(*decoder_);
    }
    work_->progress = [this] {
        if (onProgress) {
            onProgress();
        }
    };
    worker_ = std::thread([work = work_.get()] { run(*work); });
    wake();
}

void FramedLog::stop() {
    if (!work_) {
        return;
    }
    {
        // Setting the flag under the mutex keeps it from falling between the worker's test of the
        // condition and its sleep, where the notification would be lost.
        const std::lock_guard<std::mutex> lock(work_->mutex);
        work_->stop = true;
    }
    work_->stopping.store(true, std::memory_order_relaxed);
    work_->woken.notify_one();
    // The worker holds a plain reference to Work, so it has to end before the object is destroyed.
    worker_.join();
    work_.reset();
}

void FramedLog::wake() {
    if (!work_) {
        return;
    }
    // A closed index takes nothing more: a log that grows after all (a capture resumed) is
    // framed again from its start.
    if (work_->finished.load(std::memory_order_acquire) &&
        log_().entries() > work_->taken.load(std::memory_order_acquire)) {
        // This goes one level deep, since start() calls wake() on a new Work whose finished is
        // false. Its finish is false too, so finishWhenDone() must be called again if the last
        // frame is to be closed.
        restart();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(work_->mutex);
        ++work_->wakes;
    }
    work_->woken.notify_one();
}

void FramedLog::finishWhenDone() {
    if (!work_) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(work_->mutex);
        work_->finish = true;
        // Counted as a wake so that a worker already asleep, or busy in a pass that read finish as
        // false, makes another pass and sees the request.
        ++work_->wakes;
    }
    work_->woken.notify_one();
}

bool FramedLog::caughtUp() const {
    if (!work_) {
        // Without a worker there is nothing to wait for.
        return true;
    }
    const std::int64_t entries = log_().entries();
    bool finish = false;
    {
        const std::lock_guard<std::mutex> lock(work_->mutex);
        finish = work_->finish;
    }
    return work_->taken.load(std::memory_order_acquire) >= entries &&
           (!finish || work_->finished.load(std::memory_order_acquire));
}

std::int64_t FramedLog::entriesTaken() const {
    const std::int64_t entries = log_().entries();
    return work_ ? std::min(work_->taken.load(std::memory_order_acquire), entries) : entries;
}

void FramedLog::run(Work &work) {
    std::uint64_t served = 0;
    for (;;) {
        bool finish = false;
        {
            std::unique_lock<std::mutex> lock(work.mutex);
            work.woken.wait(lock, [&] { return work.stop || work.wakes != served; });
            if (work.stop) {
                return;
            }
            served = work.wakes;
            finish = work.finish;
        }
        if (work.finished.load(std::memory_order_relaxed)) {
            continue; // a closed index takes nothing more
        }
        // The log in slices: a stop waits for one slice at most, and the view sees the frames
        // of a large file come in as they are found.
        for (;;) {
            const LogView log = work.logOf();
            const StampView stamps = work.stampsOf(); // after the log: each entry has its time
            const std::int32_t from = work.index.entriesTaken();
            const bool last = log.entries() - from <= kSliceEntries;
            bool ok = true;
            if (last && finish) {
                ok = work.index.finish(log, stamps);
                work.finished.store(true, std::memory_order_release);
            } else {
                LogView part = log;
                if (!last) {
                    part.length = 2 * (from + kSliceEntries);
                }
                ok = work.index.update(part, stamps);
                if (!last && work.index.entriesTaken() == from) {
                    ok = work.index.update(log, stamps); // one run longer than a slice
                }
            }
            // Count the rows of the frames closed by this slice.
            const FrameView view = work.index.view();
            std::int32_t counted = work.counted.load(std::memory_order_relaxed);
            for (; counted < view.count(); ++counted) {
                work.rowsSoFar += rowsOfFrame(view.frame(counted));
                if ((counted + 1) % kFramesPerBlock == 0) {
                    work.blockRows[static_cast<std::size_t>((counted + 1) / kFramesPerBlock)] =
                        work.rowsSoFar;
                }
            }
            // Checked before they are shown, so that a row never waits for its verdict.
            if (work.decoded) {
                work.decoded->update(log, view, counted);
                if (last && finish) {
                    work.decoded->finish(view);
                }
            }
            work.counted.store(counted, std::memory_order_release);
            // Out of memory, nothing more will come: the view stops waiting for it.
            work.taken.store(!ok    ? INT64_MAX
                             : last ? log.entries()
                                    : work.index.entriesTaken(),
                             std::memory_order_release);
            work.progress();
            if (last || !ok || work.stopping.load(std::memory_order_relaxed)) {
                break;
            }
        }
    }
}

std::int32_t FramedLog::framesCounted() const {
    return work_ ? work_->counted.load(std::memory_order_acquire) : 0;
}

std::int64_t FramedLog::framedEntries() const {
    if (!work_) {
        return 0;
    }
    const std::int32_t counted = framesCounted();
    return counted == 0 ? 0 : work_->index.view().frame(counted - 1).end();
}

FrameView FramedLog::frames() const {
    return work_ ? work_->index.view() : FrameView{};
}

const DecodedLog *FramedLog::decoded() const {
    return work_ ? work_->decoded.get() : nullptr;
}

// Starts from the block's stored total and adds at most 255 frames. For index 600 it reads
// blockRows[2] and adds frames 512 to 599. Needs a live work_.
std::int64_t FramedLog::rowsBefore(std::int32_t index, const FrameView &view) const {
    const std::int32_t block = index / kFramesPerBlock;
    std::int64_t rows = work_->blockRows[static_cast<std::size_t>(block)];
    for (std::int32_t i = block * kFramesPerBlock; i < index; ++i) {
        rows += rowsOfFrame(view.frame(i));
    }
    return rows;
}

// Needs counted above 0. With block totals 0, 300, 700, row 300 gives block 1: upper_bound skips
// equal totals, so a row that opens a block belongs to it.
std::int32_t FramedLog::frameOfRow(std::int64_t row, std::int32_t counted, const FrameView &view,
                                   std::int64_t &before) const {
    // The last block that starts at or before row, then the frame within it.
    const std::int32_t blocks = (counted - 1) / kFramesPerBlock + 1;
    const std::int64_t *table = work_->blockRows.get();
    const std::int64_t *it = std::upper_bound(table, table + blocks, row);
    const auto block = static_cast<std::int32_t>(it - table - 1);
    std::int64_t rows = table[block];
    std::int32_t index = block * kFramesPerBlock;
    for (;;) {
        const std::int32_t own = rowsOfFrame(view.frame(index));
        // The second test keeps the scan from passing the last counted frame.
        if (row < rows + own || index + 1 >= counted) {
            break;
        }
        rows += own;
        ++index;
    }
    before = rows;
    return index;
}

namespace {
std::int64_t tailRows(std::int64_t tail) {
    // Rounds up, so a partly filled row counts as one and an empty tail gives 0.
    return (tail + kFrameCellsPerRow - 1) / kFrameCellsPerRow;
}
} // namespace

std::int64_t FramedLog::rowCount(std::int64_t entries) const {
    if (!work_) {
        return 0;
    }
    // Loaded before the view is taken. The other way round, the worker could count further frames
    // in between, and the older view might not hold them.
    const std::int32_t counted = framesCounted();
    const FrameView view = work_->index.view();
    const std::int64_t framed = counted == 0 ? 0 : view.frame(counted - 1).end();
    return rowsBefore(counted, view) + tailRows(std::max<std::int64_t>(entries - framed, 0));
}

void FramedLog::rows(std::int64_t firstRow, std::int32_t n, std::int64_t entries,
                     const LogView &log, const StampView &stamps, std::vector<Row> &out) const {
    out.assign(static_cast<std::size_t>(std::max(n, 0)), Row{});
    if (!work_ || n <= 0) {
        return;
    }
    entries = std::min<std::int64_t>(entries, log.entries());
    const std::int32_t counted = framesCounted();
    const FrameView view = work_->index.view();
    const std::int64_t framedRows = rowsBefore(counted, view);
    const std::int64_t framed = counted == 0 ? 0 : view.frame(counted - 1).end();
    std::int32_t index = 0;
    std::int64_t before = 0;
    std::int32_t rowInFrame = 0;
    const bool inFrames = firstRow < framedRows;
    if (inFrames) {
        index = frameOfRow(firstRow, counted, view, before);
        rowInFrame = static_cast<std::int32_t>(firstRow - before);
    }
    // The frame in the making: what follows the counted frames, as one frame.
    Frame making;
    making.first = static_cast<std::int32_t>(std::min(framed, entries));
    making.count = static_cast<std::int32_t>(std::max<std::int64_t>(entries - framed, 0));
    if (making.count > 0) {
        making.direction = log.data[2 * static_cast<std::int64_t>(making.first)];
        if (const auto micros = stamps.microsOf(making.first)) {
            making.startMicros = *micros;
        }
    }
    std::int64_t tailRow = inFrames ? 0 : firstRow - framedRows;
    bool framedNow = inFrames;
    for (Row &row : out) {
        if (framedNow && index >= counted) {
            framedNow = false;
            tailRow = 0;
        }
        if (framedNow) {
            const Frame frame = view.frame(index);
            const FrameRow part = frameRow(frame, rowInFrame);
            row = Row{part.first, part.count, part.offset, frame, true, index};
            if (++rowInFrame >= rowsOfFrame(frame)) {
                rowInFrame = 0;
                ++index;
            }
            continue;
        }
        const std::int64_t offset = tailRow * kFrameCellsPerRow;
        if (offset >= making.count) {
            break; // this row and those below are past the end
        }
        row.first = making.first + offset;
        row.count = static_cast<std::int32_t>(
            std::min<std::int64_t>(kFrameCellsPerRow, making.count - offset));
        row.offset = static_cast<std::int32_t>(offset);
        row.frame = making;
        row.framed = false;
        row.number = counted;
        ++tailRow;
    }
}

std::int64_t FramedLog::rowOfEntry(std::int64_t entry, std::int64_t entries) const {
    if (!work_) {
        return 0;
    }
    const std::int32_t counted = framesCounted();
    const FrameView view = work_->index.view();
    const std::int64_t framed = counted == 0 ? 0 : view.frame(counted - 1).end();
    if (entry >= framed) {
        // Holds an entry past the end to the tail's last row. When the tail is empty the result is
        // the row just after the counted frames.
        const std::int64_t last = std::max<std::int64_t>(entries - 1, framed);
        return rowsBefore(counted, view) + (std::min(entry, last) - framed) / kFrameCellsPerRow;
    }
    // frameOf searches the published frames; those past the counted ones are not shown yet.
    const std::optional<std::int32_t> found = view.frameOf(static_cast<std::int32_t>(entry));
    // counted is at least 1 here: with none counted, framed is 0 and the branch above has returned
    // for any entry from 0 up.
    const std::int32_t index = std::min(found.value_or(0), counted - 1);
    const Frame frame = view.frame(index);
    // The clamp covers an entry that lies before the chosen frame's first entry, which then maps
    // to that frame's first row.
    return rowsBefore(index, view) +
           std::max<std::int64_t>(0, entry - frame.first) / kFrameCellsPerRow;
}

} // namespace vexlor
