// vexlor-cli capture, what only the Windows build does: the demo, whose simulated ports are
// pseudo-terminals, is refused with the reason before anything is opened.

#include <gtest/gtest.h>

#include "cli_capture_util.h"
#include "support/cli_process.h"

namespace vexlor::test {
namespace {

TEST(CliDemo, IsUnavailableOnWindowsAndSaysWhy) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"capture", "--demo", "--duration", "0.2"},
          std::vector<std::string>{"ports", "--demo"}}) {
        std::string out;
        std::string err;
        EXPECT_EQ(runCli(args, &out, &err), 1) << args[0] << ": " << err;
        EXPECT_NE(err.find("vexlor-cli: Demo unavailable on this platform: the demo's simulated "
                           "ports need pseudo-terminals"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("port: COM"), std::string::npos) << "a port was opened: " << err;
        EXPECT_EQ(out, "");
    }
}

} // namespace
} // namespace vexlor::test
