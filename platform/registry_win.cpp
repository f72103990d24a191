// Windows backend of the registry: the Reg* functions of advapi32.
#include <windows.h>

#include <vector>

#include "platform/registry.h"
#include "platform/win_text.h"

namespace platform {
namespace {

// The predefined root handles are ready for use and are not closed by this class. The last return
// covers a value outside the enumerators.
HKEY RootKey(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
  }
  return HKEY_CURRENT_USER;
}

// RegKey keeps its HKEY as an integer, where 0 means no open key.
HKEY Handle(std::uintptr_t handle) { return reinterpret_cast<HKEY>(handle); }

// ERROR_NO_MORE_ITEMS would land in the default case as Failed, so EnumValue checks for it before
// calling this.
RegRead ReadResult(LONG status) {
  switch (status) {
    case ERROR_SUCCESS: return RegRead::Ok;
    case ERROR_FILE_NOT_FOUND: return RegRead::NotFound;
    case ERROR_MORE_DATA: return RegRead::MoreData;
    default: return RegRead::Failed;
  }
}

constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

}  // namespace

// The previous key is closed first and the members are set only on success, so a failed Open
// leaves the object closed, not on its old key.
bool RegKey::Open(RegRoot root, std::string_view subkey) {
  Close();
  HKEY key = nullptr;
  // Keys the user may only read are opened by the second attempt. Open then still returns true,
  // and it is SetValue or DeleteValue that later returns false.
  if (RegOpenKeyExW(RootKey(root), Wide(std::string(subkey)).c_str(), 0, kAccess, &key) != ERROR_SUCCESS &&
      RegOpenKeyExW(RootKey(root), Wide(std::string(subkey)).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  m_root = root;
  m_path = std::string(subkey);
  m_handle = reinterpret_cast<std::uintptr_t>(key);
  return true;
}

// An existing key is opened, and missing keys along the path are created. Unlike Open there is no
// read-only fallback: without full access the call fails and the object stays closed.
bool RegKey::Create(RegRoot root, std::string_view subkey) {
  Close();
  HKEY key = nullptr;
  if (RegCreateKeyExW(RootKey(root), Wide(std::string(subkey)).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  m_root = root;
  m_path = std::string(subkey);
  m_handle = reinterpret_cast<std::uintptr_t>(key);
  return true;
}

bool RegKey::IsOpen() const { return m_handle != 0; }

// May be called repeatedly, since the zeroed handle keeps a key from being closed twice.
void RegKey::Close() {
  if (m_handle) RegCloseKey(Handle(m_handle));
  m_handle = 0;
  m_path.clear();
}

// With null data the system reports only the size and returns success. The type is written only on
// success, but size also after MoreData, so that the caller can allocate and retry: a 130-byte
// value read into 128 bytes sets size to 130.
RegRead RegKey::QueryValue(std::string_view name, std::uint32_t* type, void* data, std::uint32_t capacity,
                           std::uint32_t* size) const {
  if (!IsOpen()) return RegRead::Failed;
  DWORD valueType = 0;
  DWORD bytes = capacity;
  const LONG status = RegQueryValueExW(Handle(m_handle), Wide(std::string(name)).c_str(), nullptr, &valueType,
                                       static_cast<BYTE*>(data), data ? &bytes : &bytes);
  if (size) *size = bytes;
  if (status == ERROR_SUCCESS && type) *type = valueType;
  return ReadResult(status);
}

bool RegKey::SetValue(std::string_view name, std::uint32_t type, const void* data, std::uint32_t size) {
  if (!IsOpen()) return false;
  const std::wstring wideName = Wide(std::string(name));
  const bool text = type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
  const auto* bytes = static_cast<const BYTE*>(data);
  if (text && data && size >= 2 && size % 2 == 0 && (bytes[size - 2] || bytes[size - 1])) {
    // Text without its terminator: the system reads the character behind it and, when
    // that is a null, stores it too. A non-null guard there keeps the value exactly as
    // given (and the read inside our own buffer).
    std::vector<BYTE> guarded(bytes, bytes + size);
    guarded.push_back('?');
    guarded.push_back(0);
    return RegSetValueExW(Handle(m_handle), wideName.c_str(), 0, type, guarded.data(), size) == ERROR_SUCCESS;
  }
  return RegSetValueExW(Handle(m_handle), wideName.c_str(), 0, type, bytes, size) == ERROR_SUCCESS;
}

bool RegKey::DeleteValue(std::string_view name) {
  if (!IsOpen()) return false;
  return RegDeleteValueW(Handle(m_handle), Wide(std::string(name)).c_str()) == ERROR_SUCCESS;
}

// An empty result means the count could not be read; a key without values gives 0.
std::optional<std::uint32_t> RegKey::ValueCount() const {
  if (!IsOpen()) return std::nullopt;
  DWORD count = 0;
  if (RegQueryInfoKeyW(Handle(m_handle), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return count;
}

RegRead RegKey::EnumValue(std::uint32_t index, EnumeratedValue& out, std::uint32_t nameCapacityChars,
                          std::uint32_t dataCapacityBytes) const {
  if (!IsOpen()) return RegRead::Failed;
  // A buffer no larger than the key's largest value: the caller's limit may be huge.
  DWORD maxData = 0;
  DWORD maxName = 0;
  if (RegQueryInfoKeyW(Handle(m_handle), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                       &maxData, nullptr, nullptr) != ERROR_SUCCESS) {
    return RegRead::Failed;
  }
  // The system counts the terminator in the name capacity, so 260 admits names of up to 259
  // characters.
  std::vector<wchar_t> name(nameCapacityChars + 1, L'\0');
  // At least one byte is allocated so that data() is a usable pointer even when all values are
  // empty. The length passed on is the real limit: with a limit of 266 and a largest value of 300
  // it is 266, and the 300-byte value yields MoreData.
  std::vector<BYTE> data(std::max<DWORD>(1, std::min<DWORD>(dataCapacityBytes, maxData)));
  DWORD nameLength = nameCapacityChars;
  DWORD dataLength = std::min<DWORD>(dataCapacityBytes, maxData);
  DWORD type = 0;
  const LONG status =
      RegEnumValueW(Handle(m_handle), index, name.data(), &nameLength, nullptr, &type, data.data(), &dataLength);
  if (status == ERROR_NO_MORE_ITEMS) return RegRead::NotFound;
  if (status != ERROR_SUCCESS) return ReadResult(status);
  // After success nameLength excludes the terminator and dataLength is the value's true size, so
  // neither result carries unused buffer space.
  out.name = Narrow(name.data(), nameLength);
  out.type = type;
  out.data.assign(data.begin(), data.begin() + dataLength);
  return RegRead::Ok;
}

std::vector<std::string> RegKey::SubkeyNames() const {
  std::vector<std::string> names;
  if (!IsOpen()) return names;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // The call overwrites length with the name's length, so it must be reset each round. Key names
    // have at most 255 characters, which leaves room for the terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(Handle(m_handle), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(Narrow(name, length));
  }
  return names;
}

// Works by path, without an open key. RegKey objects still open on a deleted key keep their
// handle, but their calls then fail.
bool RegKey::DeleteTree(RegRoot root, std::string_view subkey) {
  return RegDeleteTreeW(RootKey(root), Wide(std::string(subkey)).c_str()) == ERROR_SUCCESS;
}

}  // namespace platform
