/*
 * Connects to an input pin, settles the allocator with it and passes samples on. CheckConnect
 * fetches the peer's IMemInputPin, which CompleteConnect then needs to settle the allocator, so
 * the first must succeed before the second runs. While streaming, a buffer comes from
 * GetDeliveryBuffer once Active has committed the allocator, and goes out through Deliver; end of
 * stream, flushes and segments go to the peer's IPin instead.
 */
#include "framecatch/dshow/output_pin.h"

#include "framecatch/dshow/filter_base.h"
#include "framecatch/dshow/mem_allocator.h"

namespace dshow {

COutputPin::COutputPin(CFilterBase* filter, const WCHAR* name) : CPinBase(filter, name, PINDIR_OUTPUT) {}

COutputPin::~COutputPin() { BreakConnect(); }

HRESULT COutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CPinBase::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  // An earlier attempt may have left its interface here; it is released so that its reference is
  // not lost.
  if (m_input != nullptr) m_input->Release();
  m_input = nullptr;
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_input));
  return SUCCEEDED(hr) ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT COutputPin::CompleteConnect(IPin*) { return DecideAllocator(); }

HRESULT COutputPin::DecideAllocator() {
  ALLOCATOR_PROPERTIES request{};
  if (FAILED(m_input->GetAllocatorRequirements(&request))) request = ALLOCATOR_PROPERTIES{};
  // CMemAllocator refuses an alignment of zero, so an input pin without a wish gets 1.
  if (request.cbAlign == 0) request.cbAlign = 1;

  // The input pin's own allocator first, then ours.
  IMemAllocator* allocator = nullptr;
  HRESULT hr = m_input->GetAllocator(&allocator);
  if (SUCCEEDED(hr) && allocator != nullptr) {
    // A copy, so that changes made by DecideBufferSize for the peer's allocator do not carry over
    // to the request for our own.
    ALLOCATOR_PROPERTIES theirs = request;
    hr = DecideBufferSize(allocator, &theirs);
    if (SUCCEEDED(hr)) hr = m_input->NotifyAllocator(allocator, FALSE);
    if (SUCCEEDED(hr)) {
      // The reference obtained from GetAllocator moves into the member and is released in
      // BreakConnect.
      m_allocator = allocator;
      return S_OK;
    }
    allocator->Release();
  }
  allocator = CMemAllocator::Create(Filter()->Module());
  if (allocator == nullptr) return E_OUTOFMEMORY;
  hr = DecideBufferSize(allocator, &request);
  if (SUCCEEDED(hr)) hr = m_input->NotifyAllocator(allocator, FALSE);
  if (FAILED(hr)) {
    allocator->Release();
    return hr;
  }
  m_allocator = allocator;
  return S_OK;
}

HRESULT COutputPin::BreakConnect() {
  if (m_allocator != nullptr) {
    // Decommitting before the release lets a thread still waiting in GetBuffer return.
    m_allocator->Decommit();
    m_allocator->Release();
    m_allocator = nullptr;
  }
  if (m_input != nullptr) {
    m_input->Release();
    m_input = nullptr;
  }
  return S_OK;
}

HRESULT COutputPin::Active() { return m_allocator != nullptr ? m_allocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT COutputPin::Inactive() { return m_allocator != nullptr ? m_allocator->Decommit() : S_OK; }

HRESULT COutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags) {
  if (m_allocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT COutputPin::Deliver(IMediaSample* sample) {
  if (m_input == nullptr) return VFW_E_NOT_CONNECTED;
  return m_input->Receive(sample);
}

HRESULT COutputPin::DeliverEndOfStream() {
  IPin* pin = ConnectedPin();
  return pin != nullptr ? pin->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT COutputPin::DeliverBeginFlush() {
  IPin* pin = ConnectedPin();
  return pin != nullptr ? pin->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT COutputPin::DeliverEndFlush() {
  IPin* pin = ConnectedPin();
  return pin != nullptr ? pin->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT COutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* pin = ConnectedPin();
  return pin != nullptr ? pin->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace dshow
