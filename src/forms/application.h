#pragma once
// The application-wide services the windows use: the title, the user guide's folder, processing
// pending messages during a wait, the busy cursor and the millisecond tick count.
//
// All of it runs on the user-interface thread.

#include <QString>

#include <cstdint>

namespace vexlor::forms {

// The application title names the program in message boxes, the task bar and the about box.
void setApplicationTitle(const QString &title);
QString applicationTitle();

// The user guide's folder, handed to the help window with every help request.
void setHelpFolder(const QString &path);
QString helpFolder();
// The guide's folder for the running program (see guide_location.h).
QString guideFolderForRunningProgram();

// Keeps Qt's painting to one helper thread. Qt hands a fill or an image conversion of more than
// about a hundred lines to its global thread pool in 64-line slices, one pooled thread each (as
// many threads as the machine has cores): for a window's small, frequent repaints (a scroll
// bar's groove as the thumb moves under a stream) that is a wake-up of every pooled thread and
// of this one, and no faster. Nothing of ours runs in that pool. Call once, after the
// application object exists.
void limitPaintHelpers();

// Processes every pending window message once (timers, paints, input), then returns.
void processMessages();

// Shows the hourglass for the whole application while at least one request is outstanding.
// Calls nest: every setBusyCursor(true) needs one setBusyCursor(false).
void setBusyCursor(bool busy);

// Milliseconds from a monotonic clock, wrapping at 2^32: only differences are meaningful, and
// a difference of two readings taken as unsigned survives the wrap.
std::uint32_t tickCount();

} // namespace vexlor::forms
