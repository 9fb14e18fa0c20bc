#pragma once
// The user-defined frame formats kept between sessions: one plain-text file in the settings
// folder, beside the settings file, one format per line in the text form of user_frame.h:
//
//   # lines starting with '#' and empty lines are ignored
//   sensor: start=AA 55; length=at 2 size 1 big counts payload; checksum=xor-8 over 2..-2 at -1
//   panel: end=0D 0A; checksum=sum-8 over 0..-4 at -3; max=64
//
// A format is selected by its name (the text before ':') wherever a decoder is named. A bad
// line costs only itself: the others load, and the reader is told which line is bad and why.
// The window and vexlor-cli read the same file, so a format saved in one is there in the other.

#include "decode/user_frame.h"

#include <string>
#include <string_view>

namespace vexlor {

inline constexpr const char *kUserFramesFileName = "frames.txt";

// The definitions file that goes with the settings file at settingsFile (same folder); empty
// when settingsFile is empty.
std::string userFramesPath(const std::string &settingsFile);

struct UserFramesRead {
    UserFrameFile file;  // the good lines and what was wrong with the others
    bool exists = false; // false: no such file (no formats defined yet), or it cannot be read
};

UserFramesRead readUserFrames(const std::string &path);

// The format named name among formats; nullptr when there is none.
const UserFrameFormat *findUserFrameFormat(const UserFrameFile &file, std::string_view name);

// Writes formats to path as a whole (never half a file), replacing the file. Returns 0 or the
// system's error code (errno) of the failing step.
int writeUserFrames(const std::string &path, const std::vector<UserFrameFormat> &formats);

// formats with format added, or put in the place of the one of the same name.
void putUserFrameFormat(std::vector<UserFrameFormat> &formats, UserFrameFormat format);

} // namespace vexlor
