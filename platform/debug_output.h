// The debugger's output (OutputDebugStringA on Windows). Linux stand-in: standard error,
// only while the environment variable ZENTU_DEBUG_OUTPUT is set, so that tracing costs
// nothing otherwise.
#pragma once

namespace platform {

// True when a debugger (or the stand-in) takes the lines; callers skip formatting otherwise.
bool DebugOutputWanted();
void DebugOutput(const char* line);

}  // namespace platform
