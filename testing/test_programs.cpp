/*
 * Finds sibling binaries from the running program's own path, so the current directory doesn't
 * matter.
 */
#include "testing/test_programs.h"

#include "platform/filesystem.h"
#include "platform/process.h"

namespace testing_support {
namespace {

std::string Folder() {
  const std::string self = platform::CurrentProgramPath();
  // Without a separator, npos + 1 wraps to 0 and the folder is empty.
  return self.substr(0, self.find_last_of("/\\") + 1);
}

}  // namespace

std::string ProgramBeside(const std::string& name) {
  return Folder() + name + (platform::kPathSeparator == '\\' ? ".exe" : "");
}

std::string LibraryBeside(const std::string& name) {
  return Folder() + name + (platform::kPathSeparator == '\\' ? ".dll" : ".so");
}

}  // namespace testing_support
