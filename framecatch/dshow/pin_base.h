// CPinBase: a pin of a CFilterBase (IPin): connection with media-type agreement,
// disconnection, queries and the segment. Pins are parts of their filter: their
// references count on the filter, and the filter lock guards their connection.
//
// Threads: connection calls come while the filter is stopped, under the filter lock;
// IsConnected is safe from any thread.
#pragma once

#include <atomic>
#include <string>

#include "framecatch/dshow/media_type.h"
#include "framecatch/dshow/pin_quality.h"
#include "platform/directshow.h"

namespace dshow {

class CFilterBase;

// Hands out an interface pointer with a reference added through it.
template <typename Interface>
HRESULT HandOut(Interface* pointer, void** object) {
  *object = pointer;
  pointer->AddRef();
  return S_OK;
}

class CPinBase : public IPin {
 public:
  CPinBase(CFilterBase* filter, const WCHAR* name, PIN_DIRECTION direction);
  virtual ~CPinBase();
  CPinBase(const CPinBase&) = delete;
  CPinBase& operator=(const CPinBase&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  // Stream control reaches input pins only; output pins answer E_UNEXPECTED.
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  bool IsConnected() const { return m_connected.load(std::memory_order_acquire) != nullptr; }
  // The connected pin, not counted; null when unconnected.
  IPin* ConnectedPin() const { return m_connected.load(std::memory_order_acquire); }
  // The connection's media type; read it under the filter lock.
  const CMediaType& CurrentMediaType() const { return m_mt; }
  CFilterBase* Filter() const { return m_filter; }
  const std::basic_string<WCHAR>& Name() const { return m_name; }
  PIN_DIRECTION Direction() const { return m_direction; }

  // S_OK when the pin takes this type.
  virtual HRESULT CheckMediaType(const CMediaType& type) = 0;
  // The pin's preferred types, by position: S_OK, or VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  // The agreed type of a connection being made.
  virtual HRESULT SetMediaType(const CMediaType& type);
  // Whether the other pin will do (direction, interfaces); BreakConnect undoes it.
  virtual HRESULT CheckConnect(IPin* pin);
  // The last step of a connection (allocator negotiation on output pins).
  virtual HRESULT CompleteConnect(IPin* pin);
  virtual HRESULT BreakConnect();
  // State changes of the filter, for connected pins.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

 protected:
  // The pin's own interfaces beyond IUnknown, IPin and IQualityControl.
  virtual HRESULT QueryPinInterface(REFIID iid, void** object);
  CPinQuality& QualityControl() { return m_quality; }

 private:
  HRESULT AgreeMediaType(IPin* receiver, const AM_MEDIA_TYPE* pattern);
  HRESULT AttemptConnection(IPin* receiver, const CMediaType& type);
  void DropConnection();

  CFilterBase* const m_filter;
  const std::basic_string<WCHAR> m_name;
  const PIN_DIRECTION m_direction;
  // Counted; written under the filter lock while stopped, read by any thread.
  std::atomic<IPin*> m_connected{nullptr};
  CMediaType m_mt;
  REFERENCE_TIME m_segmentStart = 0;
  REFERENCE_TIME m_segmentStop = 0;
  double m_segmentRate = 1.0;
  CPinQuality m_quality;
};

}  // namespace dshow
