// Portable registration of COM servers: key tables written and removed through the
// registry layer.
#include "platform/com_registration.h"

#include "platform/com_util.h"
#include "platform/registry.h"

namespace platform::com {
namespace {

constexpr RegRoot kRoot = RegRoot::ClassesRoot;

// A key that cannot be opened counts as absent, whatever the reason.
bool KeyExists(const std::string& path) {
  RegKey key;
  return key.Open(kRoot, path);
}

}  // namespace

// Stops at the first failure and leaves what is already written. A ForceRemove entry must stand
// before the entries below its path, since replacing it deletes that whole subtree.
bool RegisterKeys(const std::vector<RegistrationKey>& keys) {
  for (const RegistrationKey& entry : keys) {
    if (entry.removal == RegistrationKey::Removal::ForceRemove && KeyExists(entry.path) &&
        !RegKey::DeleteTree(kRoot, entry.path))
      return false;
    RegKey key;
    if (!key.Create(kRoot, entry.path)) return false;
    // Tests whether a value is present, not whether it is empty: an empty string is still written,
    // nullopt writes nothing.
    if (entry.defaultValue && !key.SetString("", *entry.defaultValue)) return false;
    for (const auto& [name, data] : entry.values)
      if (!key.SetString(name, data)) return false;
  }
  return true;
}

bool UnregisterKeys(const std::vector<RegistrationKey>& keys) {
  bool ok = true;
  // Backwards, subkeys come before their parent: "Lib.Class\CurVer" and "Lib.Class\CLSID" are
  // dealt with by the time "Lib.Class" is tested for being empty.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    const RegistrationKey& entry = *it;
    if (entry.removal == RegistrationKey::Removal::NoRemove || !KeyExists(entry.path)) continue;
    if (entry.removal == RegistrationKey::Removal::ForceRemove) {
      // ok stands last so that DeleteTree still runs after an earlier failure; the other order
      // would short-circuit and leave the remaining keys.
      ok = RegKey::DeleteTree(kRoot, entry.path) && ok;
      continue;
    }
    RegKey key;
    if (!key.Open(kRoot, entry.path)) continue;
    if (entry.defaultValue) key.DeleteValue("");
    for (const auto& value : entry.values) key.DeleteValue(value.first);
    // A key that holds something this table did not write stays, with that content.
    const bool empty = key.SubkeyNames().empty() && key.ValueCount().value_or(1) == 0;
    key.Close();
    // An unreadable value count was taken as 1, so a key with unknown content is kept.
    if (empty) ok = RegKey::DeleteTree(kRoot, entry.path) && ok;
  }
  return ok;
}

// With both ProgIDs set, no type library and programmable false, the table has ten entries: two
// for the versioned name, three for the other, then "CLSID", the class key and its three subkeys.
std::vector<RegistrationKey> StandardClassKeys(const ClassRegistration& registration) {
  using Removal = RegistrationKey::Removal;
  const std::string clsid = GuidToString(registration.clsid);
  std::vector<RegistrationKey> keys;
  if (!registration.progId.empty()) {
    keys.push_back({registration.progId, registration.description, {}, Removal::Delete});
    keys.push_back({registration.progId + "\\CLSID", clsid, {}, Removal::Delete});
  }
  if (!registration.versionIndependentProgId.empty()) {
    const std::string& name = registration.versionIndependentProgId;
    keys.push_back({name, registration.description, {}, Removal::Delete});
    keys.push_back({name + "\\CLSID", clsid, {}, Removal::Delete});
    if (!registration.progId.empty()) keys.push_back({name + "\\CurVer", registration.progId, {}, Removal::Delete});
  }
  keys.push_back({"CLSID", std::nullopt, {}, Removal::NoRemove});
  const std::string classKey = "CLSID\\" + clsid;
  // Placed before its subkeys: registering clears the old subtree here, and the entries after it
  // fill the key again.
  keys.push_back({classKey, registration.description, {}, Removal::ForceRemove});
  if (!registration.progId.empty()) keys.push_back({classKey + "\\ProgID", registration.progId, {}, Removal::Delete});
  if (!registration.versionIndependentProgId.empty())
    keys.push_back(
        {classKey + "\\VersionIndependentProgID", registration.versionIndependentProgId, {}, Removal::Delete});
  // The key's presence is the whole message, so it carries no value.
  if (registration.programmable) keys.push_back({classKey + "\\Programmable", std::nullopt, {}, Removal::ForceRemove});
  RegistrationKey server{classKey + "\\InprocServer32", registration.modulePath, {}, Removal::Delete};
  if (!registration.threadingModel.empty()) server.values.emplace_back("ThreadingModel", registration.threadingModel);
  keys.push_back(std::move(server));
  if (registration.typeLib) keys.push_back({classKey + "\\TypeLib", GuidToString(*registration.typeLib), {}, Removal::Delete});
  return keys;
}

}  // namespace platform::com
