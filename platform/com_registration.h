// Registration of COM servers under HKEY_CLASSES_ROOT, the same on both targets: a
// server describes its keys as a table (what registrar scripts say), and the table is
// written or removed here through the registry of platform/registry.h (on Linux the
// stand-in registry that CoCreateInstance reads).
//
// Safe from any thread; registering the same server from two threads at once is not.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace platform::com {

struct RegistrationKey {
  enum class Removal {
    Delete,       // unregistering removes the values listed, then the key if it is empty
    ForceRemove,  // replaced whole when registering, removed with its subtree when unregistering
    NoRemove,     // created if missing, never removed (shared keys such as "CLSID")
  };
  std::string path;                                         // below HKEY_CLASSES_ROOT
  std::optional<std::string> defaultValue;                  // REG_SZ default value
  std::vector<std::pair<std::string, std::string>> values;  // named REG_SZ values
  Removal removal = Removal::Delete;
};

// Writes the keys in table order. False when a key or value cannot be written.
bool RegisterKeys(const std::vector<RegistrationKey>& keys);
// Removes them in reverse table order; keys already gone count as removed. False when
// something that should go could not be removed.
bool UnregisterKeys(const std::vector<RegistrationKey>& keys);

// The usual keys of one creatable in-process class.
struct ClassRegistration {
  CLSID clsid{};
  std::string description;               // default value of the class and ProgID keys
  std::string progId;                    // versioned ProgID ("Lib.Class.1"); empty for none
  std::string versionIndependentProgId;  // "Lib.Class"; empty for none
  std::string modulePath;                // InprocServer32
  std::string threadingModel;            // "Apartment", "Both", ...; empty for none
  std::optional<GUID> typeLib;
  bool programmable = false;             // an automation object: "Programmable" subkey
};

// ProgID keys (each with "CLSID", the version-independent one with "CurVer"), then
// "CLSID" (never removed) and the class key, force-removed, with "ProgID",
// "VersionIndependentProgID", "Programmable", "InprocServer32" (with "ThreadingModel")
// and "TypeLib".
std::vector<RegistrationKey> StandardClassKeys(const ClassRegistration& registration);

}  // namespace platform::com
