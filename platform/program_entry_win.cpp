// Windows entry point of a GUI program: the UTF-16 command line, split as the C
// run-time splits it, handed to ProgramMain as UTF-8.
#include <windows.h>
#include <shellapi.h>

#include "platform/program_entry.h"
#include "platform/win_text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(platform::Narrow(arguments[i], wcslen(arguments[i])));
  LocalFree(arguments);
  return ProgramMain(std::move(args));
}
