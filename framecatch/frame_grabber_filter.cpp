/*
 * Turns DirectShow negotiation and streaming calls into plain values that m_core can judge and act
 * on. During connection, media types are reduced to VideoFormat for the acceptance checks,
 * SetMediaType passes the format on, and DecideBufferSize settles the output buffers and image
 * size. While streaming, Transform hands the core each pair of sample buffers, and that is also
 * when a request posted by GrabFrame gets filled. Format queries read the input pin's current type
 * anew each time, whereas frame size, line doubling and the pending grab live in the core.
 */
#include "framecatch/frame_grabber_filter.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace framecatch {

namespace {

// A GUID_NULL pair registers the pins for any type; the real restriction is applied at connection
// time by CheckInputType.
const REGPINTYPES kAnyMediaType = {&GUID_NULL, &GUID_NULL};

const REGFILTERPINS kRegisteredPins[] = {
    {const_cast<LPWSTR>(OLESTR("Input")), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, OLESTR("Output"), 1,
     &kAnyMediaType},
    {const_cast<LPWSTR>(OLESTR("Output")), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, OLESTR("Input"), 1,
     &kAnyMediaType},
};

constexpr DWORD kMeritDoNotUse = 0x00200000;

const dshow::FilterSetup kSetup = {&CLSID_FrameGrabberFilter, OLESTR("FC Image Grabber"), kMeritDoNotUse, 2,
                                   kRegisteredPins};

}  // namespace

VideoFormat DescribeMediaType(const AM_MEDIA_TYPE& type) {
  VideoFormat format;
  format.isVideo = type.majortype == MEDIATYPE_Video;
  if (type.subtype == MEDIASUBTYPE_RGB24)
    format.subtype = VideoSubtype::Rgb24;
  else if (type.subtype == MEDIASUBTYPE_RGB555)
    format.subtype = VideoSubtype::Rgb555;
  else if (type.subtype == MEDIASUBTYPE_RGB565)
    format.subtype = VideoSubtype::Rgb565;
  if (type.formattype == FORMAT_VideoInfo)
    format.block = FormatBlock::VideoInfo;
  else if (type.formattype == FORMAT_VideoInfo2)
    format.block = FormatBlock::VideoInfo2;
  format.header = ReadBitmapHeader(format.block, type.pbFormat, type.cbFormat);
  return format;
}

const dshow::FilterSetup& FrameGrabberFilter::Setup() { return kSetup; }

HRESULT FrameGrabberFilter::Create(platform::com::ServerModule& module, IUnknown* outer, REFIID iid, void** object) {
  return ComObject::Create<FrameGrabberFilter>(module, outer, iid, object);
}

FrameGrabberFilter::FrameGrabberFilter(platform::com::ServerModule& module, IUnknown* outer)
    : CTransformFilterBase(module, outer, CLSID_FrameGrabberFilter) {}

// The cast matters: with two base classes, the IFrameGrabber part has its own address and vtable,
// so a plain this converted to void* would give the client the wrong one.
void* FrameGrabberFilter::FindInterface(REFIID iid) {
  if (iid == IID_IFrameGrabber) return static_cast<IFrameGrabber*>(this);
  return CTransformFilterBase::FindInterface(iid);
}

