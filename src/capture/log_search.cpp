#include "capture/log_search.h"

#include "convert/send_text.h"

#include <algorithm>
#include <cstring>

// How the search is fast enough for a log of gigabytes.
//
// The log interleaves tags and data bytes, so no library substring search applies directly to
// the data. Instead one byte of the pattern, the anchor, is looked for with memchr over the raw
// log, which the C library runs many bytes per instruction. A hit at an even offset is a tag byte
// and is skipped; a hit at an odd offset is the anchor's data byte, and only there is the whole
// pattern compared entry by entry. The anchor is the pattern byte least likely to be common in
// serial data: never a tag value (1 or 2) when another byte exists, since those would hit every
// entry, and preferably not a control line byte, zero, 0xFF, a digit or a letter. A letter
// searched without case is looked for in both cases by two memchr runs kept side by side.

namespace vexlor {
namespace {

// Entries scanned between two looks at the cancel flag: 4 MB of log, a few milliseconds.
constexpr std::int32_t kChunkEntries = 1 << 21;

std::uint8_t foldCase(std::uint8_t byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte;
}

bool isLetter(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

int anchorCost(std::uint8_t byte, bool ignoreCase) {
    if (byte == LogIn || byte == LogOut) {
        return 4;
    }
    int cost = 0;
    if (byte == 0 || byte == 0xFF || byte == ' ' || byte == '\r' || byte == '\n') {
        cost = 2;
    } else if ((byte >= '0' && byte <= '9') || isLetter(byte)) {
        cost = 1;
    }
    return ignoreCase && isLetter(byte) ? cost + 1 : cost;
}

bool cancelled(const std::atomic<bool> *cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// A pattern prepared for one scan of one view.
class Matcher {
public:
    Matcher(LogView log, const SearchPattern &pattern)
        : log_(log)
        , size_(static_cast<std::int32_t>(pattern.bytes.size()))
        , ignoreCase_(pattern.ignoreCase) {
        tag_ = pattern.direction == SearchDirection::Received      ? LogIn
               : pattern.direction == SearchDirection::Transmitted ? LogOut
                                                                   : 0;
        bytes_ = pattern.bytes;
        if (ignoreCase_) {
            std::transform(bytes_.begin(), bytes_.end(), bytes_.begin(), foldCase);
        }
        int best = 5;
        for (std::int32_t k = 0; k < size_; ++k) {
            const int cost = anchorCost(bytes_[static_cast<std::size_t>(k)], ignoreCase_);
            if (cost < best) {
                best = cost;
                anchor_ = k;
            }
        }
        naive_ = best >= 4; // every byte a tag value: memchr would stop at every entry
    }

    // The last entry + 1 at which a match can start.
    std::int32_t startLimit() const {
        return size_ == 0 || size_ > log_.entries() ? 0 : log_.entries() - size_ + 1;
    }

    // Calls found(entry) for each match starting in [from, to), in order, until it returns
    // false. to must not exceed startLimit(). Returns false when found stopped the scan.
    template<typename Found> bool scan(std::int32_t from, std::int32_t to, Found found) const {
        if (from >= to) {
            return true;
        }
        if (naive_) {
            for (std::int32_t start = from; start < to; ++start) {
                if (matchesAt(start) && !found(start)) {
                    return false;
                }
            }
            return true;
        }
        const std::uint8_t value = bytes_[static_cast<std::size_t>(anchor_)];
        // The anchor's data bytes of the first and last candidate start, as raw offsets.
        const std::uint8_t *const first = log_.data + 2 * (std::int64_t{from} + anchor_) + 1;
        const std::uint8_t *const end = log_.data + 2 * (std::int64_t{to - 1} + anchor_) + 2;
        if (ignoreCase_ && isLetter(value)) {
            return scanTwo(first, end, value, static_cast<std::uint8_t>(value - ('a' - 'A')),
                           found);
        }
        const std::uint8_t *at = first;
        while (at < end) {
            const auto *hit = static_cast<const std::uint8_t *>(
                std::memchr(at, value, static_cast<std::size_t>(end - at)));
            if (hit == nullptr) {
                return true;
            }
            if (!visit(hit, found)) {
                return false;
            }
            at = hit + 1;
        }
        return true;
    }

private:
    // Both cases of a letter: the next hit of each is kept and the nearer one taken.
    template<typename Found>
    bool scanTwo(const std::uint8_t *first, const std::uint8_t *end, std::uint8_t lower,
                 std::uint8_t upper, Found found) const {
        const auto next = [end](const std::uint8_t *from, std::uint8_t value) {
            const void *hit = from < end
                                  ? std::memchr(from, value, static_cast<std::size_t>(end - from))
                                  : nullptr;
            return hit != nullptr ? static_cast<const std::uint8_t *>(hit) : end;
        };
        const std::uint8_t *nextLower = next(first, lower);
        const std::uint8_t *nextUpper = next(first, upper);
        while (nextLower < end || nextUpper < end) {
            const std::uint8_t *hit = std::min(nextLower, nextUpper);
            if (!visit(hit, found)) {
                return false;
            }
            if (hit == nextLower) {
                nextLower = next(hit + 1, lower);
            } else {
                nextUpper = next(hit + 1, upper);
            }
        }
        return true;
    }

    template<typename Found> bool visit(const std::uint8_t *hit, Found &found) const {
        const std::int64_t offset = hit - log_.data;
        if ((offset & 1) == 0) {
            return true; // a tag byte that happens to equal the anchor
        }
        const auto start = static_cast<std::int32_t>(offset / 2 - anchor_);
        return !matchesAt(start) || found(start);
    }

    bool matchesAt(std::int32_t start) const {
        const std::uint8_t *entry = log_.data + 2 * std::int64_t{start};
        for (std::int32_t k = 0; k < size_; ++k, entry += 2) {
            if (tag_ != 0 && entry[0] != tag_) {
                return false;
            }
            const std::uint8_t byte = ignoreCase_ ? foldCase(entry[1]) : entry[1];
            if (byte != bytes_[static_cast<std::size_t>(k)]) {
                return false;
            }
        }
        return true;
    }

    LogView log_;
    std::vector<std::uint8_t> bytes_; // folded to lower case when ignoring case
    std::int32_t size_ = 0;
    std::int32_t anchor_ = 0;
    std::uint8_t tag_ = 0; // 0: any direction
    bool ignoreCase_ = false;
    bool naive_ = false;
};

} // namespace

std::vector<std::uint8_t> parseSearchPattern(std::string_view text, PatternSyntax syntax) {
    if (syntax == PatternSyntax::Text) {
        return {text.begin(), text.end()};
    }
    SendPlan plan;
    if (!planSend(text, SendMode::Hex, plan)) {
        return {};
    }
    return plan.bytes;
}

namespace {

// Runs scanChunk(begin, end) over the match starts [from, to) that the matcher allows, in chunks
// of kChunkEntries, first to last or (backward) last to first, until it returns false. The cancel
// flag is looked at before every chunk; returns false when it stopped the scan.
template<typename ScanChunk>
bool inChunks(const Matcher &matcher, std::int32_t from, std::int32_t to, bool backward,
              const std::atomic<bool> *cancel, ScanChunk scanChunk) {
    to = std::min(to, matcher.startLimit());
    from = std::max(from, 0);
    while (from < to) {
        if (cancelled(cancel)) {
            return false;
        }
        const std::int32_t size = std::min(kChunkEntries, to - from);
        const std::int32_t begin = backward ? to - size : from;
        if (!scanChunk(begin, begin + size)) {
            return true;
        }
        if (backward) {
            to = begin;
        } else {
            from = begin + size;
        }
    }
    return true;
}

} // namespace

SearchResult findForward(LogView log, const SearchPattern &pattern, std::int32_t from,
                         std::int32_t to, const std::atomic<bool> *cancel) {
    const Matcher matcher(log, pattern);
    SearchResult result;
    const auto firstMatch = [&](std::int32_t begin, std::int32_t end) {
        return matcher.scan(begin, end, [&result](std::int32_t entry) {
            result = {SearchStatus::Found, entry, false};
            return false;
        });
    };
    if (!inChunks(matcher, from, to, false, cancel, firstMatch)) {
        result.status = SearchStatus::Cancelled;
    }
    return result;
}

SearchResult findBackward(LogView log, const SearchPattern &pattern, std::int32_t from,
                          std::int32_t to, const std::atomic<bool> *cancel) {
    const Matcher matcher(log, pattern);
    SearchResult result;
    // Chunks from the end backwards; within a chunk the last of its matches counts.
    const auto lastMatch = [&](std::int32_t begin, std::int32_t end) {
        matcher.scan(begin, end, [&result](std::int32_t entry) {
            result = {SearchStatus::Found, entry, false};
            return true;
        });
        return result.status != SearchStatus::Found;
    };
    if (!inChunks(matcher, from, to, true, cancel, lastMatch)) {
        result.status = SearchStatus::Cancelled;
    }
    return result;
}

SearchResult searchLog(LogView log, const SearchPattern &pattern, std::int32_t current,
                       SearchStep step, const std::atomic<bool> *cancel) {
    const std::int32_t entries = log.entries();
    SearchResult result;
    if (step == SearchStep::Next) {
        const std::int32_t start = std::clamp(current + 1, 0, entries);
        result = findForward(log, pattern, start, entries, cancel);
        if (result.status == SearchStatus::NotFound) {
            result = findForward(log, pattern, 0, start, cancel);
            result.wrapped = result.status == SearchStatus::Found;
        }
    } else {
        const std::int32_t before = current < 0 ? entries : std::min(current, entries);
        result = findBackward(log, pattern, 0, before, cancel);
        if (result.status == SearchStatus::NotFound) {
            result = findBackward(log, pattern, before, entries, cancel);
            result.wrapped = result.status == SearchStatus::Found;
        }
    }
    return result;
}

MatchCount countMatches(LogView log, const SearchPattern &pattern, std::int32_t from,
                        std::int32_t to, const std::atomic<bool> *cancel) {
    const Matcher matcher(log, pattern);
    MatchCount result;
    const auto countIn = [&](std::int32_t begin, std::int32_t end) {
        matcher.scan(begin, end, [&result](std::int32_t) {
            ++result.count;
            return true;
        });
        return true;
    };
    result.complete = inChunks(matcher, from, to, false, cancel, countIn);
    return result;
}

} // namespace vexlor
