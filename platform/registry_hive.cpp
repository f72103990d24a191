// Portable: parsing and writing the .reg export form of one registry root.
#include "platform/registry_hive.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform {
namespace {

// Turns .reg export text into a map of registry keys and writes that map back as text. Parse first
// decodes the bytes to UTF-8, then joins wrapped hex lines and handles one logical line at a time,
// with key lines choosing where the following values go. Serialize goes the other way and falls
// back to hex for data that the quoted or dword forms would not give back unchanged. Lookups share
// one normalized path form, so case and stray separators do not matter, while the spelling first
// used is kept for output. A refusal gives up the whole hive rather than returning part of it.
std::string TrimSeparators(std::string_view path) {
  std::string out;
  for (const char c : path) {
    // A separator is kept only after another character, so leading and doubled ones vanish:
    // "\\A\\\\b\\" becomes "A\\b" once the trailing one is popped below.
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
  // Stops before the last two bytes, the terminator checked above. Data of exactly two zero bytes
  // skips the loop and counts as the plain empty string.
  for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
    const unsigned unit = d[i] | (d[i + 1] << 8);
    // Surrogates are turned away too, paired or not, so such text is written as hex, which keeps
    // the units exactly as stored.
    if (unit == 0 || unit == '\r' || unit == '\n' || (unit >= 0xD800 && unit <= 0xDFFF)) return false;
  }
  return true;
}

// The inverse of ReadQuoted for backslash and quote. Other characters go out as they are; for
// value data, IsPlainString has already excluded line breaks.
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
// Escapes: \\, \" and \n (a line feed, as the editor writes one); any other is refused.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash as the last character escapes nothing, so the text is refused.
    if (pos >= line.size()) return false;
    const char escaped = line[pos++];
    if (escaped == '\\' || escaped == '"') {
      out.push_back(escaped);
    } else if (escaped == 'n') {
      out.push_back('\n');
    } else {
      return false;
    }
  }
  // The text ran out before a closing quote.
  return false;
}

// "xx,xx,..." with optional blanks around the commas; nothing else.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  };
  skipBlanks();
  // Nothing after the prefix is valid and means zero-length data, which is also how Serialize
  // writes an empty binary value.
  if (pos == text.size()) return true;
  for (;;) {
    unsigned value = 0;
    int digits = 0;
    // Takes one or two digits, so "1,2" gives 01 02. With "abc" the loop stops after "ab", and the
    // "c" then fails the comma test below.
    while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])) && digits < 2) {
      const char c = text[pos++];
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
      ++digits;
    }
    // Also catches a trailing comma: after "01," the loop comes round again and finds no digit.
    if (digits == 0) return false;
    out.push_back(static_cast<std::uint8_t>(value));
    skipBlanks();
    if (pos == text.size()) return true;
    if (text[pos++] != ',') return false;
    skipBlanks();
  }
}

