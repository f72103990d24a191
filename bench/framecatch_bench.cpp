// The grabber's Transform on 1920x1080 RGB24 frames, called as the streaming thread
// calls it: with a grab pending (plain and line-doubled), the cost per frame as a
// ratio to two memcpy of the frame's bytes measured in the same run (the least any
// pass-through with a copy out can cost); and without a grab, the pass-through rate.
// The filter sits connected and running between a manual test source (which sends
// nothing by itself) and a test sink, so every frame here is one the benchmark hands in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <vector>

#include "framecatch/dshow/mem_allocator.h"
#include "framecatch/frame_grabber_filter.h"
#include "testing/test_filter_module.h"
#include "testing/test_video_sink.h"
#include "testing/test_video_source.h"
#include "testing/video_graph.h"

namespace {

class RunningGrabber {
 public:
  RunningGrabber() {
    m_format.width = 1920;
    m_format.height = 1080;
    m_format.manual = true;
    m_bytes = static_cast<std::size_t>(m_format.ImageSize());
    m_source = testing_support::CTestVideoSource::Create(m_format);
    m_sink = testing_support::CTestVideoSink::Create();
    framecatch::FrameGrabberFilter::Create(testing_support::TestFilterModule(), nullptr, IID_IFrameGrabber,
                                           reinterpret_cast<void**>(&m_frames));
    m_filter = static_cast<framecatch::FrameGrabberFilter*>(m_frames);
    m_graph.Add(m_source, OLESTR("Source"));
    m_graph.Add(m_filter, OLESTR("Grabber"));
    m_graph.Add(m_sink, OLESTR("Sink"));
    m_graph.ConnectDirect(m_source->OutputPin(), m_filter->InputPin());
    m_graph.ConnectDirect(m_filter->OutputPin(), m_sink->InputPin());
    m_ready = m_graph.Run() == S_OK;

    // Two samples of a frame each, as the allocators of the two connections lend them.
    m_allocator = dshow::CMemAllocator::Create(testing_support::TestFilterModule());
    ALLOCATOR_PROPERTIES request{2, static_cast<LONG>(m_bytes), 1, 0}, actual{};
    m_allocator->SetProperties(&request, &actual);
    m_allocator->Commit();
    m_allocator->GetBuffer(&m_input, nullptr, nullptr, 0);
    m_allocator->GetBuffer(&m_output, nullptr, nullptr, 0);
    BYTE* data = nullptr;
    m_input->GetPointer(&data);
    const std::vector<std::uint8_t> frame = testing_support::CTestVideoSource::FrameBytes(m_format, 1);
    std::memcpy(data, frame.data(), m_bytes);
    m_grab.resize(m_bytes);
    m_scratch.resize(m_bytes);
  }

  ~RunningGrabber() {
    m_graph.Stop();
    m_input->Release();
    m_output->Release();
    m_allocator->Decommit();
    m_allocator->Release();
    m_frames->Release();
    m_source->Release();
    m_sink->Release();
  }

  bool Ready() const { return m_ready; }
  std::size_t Bytes() const { return m_bytes; }
  IFrameGrabber* Frames() { return m_frames; }
  HRESULT Transform() { return m_filter->Transform(m_input, m_output); }
  std::uint8_t* Grab() { return m_grab.data(); }

  // Processor seconds for count rounds of two memcpy of the frame's bytes: input to
  // output, input to a grab-sized buffer.
  double TwoMemcpySeconds(std::int64_t count) {
    BYTE* input = nullptr;
    BYTE* output = nullptr;
    m_input->GetPointer(&input);
    m_output->GetPointer(&output);
    const std::clock_t start = std::clock();
    for (std::int64_t round = 0; round < count; ++round) {
      std::memcpy(output, input, m_bytes);
      std::memcpy(m_scratch.data(), input, m_bytes);
      benchmark::DoNotOptimize(m_scratch.data());
      benchmark::ClobberMemory();
    }
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  }

 private:
  testing_support::TestVideoFormat m_format;
  std::size_t m_bytes = 0;
  testing_support::VideoGraph m_graph;
  testing_support::CTestVideoSource* m_source = nullptr;
  testing_support::CTestVideoSink* m_sink = nullptr;
  IFrameGrabber* m_frames = nullptr;
  framecatch::FrameGrabberFilter* m_filter = nullptr;
  IMemAllocator* m_allocator = nullptr;
  IMediaSample* m_input = nullptr;
  IMediaSample* m_output = nullptr;
  std::vector<std::uint8_t> m_grab;
  std::vector<std::uint8_t> m_scratch;
  bool m_ready = false;
};

// range(0): line doubling off (0) or on (1).
void BM_TransformWithPendingGrab(benchmark::State& state) {
  RunningGrabber grabber;
  if (!grabber.Ready()) {
    state.SkipWithError("the graph did not run");
    return;
  }
  grabber.Frames()->SetLineDoubling(state.range(0) != 0 ? TRUE : FALSE);
  // Processor time, not wall time: the machine may be shared, and both measures
  // see the same caches and the same count of frames.
  std::int64_t frames = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    grabber.Frames()->GrabFrame(grabber.Grab(), FALSE);
    benchmark::DoNotOptimize(grabber.Transform());
    ++frames;
  }
  const double transform = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / frames;
  const double twoMemcpy = grabber.TwoMemcpySeconds(frames) / frames;
  BOOL done = FALSE;
  grabber.Frames()->IsGrabDone(&done);
  if (!done) state.SkipWithError("the grab was not taken");
  state.counters["cpu_ms_per_frame"] = transform * 1e3;
  state.counters["two_memcpy_cpu_ms"] = twoMemcpy * 1e3;
  state.counters["ratio_to_two_memcpy"] = transform / twoMemcpy;
  state.SetBytesProcessed(frames * static_cast<std::int64_t>(grabber.Bytes()));
}
BENCHMARK(BM_TransformWithPendingGrab)->Arg(0)->Arg(1)->ArgName("doubling")->Unit(benchmark::kMillisecond);

void BM_TransformPassThrough(benchmark::State& state) {
  RunningGrabber grabber;
  if (!grabber.Ready()) {
    state.SkipWithError("the graph did not run");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(grabber.Transform());
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(grabber.Bytes()));
}
BENCHMARK(BM_TransformPassThrough)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
