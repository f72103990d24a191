// Linux backend of the debugger output: standard error while ZENTU_DEBUG_OUTPUT is set.
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

bool DebugOutputWanted() {
  static const bool wanted = std::getenv("ZENTU_DEBUG_OUTPUT") != nullptr;  // read once, then constant
  return wanted;
}

void DebugOutput(const char* line) {
  if (DebugOutputWanted()) std::fputs(line, stderr);
}

}  // namespace platform
