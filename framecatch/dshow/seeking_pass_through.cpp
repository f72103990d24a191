#include "framecatch/dshow/seeking_pass_through.h"

#include "framecatch/dshow/pin_base.h"

namespace dshow {

CSeekingPassThrough::CSeekingPassThrough(IPin* owner, CPinBase* input) : m_owner(owner), m_input(input) {}

HRESULT STDMETHODCALLTYPE CSeekingPassThrough::QueryInterface(REFIID iid, void** object) {
  return m_owner->QueryInterface(iid, object);
}
ULONG STDMETHODCALLTYPE CSeekingPassThrough::AddRef() { return m_owner->AddRef(); }
ULONG STDMETHODCALLTYPE CSeekingPassThrough::Release() { return m_owner->Release(); }

template <typename Interface, typename Call>
HRESULT CSeekingPassThrough::Upstream(const IID& iid, Call call) {
  IPin* upstream = m_input->ConnectedPin();
  if (upstream == nullptr) return E_NOTIMPL;
  Interface* peer = nullptr;
  if (FAILED(upstream->QueryInterface(iid, reinterpret_cast<void**>(&peer))) || peer == nullptr) return E_NOTIMPL;
  const HRESULT hr = call(peer);
  peer->Release();
  return hr;
}

#define DSHOW_SEEKING(call) return Upstream<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking* peer) { return peer->call; })
#define DSHOW_POSITION(call) return Upstream<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition* peer) { return peer->call; })

HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetCapabilities(DWORD* c) { DSHOW_SEEKING(GetCapabilities(c)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::CheckCapabilities(DWORD* c) { DSHOW_SEEKING(CheckCapabilities(c)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::IsFormatSupported(const GUID* f) { DSHOW_SEEKING(IsFormatSupported(f)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::QueryPreferredFormat(GUID* f) { DSHOW_SEEKING(QueryPreferredFormat(f)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetTimeFormat(GUID* f) { DSHOW_SEEKING(GetTimeFormat(f)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::IsUsingTimeFormat(const GUID* f) { DSHOW_SEEKING(IsUsingTimeFormat(f)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::SetTimeFormat(const GUID* f) { DSHOW_SEEKING(SetTimeFormat(f)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetDuration(LONGLONG* d) { DSHOW_SEEKING(GetDuration(d)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetStopPosition(LONGLONG* s) { DSHOW_SEEKING(GetStopPosition(s)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetCurrentPosition(LONGLONG* c) { DSHOW_SEEKING(GetCurrentPosition(c)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                                 LONGLONG source, const GUID* sourceFormat) {
  DSHOW_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                            DWORD stopFlags) {
  DSHOW_SEEKING(SetPositions(current, currentFlags, stop, stopFlags));
}
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetPositions(LONGLONG* c, LONGLONG* s) { DSHOW_SEEKING(GetPositions(c, s)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetAvailable(LONGLONG* e, LONGLONG* l) { DSHOW_SEEKING(GetAvailable(e, l)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::SetRate(double r) { DSHOW_SEEKING(SetRate(r)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetRate(double* r) { DSHOW_SEEKING(GetRate(r)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetPreroll(LONGLONG* p) { DSHOW_SEEKING(GetPreroll(p)); }

HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetTypeInfoCount(UINT* n) { DSHOW_POSITION(GetTypeInfoCount(n)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  DSHOW_POSITION(GetTypeInfo(index, lcid, info));
}
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                                             DISPID* ids) {
  DSHOW_POSITION(GetIDsOfNames(iid, names, count, lcid, ids));
}
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags,
                                                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                                      UINT* argumentError) {
  DSHOW_POSITION(Invoke(member, iid, lcid, flags, params, result, exception, argumentError));
}
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::get_Duration(REFTIME* t) { DSHOW_POSITION(get_Duration(t)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::put_CurrentPosition(REFTIME t) { DSHOW_POSITION(put_CurrentPosition(t)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::get_CurrentPosition(REFTIME* t) { DSHOW_POSITION(get_CurrentPosition(t)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::get_StopTime(REFTIME* t) { DSHOW_POSITION(get_StopTime(t)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::put_StopTime(REFTIME t) { DSHOW_POSITION(put_StopTime(t)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::get_PrerollTime(REFTIME* t) { DSHOW_POSITION(get_PrerollTime(t)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::put_PrerollTime(REFTIME t) { DSHOW_POSITION(put_PrerollTime(t)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::put_Rate(double r) { DSHOW_POSITION(put_Rate(r)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::get_Rate(double* r) { DSHOW_POSITION(get_Rate(r)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::CanSeekForward(LONG* c) { DSHOW_POSITION(CanSeekForward(c)); }
HRESULT STDMETHODCALLTYPE CSeekingPassThrough::CanSeekBackward(LONG* c) { DSHOW_POSITION(CanSeekBackward(c)); }

#undef DSHOW_SEEKING
#undef DSHOW_POSITION

}  // namespace dshow
