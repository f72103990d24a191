/*
 * Ties a transform filter's two pins to the virtual methods a derived filter overrides: the pins
 * forward type checks, connection steps and stream calls to CTransformFilterBase. The input has to
 * connect first, since the output checks and offers types against the input's current one. A
 * sample reaching the input goes through Receive, which gets an output sample, copies the input's
 * properties to it, calls Transform and delivers the result, holding m_csReceive throughout.
 * Deactivate takes the same lock before it ends streaming.
 */
#include "framecatch/dshow/transform_filter.h"

#include <algorithm>

namespace dshow {

CTransformInputPin::CTransformInputPin(CTransformFilterBase* filter)
    : CInputPin(filter, OLESTR("XForm In")), m_transform(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType& type) {
  HRESULT hr = m_transform->CheckInputType(&type);
  // Compares with S_OK, not FAILED, so an S_FALSE from CheckInputType also ends the check and
  // reaches the caller.
  if (hr != S_OK) return hr;
  CTransformOutputPin* output = m_transform->OutputPin();
  // When the input reconnects under a connected output, the new type must also pair with the type
  // the output already uses.
  if (output->IsConnected()) hr = m_transform->CheckTransform(&type, &output->CurrentMediaType());
  return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType& type) {
  // The pin's own SetMediaType goes first; if it fails, the filter's hook never hears of the type.
  const HRESULT hr = CInputPin::SetMediaType(type);
  return FAILED(hr) ? hr : m_transform->SetMediaType(PINDIR_INPUT, &type);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = m_transform->CheckConnect(PINDIR_INPUT, pin);
  return FAILED(hr) ? hr : CInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = m_transform->CompleteConnect(PINDIR_INPUT, pin);
  return FAILED(hr) ? hr : CInputPin::CompleteConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  // The hook's result is dropped, so a derived filter cannot stop a disconnection.
  m_transform->BreakConnect(PINDIR_INPUT);
  return CInputPin::BreakConnect();
}

HRESULT CTransformInputPin::OnReceive(IMediaSample* sample) { return m_transform->Receive(sample); }
HRESULT CTransformInputPin::OnEndOfStream() { return m_transform->EndOfStream(); }
HRESULT CTransformInputPin::OnBeginFlush() { return m_transform->BeginFlush(); }
HRESULT CTransformInputPin::OnEndFlush() { return m_transform->EndFlush(); }

HRESULT STDMETHODCALLTYPE CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CInputPin::NewSegment(start, stop, rate);
  return m_transform->NewSegment(start, stop, rate);
}

CTransformOutputPin::CTransformOutputPin(CTransformFilterBase* filter)
    : COutputPin(filter, OLESTR("XForm Out")), m_transform(filter), m_seeking(this, filter->InputPin()) {
  // Quality messages arriving at the output are set to pass upstream of the input pin.
  QualityControl().PassUpstreamOf(filter->InputPin());
}

