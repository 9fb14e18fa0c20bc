#pragma once
// What the command-line tool needs to know and set about its own console.

namespace vexlor::cli {

// A reader of standard output that goes away (| head) must not end the process: writes then
// fail as errors instead. Nothing to do where no such signal exists.
void ignoreBrokenPipe();

// Standard output carries the export's bytes as they are: no newline translation (Windows' text
// mode would turn the export's CR LF into CR CR LF). Nothing to do where output is never
// translated.
void useBinaryOutput();

// Whether standard input is a terminal (a user who can answer a question).
bool inputIsTerminal();

} // namespace vexlor::cli
