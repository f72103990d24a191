/*
 * Serves COM class objects from a table of factory templates. GetClassObjectFrom finds the entry
 * for a class id and wraps it in a CClassFactory, whose CreateInstance calls the entry's create
 * function. Factories and server locks report to the module counters, which CanUnloadNow consults.
 * RegisterServers walks the same kind of table to register or unregister filters.
 */
#include "framecatch/dshow/class_factory.h"

#include <new>

#include "framecatch/dshow/filter_registration.h"

namespace dshow {
namespace {

class CClassFactory : public IClassFactory {
 public:
  explicit CClassFactory(const FactoryTemplate& entry) : m_entry(entry) { module::ObjectCreated(); }
  virtual ~CClassFactory() { module::ObjectDestroyed(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone after the delete.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // An aggregating object asks for the inner unknown and nothing else.
    if (outer != nullptr && iid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    CUnknown* created = m_entry.create(outer, &hr);
    // The create function can fail with its own code; a null result with a success code is taken
    // as lack of memory.
    if (created == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // A temporary reference keeps the object alive during the query. If creation or the query
    // failed, the release below drops the last reference; otherwise the caller's remains.
    created->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = created->NonDelegatingQueryInterface(iid, object);
    created->NonDelegatingRelease();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    module::Lock(lock != FALSE);
    return S_OK;
  }

 private:
  // Held by reference, so the template table must outlive every factory.
  const FactoryTemplate& m_entry;
  // Starts at 1, the reference handed to the caller of GetClassObjectFrom, which therefore adds
  // none.
  std::atomic<ULONG> m_references{1};
};

}  // namespace

HRESULT GetClassObjectFrom(const FactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < count; ++i) {
    if (*templates[i].clsid != clsid) continue;
    auto* factory = new (std::nothrow) CClassFactory(templates[i]);
    if (factory == nullptr) return E_OUTOFMEMORY;
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE is also a success code, so callers must compare with S_OK.
HRESULT CanUnloadNow() { return module::CanUnload() ? S_OK : S_FALSE; }

HRESULT RegisterServers(const FactoryTemplate* templates, int count, bool registering) {
  for (int i = 0; i < count; ++i) {
    if (templates[i].setup == nullptr) continue;
    const HRESULT hr =
        registering ? RegisterFilterServer(*templates[i].setup) : UnregisterFilterServer(*templates[i].setup);
    // Stops at the first failure; entries handled before it are not rolled back.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace dshow
