/*
 * Scales the first number in /proc/self/statm, a count of pages, to bytes.
 */
#include "support/address_space.h"

#include <cstdio>
#include <unistd.h>

namespace vexlor::test {

std::size_t addressSpaceInUse() {
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return 0;
    }
    unsigned long pages = 0;
    const int read = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    // Without a converted number the result is 0; 1000 pages of 4096 bytes give 4096000.
    return read == 1 ? pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace vexlor::test
