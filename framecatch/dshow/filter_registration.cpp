/*
 * Registers a filter in two steps, the COM class keys and the filter mapper's entry, and removes
 * them in the opposite order. Both directions build the class keys from the same FilterSetup
 * through ClassOf, so they agree on the class. A step that fails ends the call with its error.
 */
#include "framecatch/dshow/filter_registration.h"

#include "platform/com_registration.h"
#include "platform/com_util.h"
#include "platform/dynamic_library.h"
#include "platform/text.h"

namespace dshow {

namespace {

// The name must be zero-terminated and WCHAR 16 bits wide, as it is read as UTF-16.
platform::com::ClassRegistration ClassOf(const FilterSetup& setup, std::string modulePath) {
  platform::com::ClassRegistration registration;
  registration.clsid = *setup.clsid;
  registration.description =
      platform::text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(setup.name)));
  registration.modulePath = std::move(modulePath);
  registration.threadingModel = "Both";
  return registration;
}

}  // namespace

std::string FilterMapperInstanceKey(const CLSID& clsid) {
  return "CLSID\\" + platform::com::GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" +
         platform::com::GuidToString(clsid);
}

HRESULT RegisterFilterServer(const FilterSetup& setup) {
  // The library that holds this code is the one being registered.
  std::string path = platform::DynamicLibrary::PathContaining(reinterpret_cast<const void*>(&RegisterFilterServer));
  if (path.empty()) return E_FAIL;
  if (!platform::com::RegisterKeys(platform::com::StandardClassKeys(ClassOf(setup, std::move(path)))))
    return SELFREG_E_CLASS;
  return RegisterWithFilterMapper(setup);
}

// The mapper's entry goes first; if that fails, the class keys stay and the call can be repeated.
HRESULT UnregisterFilterServer(const FilterSetup& setup) {
  const HRESULT hr = UnregisterFromFilterMapper(setup);
  if (FAILED(hr)) return hr;
  return platform::com::UnregisterKeys(platform::com::StandardClassKeys(ClassOf(setup, {}))) ? S_OK
                                                                                             : SELFREG_E_CLASS;
}

}  // namespace dshow
