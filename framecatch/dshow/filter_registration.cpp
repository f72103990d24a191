#include "framecatch/dshow/filter_registration.h"

#include <cstdio>

#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace dshow {

std::string GuidText(const GUID& guid) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string FilterMapperInstanceKey(const CLSID& clsid) {
  return "CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + GuidText(clsid);
}

namespace {
std::string ClassKey(const GUID& clsid) { return "CLSID\\" + GuidText(clsid); }

std::string Utf8(const WCHAR* text) {
  std::u16string_view units(reinterpret_cast<const char16_t*>(text));
  return platform::text::Utf16ToUtf8(units);
}
}  // namespace

HRESULT RegisterFilterServer(const FilterSetup& setup) {
  const std::string path = platform::PathOfModuleContaining(reinterpret_cast<const void*>(&RegisterFilterServer));
  if (path.empty()) return E_FAIL;
  platform::RegKey key, server;
  if (!key.Create(platform::RegRoot::ClassesRoot, ClassKey(*setup.clsid)) || !key.SetString("", Utf8(setup.name)) ||
      !server.Create(platform::RegRoot::ClassesRoot, ClassKey(*setup.clsid) + "\\InprocServer32") ||
      !server.SetString("", path) || !server.SetString("ThreadingModel", "Both"))
    return E_FAIL;
  return RegisterWithFilterMapper(setup);
}

HRESULT UnregisterFilterServer(const FilterSetup& setup) {
  const HRESULT hr = UnregisterFromFilterMapper(setup);
  if (FAILED(hr)) return hr;
  platform::RegKey key;
  if (key.Open(platform::RegRoot::ClassesRoot, ClassKey(*setup.clsid))) {
    key.Close();
    if (!platform::RegKey::DeleteTree(platform::RegRoot::ClassesRoot, ClassKey(*setup.clsid))) return E_FAIL;
  }
  return S_OK;
}

}  // namespace dshow
