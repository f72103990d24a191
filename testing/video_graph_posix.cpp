// Linux backend of the test graph: a minimal graph of our own. It holds the filters in
// the order they were added, connects pins directly, and changes the state of every
// filter from the last added (downstream) to the first, pausing before it runs.
#include <vector>

#include "testing/video_graph.h"

namespace testing_support {

struct VideoGraph::State {
  std::vector<IBaseFilter*> filters;  // counted
  FILTER_STATE state = State_Stopped;

  template <typename Change>
  HRESULT ForEachDownstreamFirst(Change change) {
    HRESULT result = S_OK;
    for (auto filter = filters.rbegin(); filter != filters.rend(); ++filter) {
      const HRESULT hr = change(*filter);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }
};

VideoGraph::VideoGraph() : m_state(std::make_unique<State>()) {}

VideoGraph::~VideoGraph() {
  Stop();
  for (IBaseFilter* filter : m_state->filters) {
    // Disconnected as a graph does when it is released, so no pin keeps another alive.
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
      IPin* pin = nullptr;
      while (pins->Next(1, &pin, nullptr) == S_OK) {
        pin->Disconnect();
        pin->Release();
      }
      pins->Release();
    }
    filter->JoinFilterGraph(nullptr, nullptr);
  }
  for (IBaseFilter* filter : m_state->filters) filter->Release();
}

bool VideoGraph::Ready() const { return true; }

HRESULT VideoGraph::Add(IBaseFilter* filter, const WCHAR* name) {
  if (filter == nullptr) return E_POINTER;
  const HRESULT hr = filter->JoinFilterGraph(nullptr, name);
  if (FAILED(hr)) return hr;
  filter->AddRef();
  m_state->filters.push_back(filter);
  return S_OK;
}

HRESULT VideoGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  if (output == nullptr || input == nullptr) return E_POINTER;
  if (m_state->state != State_Stopped) return VFW_E_NOT_STOPPED;
  return output->Connect(input, type);
}

HRESULT VideoGraph::Pause() {
  const HRESULT hr = m_state->ForEachDownstreamFirst([](IBaseFilter* filter) { return filter->Pause(); });
  if (SUCCEEDED(hr)) m_state->state = State_Paused;
  return hr;
}

HRESULT VideoGraph::Run() {
  if (m_state->state == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = m_state->ForEachDownstreamFirst([](IBaseFilter* filter) { return filter->Run(0); });
  if (SUCCEEDED(hr)) m_state->state = State_Running;
  return hr;
}

HRESULT VideoGraph::Stop() {
  const HRESULT hr = m_state->ForEachDownstreamFirst([](IBaseFilter* filter) { return filter->Stop(); });
  m_state->state = State_Stopped;
  return hr;
}

}  // namespace testing_support
