#include "cli/console.h"

#include <windows.h>

namespace vexlor::cli {

void ignoreBrokenPipe() {} // a closed pipe is a write error on Windows already

bool inputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

} // namespace vexlor::cli
