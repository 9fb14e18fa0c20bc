#include "capture/reserved_memory.h"

#include <windows.h>

namespace vexlor {

namespace {

std::size_t pageSize() {
    static const std::size_t size = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize) : std::size_t{4096};
    }();
    return size;
}

std::size_t roundUpToPage(std::size_t bytes) {
    std::size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

} // namespace

ReservedMemory::ReservedMemory(std::size_t capacity) {
    // A reservation takes address space only; no memory or page file is charged until a
    // stretch is committed.
    std::size_t size = roundUpToPage(capacity);
    if (size == 0) {
        return;
    }
    void *p = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (p == nullptr) {
        return;
    }
    base_ = static_cast<std::uint8_t *>(p);
    capacity_ = size;
}

ReservedMemory::~ReservedMemory() {
    if (base_ != nullptr) {
        ::VirtualFree(base_, 0, MEM_RELEASE);
    }
}

bool ReservedMemory::commit(std::size_t bytes) {
    if (base_ == nullptr || bytes > capacity_) {
        return false;
    }
    std::size_t want = roundUpToPage(bytes);
    if (want <= committed_) {
        return true;
    }
    // Newly committed pages read as zero. A commit the page file cannot back fails here, not
    // at first touch.
    if (::VirtualAlloc(base_ + committed_, want - committed_, MEM_COMMIT, PAGE_READWRITE) ==
        nullptr) {
        return false;
    }
    committed_ = want;
    return true;
}

} // namespace vexlor
