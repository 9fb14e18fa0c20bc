#pragma once
// Adapters that come and go, for the tests of ports that are lost and come back (POSIX builds
// only: under Wine the COM ports are the session's fixed pty pairs). A pseudo-terminal pair
// behind a symbolic link stands for an adapter as udev names it: COM1 is the device's link and
// COM2 the host's for the life of the object. Pulling an adapter out removes its link and hangs
// its pty up; plugging it back in puts a new pair behind the same link.
//
// A fixture inherits it beside ::testing::Test, so that its tests name device, host and their
// links directly. The members are made in the order listed and go in reverse: the ptys hang up
// before their folder is removed.

#include "support/pty_pair.h"
#include "support/session_test_files.h"

#include <memory>
#include <string>

namespace vexlor::test {

class PluggablePorts {
public:
    // A new pty at link, replacing what the link pointed at in one step, as udev does. Our hold
    // on its near end is dropped, so that the program's opens alone keep it.
    static std::unique_ptr<PtyPair> plugIn(const std::string &link);
    // The adapter pulled out: its link goes (as udev removes it) and the pty hangs up. The link
    // goes first: pty numbers are reused at once by any program on the machine, and a link left
    // to a dead number would hand the program under test somebody else's terminal.
    static void pullOut(std::unique_ptr<PtyPair> &pair, const std::string &link);

    TempFolder dir; // the links, and whatever else the test keeps there
    std::string deviceLink = dir.file("device");
    std::string hostLink = dir.file("host");
    std::unique_ptr<PtyPair> device = plugIn(deviceLink);
    std::unique_ptr<PtyPair> host = plugIn(hostLink);
    ScopedComMapping com1{1, deviceLink};
    ScopedComMapping com2{2, hostLink};
};

} // namespace vexlor::test
