// The client's view of the "FC Image Grabber" filter: its class identifier and the
// IFrameGrabber interface, through which the client posts a buffer for the next frame
// and either waits in that call or polls until the frame is in it.
//
// Threads: any client thread; the frame is copied on the graph's streaming thread.
#pragma once

#include "platform/directshow.h"

// {49CE5B18-13EC-4BD2-B1B6-3078BA816838}
inline constexpr CLSID CLSID_FrameGrabberFilter = {
    0x49CE5B18, 0x13EC, 0x4BD2, {0xB1, 0xB6, 0x30, 0x78, 0xBA, 0x81, 0x68, 0x38}};
// {8952AACA-900E-4E31-9E6A-AF0157D880EF}
inline constexpr IID IID_IFrameGrabber = {0x8952AACA, 0x900E, 0x4E31, {0x9E, 0x6A, 0xAF, 0x01, 0x57, 0xD8, 0x80, 0xEF}};

struct IFrameGrabber : public IUnknown {
  // From the input connection: width, row count (positive) and bits per pixel.
  // E_FAIL when the input is not connected.
  virtual HRESULT STDMETHODCALLTYPE GetVideoSize(int* width, int* height, int* bitCount) = 0;
  // The bytes a grabbed frame fills: the least size of the client's buffer.
  virtual HRESULT STDMETHODCALLTYPE GetFrameBytes(int* bytes) = 0;
  // The input format's bitmap header. E_FAIL when the input is not connected.
  virtual HRESULT STDMETHODCALLTYPE GetBitmapHeader(BITMAPINFOHEADER* header) = 0;
  // 1 for RGB555 input, 2 for RGB565, else 0.
  virtual HRESULT STDMETHODCALLTYPE GetRgb16Type(int* type) = 0;
  // Grabbed frames of more than 360 rows get each odd row replaced by the row above it.
  virtual HRESULT STDMETHODCALLTYPE SetLineDoubling(BOOL on) = 0;
  // Posts buffer for the next frame; E_FAIL unless both pins are connected and the graph
  // runs. With wait, returns once the frame is in (or the graph stopped: see
  // IsGrabDone), or E_FAIL after about 3 s with the request still pending.
  virtual HRESULT STDMETHODCALLTYPE GrabFrame(BYTE* buffer, BOOL wait) = 0;
  // TRUE when no request is pending.
  virtual HRESULT STDMETHODCALLTYPE IsGrabDone(BOOL* done) = 0;
  // Withdraws a pending request; once it returns, the buffer is the client's again.
  virtual HRESULT STDMETHODCALLTYPE CancelGrab() = 0;
};
