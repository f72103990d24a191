// Plumbing of an in-process COM server, the same on both targets: the server's lock
// count (what DllCanUnloadNow asks), a class factory with the aggregation rules, and a
// base for objects that implement several interfaces and can be aggregated.
//
// A server library defines one ServerModule of its own (a static in its export file),
// so that two servers in one process never share a count. Objects may be created and
// released on any thread: the counts are atomic.
#pragma once

#include <atomic>
#include <new>
#include <span>

#include "platform/com.h"

namespace platform::com {

// Live objects plus LockServer locks of one server library.
class ServerModule {
 public:
  void Lock() { m_locks.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { m_locks.fetch_sub(1, std::memory_order_relaxed); }
  long LockCount() const { return m_locks.load(std::memory_order_relaxed); }

 private:
  std::atomic<long> m_locks{0};  // changed by whichever thread creates or releases an object
};

// Creates one object of a class for a factory: outer is null, or the controlling
// unknown of an aggregate (the factory has then checked that iid is IID_IUnknown).
using CreateFunction = HRESULT (*)(ServerModule& module, IUnknown* outer, REFIID iid, void** object);

struct ClassEntry {
  const CLSID* clsid;
  CreateFunction create;
};

// The body of DllGetClassObject: a new class factory for one of the server's classes,
// answered for IClassFactory or IUnknown; CLASS_E_CLASSNOTAVAILABLE for another CLSID.
HRESULT GetClassObject(ServerModule& module, std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid,
                       void** object);

// The body of DllCanUnloadNow: S_OK when nothing holds the server, S_FALSE otherwise.
inline HRESULT CanUnloadNow(const ServerModule& module) { return module.LockCount() == 0 ? S_OK : S_FALSE; }

// Reference counting, identity and aggregation for an object that implements the
// given interfaces. The derived class answers FindInterface; IUnknown is answered here.
// Not aggregated, the object's own inner unknown is its identity; aggregated, every
// interface's IUnknown members go to the outer object, which holds the inner unknown.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return m_controlling->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_controlling->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_controlling->Release(); }

  // new Derived(module, outer, args...) handed out for iid: the CreateFunction of a class.
  template <class Derived, class... Args>
  static HRESULT Create(ServerModule& module, IUnknown* outer, REFIID iid, void** object, Args&&... args) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) Derived(module, outer, static_cast<Args&&>(args)...);
    if (!created) return E_OUTOFMEMORY;
    IUnknown* inner = created->Inner();
    inner->AddRef();
    const HRESULT result = inner->QueryInterface(iid, object);
    inner->Release();  // the object is gone again if the interface was refused
    return result;
  }

  // The object's own IUnknown, not delegating.
  IUnknown* Inner() { return &m_inner; }

 protected:
  ComObject(ServerModule& module, IUnknown* outer)
      : m_module(module), m_inner(*this), m_controlling(outer ? outer : &m_inner) {
    m_module.Lock();
  }
  virtual ~ComObject() { m_module.Unlock(); }

  // This object's interface for iid (IUnknown excluded), or null.
  virtual void* FindInterface(REFIID iid) = 0;

 private:
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(ComObject& owner) : m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      if (!object) return E_POINTER;
      if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      *object = m_owner.FindInterface(iid);
      if (!*object) return E_NOINTERFACE;
      static_cast<IUnknown*>(*object)->AddRef();  // through the controlling unknown
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_count.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = m_count.fetch_sub(1) - 1;
      if (left == 0) delete &m_owner;
      return left;
    }

   private:
    ComObject& m_owner;
    std::atomic<ULONG> m_count{0};  // references may be released on any thread
  };

  ServerModule& m_module;
  InnerUnknown m_inner;
  IUnknown* m_controlling;  // the outer object when aggregated, else m_inner; never owned
};

}  // namespace platform::com
