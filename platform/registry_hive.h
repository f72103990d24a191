// The registry stand-in's model of one root: keys with their values, read from and
// written to the human-readable .reg export form. Pure logic: no files, no locks
// (registry_posix.cpp adds those).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HiveValue {
  std::string name;  // "" is the key's default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct HiveKey {
  std::string path;               // as first created, backslash separated, "" for the root
  std::vector<HiveValue> values;  // in creation order

  HiveValue* FindValue(std::string_view name);
  const HiveValue* FindValue(std::string_view name) const;
};

class RegistryHive {
 public:
  RegistryHive() { Ensure(""); }  // the root key always exists

  // Tolerant of foreign lines: what cannot be read is skipped.
  static RegistryHive Parse(std::string_view text, std::string_view rootName);
  std::string Serialize(std::string_view rootName) const;

  HiveKey* Find(std::string_view path);
  const HiveKey* Find(std::string_view path) const;
  // Opens or creates the key and every missing parent.
  HiveKey& Ensure(std::string_view path);
  // Removes the key and everything below it; false when it does not exist.
  bool DeleteTree(std::string_view path);
  // Names of the direct subkeys.
  std::vector<std::string> Children(std::string_view path) const;

  // "a\\b\\" and "\\A\\b" name the same key: separators trimmed, case folded.
  static std::string NormalizedPath(std::string_view path);

 private:
  std::map<std::string, HiveKey> m_keys;  // by lower-case normalized path
};

}  // namespace platform
