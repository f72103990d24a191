// The registry: keys under the three roots the system uses, with string, 32-bit and
// binary values, enumeration, deletion, and reads limited to a caller's byte size as
// the Windows calls have them.
//
// Values are kept as the OS keeps them: a type and raw bytes, strings as UTF-16LE with
// their terminating null. The convenience members convert at this edge.
//
// A RegKey belongs to one thread at a time; different keys may be used concurrently
// (the Linux stand-in serialises whole-hive reads and writes with a file lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Result of reading a value into a limited buffer, as RegQueryValueEx reports it.
enum class RegRead { Ok, NotFound, MoreData, Failed };

class RegKey {
 public:
  RegKey() = default;
  ~RegKey();
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key (subkey path with backslashes, case-insensitive).
  bool Open(RegRoot root, std::string_view subkey);
  // Opens the key, creating it and any missing parents.
  bool Create(RegRoot root, std::string_view subkey);
  bool IsOpen() const;
  void Close();

  // RegQueryValueEx: reads at most capacity bytes into data. On MoreData nothing is
  // read and *size receives the size needed; *type and *size are filled on Ok.
  RegRead QueryValue(std::string_view name, std::uint32_t* type, void* data, std::uint32_t capacity,
                     std::uint32_t* size) const;
  // The whole value, whatever its size.
  std::optional<std::vector<std::uint8_t>> QueryRaw(std::string_view name, std::uint32_t* type = nullptr) const;
  // A 32-bit value (REG_DWORD, 4 bytes).
  std::optional<std::uint32_t> QueryDword(std::string_view name) const;
  // A string value up to its first null, read with the given byte limit.
  std::optional<std::string> QueryString(std::string_view name, std::uint32_t capacityBytes = 0xFFFFFFFF) const;

  bool SetValue(std::string_view name, std::uint32_t type, const void* data, std::uint32_t size);
  bool SetString(std::string_view name, std::string_view utf8);  // REG_SZ, terminator included
  bool SetDword(std::string_view name, std::uint32_t value);
  bool SetBinary(std::string_view name, const void* data, std::uint32_t size);
  bool DeleteValue(std::string_view name);

  // Number of values; empty on failure.
  std::optional<std::uint32_t> ValueCount() const;
  // RegEnumValue: the value at index, with limits on the name (characters, terminator
  // included) and the data (bytes). MoreData when either does not fit.
  struct EnumeratedValue {
    std::string name;
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data;
  };
  RegRead EnumValue(std::uint32_t index, EnumeratedValue& out, std::uint32_t nameCapacityChars,
                    std::uint32_t dataCapacityBytes) const;
  std::vector<std::string> SubkeyNames() const;

  // Deletes a key with all its subkeys and values (RegDeleteTree).
  static bool DeleteTree(RegRoot root, std::string_view subkey);

 private:
  RegRoot m_root = RegRoot::CurrentUser;
  std::string m_path;          // Linux: the key path as opened
  std::uintptr_t m_handle = 0;  // Windows: the HKEY; Linux: 1 while open
};

}  // namespace platform
