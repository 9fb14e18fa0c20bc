#include "sequence/answer_engine.h"

#include "convert/number_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <regex>
#include <string_view>

namespace vexlor {

struct AnswerEngine::Rule {
    MatchFormat format = MatchFormat::Text;
    std::string literal; // hex and text: the bytes looked for
    std::optional<std::regex> regex;
    // The byte every match of the regular expression begins with, when the pattern says so
    // plainly: the search then tries only where that byte is.
    std::optional<char> regexFirst;
    std::vector<std::uint8_t> reply;
    std::uint32_t delayMs = 0;
    bool once = false;
    bool mark = false;
    bool valid = false;
    std::atomic<bool> enabled{false};
    std::atomic<std::uint64_t> hits{0};
    std::uint64_t from = 0; // stream position where its next match may begin
};

namespace {

// The first byte of every match, for a pattern without alternatives that starts with a plain
// character or \xNN that no quantifier follows; none otherwise.
std::optional<char> firstByteOf(const std::string &pattern) {
    if (pattern.find('|') != std::string::npos) {
        return std::nullopt;
    }
    static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
    std::size_t next = 1;
    char first = 0;
    if (pattern.size() >= 4 && pattern[0] == '\\' && pattern[1] == 'x' &&
        hexDigitValue(pattern[2]) >= 0 && hexDigitValue(pattern[3]) >= 0) {
        first = static_cast<char>(hexDigitValue(pattern[2]) * 16 + hexDigitValue(pattern[3]));
        next = 4;
    } else if (!pattern.empty() && kSpecial.find(pattern[0]) == std::string_view::npos) {
        first = pattern[0];
    } else {
        return std::nullopt;
    }
    if (next < pattern.size() &&
        std::string_view("?*+{").find(pattern[next]) != std::string_view::npos) {
        return std::nullopt;
    }
    return first;
}

} // namespace

AnswerEngine::AnswerEngine(const SequenceSet &set) {
    bool anyRegex = false;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < set.rules.size(); ++i) {
        const AnswerRule &source = set.rules[i];
        auto rule = std::make_unique<Rule>();
        rule->format = source.format;
        rule->delayMs = source.delayMs;
        rule->once = source.once;
        rule->mark = source.mark;
        SequenceError error = checkMatch(source.format, source.match);
        if (!error.failed()) {
            if (source.format == MatchFormat::Regex) {
                rule->regex.emplace(source.match, std::regex::ECMAScript | std::regex::optimize);
                rule->regexFirst = firstByteOf(source.match);
                anyRegex = true;
            } else {
                const BytesResult bytes = parseBody(
                    source.format == MatchFormat::Hex ? BodyFormat::Hex : BodyFormat::Text,
                    source.match);
                rule->literal.assign(bytes.bytes.begin(), bytes.bytes.end());
                longest = std::max(longest, rule->literal.size());
            }
            const SendItem *item = set.find(source.reply);
            if (item == nullptr) {
                error = {SequenceErrorKind::UnknownItem, 0,
                         "the answer sends \"" + source.reply + "\", which is no item"};
            } else {
                BytesResult reply = itemBytes(*item);
                error = reply.error;
                rule->reply = std::move(reply.bytes);
            }
        }
        if (error.failed()) {
            problems_.push_back({i, std::move(error)});
        } else {
            rule->valid = true;
            rule->enabled.store(source.enabled);
        }
        rules_.push_back(std::move(rule));
    }
    keep_ = anyRegex ? kRegexWindowBytes : (longest > 0 ? longest - 1 : 0);
    window_.reserve(keep_ + 4096);
}

AnswerEngine::~AnswerEngine() = default;

std::size_t AnswerEngine::ruleCount() const {
    return rules_.size();
}

std::uint64_t AnswerEngine::hits(std::size_t rule) const {
    return rule < rules_.size() ? rules_[rule]->hits.load(std::memory_order_relaxed) : 0;
}

void AnswerEngine::setEnabled(std::size_t rule, bool on) {
    if (rule < rules_.size() && rules_[rule]->valid) {
        rules_[rule]->enabled.store(on, std::memory_order_relaxed);
    }
}

bool AnswerEngine::enabled(std::size_t rule) const {
    return rule < rules_.size() && rules_[rule]->enabled.load(std::memory_order_relaxed);
}

std::vector<std::int32_t> AnswerEngine::marks() const {
    std::lock_guard lock(marksMutex_);
    return marks_;
}

std::size_t AnswerEngine::markCount() const {
    std::lock_guard lock(marksMutex_);
    return marks_.size();
}

std::size_t AnswerEngine::appendMarksFrom(std::size_t from, std::vector<std::int32_t> &out) const {
    std::lock_guard lock(marksMutex_);
    if (from < marks_.size()) {
        out.insert(out.end(), marks_.begin() + static_cast<std::ptrdiff_t>(from), marks_.end());
    }
    return marks_.size();
}

