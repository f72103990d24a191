// The filter among the system's own filters, as the client plays a file: File Source
// (Async) -> AVI Splitter -> FC Image Grabber -> Null Renderer, on an uncompressed RGB24
// AVI. The grabber hands over the file's frames unchanged, and the graph seeks with it
// in place as it does without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framecatch/frame_grabber.h"
#include "platform/directshow.h"
#include "testing/avi_file.h"
#include "testing/com_scope.h"
#include "testing/framecatch_library.h"
#include "testing/test_programs.h"
#include "testing/video_graph.h"

namespace framecatch {
namespace {

// The Null Renderer's class: in the system's uuid library, declared in no header here.
constexpr CLSID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// An interface pointer released at the end of its scope.
template <typename Interface>
class Counted {
 public:
  Counted() = default;
  explicit Counted(Interface* pointer) : m_pointer(pointer) {}
  ~Counted() {
    if (m_pointer != nullptr) m_pointer->Release();
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  Interface* operator->() const { return m_pointer; }
  Interface* get() const { return m_pointer; }
  void** out() { return reinterpret_cast<void**>(&m_pointer); }

 private:
  Interface* m_pointer = nullptr;
};

class SystemFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_library.Loaded()) << testing_support::LibraryBeside("framecatch");
    m_path = std::filesystem::temp_directory_path() / ("framecatch-system-" + std::to_string(GetCurrentProcessId()) + ".avi");
    ASSERT_TRUE(testing_support::WriteAvi(m_path.string(), m_video));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }

  // A filter of the system's, added to the graph.
  HRESULT AddSystemFilter(IGraphBuilder* graph, const CLSID& clsid, const WCHAR* name, Counted<IBaseFilter>& filter) {
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.out());
    return FAILED(hr) ? hr : graph->AddFilter(filter.get(), name);
  }

  testing_support::ComScope m_com;
  testing_support::FramecatchLibrary m_library;
  testing_support::AviVideo m_video;
  std::filesystem::path m_path;
};

TEST_F(SystemFiltersTest, PlaysAnAviThroughTheSystemsSplitterAndSeeksWithTheGrabberInPlace) {
  Counted<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
  Counted<IBaseFilter> source, splitter, renderer;
  ASSERT_EQ(AddSystemFilter(graph.get(), CLSID_AsyncReader, OLESTR("File Source"), source), S_OK);
  Counted<IFileSourceFilter> file;
  ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, file.out()), S_OK);
  ASSERT_EQ(file->Load(m_path.wstring().c_str(), nullptr), S_OK);
  ASSERT_EQ(AddSystemFilter(graph.get(), CLSID_AviSplitter, OLESTR("AVI Splitter"), splitter), S_OK);
  Counted<IBaseFilter> grabber(m_library.CreateGrabber());
  ASSERT_NE(grabber.get(), nullptr);
  ASSERT_EQ(graph->AddFilter(grabber.get(), OLESTR("FC Image Grabber")), S_OK);
  ASSERT_EQ(AddSystemFilter(graph.get(), kClsidNullRenderer, OLESTR("Null Renderer"), renderer), S_OK);

  Counted<IPin> sourceOut(testing_support::FindPin(source.get(), PINDIR_OUTPUT));
  Counted<IPin> splitterIn(testing_support::FindPin(splitter.get(), PINDIR_INPUT));
  ASSERT_EQ(graph->ConnectDirect(sourceOut.get(), splitterIn.get(), nullptr), S_OK);
  Counted<IPin> splitterOut(testing_support::FindPin(splitter.get(), PINDIR_OUTPUT));  // made by the connection
  Counted<IPin> grabberIn(testing_support::FindPin(grabber.get(), PINDIR_INPUT));
  Counted<IPin> grabberOut(testing_support::FindPin(grabber.get(), PINDIR_OUTPUT));
  Counted<IPin> rendererIn(testing_support::FindPin(renderer.get(), PINDIR_INPUT));
  ASSERT_NE(splitterOut.get(), nullptr);
  ASSERT_EQ(graph->ConnectDirect(splitterOut.get(), grabberIn.get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(grabberOut.get(), rendererIn.get(), nullptr), S_OK);

  Counted<IFrameGrabber> frames;
  ASSERT_EQ(grabber->QueryInterface(IID_IFrameGrabber, frames.out()), S_OK);
  int width = 0, height = 0, bitCount = 0, bytes = 0;
  EXPECT_EQ(frames->GetVideoSize(&width, &height, &bitCount), S_OK);
  EXPECT_EQ(frames->GetFrameBytes(&bytes), S_OK);
  EXPECT_EQ(std::vector<int>({width, height, bitCount, bytes}),
            std::vector<int>({m_video.width, m_video.height, 24, m_video.FrameBytes()}));

  // The graph's seeking reaches the splitter through the grabber's output pin.
  Counted<IMediaSeeking> seeking;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, seeking.out()), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, LONGLONG{10000000} * m_video.frames / m_video.framesPerSecond);
  DWORD capabilities = 0;
  EXPECT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
  EXPECT_TRUE(capabilities & AM_SEEKING_CanSeekAbsolute) << capabilities;
  Counted<IMediaPosition> position;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaPosition, position.out()), S_OK);
  REFTIME seconds = 0;
  EXPECT_EQ(position->get_Duration(&seconds), S_OK);
  EXPECT_DOUBLE_EQ(seconds, static_cast<double>(m_video.frames) / m_video.framesPerSecond);

  Counted<IMediaControl> control;
  Counted<IMediaEvent> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.out()), S_OK);
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.out()), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  OAFilterState state = State_Stopped;
  ASSERT_EQ(control->GetState(10000, &state), S_OK);  // S_FALSE: still on its way
  ASSERT_EQ(state, State_Running);

  // A frame of the file, byte for byte (the bottom-up rows as the file has them).
  const auto grabOne = [&](std::uint32_t* number) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(m_video.FrameBytes()), 0xEE);
    EXPECT_EQ(frames->GrabFrame(buffer.data(), TRUE), S_OK);
    BOOL done = FALSE;
    EXPECT_EQ(frames->IsGrabDone(&done), S_OK);
    EXPECT_TRUE(done);
    *number = testing_support::AviVideo::NumberOf(buffer.data());
    ASSERT_LT(*number, static_cast<std::uint32_t>(m_video.frames));
    EXPECT_TRUE(buffer == m_video.Frame(*number)) << "frame " << *number << " differs from the file's";
  };
  std::uint32_t first = 0;
  grabOne(&first);
  long code = 0;
  ASSERT_EQ(events->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);

  // Back to the start: frames flow again, from the beginning of the file.
  LONGLONG start = 0;
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  std::uint32_t again = 0;
  grabOne(&again);
  EXPECT_LT(again, static_cast<std::uint32_t>(m_video.frames / 2));
  EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
}  // namespace framecatch
