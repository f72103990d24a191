/*
 * Generates numbered video frames from a precomputed pattern and pushes them downstream from a
 * thread that lives from Activate to Deactivate. Stream decides when a frame is due, by interval
 * or by the total that SendFrames raised, and DeliverFrame fills and sends it. m_lock guards the
 * stop flag and the requested total, and m_wake cuts waits short when either changes. The count of
 * sent frames is atomic, as tests read it without the lock, and it also serves as the next frame's
 * number.
 */
#include "testing/test_video_source.h"

#include "testing/test_filter_module.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

namespace {
constexpr DWORD kFourCcYuy2 = 0x32595559;  // 'YUY2'
}

int TestVideoFormat::Stride() const {
  const int bytesPerPixel = kind == Kind::Rgb24 ? 3 : 2;
  // Rounds up to a multiple of 4: 5 pixels of RGB24 are 15 bytes, 15 + 3 = 18, and clearing the
  // low two bits gives 16.
  return (width * bytesPerPixel + 3) & ~3;
}

int TestVideoFormat::ImageSize() const { return Stride() * height; }

dshow::CMediaType TestVideoFormat::MediaType() const {
  VIDEOINFOHEADER info{};
  // Milliseconds to the 100 ns units of DirectShow: 5 ms become 50000.
  info.AvgTimePerFrame = frameInterval.count() * 10000;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = bottomUp ? height : -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = kind == Kind::Rgb24 ? 24 : 16;
  info.bmiHeader.biCompression = kind == Kind::Rgb24 ? BI_RGB : kFourCcYuy2;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(ImageSize());

  dshow::CMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = kind == Kind::Rgb24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_YUY2;
  type.formattype = FORMAT_VideoInfo;
  type.bFixedSizeSamples = TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = static_cast<ULONG>(ImageSize());
  type.SetFormat(&info, sizeof info);
  return type;
}

std::vector<std::uint8_t> CTestVideoSource::FrameBytes(const TestVideoFormat& format, std::uint32_t number) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(format.ImageSize()));
  const std::size_t stride = static_cast<std::size_t>(format.Stride());
  // Row 2, column 5 gives 2 * 3 + 5 * 7 = 41. The cast keeps the value modulo 256, and
  // neighbouring rows still differ by 3 in each column, so a shifted or flipped image shows up.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i / stride) * 3 + (i % stride) * 7);
  if (frame.size() >= 4) std::memcpy(frame.data(), &number, 4);
  return frame;
}

std::uint32_t CTestVideoSource::FrameNumber(const std::uint8_t* frame) {
  std::uint32_t number;
  // Copied rather than read through a cast pointer, since frame need not be aligned; it must hold
  // at least 4 bytes.
  std::memcpy(&number, frame, 4);
  return number;
}

CTestVideoSource* CTestVideoSource::Create(const TestVideoFormat& format) {
  auto* source = new CTestVideoSource(TestFilterModule(), nullptr, format);
  source->AddRef();
  return source;
}

// The class identifier is no registered class: the Filter Graph Manager only asks.
CTestVideoSource::CTestVideoSource(platform::com::ServerModule& module, IUnknown* outer,
                                   const TestVideoFormat& format)
    : CFilterBase(module, outer, GUID_NULL),
      m_format(format),
      m_type(format.MediaType()),
      m_pattern(FrameBytes(format, 0)),
      m_pin(this) {}

CTestVideoSource::~CTestVideoSource() {
  // Stopped by the graph before its last reference goes; this only covers a test that
  // never stopped it.
  Stop();
}

dshow::CPinBase* CTestVideoSource::GetPin(int index) { return index == 0 ? &m_pin : nullptr; }

IPin* CTestVideoSource::OutputPin() { return &m_pin; }

// An unconnected source activates without a thread, as it has nowhere to deliver. The stop flag is
// cleared before the thread starts; left set by an earlier Deactivate, it would make Stream return
// at once.
HRESULT CTestVideoSource::Activate() {
  HRESULT hr = CFilterBase::Activate();
  if (FAILED(hr) || !m_pin.IsConnected()) return hr;
  {
    std::lock_guard lock(m_lock);
    m_stopping = false;
  }
  m_thread = std::thread([this] { Stream(); });
  return S_OK;
}

