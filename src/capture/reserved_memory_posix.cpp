#include "capture/reserved_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vexlor {

namespace {

std::size_t pageSize() {
    static const std::size_t size = [] {
        long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

std::size_t roundUpToPage(std::size_t bytes) {
    std::size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

} // namespace

ReservedMemory::ReservedMemory(std::size_t capacity) {
    // PROT_NONE with MAP_NORESERVE takes address space only: no memory and no swap is charged
    // until a stretch is committed with mprotect.
    std::size_t size = roundUpToPage(capacity);
    if (size == 0) {
        return;
    }
    void *p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        return;
    }
    base_ = static_cast<std::uint8_t *>(p);
    capacity_ = size;
}

ReservedMemory::~ReservedMemory() {
    if (base_ != nullptr) {
        ::munmap(base_, capacity_);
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
    // Anonymous pages read as zero the first time they are touched.
    if (::mprotect(base_ + committed_, want - committed_, PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
#if defined(MADV_POPULATE_WRITE)
    // The capture writes every committed page soon and in order: taking them all in one call
    // spares the writer a page fault per page, which under a hypervisor costs more than the copy
    // into the page. A kernel without it (EINVAL) faults them in one by one as before.
    ::madvise(base_ + committed_, want - committed_, MADV_POPULATE_WRITE);
#endif
    committed_ = want;
    return true;
}

} // namespace vexlor
