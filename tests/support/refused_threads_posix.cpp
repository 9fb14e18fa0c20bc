/*
 * Makes thread creation fail by raising the default stack size, then capping the address space at
 * current use plus room. The destructor undoes only the steps that succeeded.
 */
#include "support/refused_threads.h"

#include "support/address_space.h"

#include <pthread.h>

namespace vexlor::test {

namespace {

// Must exceed room: 1024 MB cannot fit in the default 256 MB.
constexpr std::size_t kRefusedStack = std::size_t{1} << 30;

} // namespace

RefusedThreads::RefusedThreads(std::size_t room) {
    pthread_attr_t attr;
    if (::pthread_getattr_default_np(&attr) != 0) {
        return;
    }
    ::pthread_attr_getstacksize(&attr, &oldStack_);
    stackSet_ = ::pthread_attr_setstacksize(&attr, kRefusedStack) == 0 &&
                ::pthread_setattr_default_np(&attr) == 0;
    ::pthread_attr_destroy(&attr);
    const std::size_t inUse = addressSpaceInUse();
    // After a return here the destructor still restores the stack size if it was changed.
    if (!stackSet_ || inUse == 0 || ::getrlimit(RLIMIT_AS, &oldLimit_) != 0) {
        return;
    }
    rlimit lower = oldLimit_;
    // Only the soft limit drops; lowering rlim_max could not be undone without privilege.
    lower.rlim_cur = static_cast<rlim_t>(inUse + room);
    // Keeps a tighter existing limit: with 900 MB in use, 1156 MB becomes an old 1024 MB.
    if (oldLimit_.rlim_cur != RLIM_INFINITY && oldLimit_.rlim_cur < lower.rlim_cur) {
        lower.rlim_cur = oldLimit_.rlim_cur;
    }
    limitSet_ = ::setrlimit(RLIMIT_AS, &lower) == 0;
    ok_ = limitSet_;
}

RefusedThreads::~RefusedThreads() {
    if (limitSet_) {
        ::setrlimit(RLIMIT_AS, &oldLimit_);
    }
    if (stackSet_) {
        pthread_attr_t attr;
        if (::pthread_getattr_default_np(&attr) == 0) {
            ::pthread_attr_setstacksize(&attr, oldStack_);
            ::pthread_setattr_default_np(&attr);
            ::pthread_attr_destroy(&attr);
        }
    }
}

} // namespace vexlor::test
