// Linux backend: the library's own registration exports, and the stand-in filter
// mapper's entries in the registry hive (kept where and as Windows keeps them).
#include <cstdint>

#include "framecatch/dshow/filter_registration.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "testing/registered_filter.h"

namespace testing_support {

bool RegisterComServer(const std::string& libraryPath, bool unregister) {
  const auto library = platform::DynamicLibrary::Load(libraryPath);
  if (!library) return false;
  using Export = HRESULT (*)();
  const auto entry = library->FindFunction<Export>(unregister ? "DllUnregisterServer" : "DllRegisterServer");
  return entry != nullptr && SUCCEEDED(entry());
}

std::optional<RegisteredFilter> FindRegisteredFilter(const CLSID& clsid) {
  platform::RegKey key;
  if (!key.Open(platform::RegRoot::ClassesRoot, dshow::FilterMapperInstanceKey(clsid))) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> blob = key.QueryRaw("FilterData");
  if (!blob) return std::nullopt;
  const std::optional<dshow::FilterData> data = dshow::ParseFilterData(blob->data(), blob->size());
  if (!data) return std::nullopt;
  return RegisteredFilter{key.QueryString("FriendlyName").value_or(""), *data};
}

}  // namespace testing_support
