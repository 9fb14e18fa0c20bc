// ReservedMemory's system calls on POSIX: an anonymous mapping without access, opened up stretch
// by stretch with mprotect.

#include "capture/reserved_memory_system.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vexlor::address_space {

std::size_t pageSize() {
    static const std::size_t size = [] {
        long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

void *reserve(std::size_t size) {
    // PROT_NONE with MAP_NORESERVE takes address space only: no memory and no swap is charged
    // until a stretch is committed with mprotect.
    void *p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void release(void *base, std::size_t size) {
    ::munmap(base, size);
}

bool commit(void *at, std::size_t bytes) {
    // Anonymous pages read as zero the first time they are touched.
    if (::mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
#if defined(MADV_POPULATE_WRITE)
    // The capture writes every committed page soon and in order: taking them all in one call
    // spares the writer a page fault per page, which under a hypervisor costs more than the copy
    // into the page. A kernel without it (EINVAL) faults them in one by one as before.
    ::madvise(at, bytes, MADV_POPULATE_WRITE);
#endif
    return true;
}

} // namespace vexlor::address_space
