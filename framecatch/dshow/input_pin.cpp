/*
 * Receives samples and stream events from the connected output pin and hands them to the derived
 * class's On... handlers. Receive and EndOfStream first pass CheckStreaming, which reads the
 * connection, the flushing flag and the filter's state. The allocator is either made here on
 * request or set by the peer; the pin holds one reference to it until it is replaced, disconnected
 * or destroyed.
 */
#include "framecatch/dshow/input_pin.h"

#include <mutex>

#include "framecatch/dshow/filter_base.h"
#include "framecatch/dshow/mem_allocator.h"

namespace dshow {

CInputPin::CInputPin(CFilterBase* filter, const WCHAR* name) : CPinBase(filter, name, PINDIR_INPUT) {}

CInputPin::~CInputPin() {
  if (m_allocator != nullptr) m_allocator->Release();
}

HRESULT CInputPin::QueryPinInterface(REFIID iid, void** object) {
  if (iid == IID_IMemInputPin) return HandOut(static_cast<IMemInputPin*>(this), object);
  return CPinBase::QueryPinInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE CInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  std::lock_guard lock(Filter()->FilterLock());
  // Made on first request and kept, so later calls hand out the same allocator.
  if (m_allocator == nullptr) {
    m_allocator = CMemAllocator::Create(Filter()->Module());
    if (m_allocator == nullptr) {
      *allocator = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  return HandOut(m_allocator, reinterpret_cast<void**>(allocator));
}

HRESULT STDMETHODCALLTYPE CInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_POINTER;
  std::lock_guard lock(Filter()->FilterLock());
  // Counted before the old one is released, because the peer may well pass back the allocator it
  // got from GetAllocator.
  allocator->AddRef();
  if (m_allocator != nullptr) m_allocator->Release();
  m_allocator = allocator;
  m_readOnly = readOnly != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// S_FALSE during a flush is a success code, so callers must compare with S_OK instead of using
// FAILED. Flushing is tested before the state, so it also wins on a stopped filter.
HRESULT CInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsFlushing()) return S_FALSE;
  if (Filter()->State() == State_Stopped) return VFW_E_WRONG_STATE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return OnReceive(sample);
}

HRESULT STDMETHODCALLTYPE CInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *processed = 0;
  // processed counts accepted samples only: if the second of three is refused, it is 1 and the
  // refusal is returned. A count of zero gives S_OK.
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE CInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT STDMETHODCALLTYPE CInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return OnEndOfStream();
}

HRESULT STDMETHODCALLTYPE CInputPin::BeginFlush() {
  // Set before the handler runs, so that new samples are already refused while it works; EndFlush
  // clears it only after its handler for the same reason.
  m_flushing.store(true, std::memory_order_release);
  return OnBeginFlush();
}

HRESULT STDMETHODCALLTYPE CInputPin::EndFlush() {
  const HRESULT hr = OnEndFlush();
  m_flushing.store(false, std::memory_order_release);
  return hr;
}

HRESULT CInputPin::BreakConnect() {
  if (m_allocator != nullptr) {
    // The peer may still hold references, so releasing alone would not end the allocator's use;
    // Decommit makes it stop giving out buffers.
    m_allocator->Decommit();
    m_allocator->Release();
    m_allocator = nullptr;
  }
  return S_OK;
}

HRESULT CInputPin::Inactive() {
  // A flush that was begun but not ended must not block the next run.
  m_flushing.store(false, std::memory_order_release);
  // Wakes an upstream thread waiting for one of our buffers.
  return m_allocator != nullptr ? m_allocator->Decommit() : S_OK;
}

}  // namespace dshow
