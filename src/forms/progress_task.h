#pragma once
// Long file operations (save, load, export of a large log) without a frozen program.
//
// runWithProgress runs the job on a worker thread and waits for it on the user-interface thread
// in a local event loop, so every window keeps painting and capturing meanwhile. Once the job has
// run longer than the delay (500 ms), a progress box with Cancel (dialogs().progress()) shows how
// far it got; Cancel is handed to the job through its progress callback, which answers false from
// then on. The job decides what a stop leaves behind; the file operations leave the old file.
//
// The job must not touch widgets. It may read what stays valid while the caller waits (a log
// view). No command may run inside the wait: until the box shows, the wait holds back the user's
// input (keys, mouse), and the box, once shown, is modal. What still arrives (the window system
// closing a window) asks progressRunning() and waits for the job's end.

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace vexlor::forms {

// Told by the job how far it got (done of total, in the job's own units) between its steps;
// answers false once the user has cancelled. The same shape as the file operations' progress
// callback, so theirs is handed on as it is.
using JobProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Runs job(progress) on a worker thread; returns once it has returned. True when the user
// cancelled before the job ended.
bool runWithProgress(QWidget *owner, const QString &text,
                     const std::function<void(const JobProgress &)> &job);

// True while runWithProgress waits for a job.
bool progressRunning();

// Milliseconds a job runs before the box shows; 0 shows it before the job starts (and a box
// cancelled at once stops the job before its first block). For tests.
void setProgressDelay(int milliseconds);

} // namespace vexlor::forms
