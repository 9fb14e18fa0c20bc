#include "serialport/port_names.h"

#include "support/pty_pair.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vexlor {
namespace {

// Removes VEXLOR_COM<number> for the life of the object, so that the default is what is seen even
// when the environment of the test run maps a port.
class ScopedUnset {
public:
    explicit ScopedUnset(int number)
        : name_("VEXLOR_COM" + std::to_string(number)) {
        if (const char *old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        ::unsetenv(name_.c_str());
    }
    ~ScopedUnset() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        }
    }
    ScopedUnset(const ScopedUnset &) = delete;
    ScopedUnset &operator=(const ScopedUnset &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(PortNames, DefaultDevicesAreTheSerialTtysCountedFromZero) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        ScopedUnset unset(n);
        EXPECT_EQ(portDeviceName(n), "/dev/ttyS" + std::to_string(n - 1)) << "COM" << n;
        EXPECT_EQ(portDisplayName(n), "COM" + std::to_string(n));
    }
}

TEST(PortNames, EnvironmentOverridesOnlyWhenNonEmpty) {
    struct Case {
        int number;
        const char *value;
        std::string expected;
    };
    const Case cases[] = {
        {3, "/dev/pts/7", "/dev/pts/7"},
        {8, "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {4, "", "/dev/ttyS3"}, // empty counts as unset
    };
    for (const Case &c : cases) {
        test::ScopedComMapping mapping(c.number, c.value);
        EXPECT_EQ(portDeviceName(c.number), c.expected) << "COM" << c.number;
    }
}

TEST(PortNames, OverrideOfOnePortLeavesTheOthersAlone) {
    ScopedUnset unset2(2);
    test::ScopedComMapping mapping(1, "/dev/pts/3");
    EXPECT_EQ(portDeviceName(2), "/dev/ttyS1");
}

TEST(PortNames, NumbersOutsideTheRangeNameNoDevice) {
    for (int n : {0, 9, -1}) {
        test::ScopedComMapping mapping(n, "/dev/pts/1"); // not consulted either
        EXPECT_EQ(portDeviceName(n), "") << n;
    }
}

TEST(PortNames, ParsesPortNames) {
    struct Case {
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {"COM1", 1},  {"COM3", 3}, {"com8", 8}, {"CoM5", 5},  {"COM9", 0},
        {"COM0", 0},  {"COMx", 0}, {"COM", 0},  {"COM10", 0}, {"COM01", 0},
        {" COM1", 0}, {"", 0},     {"LPT1", 0}, {"COM1 ", 0}, {"C0M1", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parsePortNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace vexlor
