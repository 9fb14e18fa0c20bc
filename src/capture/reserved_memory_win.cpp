// ReservedMemory's system calls on Windows: VirtualAlloc reserves, then commits stretch by
// stretch.

#include "capture/reserved_memory_system.h"

#include <windows.h>

namespace vexlor::address_space {

std::size_t pageSize() {
    static const std::size_t size = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize) : std::size_t{4096};
    }();
    return size;
}

void *reserve(std::size_t size) {
    // A reservation takes address space only; no memory or page file is charged until a
    // stretch is committed.
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
}

void release(void *base, std::size_t) {
    ::VirtualFree(base, 0, MEM_RELEASE);
}

bool commit(void *at, std::size_t bytes) {
    // Newly committed pages read as zero. A commit the page file cannot back fails here, not
    // at first touch.
    return ::VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

} // namespace vexlor::address_space
