// The filter as the client uses it: loaded from its library, placed in a graph between
// a test source and a test sink (the system's Filter Graph Manager on Windows, the
// minimal graph on Linux), connected, run, and grabbed from.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "framecatch/frame_grabber.h"
#include "testing/com_scope.h"
#include "testing/framecatch_library.h"
#include "testing/test_programs.h"
#include "testing/test_video_sink.h"
#include "testing/test_video_source.h"
#include "testing/video_graph.h"

namespace framecatch {
namespace {

using namespace std::chrono_literals;
using testing_support::CTestVideoSink;
using testing_support::CTestVideoSource;
using testing_support::TestVideoFormat;

constexpr auto kFrameWait = 20s;  // generous: the machine may be slow and shared

// Source -> FC Image Grabber -> sink, connected in a graph.
class GrabberGraph {
 public:
  GrabberGraph(const testing_support::FramecatchLibrary& library, const TestVideoFormat& format)
      : m_format(format), source(CTestVideoSource::Create(format)), sink(CTestVideoSink::Create()) {
    m_graph = std::make_unique<testing_support::VideoGraph>();
    grabber = library.CreateGrabber();
    if (grabber == nullptr || !m_graph->Ready()) return;
    grabber->QueryInterface(IID_IFrameGrabber, reinterpret_cast<void**>(&frames));
    m_graph->Add(source, OLESTR("Source"));
    m_graph->Add(grabber, OLESTR("Grabber"));
    m_graph->Add(sink, OLESTR("Sink"));
    grabberIn = testing_support::FindPin(grabber, PINDIR_INPUT);
    grabberOut = testing_support::FindPin(grabber, PINDIR_OUTPUT);
  }

  ~GrabberGraph() {
    m_graph.reset();  // stops and lets go of the filters
    for (IUnknown* object : std::initializer_list<IUnknown*>{grabberIn, grabberOut, frames, grabber})
      if (object != nullptr) object->Release();
    source->Release();
    sink->Release();
  }

  bool Ready() const { return frames != nullptr && grabberIn != nullptr && grabberOut != nullptr; }
  HRESULT ConnectInput(const AM_MEDIA_TYPE* type = nullptr) {
    return m_graph->ConnectDirect(source->OutputPin(), grabberIn, type);
  }
  HRESULT ConnectOutput() { return m_graph->ConnectDirect(grabberOut, sink->InputPin()); }
  HRESULT Connect() {
    const HRESULT hr = ConnectInput();
    return FAILED(hr) ? hr : ConnectOutput();
  }
  testing_support::VideoGraph& Graph() { return *m_graph; }

  // The frame the source sent with this number, as a grab fills it.
  std::vector<std::uint8_t> Expected(std::uint32_t number, bool doubled) const {
    std::vector<std::uint8_t> frame = CTestVideoSource::FrameBytes(m_format, number);
    if (doubled) {
      const std::size_t stride = static_cast<std::size_t>(m_format.Stride());
      for (int row = 0; row + 1 < m_format.height; row += 2)
        std::memcpy(&frame[(row + 1) * stride], &frame[row * stride], stride);
    }
    return frame;
  }

  const TestVideoFormat m_format;
  CTestVideoSource* source;
  CTestVideoSink* sink;
  IBaseFilter* grabber = nullptr;
  IFrameGrabber* frames = nullptr;
  IPin* grabberIn = nullptr;
  IPin* grabberOut = nullptr;

 private:
  std::unique_ptr<testing_support::VideoGraph> m_graph;
};

class FrameGrabberFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_library.Loaded()) << testing_support::LibraryBeside("framecatch"); }

  testing_support::ComScope m_com;
  testing_support::FramecatchLibrary m_library;
};

// How many media types a pin offers.
int OfferedTypes(IPin* pin) {
  IEnumMediaTypes* types = nullptr;
  if (FAILED(pin->EnumMediaTypes(&types))) return -1;
  int count = 0;
  AM_MEDIA_TYPE* type = nullptr;
  while (types->Next(1, &type, nullptr) == S_OK) {
    dshow::DeleteMediaType(type);
    ++count;
  }
  types->Release();
  return count;
}

