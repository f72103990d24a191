// Test-only: a live video source filter with one output pin ("Out") that offers one
// video type (RGB24 or YUY2, any size, rows bottom-up or top-down). While the filter
// runs, a streaming thread of its own delivers numbered frames at a steady interval or,
// for a manual source, when the test asks; paused or stopped, it delivers nothing. A real DirectShow filter on Windows, which
// the system's Filter Graph Manager connects and drives.
//
// Threads: the graph's calls under the filter lock; frames on the source's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "framecatch/dshow/filter_base.h"
#include "framecatch/dshow/output_pin.h"

namespace testing_support {

struct TestVideoFormat {
  enum class Kind { Rgb24, Yuy2 };
  Kind kind = Kind::Rgb24;
  int width = 640;
  int height = 480;  // rows; stored negative in the header when top-down
  bool bottomUp = true;
  std::chrono::milliseconds frameInterval{5};  // 0: as fast as the graph takes them
  bool manual = false;  // frames only on SendFrames, none by the clock

  int Stride() const;      // bytes per row, padded to 4 bytes
  int ImageSize() const;   // bytes per frame
  dshow::CMediaType MediaType() const;
};

class CTestVideoSource : public dshow::CFilterBase {
 public:
  // A new source with one reference.
  static CTestVideoSource* Create(const TestVideoFormat& format);
  CTestVideoSource(platform::com::ServerModule& module, IUnknown* outer, const TestVideoFormat& format);

  int GetPinCount() override { return 1; }
  dshow::CPinBase* GetPin(int index) override;
  IPin* OutputPin();

  // The bytes of frame number n as this source fills them: a fixed pattern in which
  // every row differs from its neighbours, with n in the first four bytes.
  static std::vector<std::uint8_t> FrameBytes(const TestVideoFormat& format, std::uint32_t number);
  // The number of a frame, from its first four bytes.
  static std::uint32_t FrameNumber(const std::uint8_t* frame);
  std::uint32_t FramesSent() const { return m_sent.load(); }
  // Manual sources: delivers count more frames while running.
  void SendFrames(std::uint32_t count);

 protected:
  HRESULT Activate() override;
  HRESULT Deactivate() override;

 private:
  class CSourcePin : public dshow::COutputPin {
   public:
    CSourcePin(CTestVideoSource* source) : COutputPin(source, OLESTR("Out")), m_source(source) {}
    HRESULT CheckMediaType(const dshow::CMediaType& type) override;
    HRESULT GetMediaType(int position, dshow::CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

   private:
    CTestVideoSource* m_source;
  };

  ~CTestVideoSource() override;
  void Stream();
  void DeliverFrame();

  const TestVideoFormat m_format;
  const dshow::CMediaType m_type;
  const std::vector<std::uint8_t> m_pattern;  // frame 0
  CSourcePin m_pin;
  std::thread m_thread;
  // Wakes the streaming thread for its next frame early when it is to end.
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stopping = false;        // under m_lock
  std::uint32_t m_requested = 0;  // manual: frames to have sent (under m_lock)
  std::atomic<std::uint32_t> m_sent{0};
};

}  // namespace testing_support
