#pragma once
// The four calls ReservedMemory makes of the system, one implementation per platform
// (reserved_memory_posix.cpp, reserved_memory_win.cpp). What is done around them, whole pages
// and a committed front that only grows, is the same everywhere and lives in
// reserved_memory.cpp.

#include <cstddef>

namespace vexlor::address_space {

// The system's page size in bytes; 4096 when it will not say.
std::size_t pageSize();

// Reserves size bytes (a whole number of pages) of address space that cannot be touched and
// charges no memory or swap. Null when the system refuses.
void *reserve(std::size_t size);

// Gives back the whole reservation that reserve(size) returned as base.
void release(void *base, std::size_t size);

// Makes bytes bytes from at (page-aligned, inside a reservation, not yet committed) readable and
// writable; they read as zero. False when the system refuses the memory.
bool commit(void *at, std::size_t bytes);

} // namespace vexlor::address_space
