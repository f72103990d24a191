// Portable half of the COM server plumbing: the class factory.
#include "platform/com_server.h"

namespace platform::com {
namespace {

// The factory of one class. Factories do not hold the server: callers that keep one
// between creations use LockServer, as COM intends.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(ServerModule& module, CreateFunction create) : m_module(module), m_create(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_count.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = m_count.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_create(m_module, outer, iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      m_module.Lock();
    else
      m_module.Unlock();
    return S_OK;
  }

 private:
  ServerModule& m_module;
  CreateFunction m_create;
  std::atomic<ULONG> m_count{0};  // the factory may be released on another thread
};

}  // namespace

HRESULT GetClassObject(ServerModule& module, std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid,
                       void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ClassEntry& entry : classes) {
    if (!IsEqualCLSID(*entry.clsid, clsid)) continue;
    auto* factory = new (std::nothrow) ClassFactory(module, entry.create);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace platform::com
