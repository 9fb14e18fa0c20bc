/*
 * Saves a variable's old value before overwriting it, and rereads the time zone after each change
 * of TZ.
 */
#include "support/scoped_environment.h"

#include <cstdlib>
#include <ctime>
#include <utility>

namespace vexlor::test {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string &value)
    : name_(std::move(name)) {
    if (const char *old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedTimeZone::ScopedTimeZone(const std::string &zone) {
    tz_.emplace("TZ", zone);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // An explicit reset is needed because members are destroyed only after this body, too late for
    // tzset() to see the restored TZ.
    tz_.reset();
    ::tzset();
}

} // namespace vexlor::test
