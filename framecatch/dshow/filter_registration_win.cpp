// Windows half of filter registration: the system's filter mapper (IFilterMapper2, or
// the older IFilterMapper where the newer one is missing), inside a COM apartment of
// its own for the duration of the call.
#include "framecatch/dshow/filter_registration.h"

namespace dshow {
namespace {

// The mapper's "not found", which unregistering counts as success.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Pairs CoInitialize with CoUninitialize over a scope. S_FALSE, for a thread already initialised
// in the same mode, is a success too and must be balanced; a failure, such as a thread in another
// mode, must not be.
class ComApartment {
 public:
  ComApartment() : m_hr(CoInitialize(nullptr)) {}
  ~ComApartment() {
    // Has to come before CoUninitialize, while COM is still available on this thread.
    CoFreeUnusedLibraries();
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  // A copy would uninitialise COM a second time.
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT m_hr;
};

// The older interface takes the filter, its pins and their types in separate calls. The order
// matters, as a pin names its filter's class and a type names its pin; the first failure ends both
// loops.
HRESULT RegisterWithOldMapper(IFilterMapper* mapper, const FilterSetup& setup) {
  HRESULT hr = mapper->RegisterFilter(*setup.clsid, setup.name, setup.merit);
  for (UINT i = 0; SUCCEEDED(hr) && i < setup.pinCount; ++i) {
    const REGFILTERPINS& pin = setup.pins[i];
    hr = mapper->RegisterPin(*setup.clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                             pin.clsConnectsToFilter != nullptr ? *pin.clsConnectsToFilter : GUID_NULL,
                             pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t)
      hr = mapper->RegisterPinType(*setup.clsid, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                   *pin.lpMediaType[t].clsMinorType);
  }
  return hr;
}

}  // namespace

HRESULT RegisterWithFilterMapper(const FilterSetup& setup) {
  // Declared first so that it is destroyed last, after the mapper has been released on each path.
  ComApartment apartment;
  IFilterMapper2* mapper2 = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper2));
  if (SUCCEEDED(hr)) {
    // An earlier registration goes first, whatever came of that.
    mapper2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsid);
    REGFILTER2 filter{};
    // Version 1 means that rgPins points to REGFILTERPINS records, the kind FilterSetup holds.
    filter.dwVersion = 1;
    filter.dwMerit = setup.merit;
    filter.cPins = setup.pinCount;
    filter.rgPins = setup.pins;
    hr = mapper2->RegisterFilter(*setup.clsid, setup.name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &filter);
    mapper2->Release();
    // Returned even on failure: the older mapper is tried only if the newer one could not be
    // created.
    return hr;
  }
  IFilterMapper* mapper = nullptr;
  hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                        reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  mapper->UnregisterFilter(*setup.clsid);
  hr = RegisterWithOldMapper(mapper, setup);
  mapper->Release();
  return hr;
}

// Chooses the mapper as registration does, newer first, so that the entry is looked for where it
// was put.
HRESULT UnregisterFromFilterMapper(const FilterSetup& setup) {
  ComApartment apartment;
  IFilterMapper2* mapper2 = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper2));
  if (SUCCEEDED(hr)) {
    hr = mapper2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsid);
    mapper2->Release();
  } else {
    IFilterMapper* mapper = nullptr;
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    hr = mapper->UnregisterFilter(*setup.clsid);
    mapper->Release();
  }
  // Applies to both mappers, so unregistering twice succeeds.
  return hr == kNotFound ? S_OK : hr;
}

}  // namespace dshow
