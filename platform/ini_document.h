// The text of an INI file as the private-profile functions see it: sections of
// key=value lines. Keeps every line it does not change, so that a rewrite leaves the
// rest of the file as it was. Pure logic, used by the Linux backend.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniDocument {
 public:
  static IniDocument Parse(std::string_view text);
  std::string Serialize() const;

  // The value as GetPrivateProfileString returns it: blanks around it removed, and one
  // pair of enclosing quotes (" or ') removed.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  // Index of the section's header line, or npos.
  std::size_t FindSection(std::string_view section) const;
  // Index of the key's line within the section starting after header, or npos.
  std::size_t FindKey(std::size_t header, std::string_view key) const;
  std::size_t SectionEnd(std::size_t header) const;

  std::vector<std::string> m_lines;  // without line ends
};

}  // namespace platform
