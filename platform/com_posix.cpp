// Linux backend of COM creation: the standard interface IDs, CLSIDFromProgID over the
// stand-in registry's HKEY_CLASSES_ROOT, and in-process servers loaded from the path
// that "CLSID\{...}\InprocServer32" names. Loaded servers are kept by path until
// CoFreeUnusedLibraries finds them unloadable, as COM keeps them on Windows.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com.h"
#include "platform/com_util.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "platform/text.h"

const IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

namespace {

// Null gives an empty string: the view stays empty, because building a u16string_view from a null
// pointer is undefined.
std::string Utf8(LPCOLESTR text) {
  std::u16string_view view;
  if (text) view = std::u16string_view(text);
  return platform::text::Utf16ToUtf8(view);
}

// The servers loaded so far, by path. Guarded by its mutex: any thread may create objects.
struct LoadedServers {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<platform::DynamicLibrary>> byPath;
};

LoadedServers& Servers() {
  static LoadedServers* servers = new LoadedServers;  // lives to process exit, like the libraries
  return *servers;
}

}  // namespace

// This backend keeps no apartment state, so both calls do nothing; loaded servers stay until
// CoFreeUnusedLibraries drops them.
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  const std::string name = Utf8(progId);
  platform::RegKey key;
  // For "Lib.Class" this opens "Lib.Class\CLSID"; an empty name would form "\CLSID", which belongs
  // to no class.
  if (name.empty() || !key.Open(platform::RegRoot::ClassesRoot, name + "\\CLSID")) return CO_E_CLASSSTRING;
  const auto text = key.QueryString("");
  // A missing default value and text that is not a GUID both end as nullopt, and *clsid then keeps
  // its old content.
  const auto guid = text ? platform::com::ParseGuid(*text) : std::nullopt;
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  // GUID text is tried first; anything else, a malformed GUID included, is then looked up as a
  // ProgID.
  if (const auto guid = platform::com::ParseGuid(Utf8(text))) {
    *clsid = *guid;
    return S_OK;
  }
  return CLSIDFromProgID(text, clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // context is a bit mask: a combination that includes the in-process bit passes, and one without
  // it finds no class here.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  platform::RegKey key;
  if (!key.Open(platform::RegRoot::ClassesRoot,
                "CLSID\\" + platform::com::GuidToString(clsid) + "\\InprocServer32"))
    return REGDB_E_CLASSNOTREG;
  const auto path = key.QueryString("");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;

  DllGetClassObjectFunction getClassObject = nullptr;
  {
    LoadedServers& servers = Servers();
    // Held from the lookup to the insertion, so that two threads asking for the same path load it
    // once and do not change the map together.
    std::lock_guard lock(servers.mutex);
    auto found = servers.byPath.find(*path);
    if (found == servers.byPath.end()) {
      auto library = platform::DynamicLibrary::Load(*path);
      // Nothing is stored for a failed load, so the next call tries the path again.
      if (!library) return CO_E_DLLNOTFOUND;
      found = servers.byPath.emplace(*path, std::move(library)).first;
    }
    getClassObject = found->second->FindFunction<DllGetClassObjectFunction>("DllGetClassObject");
  }
  if (!getClassObject) return CO_E_ERRORINDLL;
  return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  const HRESULT got = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(got)) return got;
  const HRESULT created = factory->CreateInstance(outer, iid, object);
  // The factory goes whether or not creation succeeded; the caller receives only the reference in
  // *object.
  factory->Release();
  return created;
}

void CoFreeUnusedLibraries() {
  LoadedServers& servers = Servers();
  std::lock_guard lock(servers.mutex);
  // erase returns the next element, so the iterator is advanced in the body; a ++ in the loop
  // header would skip an entry after an erase.
  for (auto it = servers.byPath.begin(); it != servers.byPath.end();) {
    const auto canUnload = it->second->FindFunction<DllCanUnloadNowFunction>("DllCanUnloadNow");
    // A server without DllCanUnloadNow cannot be asked whether it is in use, so it stays loaded.
    if (canUnload && canUnload() == S_OK)
      it = servers.byPath.erase(it);
    else
      ++it;
  }
}
