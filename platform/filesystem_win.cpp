// Windows backend of the file-system helpers: _wfopen, and a grant of modify access to
// the current user (inherited below) on a folder where the user lacks it.
#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/filesystem.h"
#include "platform/win_text.h"

namespace platform {

std::string ShortPathForm(const std::string& utf8Path) {
  const std::wstring wide = Wide(utf8Path);
  // Without a buffer the call returns the size including the terminator; the second call returns
  // the length without it. A path needing 13 thus yields 12, and a second result of 13 or more
  // means the name grew in between, so the given path is returned.
  const DWORD needed = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (needed == 0) return utf8Path;
  std::wstring shortPath(needed, L'\0');
  const DWORD length = GetShortPathNameW(wide.c_str(), shortPath.data(), needed);
  if (length == 0 || length >= needed) return utf8Path;
  shortPath.resize(length);
  return Narrow(shortPath);
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  // "N": not inherited by programs we start.
  const std::wstring wideMode = Wide(std::string(mode) + "N");
  return _wfopen(Wide(utf8Path).c_str(), wideMode.c_str());
}

bool MoveReplaceFile(const std::string& newUtf8Path, const std::string& existingUtf8Path) {
  return MoveFileExW(Wide(existingUtf8Path).c_str(), Wide(newUtf8Path).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool CopyFileReplacing(const std::string& sourceUtf8Path, const std::string& targetUtf8Path) {
  // FALSE turns off the "fail if it exists" switch, which is what lets the copy replace the
  // target.
  return CopyFileW(Wide(sourceUtf8Path).c_str(), Wide(targetUtf8Path).c_str(), FALSE) != 0;
}

namespace {

// The current user's SID, from the process token.
std::vector<BYTE> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This call is meant to fail: it only stores the needed size, which varies with the length of
  // the SID.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  if (buffer.empty()) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const DWORD sidLength = GetLengthSid(user->User.Sid);
  const auto* sid = static_cast<const BYTE*>(user->User.Sid);
  // User.Sid points into buffer, so the SID's bytes are copied out before buffer goes. An empty
  // result stands for failure.
  return std::vector<BYTE>(sid, sid + sidLength);
}

// Leaves out WRITE_DAC and WRITE_OWNER, so a grant stays below full control: the user may change
// and delete, but gets no right to alter permissions.
constexpr DWORD kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

// True when the DACL already gives the user modify rights (or there is no DACL).
bool UserCanModify(PACL dacl, PSID sid) {
  // A null DACL allows everyone full access, unlike an empty one, which allows nobody.
  if (!dacl) return true;
  TRUSTEE_W trustee{};
  BuildTrusteeWithSidW(&trustee, sid);
  ACCESS_MASK rights = 0;
  // Rights that cannot be worked out count as missing, so the caller goes on to try the grant.
  if (GetEffectiveRightsFromAclW(dacl, &trustee, &rights) != ERROR_SUCCESS) return false;
  return (rights & kModify) == kModify;
}

}  // namespace

WriteAccessReport EnsureUserCanWrite(const std::string& folder) {
  WriteAccessReport report;
  const std::wstring path = Wide(folder);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return report;
  report.rootFound = true;
  // Stays at 1 because no tree walk happens here; the folders below are reached through
  // inheritance.
  report.foldersVisited = 1;
  std::vector<BYTE> sid = CurrentUserSid();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sid.empty() || GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                           &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    ++report.failures;
    return report;
  }
  if (!UserCanModify(dacl, sid.data())) {
    EXPLICIT_ACCESS_W grant{};
    grant.grfAccessPermissions = kModify;
    // GRANT_ACCESS adds to what the user already has, and SetEntriesInAclW builds a new list from
    // the old entries plus this one, so other users' entries are kept.
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    BuildTrusteeWithSidW(&grant.Trustee, sid.data());
    PACL updated = nullptr;
    // Inheritable: the folders and files below receive it from the folder.
    if (SetEntriesInAclW(1, &grant, dacl, &updated) == ERROR_SUCCESS &&
        SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, updated, nullptr) == ERROR_SUCCESS) {
      ++report.foldersGranted;
    } else {
      ++report.failures;
    }
    if (updated) LocalFree(updated);
  }
  // dacl points into descriptor, so this must come after its last use above; updated is a separate
  // allocation with its own LocalFree.
  LocalFree(descriptor);
  return report;
}

}  // namespace platform
