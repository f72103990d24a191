// Windows backend of the environment: the process's Unicode environment block, which
// programs started later inherit.
#include <windows.h>

#include "platform/environment.h"
#include "platform/win_text.h"

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wideName = Wide(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length);
  return Narrow(value);
}

void SetEnv(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

void UnsetEnv(const std::string& name) { SetEnvironmentVariableW(Wide(name).c_str(), nullptr); }

}  // namespace platform
