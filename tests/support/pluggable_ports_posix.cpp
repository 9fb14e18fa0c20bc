/*
 * Swaps pty pairs behind a symbolic link, using the filesystem calls that throw when a step fails.
 */
#include "support/pluggable_ports.h"

#include <filesystem>

namespace vexlor::test {

std::unique_ptr<PtyPair> PluggablePorts::plugIn(const std::string &link) {
    auto pair = std::make_unique<PtyPair>();
    const std::string next = link + ".new";
    // A leftover from an interrupted run would make create_symlink throw.
    std::filesystem::remove(next);
    std::filesystem::create_symlink(pair->devicePath(), next);
    std::filesystem::rename(next, link);
    pair->closeNearEnd();
    return pair;
}

void PluggablePorts::pullOut(std::unique_ptr<PtyPair> &pair, const std::string &link) {
    std::filesystem::remove(link);
    pair.reset();
}

} // namespace vexlor::test
