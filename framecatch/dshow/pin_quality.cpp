#include "framecatch/dshow/pin_quality.h"

#include "framecatch/dshow/pin_base.h"

namespace dshow {

CPinQuality::CPinQuality(IPin* owner, IBaseFilter* filter) : m_owner(owner), m_filter(filter) {}

HRESULT STDMETHODCALLTYPE CPinQuality::QueryInterface(REFIID iid, void** object) {
  return m_owner->QueryInterface(iid, object);
}
ULONG STDMETHODCALLTYPE CPinQuality::AddRef() { return m_owner->AddRef(); }
ULONG STDMETHODCALLTYPE CPinQuality::Release() { return m_owner->Release(); }

HRESULT STDMETHODCALLTYPE CPinQuality::Notify(IBaseFilter*, Quality quality) {
  if (IQualityControl* sink = m_sink.load(std::memory_order_acquire)) return sink->Notify(m_filter, quality);
  if (m_input == nullptr) return S_OK;
  IPin* upstream = m_input->ConnectedPin();
  if (upstream == nullptr) return VFW_E_NOT_FOUND;
  IQualityControl* peer = nullptr;
  if (FAILED(upstream->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&peer))) || peer == nullptr)
    return VFW_E_NOT_FOUND;
  const HRESULT hr = peer->Notify(m_filter, quality);
  peer->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE CPinQuality::SetSink(IQualityControl* sink) {
  m_sink.store(sink, std::memory_order_release);
  return S_OK;
}

}  // namespace dshow
