#pragma once
// The passages of vexlor-cli's help texts that differ between platforms: how ports are named,
// what stops a capture, where a capture goes when its own file cannot take it, whether the demo
// runs. help_texts.cpp puts them in place. Each is whole lines, each line ending in '\n' and
// wrapped and indented as the text around it, so that the texts read the same on every platform
// apart from these passages (the Linux ones are also the man page's).

namespace vexlor::cli {

struct PlatformHelp {
    const char *overviewPorts;   // the overview's paragraph "Ports: ..."
    const char *captureStops;    // capture's lines from "is given. Runs until" to the end of
                                 // the list of what stops it
    const char *portOption;      // capture's --port
    const char *fallbackFolders; // the end of capture's --save: the folders of the rescue copy
    const char *demoOption;      // capture's --demo
};

const PlatformHelp &platformHelp();

} // namespace vexlor::cli