HRESULT CTestVideoSource::Deactivate() {
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  // Decommitting wakes the thread if it waits for a buffer; then it sees the stop.
  const HRESULT hr = CFilterBase::Deactivate();
  // Joined last and without m_lock held: the thread needs that lock to see the flag, and it may
  // sit in GetDeliveryBuffer until the decommit above. An unconnected source has no thread to
  // join.
  if (m_thread.joinable()) m_thread.join();
  return hr;
}

void CTestVideoSource::SendFrames(std::uint32_t count) {
  {
    std::lock_guard lock(m_lock);
    // Requests add up: with 5 asked for and 3 sent, 2 more make the total 7.
    m_requested = std::max(m_requested, m_sent.load()) + count;
  }
  m_wake.notify_all();
}

void CTestVideoSource::Stream() {
  using std::chrono::milliseconds;
  // Every wait is bounded (by the frame interval, at most 500 ms) and ends on stop.
  const milliseconds interval = std::min(m_format.frameInterval, milliseconds(500));
  for (;;) {
    {
      std::unique_lock lock(m_lock);
      // For a clock-driven source this is true only on stop, so running into the time-out is the
      // normal way to the next frame. An interval of 0 skips the wait altogether.
      const auto due = [this] { return m_stopping || (m_format.manual && m_requested > m_sent.load()); };
      if (m_format.manual)
        m_wake.wait_for(lock, milliseconds(500), due);
      else if (interval.count() > 0)
        m_wake.wait_for(lock, interval, due);
      if (m_stopping) return;
      // A manual wait that timed out without a request starts over.
      if (m_format.manual && !due()) continue;
      if (State() != State_Running) {
        // Paused: nothing flows; look again shortly.
        m_wake.wait_for(lock, milliseconds(10), [this] { return m_stopping; });
        continue;
      }
    }
    // Called after the lock is released, because delivery can block downstream while Deactivate
    // and SendFrames need m_lock.
    DeliverFrame();
  }
}

void CTestVideoSource::DeliverFrame() {
  IMediaSample* sample = nullptr;
  // Without a buffer the number stays unused, and Stream checks for a stop before it tries again.
  if (FAILED(m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const std::size_t size = std::min<std::size_t>(m_pattern.size(), static_cast<std::size_t>(sample->GetSize()));
  std::memcpy(data, m_pattern.data(), size);
  const std::uint32_t number = m_sent.load();
  if (size >= 4) std::memcpy(data, &number, 4);
  sample->SetActualDataLength(static_cast<LONG>(size));
  // At 5 ms, frame 3 runs from 150000 to 200000. Times follow from the number, not from a clock,
  // so late delivery doesn't shift them.
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(number) * m_format.frameInterval.count() * 10000;
  REFERENCE_TIME stop = start + m_format.frameInterval.count() * 10000;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  // Only an accepted frame uses up its number. After a refusal the next attempt carries the same
  // number and times, and a manual request stays open.
  if (SUCCEEDED(m_pin.Deliver(sample))) m_sent.store(number + 1);
  sample->Release();
}

HRESULT CTestVideoSource::CSourcePin::CheckMediaType(const dshow::CMediaType& type) {
  return type == m_source->m_type ? S_OK : S_FALSE;
}

HRESULT CTestVideoSource::CSourcePin::GetMediaType(int position, dshow::CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = m_source->m_type;
  return S_OK;
}

// Raises the request where it is too low and keeps larger wishes from downstream. 640 x 480 in
// RGB24 needs 1920 * 480 = 921600 bytes per buffer. The allocator may grant less than asked, so
// the size it reports is compared before the connection is accepted.
HRESULT CTestVideoSource::CSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = std::max<LONG>(request->cBuffers, 2);
  request->cbBuffer = std::max<LONG>(request->cbBuffer, m_source->m_format.ImageSize());
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

}  // namespace testing_support
