// Windows backend: regsvr32 and the system's filter mapper (its enumeration and the
// property bag of each entry). COM must be initialised on the calling thread.
#include <oaidl.h>
#include <ocidl.h>

#include "framecatch/dshow/filter_registration.h"
#include "platform/com_util.h"
#include "platform/process.h"
#include "testing/registered_filter.h"
#include "testing/test_programs.h"

namespace testing_support {
namespace {

// With -1 as the length, the size includes the terminator: "ab" gives 3 and a string of 2. A size
// of 1 is an empty text and 0 a failure, and both return an empty string.
std::string Utf8(const wchar_t* text) {
  std::string out;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return out;
  out.resize(static_cast<std::size_t>(size - 1));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::optional<std::string> ReadText(IPropertyBag* bag, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  // The type set beforehand asks the bag for a string; the result's type is checked again, because
  // bstrVal means something only for VT_BSTR.
  value.vt = VT_BSTR;
  if (FAILED(bag->Read(name, &value, nullptr)) || value.vt != VT_BSTR) {
    VariantClear(&value);
    return std::nullopt;
  }
  // Copied first, since VariantClear frees the string.
  std::string text = Utf8(value.bstrVal);
  VariantClear(&value);
  return text;
}

std::optional<dshow::FilterData> ReadFilterData(IPropertyBag* bag) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UI1 | VT_ARRAY;
  if (FAILED(bag->Read(L"FilterData", &value, nullptr)) || value.vt != (VT_UI1 | VT_ARRAY)) {
    VariantClear(&value);
    return std::nullopt;
  }
  std::optional<dshow::FilterData> data;
  void* bytes = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(value.parray, &bytes))) {
    // The pointer is valid only until SafeArrayUnaccessData, so the parsing happens in between.
    // The first bound's element count is the size in bytes, as each element is one byte.
    data = dshow::ParseFilterData(static_cast<const std::uint8_t*>(bytes), value.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(value.parray);
  }
  VariantClear(&value);
  return data;
}

}  // namespace

bool RegisterComServer(const std::string& libraryPath, bool unregister) {
  std::vector<std::string> arguments = {"/s"};
  if (unregister) arguments.push_back("/u");
  arguments.push_back(libraryPath);
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::optional<int> exitCode = platform::RunProgramAndWait(Utf8(system) + "\\regsvr32.exe", arguments,
                                                                   testing_support::kProgramTimeLimit);
  return exitCode && *exitCode == 0;
}

// Walks the mapper's monikers until one has the wanted class id and filter data that can be
// parsed. An entry that cannot be opened or read is passed over and the search goes on.
std::optional<RegisteredFilter> FindRegisteredFilter(const CLSID& clsid) {
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(&mapper))))
    return std::nullopt;
  IEnumMoniker* monikers = nullptr;
  // Every filter of any merit, whatever its pins.
  const HRESULT hr = mapper->EnumMatchingFilters(&monikers, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE,
                                                 FALSE, 0, nullptr, nullptr, nullptr);
  // The enumerator holds its own references, so the mapper can go before the result is examined.
  mapper->Release();
  // The mapper may report success without an enumerator when nothing matches, hence the test for
  // null.
  if (FAILED(hr) || monikers == nullptr) return std::nullopt;
  const std::string wanted = platform::com::GuidToString(clsid);
  std::optional<RegisteredFilter> found;
  IMoniker* moniker = nullptr;
  while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
    IPropertyBag* bag = nullptr;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
      const std::optional<std::string> id = ReadText(bag, L"CLSID");
      // The hexadecimal digits of a class id may be in either case, so the comparison ignores it.
      if (id && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, id->c_str(), -1, wanted.c_str(), -1) == CSTR_EQUAL) {
        const std::optional<dshow::FilterData> data = ReadFilterData(bag);
        if (data) found = RegisteredFilter{ReadText(bag, L"FriendlyName").value_or(""), *data};
      }
      bag->Release();
    }
    // Next hands over a counted reference, which is released on each round, match or not.
    moniker->Release();
  }
  monikers->Release();
  return found;
}

}  // namespace testing_support
