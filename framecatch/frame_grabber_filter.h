// FrameGrabberFilter: the "FC Image Grabber" transform filter. RGB24 video passes
// through unchanged; IFrameGrabber copies the next frame into the client's buffer.
// The behaviour lives in FrameGrabberCore; this class is its COM and DirectShow face.
//
// Threads: the client's calls on any thread, Transform on the streaming thread, the
// graph's calls under the filter lock (see FrameGrabberCore for the grab request).
#pragma once

#include "framecatch/dshow/transform_filter.h"
#include "framecatch/frame_grabber.h"
#include "framecatch/frame_grabber_core.h"

namespace framecatch {

// The grabber's view of a media type.
VideoFormat DescribeMediaType(const AM_MEDIA_TYPE& type);

class FrameGrabberFilter : public dshow::CTransformFilterBase, public IFrameGrabber {
 public:
  // The class factory's creation function: a new filter (owned by outer when
  // aggregated) handed out for iid.
  static HRESULT Create(platform::com::ServerModule& module, IUnknown* outer, REFIID iid, void** object);
  // Name, class, merit 0x00200000 (inserted by the client, never picked automatically)
  // and the two pins, as the filter mapper records them.
  static const dshow::FilterSetup& Setup();

  FrameGrabberFilter(platform::com::ServerModule& module, IUnknown* outer);

  // IFrameGrabber's IUnknown, like every other interface's, answers through the owner.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return CTransformFilterBase::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return CTransformFilterBase::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return CTransformFilterBase::Release(); }

  HRESULT STDMETHODCALLTYPE GetVideoSize(int* width, int* height, int* bitCount) override;
  HRESULT STDMETHODCALLTYPE GetFrameBytes(int* bytes) override;
  HRESULT STDMETHODCALLTYPE GetBitmapHeader(BITMAPINFOHEADER* header) override;
  HRESULT STDMETHODCALLTYPE GetRgb16Type(int* type) override;
  HRESULT STDMETHODCALLTYPE SetLineDoubling(BOOL on) override;
  HRESULT STDMETHODCALLTYPE GrabFrame(BYTE* buffer, BOOL wait) override;
  HRESULT STDMETHODCALLTYPE IsGrabDone(BOOL* done) override;
  HRESULT STDMETHODCALLTYPE CancelGrab() override;

  HRESULT CheckInputType(const dshow::CMediaType* type) override;
  HRESULT CheckTransform(const dshow::CMediaType* input, const dshow::CMediaType* output) override;
  HRESULT GetMediaType(int position, dshow::CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const dshow::CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Transform(IMediaSample* input, IMediaSample* output) override;
  // Counts as running at once, so that a grab posted right after Run is accepted.
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

 protected:
  void* FindInterface(REFIID iid) override;
  const dshow::FilterSetup* SetupData() const override { return &Setup(); }

 private:
  // The input's format facts under the filter lock; empty when unconnected.
  std::optional<VideoFormat> InputFormat();

  FrameGrabberCore m_core;
};

}  // namespace framecatch
