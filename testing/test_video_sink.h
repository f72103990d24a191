// Test-only: a video sink filter with one input pin ("In") that takes any video type
// and keeps the last frame it received and a count. A real DirectShow filter on Windows.
//
// Threads: frames arrive on the upstream streaming thread; the test reads and waits
// on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framecatch/dshow/filter_base.h"
#include "framecatch/dshow/input_pin.h"

namespace testing_support {

class CTestVideoSink : public dshow::CFilterBase {
 public:
  // A new sink with one reference.
  static CTestVideoSink* Create();
  CTestVideoSink(platform::com::ServerModule& module, IUnknown* outer);

  int GetPinCount() override { return 1; }
  dshow::CPinBase* GetPin(int index) override;
  IPin* InputPin();

  std::uint32_t FramesReceived() const;
  // Waits until at least count frames have arrived in all; false on time-out.
  bool WaitForFrames(std::uint32_t count, std::chrono::milliseconds timeout);
  // The bytes (actual data length) of the last frame.
  std::vector<std::uint8_t> LastFrame() const;

 private:
  class CSinkPin : public dshow::CInputPin {
   public:
    explicit CSinkPin(CTestVideoSink* sink) : CInputPin(sink, OLESTR("In")), m_sink(sink) {}
    HRESULT CheckMediaType(const dshow::CMediaType& type) override;

   protected:
    HRESULT OnReceive(IMediaSample* sample) override;

   private:
    CTestVideoSink* m_sink;
  };

  ~CTestVideoSink() override;

  CSinkPin m_pin;
  // Guards the received frame and count; m_arrived tells waiters of each frame.
  mutable std::mutex m_lock;
  std::condition_variable m_arrived;
  std::uint32_t m_frames = 0;
  std::vector<std::uint8_t> m_last;
};

}  // namespace testing_support