// Chooses the form by its prefix, compared with case. ansiForm matters only to the numbered hex
// types, because quoted text was already converted together with the file.
bool ParseValueData(std::string_view text, HiveValue& value, bool ansiForm) {
  if (!text.empty() && text.front() == '"') {
    std::size_t pos = 0;
    std::string plain;
    // The closing quote must be the last character, so anything after it refuses the line instead
    // of being dropped.
    if (!ReadQuoted(text, pos, plain) || pos != text.size()) return false;
    const std::string bytes = text::Utf8ToUtf16LeBytes(plain, true);
    value.type = kRegSz;
    value.data.assign(bytes.begin(), bytes.end());
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    const std::string_view digits = text.substr(6);
    // Eight digits fill 32 bits, so a ninth would overflow v. Fewer are accepted without padding:
    // "dword:1" is 1.
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t v = 0;
    for (const char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    value.type = kRegDword;
    // Stored low byte first, so 0x12345678 becomes 78 56 34 12.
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
    // The digits begin at offset 4, so a close of 4 means there are none and a close above 12
    // means more than eight. "hex(2):" has its close at 5.
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    std::uint32_t type = 0;
    for (const char c : text.substr(4, close - 4)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      type = type * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    value.type = type;
    if (!ParseHexBytes(text.substr(close + 2), value.data)) return false;
    // The older form keeps text values in the ANSI code page; here they are UTF-16LE.
    if (ansiForm && (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz)) {
      // The bytes are converted with their nulls, and no terminator is added. In code page text,
      // 25,41,25,00 ends up as 25 00 41 00 25 00 00 00.
      const auto utf8 = text::FromCodePage(text::AnsiCodePage(), std::string(value.data.begin(), value.data.end()), false);
      if (!utf8) return false;
      const std::u16string units = text::Utf8ToUtf16(*utf8);
      value.data.clear();
      for (const char16_t unit : units) {
        value.data.push_back(static_cast<std::uint8_t>(unit));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
      }
    }
    return true;
  }
  return false;
}

// The file's text as UTF-8, and whether it is the older ANSI form; nullopt with a
// reason when it is neither form.
std::optional<std::string> DecodeFileText(std::string_view bytes, bool& ansiForm, std::string& reason) {
  ansiForm = false;
  std::string utf8;
  // FF FE is the UTF-16LE byte-order mark. It is tested first because such text must be decoded
  // before its header can be compared.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (bytes.size() % 2 != 0) {
      reason = "UTF-16 text of odd length";
      return std::nullopt;
    }
    // The mark is not part of the text: a file of 10 bytes gives 4 units.
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                       (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    utf8 = text::Utf16ToUtf8(units);
  } else {
    // Dropped before the header tests, which would otherwise meet the mark instead of the first
    // letter.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.remove_prefix(3);
    // The header is plain ASCII, so it can be recognised in the raw bytes before the code page
    // conversion that it calls for.
    if (bytes.rfind("REGEDIT4", 0) == 0) {
      ansiForm = true;
      auto converted = text::FromCodePage(text::AnsiCodePage(), bytes, true);
      if (!converted) {
        reason = "text not valid in the ANSI code page";
        return std::nullopt;
      }
      return converted;
    }
    // Used only as a validity check. The converted text is discarded and the original bytes are
    // kept.
    if (!text::FromCodePage(text::kCodePageUtf8, bytes, true)) {
      reason = "text not valid UTF-8";
      return std::nullopt;
    }
    utf8.assign(bytes);
  }
  return utf8;
}

// Registry editor's line layout of hex data: wrapped with a backslash once a line
// reaches 77 characters, continued after two blanks.
void AppendHexData(std::string& out, std::size_t lineLength, const std::vector<std::uint8_t>& data) {
  // The count includes the value name and prefix. "KvID1"=hex: with its quotes takes 12 characters
  // and a byte with its comma takes 3, so the line breaks after 22 bytes (12 + 66 = 78; 21 bytes
  // give 75). A continuation line starts at 2 and breaks after 25 bytes (2 + 75 = 77).
  constexpr std::size_t kMaxHexChars = 77;
  char byte[3];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
    // No comma follows the last byte, since ParseHexBytes refuses a trailing one. It also keeps a
    // wrap from being started with nothing to follow.
    if (i + 1 == data.size()) break;
    out += ',';
    lineLength += 3;
    if (lineLength >= kMaxHexChars) {
      out += "\\\n  ";
      lineLength = 2;
    }
  }
}

}  // namespace

// A linear search in creation order; the empty name finds the default value. The pointer refers
// into the vector, so adding or erasing values can invalidate it.
HiveValue* HiveKey::FindValue(std::string_view name) {
  for (HiveValue& value : values)
    if (text::EqualsIgnoreCase(value.name, name)) return &value;
  return nullptr;
}

