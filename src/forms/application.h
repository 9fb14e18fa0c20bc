#pragma once
// The application-wide services the windows use: the title, the help file, processing pending
// messages during a wait, the busy cursor and the millisecond tick count.
//
// All of it runs on the user-interface thread.

#include <QString>

#include <cstdint>

namespace vexlor::forms {

// The application title names the program in message boxes, the task bar and the about box.
void setApplicationTitle(const QString &title);
QString applicationTitle();

// The help file handed to the help viewer with every help request.
void setHelpFile(const QString &path);
QString helpFile();
// The executable's path with the extension of its file name replaced by ".HLP" (appended when
// the file name has none; a full stop in a folder name does not count).
QString helpFileForExecutable(const QString &executablePath);

// Processes every pending window message once (timers, paints, input), then returns.
void processMessages();

// Shows the hourglass for the whole application while at least one request is outstanding.
// Calls nest: every setBusyCursor(true) needs one setBusyCursor(false).
void setBusyCursor(bool busy);

// Milliseconds from a monotonic clock, wrapping at 2^32: only differences are meaningful, and
// a difference of two readings taken as unsigned survives the wrap.
std::uint32_t tickCount();

} // namespace vexlor::forms
