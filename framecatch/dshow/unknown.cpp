#include "framecatch/dshow/unknown.h"

namespace dshow {

namespace module {
namespace {
// Process-wide counters of this module; atomic, any thread creates and frees objects.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
}  // namespace

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }
void Lock(bool lock) {
  if (lock)
    ++g_locks;
  else
    --g_locks;
}
bool CanUnload() { return g_objects == 0 && g_locks == 0; }
}  // namespace module

CUnknown::CUnknown(IUnknown* outer)
    : m_owner(outer != nullptr ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))) {
  module::ObjectCreated();
}

CUnknown::~CUnknown() { module::ObjectDestroyed(); }

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<INonDelegatingUnknown*>(this);
    NonDelegatingAddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() { return ++m_references; }

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  const ULONG left = --m_references;
  if (left == 0) {
    // A count above zero while the destructor runs: an AddRef/Release pair made by the
    // destructor's own calls must not delete the object a second time.
    m_references = 1;
    delete this;
  }
  return left;
}

}  // namespace dshow
