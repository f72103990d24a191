// Linux half of filter registration: a stand-in of the filter mapper that keeps each
// filter where and as the Windows mapper does, in the registry's DirectShow filters
// category: "FriendlyName", "CLSID" and the binary "FilterData" record.
#include "framecatch/dshow/filter_data.h"
#include "framecatch/dshow/filter_registration.h"
#include "platform/com_util.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace dshow {

HRESULT RegisterWithFilterMapper(const FilterSetup& setup) {
  const std::string path = FilterMapperInstanceKey(*setup.clsid);
  // An earlier registration goes first, whatever came of that.
  platform::RegKey::DeleteTree(platform::RegRoot::ClassesRoot, path);
  platform::RegKey key;
  const std::vector<std::uint8_t> data = SerializeFilterData(setup);
  const std::string name =
      platform::text::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(setup.name)));
  if (!key.Create(platform::RegRoot::ClassesRoot, path) || !key.SetString("FriendlyName", name) ||
      !key.SetString("CLSID", platform::com::GuidToString(*setup.clsid)) ||
      !key.SetBinary("FilterData", data.data(), static_cast<std::uint32_t>(data.size())))
    return E_FAIL;
  return S_OK;
}

HRESULT UnregisterFromFilterMapper(const FilterSetup& setup) {
  const std::string path = FilterMapperInstanceKey(*setup.clsid);
  platform::RegKey key;
  if (!key.Open(platform::RegRoot::ClassesRoot, path)) return S_OK;  // not there: nothing to remove
  key.Close();
  return platform::RegKey::DeleteTree(platform::RegRoot::ClassesRoot, path) ? S_OK : E_FAIL;
}

}  // namespace dshow