void AnswerEngine::matched(std::size_t index, std::uint64_t endPosition, std::int32_t firstEntry,
                           std::uint64_t chunkStart, Clock::time_point at) {
    Rule &rule = *rules_[index];
    rule.hits.fetch_add(1, std::memory_order_relaxed);
    rule.from = endPosition;
    if (rule.once) {
        rule.enabled.store(false, std::memory_order_relaxed);
    }
    if (rule.mark && firstEntry >= 0 && endPosition > chunkStart) {
        const auto entry = firstEntry + static_cast<std::int32_t>(endPosition - 1 - chunkStart);
        std::lock_guard lock(marksMutex_);
        marks_.push_back(entry);
    }
    if (pending_.size() >= kMaxPendingAnswers) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const Pending answer{at + std::chrono::milliseconds(rule.delayMs), index};
    // Kept in due order; answers of equal delay stay in the order they matched.
    auto place = pending_.end();
    while (place != pending_.begin() && std::prev(place)->due > answer.due) {
        --place;
    }
    pending_.insert(place, answer);
}

void AnswerEngine::received(std::span<const std::uint8_t> bytes, std::int32_t firstEntry,
                            Clock::time_point at) {
    const std::uint64_t chunkStart = received_;
    window_.insert(window_.end(), bytes.begin(), bytes.end());
    received_ += bytes.size();
    const std::uint64_t windowStart = received_ - window_.size();
    const std::string_view text(reinterpret_cast<const char *>(window_.data()), window_.size());

    for (std::size_t index = 0; index < rules_.size(); ++index) {
        Rule &rule = *rules_[index];
        if (!rule.enabled.load(std::memory_order_relaxed)) {
            continue;
        }
        if (!rule.regex) {
            // Only a match that ends in this chunk is new: it starts no earlier than
            // (length - 1) bytes before it.
            const std::uint64_t earliest = std::max({rule.from, windowStart,
                                                     chunkStart >= rule.literal.size() - 1
                                                         ? chunkStart - (rule.literal.size() - 1)
                                                         : std::uint64_t{0}});
            std::size_t pos = static_cast<std::size_t>(earliest - windowStart);
            while ((pos = text.find(rule.literal, pos)) != std::string_view::npos) {
                const std::uint64_t end = windowStart + pos + rule.literal.size();
                matched(index, end, firstEntry, chunkStart, at);
                pos += rule.literal.size();
                if (!rule.enabled.load(std::memory_order_relaxed)) {
                    break; // once only
                }
            }
            continue;
        }
        std::uint64_t from = std::max(rule.from, windowStart);
        while (from < received_) {
            const char *first = text.data() + (from - windowStart);
            const char *last = text.data() + text.size();
            std::cmatch found;
            auto flags = std::regex_constants::match_default;
            if (rule.regexFirst) {
                // Leftmost match: the first place the first byte is where one starts.
                const void *place =
                    std::memchr(first, *rule.regexFirst, static_cast<std::size_t>(last - first));
                if (place == nullptr) {
                    break;
                }
                from += static_cast<std::uint64_t>(static_cast<const char *>(place) - first);
                first = static_cast<const char *>(place);
                flags |= std::regex_constants::match_continuous;
            }
            if (from > windowStart) {
                flags |= std::regex_constants::match_prev_avail;
            }
            if (!std::regex_search(first, last, found, *rule.regex, flags)) {
                if (rule.regexFirst) {
                    ++from; // none begins here: on to the next place of the byte
                    continue;
                }
                break;
            }
            const std::uint64_t start = from + static_cast<std::uint64_t>(found.position(0));
            const std::uint64_t end = start + static_cast<std::uint64_t>(found.length(0));
            if (found.length(0) == 0) {
                from = start + 1; // an empty match answers nothing
                continue;
            }
            matched(index, end, firstEntry, chunkStart, at);
            from = end;
            if (!rule.enabled.load(std::memory_order_relaxed)) {
                break;
            }
        }
    }

    if (window_.size() > keep_) {
        window_.erase(window_.begin(),
                      window_.begin() + static_cast<std::ptrdiff_t>(window_.size() - keep_));
    }
}

AnswerSource::Clock::time_point AnswerEngine::nextDue() const {
    return pending_.empty() ? Clock::time_point::max() : pending_.front().due;
}

bool AnswerEngine::takeDue(Clock::time_point now, std::vector<std::uint8_t> &out) {
    if (pending_.empty() || pending_.front().due > now) {
        return false;
    }
    const std::vector<std::uint8_t> &reply = rules_[pending_.front().rule]->reply;
    out.assign(reply.begin(), reply.end());
    pending_.pop_front();
    return true;
}

} // namespace vexlor
