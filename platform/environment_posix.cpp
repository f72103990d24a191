// Linux backend of the environment: getenv/setenv.
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  // Copied because a later setenv or unsetenv may invalidate getenv's pointer; a variable set to
  // nothing gives an empty string, not nullopt.
  return std::string(value);
}

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace platform
