/*
 * Copies and counts each incoming sample under m_lock on the upstream thread, then signals
 * m_arrived so that a test blocked in WaitForFrames checks the count again. Readers get copies,
 * which later frames can't change.
 */
#include "testing/test_video_sink.h"

#include "testing/test_filter_module.h"

namespace testing_support {

CTestVideoSink* CTestVideoSink::Create() {
  auto* sink = new CTestVideoSink(TestFilterModule(), nullptr);
  sink->AddRef();
  return sink;
}

CTestVideoSink::CTestVideoSink(platform::com::ServerModule& module, IUnknown* outer)
    : CFilterBase(module, outer, GUID_NULL), m_pin(this) {}

CTestVideoSink::~CTestVideoSink() { Stop(); }

dshow::CPinBase* CTestVideoSink::GetPin(int index) { return index == 0 ? &m_pin : nullptr; }

IPin* CTestVideoSink::InputPin() { return &m_pin; }

std::uint32_t CTestVideoSink::FramesReceived() const {
  std::lock_guard lock(m_lock);
  return m_frames;
}

bool CTestVideoSink::WaitForFrames(std::uint32_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_lock);
  // The count is checked before sleeping too, so frames that came earlier satisfy the wait at
  // once.
  return m_arrived.wait_for(lock, timeout, [&] { return m_frames >= count; });
}

std::vector<std::uint8_t> CTestVideoSink::LastFrame() const {
  std::lock_guard lock(m_lock);
  return m_last;
}

HRESULT CTestVideoSink::CSinkPin::CheckMediaType(const dshow::CMediaType& type) {
  // S_FALSE is a refusal that still passes SUCCEEDED, so compare with S_OK.
  return type.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
}

HRESULT CTestVideoSink::CSinkPin::OnReceive(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  const LONG length = sample->GetActualDataLength();
  {
    std::lock_guard lock(m_sink->m_lock);
    // A length of zero or less stores an empty frame, which still counts.
    m_sink->m_last.assign(data, data + (length > 0 ? length : 0));
    ++m_sink->m_frames;
  }
  m_sink->m_arrived.notify_all();
  return S_OK;
}

}  // namespace testing_support
