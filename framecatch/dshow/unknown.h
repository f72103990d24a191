// Reference counting and interface lookup for the filter classes, with aggregation: an
// object answers through its owner (the outer object when aggregated, else itself) and
// keeps its own count on the inner, non-delegating unknown.
//
// Counts are atomic: COM objects here are used from the client's and streaming threads.
#pragma once

#include <atomic>

#include "platform/directshow.h"

namespace dshow {

// Same slots as IUnknown, so an outer object holds it as the inner object's IUnknown.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Objects alive and server locks held in this module, for DllCanUnloadNow.
namespace module {
void ObjectCreated();
void ObjectDestroyed();
void Lock(bool lock);
bool CanUnload();
}  // namespace module

class CUnknown : public INonDelegatingUnknown {
 public:
  // outer: the controlling unknown when aggregated, null otherwise.
  explicit CUnknown(IUnknown* outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // Where the public IUnknown calls of every interface of this object go.
  IUnknown* GetOwner() const { return m_owner; }

  // Answers IUnknown with the inner unknown; derived classes add their interfaces.
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

 private:
  IUnknown* const m_owner;
  std::atomic<ULONG> m_references{0};
};

// Hands out an interface pointer with a reference added through it.
template <typename Interface>
HRESULT GetInterface(Interface* pointer, void** object) {
  *object = pointer;
  pointer->AddRef();
  return S_OK;
}

// The public IUnknown of an interface implemented by a CUnknown: through the owner.
#define DSHOW_DELEGATING_UNKNOWN                                                      \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {     \
    return GetOwner()->QueryInterface(iid, object);                                  \
  }                                                                                  \
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }         \
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }

}  // namespace dshow
