// The installed product's settings: regedit.ini (section "REGEDIT") in the
// installation's ImConfig folder first, the product's uninstall key second. No state
// in memory: every call opens and closes what it uses. Called on the updater's worker
// thread and once from the configuration load at start-up; no lock of its own.
#pragma once

#include <cstdint>
#include <string>

// Uninstall keys under HKEY_LOCAL_MACHINE, always tried in this order: the older
// product's key wins while it exists.
inline constexpr const char* kOldUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvoIM";
inline constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZENTU";

// The size in bytes with which the uninstall string (the installation folder) is read:
// the whole 260-character buffer.
inline constexpr std::uint32_t kUninstallStringBytes = 520;

// Reads a setting into buffer (kept to 259 UTF-16 units): the INI text when the file
// exists and the text is not empty, else the registry value, read with a limit of 128
// bytes unless sizeBytes gives another (in: the limit; out: bytes read).
// Returns 1 when the uninstall string was found or the value was read, 0 otherwise;
// when the value exists nowhere the buffer keeps its previous content.
// 0 when name or buffer is null.
int ReadInstallSetting(const char* name, std::string* buffer, std::uint32_t* type = nullptr,
                       std::uint32_t* sizeBytes = nullptr);

// Writes a setting into regedit.ini (creating ImConfig when missing); "IMUPDATE" is
// mirrored into the uninstall key with the given registry type. 0 when name or value is
// null, else 1: failures of the writes are not reported.
int WriteInstallSetting(const char* name, const char* value, std::uint32_t type);

// Copies every value of one HKEY_LOCAL_MACHINE key into another (created when the
// source has values), then marks "IMUPDATE" = "0". 1 done, 0 failed.
int CopyRegistryValues(const std::string& sourceSubkey, const std::string& destinationSubkey);

// The regedit.ini path of an installation folder (which ends with a separator, or is
// empty: the path is then relative to the current folder).
std::string InstallSettingsIniPath(const std::string& installFolder);
