// Windows: CreateSymbolicLinkW; under Wine the host's ln, started as Wine starts a
// program of the host, with both paths in the host's form.
#include <windows.h>

#include <vector>

#include "testing/host_link.h"

namespace testing_support {

namespace {

std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// Wine's own conversion to a host path; null on Windows.
using UnixNameFunction = char*(CDECL*)(LPCWSTR);

UnixNameFunction UnixNameOf() {
  return reinterpret_cast<UnixNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::string HostPath(UnixNameFunction convert, const std::string& path) {
  char* unix = convert(Wide(path).c_str());
  if (!unix) return {};
  std::string text = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return text;
}

}  // namespace

bool LinksAreTheHosts() { return UnixNameOf() != nullptr; }

bool MakeHostLink(const std::string& target, const std::string& link, bool toFolder) {
  const UnixNameFunction convert = UnixNameOf();
  if (!convert) {
    const DWORD flags = (toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // allowed without elevation
    return CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), flags) != 0;
  }
  const std::string hostTarget = HostPath(convert, target), hostLink = HostPath(convert, link);
  if (hostTarget.empty() || hostLink.empty()) return false;
  std::wstring command = L"ln -s \"" + Wide(hostTarget) + L"\" \"" + Wide(hostLink) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\usr\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine may report a host program's end before its work shows: wait for the link.
  for (int tries = 0; tries < 3000; ++tries) {
    if (GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace testing_support
