// Portable: parsing and writing the .reg export form of one registry root.
#include "platform/registry_hive.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string TrimSeparators(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// A REG_SZ that reads back unchanged as "text": even size, one terminator at the end,
// no other nulls, no line breaks.
bool IsPlainString(const HiveValue& value) {
  const auto& d = value.data;
  if (value.type != kRegSz || d.size() < 2 || d.size() % 2 != 0) return false;
  if (d[d.size() - 1] != 0 || d[d.size() - 2] != 0) return false;
  for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
    const unsigned unit = d[i] | (d[i + 1] << 8);
    if (unit == 0 || unit == '\r' || unit == '\n' || (unit >= 0xD800 && unit <= 0xDFFF)) return false;
  }
  return true;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after the close.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c == '\\' && pos < line.size()) {
      out.push_back(line[pos++]);
    } else {
      out.push_back(c);
    }
  }
  return false;
}

std::string HexBytes(const std::vector<std::uint8_t>& data) {
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", data[i]);
    out += byte;
  }
  return out;
}

bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ',' || text[pos] == ' ')) ++pos;
    if (pos >= text.size()) break;
    unsigned value = 0;
    int digits = 0;
    while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])) && digits < 2) {
      const char c = text[pos++];
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
      ++digits;
    }
    if (digits == 0) return false;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

bool ParseValueData(std::string_view text, HiveValue& value) {
  if (!text.empty() && text.front() == '"') {
    std::size_t pos = 0;
    std::string plain;
    if (!ReadQuoted(text, pos, plain)) return false;
    const std::string bytes = text::Utf8ToUtf16LeBytes(plain, true);
    value.type = kRegSz;
    value.data.assign(bytes.begin(), bytes.end());
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    const std::string digits(text.substr(6));
    char* end = nullptr;
    const unsigned long number = std::strtoul(digits.c_str(), &end, 16);
    if (end == digits.c_str()) return false;
    const auto v = static_cast<std::uint32_t>(number);
    value.type = kRegDword;
    value.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 24)};
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    value.type = kRegBinary;
    return ParseHexBytes(text.substr(4), value.data);
  }
  if (text.rfind("hex(", 0) == 0) {
    const auto close = text.find("):");
    if (close == std::string_view::npos) return false;
    const std::string typeText(text.substr(4, close - 4));
    value.type = static_cast<std::uint32_t>(std::strtoul(typeText.c_str(), nullptr, 16));
    return ParseHexBytes(text.substr(close + 2), value.data);
  }
  return false;
}

}  // namespace

HiveValue* HiveKey::FindValue(std::string_view name) {
  for (HiveValue& value : values)
    if (text::EqualsIgnoreCase(value.name, name)) return &value;
  return nullptr;
}

const HiveValue* HiveKey::FindValue(std::string_view name) const {
  return const_cast<HiveKey*>(this)->FindValue(name);
}

std::string RegistryHive::NormalizedPath(std::string_view path) { return text::ToLowerAscii(TrimSeparators(path)); }

HiveKey* RegistryHive::Find(std::string_view path) {
  const auto it = m_keys.find(NormalizedPath(path));
  return it == m_keys.end() ? nullptr : &it->second;
}

const HiveKey* RegistryHive::Find(std::string_view path) const {
  const auto it = m_keys.find(NormalizedPath(path));
  return it == m_keys.end() ? nullptr : &it->second;
}

HiveKey& RegistryHive::Ensure(std::string_view path) {
  const std::string trimmed = TrimSeparators(path);
  // Every prefix that ends before a separator is a parent; create the missing ones.
  HiveKey* key = nullptr;
  for (std::size_t end = 0;; ++end) {
    if (end != trimmed.size() && trimmed[end] != '\\' && end != 0) continue;
    const std::string prefix = trimmed.substr(0, end);
    auto [it, inserted] = m_keys.try_emplace(text::ToLowerAscii(prefix));
    if (inserted) it->second.path = prefix;
    key = &it->second;
    if (end == trimmed.size()) break;
  }
  return *key;
}

bool RegistryHive::DeleteTree(std::string_view path) {
  const std::string normalized = NormalizedPath(path);
  if (normalized.empty() || !m_keys.count(normalized)) return false;
  const std::string prefix = normalized + "\\";
  for (auto it = m_keys.begin(); it != m_keys.end();) {
    if (it->first == normalized || it->first.rfind(prefix, 0) == 0) {
      it = m_keys.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

std::vector<std::string> RegistryHive::Children(std::string_view path) const {
  const std::string normalized = NormalizedPath(path);
  const std::string prefix = normalized.empty() ? std::string() : normalized + "\\";
  std::vector<std::string> names;
  for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    const std::string rest = it->first.substr(prefix.size());
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    names.push_back(it->second.path.substr(it->second.path.size() - rest.size()));
  }
  return names;
}

RegistryHive RegistryHive::Parse(std::string_view text, std::string_view rootName) {
  RegistryHive hive;
  HiveKey* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string_view path = line.substr(1, line.size() - 2);
      current = nullptr;
      if (path.size() < rootName.size() || !text::EqualsIgnoreCase(path.substr(0, rootName.size()), rootName)) continue;
      path.remove_prefix(rootName.size());
      if (!path.empty() && path.front() != '\\') continue;
      current = &hive.Ensure(path);
      continue;
    }
    if (!current) continue;
    HiveValue value;
    std::size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else if (!ReadQuoted(line, at, value.name)) {
      continue;
    }
    if (at >= line.size() || line[at] != '=') continue;
    if (!ParseValueData(line.substr(at + 1), value)) continue;
    if (HiveValue* existing = current->FindValue(value.name)) {
      *existing = std::move(value);
    } else {
      current->values.push_back(std::move(value));
    }
  }
  return hive;
}

std::string RegistryHive::Serialize(std::string_view rootName) const {
  std::string out = "Windows Registry Editor Version 5.00\n";
  for (const auto& [normalized, key] : m_keys) {
    out += "\n[";
    out += rootName;
    if (!key.path.empty()) out += "\\" + key.path;
    out += "]\n";
    for (const HiveValue& value : key.values) {
      out += value.name.empty() ? std::string("@") : Quote(value.name);
      out += '=';
      if (IsPlainString(value)) {
        out += Quote(text::Utf16LeBytesToUtf8(value.data.data(), value.data.size()));
      } else if (value.type == kRegDword && value.data.size() == 4) {
        char number[16];
        std::snprintf(number, sizeof number, "dword:%08x",
                      value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<unsigned>(value.data[3]) << 24));
        out += number;
      } else if (value.type == kRegBinary) {
        out += "hex:" + HexBytes(value.data);
      } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        out += prefix + HexBytes(value.data);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
