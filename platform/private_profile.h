// The private-profile INI functions with their Windows semantics: sections and keys
// compared without regard to case, the default for anything missing, the OS's integer
// parse, values cut to the caller's buffer, and the file created on the first write.
// Safe from any thread; concurrent writers each rewrite the whole file.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// GetPrivateProfileString into a buffer of capacityChars UTF-16 units: at most
// capacityChars - 1 of them are returned. The default when the file, section or key
// is missing.
std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                              const std::string& path, std::size_t capacityChars = 260);

// GetPrivateProfileInt: the leading decimal number of the value (sign allowed, 0 when
// there are no digits); the default when the key is missing or empty.
int ReadProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);

// WritePrivateProfileString: sets key = value in the section, creating the file and the
// section when missing. False when the file cannot be written.
bool WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& path);

}  // namespace platform
