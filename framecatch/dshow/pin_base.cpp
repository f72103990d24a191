#include "framecatch/dshow/pin_base.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "framecatch/dshow/enumerators.h"
#include "framecatch/dshow/filter_base.h"

namespace dshow {

CPinBase::CPinBase(CFilterBase* filter, const WCHAR* name, PIN_DIRECTION direction)
    : m_filter(filter), m_name(name), m_direction(direction), m_quality(this, static_cast<IBaseFilter*>(filter)) {}

CPinBase::~CPinBase() {
  if (IPin* pin = m_connected.exchange(nullptr)) pin->Release();
}

HRESULT STDMETHODCALLTYPE CPinBase::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) return HandOut(static_cast<IPin*>(this), object);
  if (iid == IID_IQualityControl) return HandOut(static_cast<IQualityControl*>(&m_quality), object);
  return QueryPinInterface(iid, object);
}

HRESULT CPinBase::QueryPinInterface(REFIID, void** object) {
  *object = nullptr;
  return E_NOINTERFACE;
}

// A pin has no count of its own: references to it keep the whole filter alive.
ULONG STDMETHODCALLTYPE CPinBase::AddRef() { return static_cast<IBaseFilter*>(m_filter)->AddRef(); }
ULONG STDMETHODCALLTYPE CPinBase::Release() { return static_cast<IBaseFilter*>(m_filter)->Release(); }

HRESULT STDMETHODCALLTYPE CPinBase::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (receiver == nullptr) return E_POINTER;
  std::lock_guard lock(m_filter->FilterLock());
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (m_filter->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  return AgreeMediaType(receiver, type);
}

HRESULT CPinBase::AgreeMediaType(IPin* receiver, const AM_MEDIA_TYPE* pattern) {
  if (pattern != nullptr) {
    const CMediaType type(*pattern);
    // A fully specified type is the caller's final word; no other type is tried if it fails.
    if (!type.IsPartiallySpecified()) return AttemptConnection(receiver, type);
  }
  // Our own preferred types first, then the receiver's; the caller learns why the last
  // attempt failed, or that there was nothing to try.
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  // The list is gathered in full before the first attempt. With two types of our own and three
  // from the receiver there are at most five attempts, and if all five are made and fail, the
  // fifth result is returned.
  std::vector<CMediaType> candidates;
  CMediaType type;
  for (int position = 0; GetMediaType(position, &type) == S_OK; ++position) candidates.push_back(type);
  IEnumMediaTypes* theirs = nullptr;
  if (SUCCEEDED(receiver->EnumMediaTypes(&theirs)) && theirs != nullptr) {
    AM_MEDIA_TYPE* next = nullptr;
    while (theirs->Next(1, &next, nullptr) == S_OK) {
      candidates.emplace_back(*next);
      DeleteMediaType(next);
    }
    theirs->Release();
  }
  for (const CMediaType& candidate : candidates) {
    if (candidate.IsPartiallySpecified()) continue;
    if (pattern != nullptr && !candidate.MatchesPattern(*pattern)) continue;
    const HRESULT hr = AttemptConnection(receiver, candidate);
    if (SUCCEEDED(hr)) return hr;
    failure = hr;
  }
  return failure;
}

HRESULT CPinBase::AttemptConnection(IPin* receiver, const CMediaType& type) {
  HRESULT hr = CheckConnect(receiver);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(type);
  // S_FALSE is a success code yet means refusal here, so it is turned into a real error.
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // From here on m_connected owns a reference, so failures have to leave through DropConnection.
  receiver->AddRef();
  m_connected.store(receiver, std::memory_order_release);
  hr = SetMediaType(type);
  if (SUCCEEDED(hr)) {
    hr = receiver->ReceiveConnection(this, &type);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receiver);
      if (SUCCEEDED(hr)) return S_OK;
      // The receiver already considers itself connected, and DropConnection clears just our side,
      // so it has to be told.
      receiver->Disconnect();
    }
  }
  DropConnection();
  return hr;
}

HRESULT STDMETHODCALLTYPE CPinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  std::lock_guard lock(m_filter->FilterLock());
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (m_filter->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  // The hooks run in the same order as on the connecting side; the connector goes on to its own
  // CompleteConnect after this call returns success.
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const CMediaType agreed(*type);
  hr = CheckMediaType(agreed);
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  connector->AddRef();
  m_connected.store(connector, std::memory_order_release);
  hr = SetMediaType(agreed);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (FAILED(hr)) DropConnection();
  return hr;
}

// Clears this side alone; the peer is not told. The pointer is taken out before its reference
// goes, and BreakConnect runs last, when m_connected and m_mt are already empty.
void CPinBase::DropConnection() {
  if (IPin* pin = m_connected.exchange(nullptr, std::memory_order_acq_rel)) pin->Release();
  m_mt.Clear();
  BreakConnect();
}

HRESULT STDMETHODCALLTYPE CPinBase::Disconnect() {
  std::lock_guard lock(m_filter->FilterLock());
  if (m_filter->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!IsConnected()) return S_FALSE;
  DropConnection();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPinBase::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  std::lock_guard lock(m_filter->FilterLock());
  *pin = ConnectedPin();
  if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard lock(m_filter->FilterLock());
  if (!IsConnected()) {
    std::memset(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, m_mt);
}

HRESULT STDMETHODCALLTYPE CPinBase::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = static_cast<IBaseFilter*>(m_filter);
  info->pFilter->AddRef();
  info->dir = m_direction;
  // Longer names are cut to leave room for the terminator: MAX_PIN_NAME is 128, so at most 127
  // characters are copied.
  const std::size_t length = std::min<std::size_t>(m_name.size(), MAX_PIN_NAME - 1);
  std::copy_n(m_name.data(), length, info->achName);
  info->achName[length] = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPinBase::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = m_direction;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPinBase::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  // Includes the terminator: a five-letter name takes (5 + 1) * 2 = 12 bytes, which the caller
  // frees with CoTaskMemFree.
  const std::size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, m_name.c_str(), bytes);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPinBase::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard lock(m_filter->FilterLock());
  // Errors from CheckMediaType also become S_FALSE, so the caller learns just yes or no.
  return CheckMediaType(CMediaType(*type)) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CPinBase::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  std::vector<CMediaType> preferred;
  {
    // The lock covers the gathering of types; the enumerator is created from the finished list
    // after it is released.
    std::lock_guard lock(m_filter->FilterLock());
    CMediaType type;
    for (int position = 0; GetMediaType(position, &type) == S_OK; ++position) preferred.push_back(type);
  }
  *types = CreateMediaTypeEnumerator(m_filter->Module(), preferred);
  return *types != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CPinBase::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// CInputPin overrides this and the two flush calls; a pin that does not override them refuses
// them.
HRESULT STDMETHODCALLTYPE CPinBase::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CPinBase::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CPinBase::EndFlush() { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE CPinBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_segmentStart = start;
  m_segmentStop = stop;
  m_segmentRate = rate;
  return S_OK;
}

// Ends the listing at once, so a pin without an override offers no types of its own.
HRESULT CPinBase::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CPinBase::SetMediaType(const CMediaType& type) {
  m_mt = type;
  return S_OK;
}

HRESULT CPinBase::CheckConnect(IPin* pin) {
  PIN_DIRECTION theirs;
  if (FAILED(pin->QueryDirection(&theirs))) return E_FAIL;
  // Two pins of the same direction cannot be joined: an output pin needs an input pin as its peer.
  return theirs == m_direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CPinBase::CompleteConnect(IPin*) { return S_OK; }
HRESULT CPinBase::BreakConnect() { return S_OK; }

}  // namespace dshow