HRESULT CTransformOutputPin::QueryPinInterface(REFIID iid, void** object) {
  // The casts matter: each interface is a separate base of m_seeking with its own vtable, and a
  // void pointer must hold the address of the one asked for.
  if (iid == IID_IMediaSeeking) return HandOut(static_cast<IMediaSeeking*>(&m_seeking), object);
  if (iid == IID_IMediaPosition) return HandOut(static_cast<IMediaPosition*>(&m_seeking), object);
  return COutputPin::QueryPinInterface(iid, object);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType& type) {
  CTransformInputPin* input = m_transform->InputPin();
  if (!input->IsConnected()) return E_INVALIDARG;
  return m_transform->CheckTransform(&input->CurrentMediaType(), &type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
  // Nothing to offer before the input knows what comes in.
  if (!m_transform->InputPin()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_transform->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType& type) {
  const HRESULT hr = COutputPin::SetMediaType(type);
  return FAILED(hr) ? hr : m_transform->SetMediaType(PINDIR_OUTPUT, &type);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // The output connects only once the input knows its type.
  if (!m_transform->InputPin()->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_transform->CheckConnect(PINDIR_OUTPUT, pin);
  return FAILED(hr) ? hr : COutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = m_transform->CompleteConnect(PINDIR_OUTPUT, pin);
  return FAILED(hr) ? hr : COutputPin::CompleteConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_transform->BreakConnect(PINDIR_OUTPUT);
  return COutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return m_transform->DecideBufferSize(allocator, request);
}

// m_input is declared before m_output and so is built first; the output pin's constructor already
// asks the filter for InputPin().
CTransformFilterBase::CTransformFilterBase(platform::com::ServerModule& module, IUnknown* outer, const CLSID& clsid)
    : CFilterBase(module, outer, clsid), m_input(this), m_output(this) {}

CTransformFilterBase::~CTransformFilterBase() = default;

CPinBase* CTransformFilterBase::GetPin(int index) {
  if (index == 0) return &m_input;
  if (index == 1) return &m_output;
  return nullptr;
}

HRESULT CTransformFilterBase::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
HRESULT CTransformFilterBase::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilterBase::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CTransformFilterBase::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransformFilterBase::Activate() {
  // Without both connections there is nothing to stream; the state still changes.
  if (!m_input.IsConnected() || !m_output.IsConnected()) return CFilterBase::Activate();
  // Runs before the base class activates, so a derived filter that fails here keeps the base
  // activation from happening.
  HRESULT hr = StartStreaming();
  if (FAILED(hr)) return hr;
  return CFilterBase::Activate();
}

HRESULT CTransformFilterBase::Deactivate() {
  // Decommitting first wakes a sample in flight that waits for an output buffer.
  const HRESULT hr = CFilterBase::Deactivate();
  // Taken only after the base call: Receive holds this lock while it waits for a buffer, so
  // locking earlier could wait forever. StopStreaming also runs when Activate skipped
  // StartStreaming for want of a connection.
  std::lock_guard receive(m_csReceive);
  StopStreaming();
  return hr;
}

HRESULT CTransformFilterBase::InitializeOutputSample(IMediaSample* input, IMediaSample** output) {
  // May block until the allocator has a free buffer. On success the caller owns the sample's
  // reference and must release it.
  HRESULT hr = m_output.GetDeliveryBuffer(output, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  IMediaSample* sample = *output;
  REFERENCE_TIME start = 0, stop = 0;
  hr = input->GetTime(&start, &stop);
  if (hr == S_OK)
    sample->SetTime(&start, &stop);
  else if (hr == VFW_S_NO_STOP_TIME)
    sample->SetTime(&start, nullptr);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (input->GetMediaTime(&mediaStart, &mediaStop) == S_OK) sample->SetMediaTime(&mediaStart, &mediaStop);
  // These queries answer "no" with S_FALSE, which is a success code, so only a comparison with
  // S_OK gives the right flag.
  sample->SetSyncPoint(input->IsSyncPoint() == S_OK);
  sample->SetDiscontinuity(input->IsDiscontinuity() == S_OK);
  sample->SetPreroll(input->IsPreroll() == S_OK);
  // Clamped to the output buffer's capacity: 1000 input bytes and a 900-byte output buffer give a
  // length of 900.
  sample->SetActualDataLength(std::min(input->GetActualDataLength(), sample->GetSize()));
  return S_OK;
}

HRESULT CTransformFilterBase::Receive(IMediaSample* sample) {
  std::lock_guard receive(m_csReceive);
  if (!m_output.IsConnected()) return VFW_E_NOT_CONNECTED;
  IMediaSample* output = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &output);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, output);
  if (hr == S_OK)
    hr = m_output.Deliver(output);
  else if (hr == S_FALSE)
    hr = S_OK;  // the frame is dropped, the stream goes on
  // Reached whether the sample was delivered, dropped or failed in Transform, so the buffer
  // returns to its allocator unless someone downstream still holds it.
  output->Release();
  return hr;
}

HRESULT CTransformFilterBase::EndOfStream() { return m_output.IsConnected() ? m_output.DeliverEndOfStream() : S_OK; }
// Takes no m_csReceive: a flush must get through while Receive holds the lock, blocked downstream
// or waiting for a buffer.
HRESULT CTransformFilterBase::BeginFlush() { return m_output.IsConnected() ? m_output.DeliverBeginFlush() : S_OK; }
HRESULT CTransformFilterBase::EndFlush() { return m_output.IsConnected() ? m_output.DeliverEndFlush() : S_OK; }

HRESULT CTransformFilterBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_output.IsConnected() ? m_output.DeliverNewSegment(start, stop, rate) : S_OK;
}

}  // namespace dshow
