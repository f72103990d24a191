// Windows backend of the debugger output: OutputDebugStringA, always.
#include <windows.h>

#include "platform/debug_output.h"

namespace platform {

bool DebugOutputWanted() { return true; }

void DebugOutput(const char* line) { OutputDebugStringA(line); }

}  // namespace platform
