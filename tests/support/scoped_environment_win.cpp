// The C runtime's environment: _putenv_s changes the copy getenv reads (and the process's own),
// and an empty value removes the variable. The runtime reads TZ only in _tzset.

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
    ::_putenv_s(name_.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    ::_putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
}

ScopedTimeZone::ScopedTimeZone(const std::string &zone) {
    tz_.emplace("TZ", zone);
    ::_tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    tz_.reset();
    ::_tzset();
}

} // namespace vexlor::test
