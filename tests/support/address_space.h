#pragma once
// How much address space this process takes now: what a test adds a limit's room to before it
// lowers RLIMIT_AS (POSIX only; read from /proc/self/statm).

#include <cstddef>

namespace vexlor::test {

// The current address-space size of this process, in bytes; 0 when it cannot be read.
std::size_t addressSpaceInUse();

} // namespace vexlor::test
