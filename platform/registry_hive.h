// The registry stand-in's model of one root: keys with their values, read from and
// written to the human-readable .reg export form. Pure logic: no files, no locks
// (registry_posix.cpp adds those).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

  // Why a file was refused: its line (1-based) and the reason.
  struct ParseError {
    std::size_t line = 0;
    std::string reason;
  };
  // Reads the whole export form: "Windows Registry Editor Version 5.00" in UTF-8 or in
  // UTF-16LE with its byte-order mark, or "REGEDIT4" in the ANSI code page; comments,
  // wrapped hex lines, escapes, deleted keys ("[-key]") and values ("name"=-). A file
  // with anything else is refused whole (nullopt, and why), so that nothing in it is
  // lost by a later rewrite. An empty text is an empty hive.
  static std::optional<RegistryHive> Parse(std::string_view text, std::string_view rootName, ParseError* error = nullptr);
  // The 5.00 form in UTF-8; binary values wrapped as the registry editor wraps them.
  std::string Serialize(std::string_view rootName) const;

  // A key path or value name that the file form can keep and read back: valid UTF-8,
  // no line break; a value name has no NUL either.
  static bool IsStorableKeyPath(std::string_view path);
  static bool IsStorableValueName(std::string_view name);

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