// What the allocator between the grabber and the sink was set to.
ALLOCATOR_PROPERTIES SinkBuffers(CTestVideoSink* sink) {
  ALLOCATOR_PROPERTIES properties{};
  IMemInputPin* input = nullptr;
  IMemAllocator* allocator = nullptr;
  if (SUCCEEDED(sink->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) {
    if (SUCCEEDED(input->GetAllocator(&allocator))) {
      allocator->GetProperties(&properties);
      allocator->Release();
    }
    input->Release();
  }
  return properties;
}

TestVideoFormat Manual(int width, int height) {
  TestVideoFormat format;
  format.width = width;
  format.height = height;
  format.manual = true;
  return format;
}

// The geometry the client reads, the frame it grabs, and the frames the sink receives,
// for the stream shapes that matter: the common one, the doubling limit, no doubling,
// padded rows with an odd height, top-down rows.
TEST_F(FrameGrabberFilterTest, PassesFramesThroughAndGrabsTheNextOne) {
  struct Case {
    int width, height;
    bool bottomUp, doubling, expectDoubled;
    int frameBytes;
  };
  const Case cases[] = {
      {640, 480, true, true, true, 921600},
      {640, 360, true, true, false, 640 * 360 * 3},
      {640, 480, true, false, false, 921600},
      {642, 481, true, true, true, 1928 * 481},
      {320, 400, false, true, true, 320 * 400 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.bottomUp ? "" : " top-down")
                                    << (c.doubling ? " doubling" : ""));
    TestVideoFormat format;
    format.width = c.width;
    format.height = c.height;
    format.bottomUp = c.bottomUp;
    GrabberGraph graph(m_library, format);
    ASSERT_TRUE(graph.Ready());
    // The output offers exactly what comes in: nothing before the input is connected.
    EXPECT_EQ(OfferedTypes(graph.grabberOut), 0);
    ASSERT_EQ(graph.Connect(), S_OK);
    EXPECT_EQ(OfferedTypes(graph.grabberOut), 1);
    dshow::CMediaType passed;
    ASSERT_EQ(graph.grabberOut->ConnectionMediaType(&passed), S_OK);
    EXPECT_TRUE(passed == format.MediaType());
    // Two frame-sized buffers, no prefix, toward the sink.
    ALLOCATOR_PROPERTIES buffers = SinkBuffers(graph.sink);
    EXPECT_EQ(buffers.cBuffers, 2);
    EXPECT_EQ(buffers.cbPrefix, 0);
    EXPECT_EQ(buffers.cbBuffer, c.frameBytes);

    int width = 0, height = 0, bits = 0, bytes = 0, rgb16 = -1;
    EXPECT_EQ(graph.frames->GetVideoSize(&width, &height, &bits), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(graph.frames->GetFrameBytes(&bytes), S_OK);
    EXPECT_EQ(bytes, c.frameBytes);
    EXPECT_EQ(graph.frames->GetRgb16Type(&rgb16), S_OK);
    EXPECT_EQ(rgb16, 0);
    BITMAPINFOHEADER header{};
    EXPECT_EQ(graph.frames->GetBitmapHeader(&header), S_OK);
    EXPECT_EQ(header.biHeight, c.bottomUp ? c.height : -c.height);
    EXPECT_EQ(header.biSizeImage, static_cast<DWORD>(c.frameBytes));

    graph.frames->SetLineDoubling(c.doubling);
    ASSERT_EQ(graph.Graph().Run(), S_OK);
    std::vector<std::uint8_t> grabbed(static_cast<std::size_t>(bytes), 0xAA);
    ASSERT_EQ(graph.frames->GrabFrame(grabbed.data(), TRUE), S_OK);
    BOOL done = FALSE;
    EXPECT_EQ(graph.frames->IsGrabDone(&done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_TRUE(grabbed == graph.Expected(CTestVideoSource::FrameNumber(grabbed.data()), c.expectDoubled))
        << "grabbed frame differs from the one sent";

    // Frames go on to the sink unchanged, doubling or not.
    const std::uint32_t seen = graph.sink->FramesReceived();
    ASSERT_TRUE(graph.sink->WaitForFrames(seen + 2, kFrameWait));
    const std::vector<std::uint8_t> last = graph.sink->LastFrame();
    ASSERT_EQ(last.size(), static_cast<std::size_t>(c.frameBytes));
    EXPECT_TRUE(last == graph.Expected(CTestVideoSource::FrameNumber(last.data()), false));
    EXPECT_EQ(graph.Graph().Stop(), S_OK);
  }
}

TEST_F(FrameGrabberFilterTest, GrabsOnlyWhileConnectedAndRunning) {
  GrabberGraph graph(m_library, Manual(640, 480));
  ASSERT_TRUE(graph.Ready());
  std::vector<std::uint8_t> buffer(921600, 0xAA);
  IFrameGrabber* frames = graph.frames;
  BOOL done = FALSE;
  int width = 0, height = 0, bits = 0, bytes = -1, rgb16 = -1;
  BITMAPINFOHEADER header{};

  // Unconnected: no grab, no format; the rest answers plainly.
  EXPECT_EQ(frames->GrabFrame(buffer.data(), FALSE), E_FAIL);
  EXPECT_EQ(frames->GetVideoSize(&width, &height, &bits), E_FAIL);
  EXPECT_EQ(frames->GetBitmapHeader(&header), E_FAIL);
  EXPECT_EQ(frames->GetRgb16Type(&rgb16), S_OK);
  EXPECT_EQ(rgb16, 0);
  EXPECT_EQ(frames->GetFrameBytes(&bytes), S_OK);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(frames->IsGrabDone(&done), S_OK);
  EXPECT_TRUE(done);
  EXPECT_EQ(frames->CancelGrab(), S_OK);

  // Only the input connected, then both but stopped, then paused: still no grab.
  ASSERT_EQ(graph.ConnectInput(), S_OK);
  EXPECT_EQ(frames->GrabFrame(buffer.data(), FALSE), E_FAIL);
  ASSERT_EQ(graph.ConnectOutput(), S_OK);
  EXPECT_EQ(frames->GrabFrame(buffer.data(), FALSE), E_FAIL);
  ASSERT_EQ(graph.Graph().Pause(), S_OK);
  EXPECT_EQ(frames->GrabFrame(buffer.data(), FALSE), E_FAIL);
  EXPECT_EQ(frames->GrabFrame(nullptr, FALSE), E_FAIL);

  // Running: the request waits for the next frame, which fills it.
  ASSERT_EQ(graph.Graph().Run(), S_OK);
  EXPECT_EQ(frames->GrabFrame(buffer.data(), FALSE), S_OK);
  EXPECT_EQ(frames->IsGrabDone(&done), S_OK);
  EXPECT_FALSE(done);
  graph.source->SendFrames(1);
  ASSERT_TRUE(graph.sink->WaitForFrames(1, kFrameWait));
  EXPECT_EQ(frames->IsGrabDone(&done), S_OK);
  EXPECT_TRUE(done);
  EXPECT_TRUE(buffer == graph.Expected(0, false));

  // Nothing pending: cancelling is harmless. A cancelled request is never filled.
  EXPECT_EQ(frames->CancelGrab(), S_OK);
  std::vector<std::uint8_t> untouched(buffer.size(), 0x55);
  EXPECT_EQ(frames->GrabFrame(untouched.data(), FALSE), S_OK);
  EXPECT_EQ(frames->CancelGrab(), S_OK);
  graph.source->SendFrames(1);
  ASSERT_TRUE(graph.sink->WaitForFrames(2, kFrameWait));
  EXPECT_TRUE(untouched == std::vector<std::uint8_t>(buffer.size(), 0x55));
  EXPECT_EQ(frames->IsGrabDone(&done), S_OK);
  EXPECT_TRUE(done);

  // A null buffer is posted like any other: it replaces the request, so nothing is
  // pending afterwards, waiting or not.
  for (const BOOL wait : {FALSE, TRUE}) {
    EXPECT_EQ(frames->GrabFrame(untouched.data(), FALSE), S_OK);
    EXPECT_EQ(frames->GrabFrame(nullptr, wait), S_OK);
    EXPECT_EQ(frames->IsGrabDone(&done), S_OK);
    EXPECT_TRUE(done);
  }
  graph.source->SendFrames(1);
  ASSERT_TRUE(graph.sink->WaitForFrames(3, kFrameWait));
  EXPECT_TRUE(untouched == std::vector<std::uint8_t>(buffer.size(), 0x55));
}

// A waiting grab gives up after about 3 s and leaves its request in place for the next
// frame; a graph that stops ends the wait with success, the request still pending.
TEST_F(FrameGrabberFilterTest, WaitingGrabEndsOnTimeOutOrStopWithTheRequestPending) {
  GrabberGraph graph(m_library, Manual(64, 48));
  ASSERT_TRUE(graph.Ready());
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(graph.Graph().Run(), S_OK);
  std::vector<std::uint8_t> buffer(64 * 48 * 3, 0xAA);
  BOOL done = TRUE;

  EXPECT_EQ(graph.frames->GrabFrame(buffer.data(), TRUE), E_FAIL);
  EXPECT_EQ(graph.frames->IsGrabDone(&done), S_OK);
  EXPECT_FALSE(done);
  graph.source->SendFrames(1);
  ASSERT_TRUE(graph.sink->WaitForFrames(1, kFrameWait));
  graph.frames->IsGrabDone(&done);
  EXPECT_TRUE(done);
  EXPECT_TRUE(buffer == graph.Expected(0, false));

  std::thread stopper([&] {
    BOOL pending = TRUE;
    // Stops once the request is posted: observable as a grab not done.
    while (graph.frames->IsGrabDone(&pending) == S_OK && pending) std::this_thread::yield();
    graph.Graph().Stop();
  });
  EXPECT_EQ(graph.frames->GrabFrame(buffer.data(), TRUE), S_OK);
  stopper.join();
  graph.frames->IsGrabDone(&done);
  EXPECT_FALSE(done);
  EXPECT_EQ(graph.frames->CancelGrab(), S_OK);
}

// Both pins answer IQualityControl; what the renderer tells the output pin goes on to
// the pin that feeds the input, as in the platform's transform filters.
TEST_F(FrameGrabberFilterTest, QualityNoticesFromDownstreamGoUpstream) {
  struct Recorder : IQualityControl {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter*, Quality quality) override {
      heard.push_back(quality.Late);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl*) override { return S_OK; }
    std::vector<REFERENCE_TIME> heard;
  } recorder;

  GrabberGraph graph(m_library, Manual(64, 48));
  ASSERT_TRUE(graph.Ready());
  IQualityControl *in = nullptr, *out = nullptr, *source = nullptr;
  ASSERT_EQ(graph.grabberIn->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&in)), S_OK);
  ASSERT_EQ(graph.grabberOut->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&out)), S_OK);
  ASSERT_EQ(graph.source->OutputPin()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&source)),
            S_OK);
  const Quality late{Famine, 800, 400000, 0};
  EXPECT_EQ(out->Notify(nullptr, late), VFW_E_NOT_FOUND);  // nothing upstream yet
  ASSERT_EQ(graph.Connect(), S_OK);
  ASSERT_EQ(source->SetSink(&recorder), S_OK);
  EXPECT_EQ(out->Notify(nullptr, late), S_OK);
  EXPECT_EQ(in->Notify(nullptr, late), S_OK);  // an input pin keeps it
  EXPECT_EQ(recorder.heard, std::vector<REFERENCE_TIME>{400000});
  source->SetSink(nullptr);
  for (IQualityControl* quality : {in, out, source}) quality->Release();
}

