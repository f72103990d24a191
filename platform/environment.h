// Process environment variables as UTF-8 text. Reading is safe from any thread;
// changing is meant for start-up and tests, before other threads read.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace platform
