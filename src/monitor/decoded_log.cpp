/*
 * Feeds frames to a decoder in locked batches and keeps a sorted index of the bad ones for readers
 * on other threads. Each batch in update advances the decoder and then calls noteBad under the
 * same lock, so a reader never sees checks that the bad list does not yet reflect. The readers
 * take that lock too and compare an index with checked() before they ask the decoder about it.
 */
#include "monitor/decoded_log.h"

#include "decode/verdict_text.h"

#include <algorithm>
#include <thread>

namespace vexlor {

DecodedLog::DecodedLog(const DecoderChoice &choice)
    : choice_(choice)
    , decoding_(makeChosenDecoder(choice)) {}

// Resumes where the decoder stands, so a repeated call with the same upTo returns at once. With
// nothing checked and upTo 40000, the batches end at 16384, 32768 and 40000.
void DecodedLog::update(LogView log, const FrameView &frames, std::int32_t upTo) {
    upTo = std::min(upTo, frames.count());
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const std::int32_t from = decoding_.checked();
            if (from >= upTo) {
                return;
            }
            const std::int32_t to = std::min(upTo, from + kBatchFrames);
            decoding_.update(log, frames, to);
            noteBad(from, to);
        }
        // A paint waiting for the lock gets it now, not after the whole log.
        std::this_thread::yield();
    }
}

// The count is passed to noteBad as both ends of the range: there are no new frames to scan, and
// every request below it that is now flagged goes through the sorted insert.
void DecodedLog::finish(const FrameView &frames) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::int32_t checked = decoding_.checked();
    decoding_.finish(decoderEndOf(frames));
    noteBad(checked, checked);
}

// The frames from .. to - 1 just checked, and the requests the last step found unanswered.
void DecodedLog::noteBad(std::int32_t from, std::int32_t to) {
    for (const std::int64_t request : decoding_.newlyUnanswered()) {
        const auto index = static_cast<std::int32_t>(request);
        if (index >= from) {
            continue; // one of this batch: the scan below takes it
        }
        // An older request belongs in the middle: 5 goes into {3, 9} as {3, 5, 9}. It may already
        // be listed for a bad verdict, and then it is not added twice.
        const auto at = std::lower_bound(bad_.begin(), bad_.end(), index);
        if (at == bad_.end() || *at != index) {
            bad_.insert(at, index);
        }
    }
    // Appending keeps the list sorted, because everything in it so far is below from.
    for (std::int32_t i = from; i < to; ++i) {
        if (isBadFrame(decoding_.check(i))) {
            bad_.push_back(i);
        }
    }
}

std::int32_t DecodedLog::checked() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return decoding_.checked();
}

std::optional<FrameCheck> DecodedLog::check(std::int32_t index) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= decoding_.checked()) {
        return std::nullopt;
    }
    return decoding_.check(index);
}

// The index must also lie within the caller's own frames view, which is a separate argument from
// what the decoder has checked. On false, out is left untouched.
bool DecodedLog::describe(LogView log, const FrameView &frames, std::int32_t index,
                          FrameDescription &out) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= decoding_.checked() || index >= frames.count()) {
        return false;
    }
    decoding_.describe(log, frames, index, out);
    return true;
}

// The frame from itself is never returned. With {3, 9}, forward from 3 gives 9 and backward from 9
// gives 3; backward from 3 gives none.
std::optional<std::int32_t> DecodedLog::nextBad(std::int32_t from, bool forward) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (forward) {
        const auto at = std::upper_bound(bad_.begin(), bad_.end(), from);
        return at == bad_.end() ? std::nullopt : std::optional<std::int32_t>(*at);
    }
    const auto at = std::lower_bound(bad_.begin(), bad_.end(), from);
    return at == bad_.begin() ? std::nullopt : std::optional<std::int32_t>(*(at - 1));
}

std::int32_t DecodedLog::badCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::int32_t>(bad_.size());
}

std::string frameTipText(const DecodedLog &decoded, LogView log, const FrameView &frames,
                         std::int32_t index) {
    const std::optional<FrameCheck> check = decoded.check(index);
    FrameDescription description;
    if (!check || !decoded.describe(log, frames, index, description)) {
        return {};
    }
    return "Frame " + std::to_string(index) + ": " + description.summary + '\n' +
           verdictText(*check);
}

} // namespace vexlor