TEST_F(FrameGrabberFilterTest, RefusesInputOtherThanRgb24) {
  TestVideoFormat yuy2 = Manual(640, 480);
  yuy2.kind = TestVideoFormat::Kind::Yuy2;
  GrabberGraph graph(m_library, yuy2);
  ASSERT_TRUE(graph.Ready());
  EXPECT_EQ(graph.ConnectInput(), VFW_E_TYPE_NOT_ACCEPTED);
  const dshow::CMediaType type = yuy2.MediaType();
  EXPECT_EQ(graph.ConnectInput(&type), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(graph.grabberIn->QueryAccept(&type), S_FALSE);
  IPin* connected = nullptr;
  EXPECT_EQ(graph.grabberIn->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
}

// Many grabs, some cancelled at once and freed, some taken, against a stream with no
// pause between frames: nothing is written to a buffer after CancelGrab returned (ASan)
// and the request changes hands cleanly (TSan); a finished grab holds a whole frame.
TEST_F(FrameGrabberFilterTest, GrabAndCancelRaceTheStreamingThread) {
  TestVideoFormat format;
  format.width = 64;
  format.height = 400;  // above the doubling limit
  format.frameInterval = 0ms;
  GrabberGraph graph(m_library, format);
  ASSERT_TRUE(graph.Ready());
  ASSERT_EQ(graph.Connect(), S_OK);
  graph.frames->SetLineDoubling(TRUE);
  ASSERT_EQ(graph.Graph().Run(), S_OK);
  const std::size_t bytes = static_cast<std::size_t>(format.ImageSize());

  // Frames differ only in their number (the first four bytes, doubled into row 1).
  const std::vector<std::uint8_t> doubled = graph.Expected(0, true);
  const auto isWholeFrame = [&](const std::uint8_t* grabbed) {
    const std::uint32_t number = CTestVideoSource::FrameNumber(grabbed);
    const std::size_t stride = static_cast<std::size_t>(format.Stride());
    return std::memcmp(grabbed + stride, &number, 4) == 0 && std::memcmp(grabbed + 4, &doubled[4], stride - 4) == 0 &&
           std::memcmp(grabbed + stride + 4, &doubled[stride + 4], bytes - stride - 4) == 0;
  };
  int finished = 0;
  for (int round = 0; round < 2000; ++round) {
    auto buffer = std::make_unique<std::uint8_t[]>(bytes);
    ASSERT_EQ(graph.frames->GrabFrame(buffer.get(), round % 50 == 0), S_OK);
    // Give the streaming thread a varying chance to be mid-copy when the cancel comes.
    for (int spin = 0; spin < round % 7; ++spin) std::this_thread::yield();
    BOOL done = FALSE;
    graph.frames->IsGrabDone(&done);
    ASSERT_EQ(graph.frames->CancelGrab(), S_OK);
    if (done) {
      ++finished;
      ASSERT_TRUE(isWholeFrame(buffer.get())) << "round " << round;
    }
    // buffer freed here, right after the cancel
  }
  EXPECT_GT(finished, 0);
  EXPECT_EQ(graph.Graph().Stop(), S_OK);
}

}  // namespace
}  // namespace framecatch
