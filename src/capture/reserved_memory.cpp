/*
 * Keeps one reservation in whole pages: the constructor reserves, commit() moves the usable front
 * forward, the destructor releases everything.
 */
#include "capture/reserved_memory.h"

#include "capture/reserved_memory_system.h"

namespace vexlor {

namespace {

std::size_t roundUpToPage(std::size_t bytes) {
    const std::size_t page = address_space::pageSize();
    return (bytes + page - 1) / page * page;
}

} // namespace

ReservedMemory::ReservedMemory(std::size_t capacity) {
    const std::size_t size = roundUpToPage(capacity);
    // Zero capacity leaves base_ null, so commit() refuses even zero bytes.
    if (size == 0) {
        return;
    }
    void *p = address_space::reserve(size);
    if (p == nullptr) {
        return;
    }
    base_ = static_cast<std::uint8_t *>(p);
    capacity_ = size;
}

ReservedMemory::~ReservedMemory() {
    if (base_ != nullptr) {
        address_space::release(base_, capacity_);
    }
}

bool ReservedMemory::commit(std::size_t bytes) {
    if (base_ == nullptr || bytes > capacity_) {
        return false;
    }
    // Cannot pass capacity_, itself whole pages. With 4096-byte pages and 4096 committed, asking
    // for 5000 gives 8192 and commits only the second page.
    const std::size_t want = roundUpToPage(bytes);
    if (want <= committed_) {
        return true;
    }
    if (!address_space::commit(base_ + committed_, want - committed_)) {
        return false;
    }
    // Moved only after success, so a refused commit can be retried.
    committed_ = want;
    return true;
}

} // namespace vexlor