// One lock covers both the connection check and the read, so a graph call holding the filter lock
// cannot change the type between them.
std::optional<VideoFormat> FrameGrabberFilter::InputFormat() {
  std::lock_guard lock(FilterLock());
  if (!InputPin()->IsConnected()) return std::nullopt;
  return DescribeMediaType(InputPin()->CurrentMediaType());
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::GetVideoSize(int* width, int* height, int* bitCount) {
  if (width == nullptr || height == nullptr || bitCount == nullptr) return E_POINTER;
  const std::optional<VideoFormat> format = InputFormat();
  if (!format) return E_FAIL;
  // A connected input whose format block yields no header still returns S_OK and leaves the three
  // outputs as the caller set them.
  if (format->header) {
    const FrameGeometry geometry = GeometryOf(*format->header);
    *width = geometry.width;
    *height = geometry.height;
    *bitCount = format->header->biBitCount;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::GetFrameBytes(int* bytes) {
  if (bytes == nullptr) return E_POINTER;
  *bytes = m_core.FrameBytes();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::GetBitmapHeader(BITMAPINFOHEADER* header) {
  if (header == nullptr) return E_POINTER;
  const std::optional<VideoFormat> format = InputFormat();
  if (!format) return E_FAIL;
  static_assert(sizeof(BITMAPINFOHEADER) == sizeof(BitmapInfoHeader));
  if (format->header) std::memcpy(header, &*format->header, sizeof *header);
  return S_OK;
}

// An unconnected input is not an error here, unlike in GetVideoSize: it answers 0, the same as for
// RGB24.
HRESULT STDMETHODCALLTYPE FrameGrabberFilter::GetRgb16Type(int* type) {
  if (type == nullptr) return E_POINTER;
  *type = 0;
  if (const std::optional<VideoFormat> format = InputFormat()) {
    if (format->subtype == VideoSubtype::Rgb555) *type = 1;
    if (format->subtype == VideoSubtype::Rgb565) *type = 2;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::SetLineDoubling(BOOL on) {
  m_core.SetLineDoubling(on != FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::GrabFrame(BYTE* buffer, BOOL wait) {
  // A null buffer is a request like any other: posting it leaves nothing pending.
  if (!InputPin()->IsConnected() || !OutputPin()->IsConnected() || State() != State_Running) return E_FAIL;
  m_core.PostGrab(buffer);
  if (!wait) return S_OK;
  // The predicate ends the wait when the filter leaves the running state, and that also counts as
  // S_OK, so only IsGrabDone tells whether the buffer was filled. After a time-out the request
  // stays posted, so the buffer must stay alive until a frame fills it or CancelGrab returns.
  return m_core.WaitForGrab([this] { return State() == State_Running; }) ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::IsGrabDone(BOOL* done) {
  if (done == nullptr) return E_POINTER;
  *done = m_core.IsGrabDone() ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::CancelGrab() {
  m_core.CancelGrab();
  return S_OK;
}

HRESULT FrameGrabberFilter::CheckInputType(const dshow::CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  return FrameGrabberCore::AcceptsInput(DescribeMediaType(*type)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FrameGrabberFilter::CheckTransform(const dshow::CMediaType* input, const dshow::CMediaType* output) {
  if (input == nullptr || output == nullptr) return E_POINTER;
  return FrameGrabberCore::AcceptsTransform(DescribeMediaType(*input), DescribeMediaType(*output)) ? S_OK : E_FAIL;
}

// Offers the input's own type at position 0 and nothing more, which keeps the output format
// identical to the input.
HRESULT FrameGrabberFilter::GetMediaType(int position, dshow::CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (!InputPin()->IsConnected()) return E_UNEXPECTED;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = InputPin()->CurrentMediaType();
  return S_OK;
}

HRESULT FrameGrabberFilter::SetMediaType(PIN_DIRECTION direction, const dshow::CMediaType* type) {
  // Runs for either pin's direction; only a FORMAT_VideoInfo type reaches the core, while the base
  // class receives every call, null included.
  if (type != nullptr && type->formattype == FORMAT_VideoInfo) m_core.SetMediaType(DescribeMediaType(*type));
  return CTransformFilterBase::SetMediaType(direction, type);
}

HRESULT FrameGrabberFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  if (!InputPin()->IsConnected()) return E_UNEXPECTED;
  request->cBuffers = 2;
  request->cbPrefix = 0;
  if (request->cbAlign <= 0) request->cbAlign = 1;
  const VideoFormat output = DescribeMediaType(OutputPin()->CurrentMediaType());
  if (output.header) {
    // For 24-bit 642x481, a row of 1926 bytes is padded to 1928, so biSizeImage is 1928 * 481 =
    // 927368. Without a header, cbBuffer keeps the value it came in with.
    request->cbBuffer = ClampToFrameBytes(output.header->biSizeImage);
    m_core.SetOutputImageSize(output.header->biSizeImage);
  }
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed yet grant less than requested, and a smaller buffer could not hold a
  // whole frame.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT FrameGrabberFilter::Transform(IMediaSample* input, IMediaSample* output) {
  if (input == nullptr || output == nullptr) return S_FALSE;
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  if (FAILED(input->GetPointer(&source)) || FAILED(output->GetPointer(&target))) return S_FALSE;
  // GetSize returns a signed capacity; a negative value cast straight to size_t would become
  // enormous, so anything below 1 is passed as 0.
  const LONG inputSize = input->GetSize();
  const LONG outputSize = output->GetSize();
  const auto result = m_core.Transform(source, inputSize > 0 ? static_cast<std::size_t>(inputSize) : 0, target,
                                       outputSize > 0 ? static_cast<std::size_t>(outputSize) : 0);
  return result == FrameGrabberCore::TransformResult::Dropped ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGrabberFilter::Run(REFERENCE_TIME start) {
  // Set before the base call because GrabFrame and its wait predicate both test State().
  if (State() != State_Running) SetState(State_Running);
  return CTransformFilterBase::Run(start);
}

}  // namespace framecatch
