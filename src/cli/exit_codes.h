#pragma once
// The exit codes of vexlor-cli, as its help texts document them.

namespace vexlor::cli {

inline constexpr int kExitOk = 0;      // done (a capture ended by its duration or by a signal)
inline constexpr int kExitFailure = 1; // a port, file or session could not be used
inline constexpr int kExitUsage = 2;   // bad command line
inline constexpr int kExitLogFull = 3; // the capture log reached its largest size: the end is lost

// "search" answers as grep does, so that scripts can tell a miss from a failure.
inline constexpr int kExitNotFound = 1;      // no match
inline constexpr int kExitSearchTrouble = 2; // bad command line, or the file cannot be read

// "decode" answers whether the capture is clean.
inline constexpr int kExitBadFrames = 1;     // some frame is bad (or a request went unanswered)
inline constexpr int kExitDecodeTrouble = 2; // bad command line, or the file cannot be decoded

} // namespace vexlor::cli
