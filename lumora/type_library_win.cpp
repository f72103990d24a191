// Windows backend of ILU's type information: the type library embedded in the DLL
// (resource TYPELIB 1, or a .tlb file beside it), registered with the system; the
// type information of ILU loaded from the registered library once per process, under
// a lock, and kept until the DLL unloads. IDispatch goes through it.
#include <windows.h>
#include <oleauto.h>

#include <mutex>

#include "lumora/type_library.h"
#include "platform/win_text.h"

namespace lumora {
namespace {

#if defined(_WIN64)
constexpr SYSKIND kSysKind = SYS_WIN64;
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
#endif

// The loaded type information. Guarded by mutex: objects in any apartment may ask.
struct TypeInfoCache {
  std::mutex mutex;
  ITypeInfo* info = nullptr;
  ~TypeInfoCache() {
    if (info) info->Release();
  }
};

TypeInfoCache& Cache() {
  static TypeInfoCache cache;
  return cache;
}

HRESULT LoadTypeInfo(LCID lcid, ITypeInfo** info) {
  TypeInfoCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.info) {
    ITypeLib* library = nullptr;
    const HRESULT loaded = LoadRegTypeLib(kLibId, 1, 0, lcid, &library);
    if (FAILED(loaded)) return loaded;
    const HRESULT found = library->GetTypeInfoOfGuid(kIidILU, &cache.info);
    library->Release();
    if (FAILED(found)) return found;
  }
  *info = cache.info;
  return S_OK;
}

}  // namespace

HRESULT RegisterTypeLibrary(const std::string& modulePath) {
  std::wstring path = platform::Wide(modulePath);
  ITypeLib* library = nullptr;
  HRESULT loaded = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(loaded)) {
    const auto dot = path.rfind(L'.');
    const std::wstring beside = (dot == std::wstring::npos ? path : path.substr(0, dot)) + L".tlb";
    loaded = LoadTypeLibEx(beside.c_str(), REGKIND_NONE, &library);
  }
  if (FAILED(loaded)) return loaded;
  std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  const HRESULT registered = RegisterTypeLib(library, path.data(), folder.data());
  library->Release();
  return registered;
}

HRESULT UnregisterTypeLibrary() { return UnRegisterTypeLib(kLibId, 1, 0, LOCALE_NEUTRAL, kSysKind); }

HRESULT DispatchTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT DispatchTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeInfo* loaded = nullptr;
  const HRESULT result = LoadTypeInfo(lcid, &loaded);
  if (FAILED(result)) return result;
  loaded->AddRef();
  *info = loaded;
  return S_OK;
}

HRESULT DispatchIdsOfNames(LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  ITypeInfo* info = nullptr;
  const HRESULT result = LoadTypeInfo(lcid, &info);
  if (FAILED(result)) return result;
  return DispGetIDsOfNames(info, names, count, ids);
}

HRESULT DispatchInvoke(ILU* object, DISPID member, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argumentError) {
  ITypeInfo* info = nullptr;
  const HRESULT loaded = LoadTypeInfo(lcid, &info);
  if (FAILED(loaded)) return loaded;
  return DispInvoke(object, info, member, flags, params, result, exception, argumentError);
}

}  // namespace lumora
