// The entry point of a program, the same on every target: the platform's own entry
// (main, or wWinMain for a Windows GUI program) converts the arguments to UTF-8 and
// calls ProgramMain, which the program defines. Element 0 is the program's path.
#pragma once

#include <string>
#include <vector>

int ProgramMain(std::vector<std::string> args);
