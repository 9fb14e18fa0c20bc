#include "framing/frame_index.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vexlor {
namespace {

// Frames per block: 384 KiB blocks; the table of blocks covers one frame per entry of the
// largest log.
constexpr int kBlockShift = 14;
constexpr std::int32_t kFramesPerBlock = 1 << kBlockShift;
constexpr std::int32_t kMaxBlocks = (kMaxLogSize / 2 + kFramesPerBlock - 1) / kFramesPerBlock;

std::uint8_t directionOf(std::uint8_t tag) {
    return tag == LogIn ? LogIn : LogOut;
}

} // namespace

std::vector<std::uint8_t> &LoggedFrameBytes::appendTo(std::vector<std::uint8_t> &out) const {
    out.reserve(out.size() + static_cast<std::size_t>(count_));
    for (std::int32_t i = 0; i < count_; ++i) {
        out.push_back(entries_[2 * i + 1]);
    }
    return out;
}

Frame FrameView::frame(std::int32_t index) const {
    const StoredFrame &stored = blocks_[index >> kBlockShift][index & (kFramesPerBlock - 1)];
    const bool transmitted = (stored.countAndDirection & StoredFrame::kTransmittedBit) != 0;
    return Frame{
        stored.first,
        static_cast<std::int32_t>(stored.countAndDirection & ~StoredFrame::kTransmittedBit),
        transmitted ? LogOut : LogIn, stored.startMicros, stored.gapMicros};
}

std::int32_t FrameView::firstOf(std::int32_t index) const {
    return blocks_[index >> kBlockShift][index & (kFramesPerBlock - 1)].first;
}

