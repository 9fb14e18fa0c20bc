#pragma once
// Environment variables set by a test for a scope, and put back as they were after it.
//
// The variables are the C library's (getenv): on Windows the C runtime keeps its own copy of the
// environment, and an empty value there removes the variable, so tests treat an empty value as
// unset on every platform.

#include <optional>
#include <string>

namespace vexlor::test {

// Sets an environment variable for the object's lifetime, restoring the old value (or its
// absence) after.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The local time zone of the C library (localtime and friends) for the object's lifetime: TZ set
// to zone (a zone both POSIX and the Windows C runtime read the same way, such as "UTC" or
// "EST5") and reread now, and reread again once TZ is back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string &zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    std::optional<ScopedEnvironment> tz_;
};

} // namespace vexlor::test