const HiveValue* HiveKey::FindValue(std::string_view name) const {
  // The cast shares one search between both overloads. That search changes nothing, and the result
  // is handed out as const again.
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

// Returns a reference into a std::map, whose nodes stay in place when other keys are inserted or
// erased. Parse relies on this to hold on to the current key while it adds values.
HiveKey& RegistryHive::Ensure(std::string_view path) {
  const std::string trimmed = TrimSeparators(path);
  // Every prefix that ends before a separator is a parent; create the missing ones.
  HiveKey* key = nullptr;
  // For "A\\b" the ends that pass are 0, 1 and 3, giving the prefixes "", "A" and "A\\b". An empty
  // path stops after the first pass with the root key.
  for (std::size_t end = 0;; ++end) {
    if (end != trimmed.size() && trimmed[end] != '\\' && end != 0) continue;
    const std::string prefix = trimmed.substr(0, end);
    // try_emplace leaves an existing key and its values alone, and the path is set only for a new
    // one. A later "SOFTWARE" therefore keeps the earlier spelling "Software".
    auto [it, inserted] = m_keys.try_emplace(text::ToLowerAscii(prefix));
    if (inserted) it->second.path = prefix;
    key = &it->second;
    if (end == trimmed.size()) break;
  }
  return *key;
}

bool RegistryHive::DeleteTree(std::string_view path) {
  const std::string normalized = NormalizedPath(path);
  // The root cannot be deleted, so the root key made by the constructor stays.
  if (normalized.empty() || !m_keys.count(normalized)) return false;
  // The added separator keeps siblings apart: deleting "a" must not remove "ab".
  const std::string prefix = normalized + "\\";
  // Walks the whole map because a key and its subkeys need not be neighbours: "a b" sorts between
  // "a" and "a\\x", as a blank sorts before a backslash.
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
  // For the root the prefix is empty and matches all keys. The loop below then has to pick out the
  // direct ones.
  const std::string prefix = normalized.empty() ? std::string() : normalized + "\\";
  std::vector<std::string> names;
  // Keys sharing a prefix are contiguous in the sorted map, so the walk can stop at the first one
  // without it. A missing key simply yields no names.
  for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    const std::string rest = it->first.substr(prefix.size());
    // An empty rest is the root key itself. One with a separator lies deeper, and its parent is in
    // the map on its own because Ensure creates parents.
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    // Takes the name in its original case from the end of the stored path. For
    // "software\\zentutest" under "software" the rest has 9 characters, and the last 9 of the path
    // are "ZentuTest".
    names.push_back(it->second.path.substr(it->second.path.size() - rest.size()));
  }
  return names;
}

// Serialize writes the path unescaped between brackets, so a line break would split the key line.
// A "]" within the path is allowed, since Parse removes just the last one.
bool RegistryHive::IsStorableKeyPath(std::string_view path) {
  return path.find_first_of("\r\n") == std::string_view::npos && text::FromCodePage(text::kCodePageUtf8, path, true);
}

bool RegistryHive::IsStorableValueName(std::string_view name) {
  return name.find('\0') == std::string_view::npos && IsStorableKeyPath(name);
}

