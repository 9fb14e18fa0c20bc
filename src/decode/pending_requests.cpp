/*
 * Keeps the waiting requests packed in arrival order, so the first match is the oldest and entry 0
 * is the one a full set gives up. Requests pushed out or superseded leave only their index in
 * given_up_, which takeUnanswered() hands over before it collects those past the time-out. Pairing
 * is find() followed by remove(), with no change between them that could shift the entries.
 */
#include "decode/pending_requests.h"

namespace vexlor {

PendingRequests::PendingRequests(std::int64_t timeoutUs)
    : timeoutUs_(timeoutUs) {}

void PendingRequests::add(const Request &request) {
    if (count_ == capacity) {
        if (givenUpCount_ < given_up_.size())
            given_up_[givenUpCount_++] = waiting_[0].index;
        drop(0);
    }
    waiting_[count_++] = request;
}

const PendingRequests::Request *PendingRequests::find(std::uint32_t key, bool responseTransmitted,
                                                      std::int64_t nowUs) const {
    for (std::size_t i = 0; i < count_; ++i) {
        const Request &r = waiting_[i];
        // A response exactly timeoutUs_ after its request still pairs; takeUnanswered() gives up
        // only beyond that.
        if (r.key == key && r.transmitted != responseTransmitted && nowUs - r.startUs <= timeoutUs_)
            return &r;
    }
    return nullptr;
}

void PendingRequests::remove(const Request *request) {
    if (request >= waiting_.data() && request < waiting_.data() + count_)
        drop(static_cast<std::size_t>(request - waiting_.data()));
}

void PendingRequests::supersede(bool transmitted) {
    std::size_t i = 0;
    while (i < count_) {
        if (waiting_[i].transmitted == transmitted) {
            if (givenUpCount_ < given_up_.size())
                given_up_[givenUpCount_++] = waiting_[i].index;
            // The next entry moves into slot i, so i must not advance here.
            drop(i);
        } else {
            ++i;
        }
    }
}

void PendingRequests::takeUnanswered(std::int64_t nowUs, std::vector<std::int64_t> &indexes) {
    for (std::size_t i = 0; i < givenUpCount_; ++i)
        indexes.push_back(given_up_[i]);
    givenUpCount_ = 0;
    std::size_t i = 0;
    while (i < count_) {
        if (nowUs - waiting_[i].startUs > timeoutUs_) {
            indexes.push_back(waiting_[i].index);
            drop(i);
        } else {
            ++i;
        }
    }
}

void PendingRequests::drop(std::size_t at) {
    for (std::size_t i = at + 1; i < count_; ++i)
        waiting_[i - 1] = waiting_[i];
    --count_;
}

} // namespace vexlor
