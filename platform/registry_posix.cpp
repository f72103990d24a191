// Linux backend of the registry: one .reg text file per root under the state root's
// "registry" folder. Every call reads the hive under a file lock (shared to read,
// exclusive to change) and a change rewrites the file atomically (temp file + rename),
// so that concurrent processes and threads see whole hives only. A hive file that
// cannot be read whole is never rewritten: every call on that root fails, and the
// reason is written to standard error.
#include "platform/registry.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/file_lock_posix.h"
#include "platform/filesystem.h"
#include "platform/registry_hive.h"
#include "platform/state_root.h"
#include "platform/text.h"

namespace platform {
namespace {

const char* RootName(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_UNKNOWN";
}

// One locked view of a root's hive file for the duration of one registry call.
class LockedHive {
 public:
  LockedHive(RegRoot root, bool exclusive)
      : m_rootName(RootName(root)),
        m_path(StateSubfolder("registry") + "/" + m_rootName + ".reg"),
        m_lock(m_path + ".lock", exclusive ? ScopedFileLock::Mode::Exclusive : ScopedFileLock::Mode::Shared) {
    if (!m_lock.Held()) return;
    std::string text;
    if (!ReadWholeFile(m_path, text)) {
      m_hive.emplace();  // no file yet: an empty hive
      return;
    }
    RegistryHive::ParseError error;
    m_hive = RegistryHive::Parse(text, m_rootName, &error);
    if (!m_hive)
      std::fprintf(stderr, "registry: %s line %zu: %s; the file is left as it is and not used\n", m_path.c_str(),
                   error.line, error.reason.c_str());
  }

  bool Usable() const { return m_lock.Held() && m_hive.has_value(); }
  RegistryHive& Hive() { return *m_hive; }  // only when Usable()
  bool Save() { return WriteFileAtomically(m_path, m_hive->Serialize(m_rootName)); }

 private:
  std::string m_rootName;
  std::string m_path;
  ScopedFileLock m_lock;
  std::optional<RegistryHive> m_hive;  // nullopt when the file could not be read whole
};

}  // namespace

bool RegKey::Open(RegRoot root, std::string_view subkey) {
  Close();
  LockedHive locked(root, false);
  if (!locked.Usable() || !locked.Hive().Find(subkey)) return false;
  m_root = root;
  m_path = std::string(subkey);
  m_handle = 1;
  return true;
}

bool RegKey::Create(RegRoot root, std::string_view subkey) {
  Close();
  if (!RegistryHive::IsStorableKeyPath(subkey)) return false;
  LockedHive locked(root, true);
  if (!locked.Usable()) return false;
  if (!locked.Hive().Find(subkey)) {
    locked.Hive().Ensure(subkey);
    if (!locked.Save()) return false;
  }
  m_root = root;
  m_path = std::string(subkey);
  m_handle = 1;
  return true;
}

bool RegKey::IsOpen() const { return m_handle != 0; }

void RegKey::Close() {
  m_handle = 0;
  m_path.clear();
}

RegRead RegKey::QueryValue(std::string_view name, std::uint32_t* type, void* data, std::uint32_t capacity,
                           std::uint32_t* size) const {
  if (!IsOpen()) return RegRead::Failed;
  LockedHive locked(m_root, false);
  if (!locked.Usable()) return RegRead::Failed;
  const HiveKey* key = locked.Hive().Find(m_path);
  if (!key) return RegRead::Failed;
  const HiveValue* value = key->FindValue(name);
  if (!value) return RegRead::NotFound;
  const auto needed = static_cast<std::uint32_t>(value->data.size());
  if (data && needed > capacity) {
    if (size) *size = needed;
    return RegRead::MoreData;
  }
  if (data && needed > 0) std::memcpy(data, value->data.data(), needed);
  if (type) *type = value->type;
  if (size) *size = needed;
  return RegRead::Ok;
}

bool RegKey::SetValue(std::string_view name, std::uint32_t type, const void* data, std::uint32_t size) {
  if (!IsOpen() || !RegistryHive::IsStorableValueName(name)) return false;
  LockedHive locked(m_root, true);
  if (!locked.Usable()) return false;
  HiveKey* key = locked.Hive().Find(m_path);
  if (!key) return false;
  HiveValue* value = key->FindValue(name);
  if (!value) {
    key->values.push_back(HiveValue{std::string(name), type, {}});
    value = &key->values.back();
  }
  value->type = type;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  value->data.assign(bytes, bytes + size);
  return locked.Save();
}

bool RegKey::DeleteValue(std::string_view name) {
  if (!IsOpen()) return false;
  LockedHive locked(m_root, true);
  if (!locked.Usable()) return false;
  HiveKey* key = locked.Hive().Find(m_path);
  if (!key) return false;
  const auto before = key->values.size();
  std::erase_if(key->values, [&](const HiveValue& v) { return text::EqualsIgnoreCase(v.name, name); });
  return key->values.size() != before && locked.Save();
}

std::optional<std::uint32_t> RegKey::ValueCount() const {
  if (!IsOpen()) return std::nullopt;
  LockedHive locked(m_root, false);
  if (!locked.Usable()) return std::nullopt;
  const HiveKey* key = locked.Hive().Find(m_path);
  if (!key) return std::nullopt;
  return static_cast<std::uint32_t>(key->values.size());
}

RegRead RegKey::EnumValue(std::uint32_t index, EnumeratedValue& out, std::uint32_t nameCapacityChars,
                          std::uint32_t dataCapacityBytes) const {
  if (!IsOpen()) return RegRead::Failed;
  LockedHive locked(m_root, false);
  if (!locked.Usable()) return RegRead::Failed;
  const HiveKey* key = locked.Hive().Find(m_path);
  if (!key) return RegRead::Failed;
  if (index >= key->values.size()) return RegRead::NotFound;
  const HiveValue& value = key->values[index];
  if (text::Utf16Length(value.name) + 1 > nameCapacityChars || value.data.size() > dataCapacityBytes)
    return RegRead::MoreData;
  out.name = value.name;
  out.type = value.type;
  out.data = value.data;
  return RegRead::Ok;
}

std::vector<std::string> RegKey::SubkeyNames() const {
  if (!IsOpen()) return {};
  LockedHive locked(m_root, false);
  if (!locked.Usable()) return {};
  return locked.Hive().Children(m_path);
}

bool RegKey::DeleteTree(RegRoot root, std::string_view subkey) {
  LockedHive locked(root, true);
  return locked.Usable() && locked.Hive().DeleteTree(subkey) && locked.Save();
}

}  // namespace platform