std::optional<RegistryHive> RegistryHive::Parse(std::string_view bytes, std::string_view rootName, ParseError* error) {
  RegistryHive hive;
  std::size_t lineNumber = 0;
  // Captures lineNumber by reference and so reports the line reached at the time of the call. It
  // is still 0 when decoding fails, as no line has been counted.
  const auto refuse = [&](std::string reason) -> std::optional<RegistryHive> {
    if (error) *error = ParseError{lineNumber, std::move(reason)};
    return std::nullopt;
  };
  if (bytes.empty()) return hive;
  bool ansiForm = false;
  std::string reason;
  const std::optional<std::string> decoded = DecodeFileText(bytes, ansiForm, reason);
  if (!decoded) return refuse(reason);
  const std::string_view text = *decoded;

  HiveKey* current = nullptr;
  bool header = false;
  bool deletedKey = false;  // values below "[-key]" belong to nothing
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // A copy, not a view, because continuation lines are appended to it.
    std::string logical(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    const std::size_t firstLine = lineNumber;
    if (!logical.empty() && logical.back() == '\r') logical.pop_back();
    // A hex value goes on over the next lines while a line ends with a backslash.
    const bool hexValue = logical.find("=hex") != std::string::npos;
    while (hexValue && !logical.empty() && logical.back() == '\\') {
      logical.pop_back();
      // Reports the line reached, which for a value wrapped several times is its last line, not
      // its first.
      if (pos >= text.size()) return refuse("hex value ends with a continuation mark");
      end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view next = text.substr(pos, end - pos);
      pos = end + 1;
      ++lineNumber;
      if (!next.empty() && next.back() == '\r') next.remove_suffix(1);
      while (!next.empty() && (next.front() == ' ' || next.front() == '\t')) next.remove_prefix(1);
      logical += next;
    }
    std::string_view line = logical;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    // Joining may have moved lineNumber on, so it is set back to the line where the value began.
    const auto refuseLine = [&](const std::string& what) {
      lineNumber = firstLine;
      return refuse(what);
    };
    if (!header) {
      // The first line that is neither blank nor a comment must be the header, and it must match
      // the encoding found: "REGEDIT4" inside UTF-16 text is refused.
      if (line != (ansiForm ? "REGEDIT4" : "Windows Registry Editor Version 5.00")) return refuseLine("not a registry export header");
      header = true;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') return refuseLine("key line without its closing bracket");
      std::string_view path = line.substr(1, line.size() - 2);
      const bool remove = !path.empty() && path.front() == '-';
      if (remove) path.remove_prefix(1);
      // The root name must be followed by a separator or the end, so "HKEY_CURRENT_USERX" does not
      // pass as HKEY_CURRENT_USER.
      if (path.size() < rootName.size() || !text::EqualsIgnoreCase(path.substr(0, rootName.size()), rootName) ||
          (path.size() > rootName.size() && path[rootName.size()] != '\\'))
        return refuseLine("key outside " + std::string(rootName));
      path.remove_prefix(rootName.size());
      // Cleared before the deletion below, which may erase the very key it points to.
      current = nullptr;
      deletedKey = remove;
      if (remove) {
        // The result is ignored: deleting a key that is not there is no error.
        hive.DeleteTree(path);
      } else {
        current = &hive.Ensure(path);
      }
      continue;
    }
    if (!current && !deletedKey) return refuseLine("value before any key");
    HiveValue value;
    std::size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else if (!ReadQuoted(line, at, value.name)) {
      return refuseLine("unreadable value name");
    }
    if (at >= line.size() || line[at] != '=') return refuseLine("value without \"=\"");
    const std::string_view data = line.substr(at + 1);
    // The name and the "=" have been checked by now, but the data below a deleted key is skipped
    // unread.
    if (deletedKey) continue;
    if (data == "-") {
      std::erase_if(current->values, [&](const HiveValue& v) { return text::EqualsIgnoreCase(v.name, value.name); });
      continue;
    }
    if (!ParseValueData(data, value, ansiForm)) return refuseLine("unreadable value data");
    // A repeated name replaces the earlier value, including its spelling, but keeps its position,
    // so the last one wins.
    if (HiveValue* existing = current->FindValue(value.name)) {
      *existing = std::move(value);
    } else {
      current->values.push_back(std::move(value));
    }
  }
  // Reached by a file of nothing but blank lines and comments. Unlike an empty file, it is
  // refused.
  if (!header) return refuse("no registry export header");
  return hive;
}

std::string RegistryHive::Serialize(std::string_view rootName) const {
  std::string out = "Windows Registry Editor Version 5.00\n";
  // Map order puts the root first and a parent before its subkeys, and makes the output depend on
  // the content rather than on insertion order. Keys without values still get their line, so they
  // survive a rewrite.
  for (const auto& [normalized, key] : m_keys) {
    out += "\n[";
    out += rootName;
    if (!key.path.empty()) out += "\\" + key.path;
    out += "]\n";
    for (const HiveValue& value : key.values) {
      const std::size_t lineStart = out.size();
      out += value.name.empty() ? std::string("@") : Quote(value.name);
      out += '=';
      if (IsPlainString(value)) {
        out += Quote(text::Utf16LeBytesToUtf8(value.data.data(), value.data.size()));
      } else if (value.type == kRegDword && value.data.size() == 4) {
        char number[16];
        std::snprintf(number, sizeof number, "dword:%08x",
                      value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<unsigned>(value.data[3]) << 24));
        out += number;
      } else {
        char prefix[24];
        if (value.type == kRegBinary) {
          std::snprintf(prefix, sizeof prefix, "hex:");
        } else {
          std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        }
        out += prefix;
        // The length so far covers the name, "=" and prefix, counted in bytes, so a name outside
        // ASCII wraps earlier than its visible width suggests.
        AppendHexData(out, out.size() - lineStart, value.data);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
