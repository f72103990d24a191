/*
 * Hands out a fixed list of pins or media types to COM callers in batches. The shared template
 * keeps the list, the position and the reference count, while a traits struct supplies the
 * interface id and turns a stored item into one the caller owns. Next forwards to NextItems, and
 * Clone copies list and position into a new object. An enumerator starts with one reference, which
 * belongs to whoever asked for it, and deletes itself when the last one goes.
 */
#include "framecatch/dshow/enumerators.h"

#include <atomic>
#include <new>


namespace dshow {
namespace {

// The enumerator pattern shared by both kinds: a list, a position, and a count.
template <typename Interface, typename Item, typename Traits>
class CEnumerator : public Interface {
 public:
  CEnumerator(platform::com::ServerModule& module, std::vector<Item> items, std::size_t position)
      : m_module(module), m_items(std::move(items)), m_position(position) {
    m_module.Lock();
  }
  virtual ~CEnumerator() { m_module.Unlock(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == Traits::Iid()) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  template <typename Out>
  HRESULT NextItems(ULONG count, Out* out, ULONG* fetched) {
    if (out == nullptr) return E_POINTER;
    // Without fetched the caller could not learn the size of a short batch, so that is allowed for
    // a single item only, where S_OK or S_FALSE tells it all.
    if (fetched == nullptr && count != 1) return E_INVALIDARG;
    ULONG done = 0;
    while (done < count && m_position < m_items.size()) {
      out[done] = Traits::Hand(m_items[m_position]);
      // Stopping before the position moves keeps this item for the next call; the caller gets
      // those made so far and S_FALSE.
      if (out[done] == nullptr) break;  // out of memory
      ++done;
      ++m_position;
    }
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const std::size_t left = m_items.size() - m_position;
    // Comparing with what is left keeps a huge count from wrapping the position. With 5 items at
    // position 3, Skip(3) finds 2 left, stops at 5 and returns S_FALSE; Skip(2) also reaches 5 but
    // returns S_OK.
    if (count > left) {
      m_position = m_items.size();
      return S_FALSE;
    }
    m_position += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_position = 0;
    return S_OK;
  }

 protected:
  platform::com::ServerModule& m_module;
  std::vector<Item> m_items;
  std::size_t m_position;

 private:
  std::atomic<ULONG> m_references{1};
};

struct PinTraits {
  static const IID& Iid() { return IID_IEnumPins; }
  static IPin* Hand(IPin* pin) {
    pin->AddRef();
    return pin;
  }
};

class CEnumPins : public CEnumerator<IEnumPins, IPin*, PinTraits> {
 public:
  CEnumPins(platform::com::ServerModule& module, std::vector<IPin*> pins, std::size_t position)
      : CEnumerator(module, std::move(pins), position) {
    // The copied vector holds bare pointers, so each enumerator, clones included, takes references
    // of its own to match the destructor's.
    for (IPin* pin : m_items) pin->AddRef();
  }
  // Runs before the base destructor unlocks the module, so the pins are released while it is still
  // held.
  ~CEnumPins() override {
    for (IPin* pin : m_items) pin->Release();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    return NextItems(count, pins, fetched);
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override {
    if (clone == nullptr) return E_POINTER;
    *clone = new (std::nothrow) CEnumPins(m_module, m_items, m_position);
    return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

struct MediaTypeTraits {
  static const IID& Iid() { return IID_IEnumMediaTypes; }
  static AM_MEDIA_TYPE* Hand(const CMediaType& type) { return CreateMediaTypeCopy(type); }
};

class CEnumMediaTypes : public CEnumerator<IEnumMediaTypes, CMediaType, MediaTypeTraits> {
 public:
  using CEnumerator::CEnumerator;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    return NextItems(count, types, fetched);
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override {
    if (clone == nullptr) return E_POINTER;
    *clone = new (std::nothrow) CEnumMediaTypes(m_module, m_items, m_position);
    return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

IEnumPins* CreatePinEnumerator(platform::com::ServerModule& module, const std::vector<IPin*>& pins) {
  return new (std::nothrow) CEnumPins(module, pins, 0);
}

IEnumMediaTypes* CreateMediaTypeEnumerator(platform::com::ServerModule& module, const std::vector<CMediaType>& types) {
  return new (std::nothrow) CEnumMediaTypes(module, types, 0);
}

}  // namespace dshow