std::optional<std::int32_t> FrameView::frameOf(std::int32_t entry) const {
    if (entry < 0 || entry >= openFrom()) {
        return std::nullopt;
    }
    std::int32_t low = 0;
    std::int32_t high = count_ - 1;
    while (low < high) { // the last frame whose first entry is <= entry
        const std::int32_t middle = low + (high - low + 1) / 2;
        if (firstOf(middle) <= entry) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

FrameIndex::FrameIndex(FrameRule rule, std::optional<LineTiming> timing)
    : rule_(std::move(rule))
    , timing_(timing)
    , blocks_(new StoredFrame *[kMaxBlocks]()) {
    if (timing_) {
        charMicros_ = timing_->charMicros();
    }
    thresholdMicros_ = gapThresholdMicros(rule_, timing_.value_or(LineTiming{})).value_or(0);
}

FrameIndex::~FrameIndex() {
    for (std::int32_t b = 0; b < blockCount_; ++b) {
        std::free(blocks_[b]);
    }
}

FrameView FrameIndex::view() const {
    FrameView view;
    view.count_ = count_.load(std::memory_order_acquire);
    view.blocks_ = blocks_.get();
    return view;
}

bool FrameIndex::push(const Frame &frame) {
    if (failed_) {
        return false;
    }
    const std::int32_t block = written_ >> kBlockShift;
    if (block >= blockCount_) {
        if (block >= kMaxBlocks) {
            failed_ = true;
            return false;
        }
        // Not initialised: every frame is written before the count that publishes it.
        auto *storage = static_cast<StoredFrame *>(
            std::malloc(sizeof(StoredFrame) * static_cast<std::size_t>(kFramesPerBlock)));
        if (storage == nullptr) {
            failed_ = true;
            return false;
        }
        blocks_[block] = storage;
        blockCount_ = block + 1;
    }
    const std::uint32_t direction = frame.received() ? 0 : StoredFrame::kTransmittedBit;
    blocks_[block][written_ & (kFramesPerBlock - 1)] =
        StoredFrame{frame.startMicros, frame.gapMicros, frame.first,
                    static_cast<std::uint32_t>(frame.count) | direction};
    ++written_;
    return true;
}

void FrameIndex::startFrame(std::int32_t entry, std::uint8_t direction, std::int64_t micros,
                            std::int64_t gap) {
    open_.frame = Frame{entry, 0, direction, micros, gap};
    open_.active = true;
}

void FrameIndex::closeFrame() {
    pushGarbage(); // it came before the open frame
    if (open_.active && open_.frame.count > 0) {
        push(open_.frame);
    }
    open_.active = false;
    fieldLength_ = -1;
}

void FrameIndex::pushGarbage() {
    if (garbage_.active && garbage_.frame.count > 0) {
        push(garbage_.frame);
    }
    garbage_.active = false;
}

// The frames of a length field, found as findUserFrame (user_frame.h) finds them in a whole
// buffer, one byte at a time: without an open frame the bytes are garbage until the start bytes
// end in them; a frame's length is read once its header is in, and a length that cannot be
// makes the frame's first byte garbage and the bytes after it are looked at again (a few, at most
// the header). Garbage is cut at the largest length, so that no frame is without bound.
void FrameIndex::takeFieldRun(LogView log, std::int32_t from, std::int32_t to,
                              std::uint8_t direction, std::int64_t micros, std::int64_t quiet,
                              std::int64_t inChunk) {
    const LengthFieldRule &f = rule_.field;
    const auto startSize = static_cast<std::int32_t>(f.start.size());
    const std::uint8_t *entries = log.data;
    const auto byteAt = [entries](std::int32_t entry) { return entries[2 * entry + 1]; };
    const auto gapAt = [&](std::int32_t entry) { return entry == from ? quiet : inChunk; };
    std::int32_t p = from;
    while (p < to) {
        if (!open_.active) {
            if (startSize > 0) {
                // p joins the garbage, unless the start bytes end at it.
                if (!garbage_.active) {
                    garbage_.frame = Frame{p, 0, direction, micros, gapAt(p)};
                    garbage_.active = true;
                }
                ++garbage_.frame.count;
                const std::int32_t first = p - startSize + 1;
                bool starts = first >= garbage_.frame.first;
                for (std::int32_t k = 0; starts && k < startSize; ++k) {
                    starts = byteAt(first + k) == f.start[static_cast<std::size_t>(k)];
                }
                if (!starts) {
                    if (garbage_.frame.count >= f.maxLength) {
                        pushGarbage();
                    }
                    ++p;
                    continue;
                }
                garbage_.frame.count -= startSize;
                if (garbage_.frame.count == 0) {
                    garbage_.active = false;
                }
                startFrame(first, direction, garbage_.active ? micros : garbage_.frame.startMicros,
                           garbage_.active ? inChunk : garbage_.frame.gapMicros);
            } else {
                startFrame(p, direction, micros, gapAt(p));
            }
        }
        open_.frame.count = p + 1 - open_.frame.first;
        ++p;
        if (fieldLength_ < 0 && open_.frame.count >= f.headerLength()) {
            std::uint32_t value = 0;
            for (std::int32_t k = 0; k < f.size; ++k) {
                const std::uint32_t byte = byteAt(open_.frame.first + f.offset + k);
                value = f.bigEndian ? value << 8 | byte : value | byte << (8 * k);
            }
            const std::int64_t length = f.frameLength(value);
            if (length < f.headerLength() || length > f.maxLength) {
                // Not a frame's start after all: its first byte is garbage.
                const Frame refused = open_.frame;
                open_.active = false;
                if (!garbage_.active) {
                    garbage_.frame =
                        Frame{refused.first, 0, direction, refused.startMicros, refused.gapMicros};
                    garbage_.active = true;
                }
                ++garbage_.frame.count;
                if (garbage_.frame.count >= f.maxLength) {
                    pushGarbage();
                }
                p = refused.first + 1;
                continue;
            }
            fieldLength_ = length;
            pushGarbage(); // what came before a frame that holds is final
        }
        if (fieldLength_ >= 0 && open_.frame.count >= fieldLength_) {
            closeFrame();
        }
    }
}

// Entries from .. to - 1 of one chunk, appended at micros; chunkStart: from is the chunk's first
// entry, which came after quietMicros of silence.
void FrameIndex::takeChunk(LogView log, std::int32_t from, std::int32_t to, std::int64_t micros,
                           std::int64_t quietMicros, bool chunkStart) {
    const std::uint8_t *entries = log.data;
    const bool byGap = rule_.needsTimes();
    const bool newChunkEndsFrame =
        chunkStart && (rule_.kind == FrameRuleKind::Chunk ||
                       (byGap && quietMicros != Frame::kNoTime && quietMicros >= thresholdMicros_));
    if (newChunkEndsFrame) {
        closeFrame();
    }
    // A frame that begins inside a chunk followed its predecessor without a pause.
    const std::int64_t inChunk = micros == Frame::kNoTime ? Frame::kNoTime : 0;
    std::int32_t i = from;
    while (i < to) {
        const std::uint8_t direction = directionOf(entries[2 * i]);
        if ((open_.active && open_.frame.direction != direction) ||
            (garbage_.active && garbage_.frame.direction != direction)) {
            closeFrame();
        }
        if (!open_.active) {
            startFrame(i, direction, micros, i == from && chunkStart ? quietMicros : inChunk);
        }
        // The run of this direction within the chunk.
        std::int32_t runEnd = i + 1;
        if (direction == LogIn) {
            while (runEnd < to && entries[2 * runEnd] == LogIn) {
                ++runEnd;
            }
        } else {
            while (runEnd < to && entries[2 * runEnd] != LogIn) {
                ++runEnd;
            }
        }
        switch (rule_.kind) {
        case FrameRuleKind::LengthField:
            open_.active = open_.active && open_.frame.count > 0; // not the one begun above
            takeFieldRun(log, i, runEnd, direction, micros,
                         i == from && chunkStart ? quietMicros : inChunk, inChunk);
            break;
        case FrameRuleKind::Delimiter: {
            const auto &delimiter = rule_.delimiter;
            const auto size = static_cast<std::int32_t>(delimiter.size());
            const std::uint8_t last = delimiter.back();
            for (std::int32_t p = i; p < runEnd; ++p) {
                if (entries[2 * p + 1] != last) {
                    continue;
                }
                const std::int32_t start = p - size + 1;
                if (start < open_.frame.first) {
                    continue; // the delimiter cannot reach into the previous frame
                }
                bool match = true;
                for (std::int32_t k = 0; k + 1 < size && match; ++k) {
                    match = entries[2 * (start + k) + 1] == delimiter[static_cast<std::size_t>(k)];
                }
                if (match) {
                    open_.frame.count = p + 1 - open_.frame.first;
                    closeFrame();
                    if (p + 1 < runEnd) {
                        startFrame(p + 1, direction, micros, inChunk);
                    }
                }
            }
            if (open_.active) {
                open_.frame.count = runEnd - open_.frame.first;
            }
            break;
        }
        case FrameRuleKind::Length: {
            std::int32_t p = i;
            while (p < runEnd) {
                if (!open_.active) {
                    startFrame(p, direction, micros, inChunk);
                }
                const std::int32_t room = rule_.length - open_.frame.count;
                const std::int32_t take = std::min(room, runEnd - p);
                open_.frame.count += take;
                p += take;
                if (open_.frame.count == rule_.length) {
                    closeFrame();
                }
            }
            break;
        }
        default:
            open_.frame.count = runEnd - open_.frame.first;
            break;
        }
        i = runEnd;
    }
}

bool FrameIndex::update(LogView log, const StampView &stamps) {
    return take(log, stamps, false);
}

bool FrameIndex::finish(LogView log, const StampView &stamps) {
    take(log, stamps, true);
    closeFrame();
    count_.store(written_, std::memory_order_release);
    return !failed_;
}

bool FrameIndex::take(LogView log, const StampView &stamps, bool final) {
    const std::int32_t end = log.entries();
    const std::int32_t stampCount = stamps.stampCount();
    // Delimiters and lengths are decided by the bytes alone: they take the last run as far as it
    // goes. Gaps and chunks need to know where the run ends.
    const bool byBytes = rule_.kind == FrameRuleKind::Delimiter ||
                         rule_.kind == FrameRuleKind::Length ||
                         rule_.kind == FrameRuleKind::LengthField;
    while (taken_ < end && !failed_) {
        // The last stamp at or before taken_, and the one after it (each read once: a stamp's
        // time is decoded from two tables).
        Stamp next;
        bool haveNext = false;
        for (;;) {
            haveNext = stamp_ + 1 < stampCount;
            if (!haveNext) {
                break;
            }
            next = stamps.stamp(stamp_ + 1);
            if (next.entry > taken_) {
                break;
            }
            ++stamp_;
            current_ = next;
        }
        const bool timed = stamp_ >= 0;
        const Stamp current = current_;
        const std::int32_t runEnd = haveNext ? next.entry : INT32_MAX;
        std::int32_t to = runEnd;
        if (runEnd > end) {
            // The run goes on beyond this view, or may still grow. Entries without times never
            // grow (new entries get stamps), nor does anything once the log is final.
            if (!timed || final || byBytes) {
                to = end;
            } else {
                if (rule_.kind == FrameRuleKind::Chunk && !midRun_) {
                    closeFrame(); // whatever the next run holds, it starts a frame
                }
                break;
            }
        }
        std::int64_t micros = Frame::kNoTime;
        std::int64_t quiet = Frame::kNoTime;
        const bool chunkStart = timed ? taken_ == current.entry : !midRun_;
        if (timed) {
            micros = current.micros;
            if (chunkStart) {
                if (lastChunkMicros_ != Frame::kNoTime) {
                    // The whole run when its end is known, even beyond this view.
                    const std::int32_t entries = (runEnd == INT32_MAX ? end : runEnd) - taken_;
                    const auto onWire =
                        static_cast<std::int64_t>(std::floor(entries * charMicros_));
                    quiet = std::max<std::int64_t>(0, micros - lastChunkMicros_ - onWire);
                }
                lastChunkMicros_ = micros;
            }
        } else {
            lastChunkMicros_ = Frame::kNoTime;
        }
        takeChunk(log, taken_, to, micros, quiet, chunkStart);
        taken_ = to;
        midRun_ = to != runEnd;
    }
    count_.store(written_, std::memory_order_release);
    return !failed_;
}

} // namespace vexlor
