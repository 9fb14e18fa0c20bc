// The port assignment as the desktop program's settings file holds it.

#include "serialport/port_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace vexlor {
namespace {

TEST(PortSettings, ReadsThePortsGroupAsTheSettingsWriterSpellsIt) {
    // Two levels of escaping meet in COM3: the four backslashes in this literal are two in the
    // file, and the parser makes them one, so \x20 stays as text and does not become a blank.
    // Likewise "@@at" stands for "@at".
    const std::string text = "[General]\n"
                             "COM1=/dev/not-this-group\n"
                             "\n"
                             "[Ports]\n"
                             "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                             "COM2=\"/dev/odd, name;with=specials\"\n"
                             "COM3=/dev/serial/by-id/usb-Acme\\\\x20Co-if00\n"
                             "COM4=@@at\n"
                             "COM5=\" spaced \"\n"
                             "COM6=@Invalid()\n"
                             "COM9=/dev/out-of-range\n"
                             "com7=/dev/lower-case-key\n"
                             "COM8 = /dev/ttyS1 \n"
                             "[Window]\n"
                             "COM2=/dev/not-this-group-either\n";
    const UserPortAssignment user = parseUserPortAssignment(text);
    // COM7 stays empty because keys are case-sensitive, and COM9 has no slot. Blanks around the
    // unquoted COM8 value are dropped, while those inside the quotes of COM5 are kept.
    const std::string expected[kPortCount] = {
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
        "/dev/odd, name;with=specials",
        "/dev/serial/by-id/usb-Acme\\x20Co-if00",
        "@at",
        " spaced ",
        "", // a typed value is no device entry
        "",
        "/dev/ttyS1",
    };
    for (std::size_t i = 0; i < user.size(); ++i) {
        EXPECT_EQ(user[i], expected[i]) << "COM" << i + 1;
    }
}

TEST(PortSettings, NoFileMeansAllAutomatic) {
    // A file that can't be read gives the same result as one without choices, not an error.
    const UserPortAssignment user = readUserPortAssignment("/nonexistent/vexlor.ini");
    for (const std::string &entry : user) {
        EXPECT_EQ(entry, "");
    }
}

TEST(PortSettings, TheFileLiesInTheUsersConfigurationFolder) {
    const struct {
        std::map<std::string, std::string> environment;
        const char *expected;
    } cases[] = {
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/vexlor/vexlor.ini"},
        {{{"HOME", "/home/u"}}, "/home/u/.config/vexlor/vexlor.ini"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/vexlor/vexlor.ini"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        // Returns an empty string for an absent variable, so an empty XDG_CONFIG_HOME falls back
        // to HOME just as an unset one does.
        const auto lookup = [&c](const std::string &name) {
            const auto it = c.environment.find(name);
            return it != c.environment.end() ? it->second : std::string();
        };
        // With neither variable the path is empty, not a relative one such as
        // .config/vexlor/vexlor.ini.
        EXPECT_EQ(settingsFilePath(lookup), c.expected);
    }
}

} // namespace
} // namespace vexlor
