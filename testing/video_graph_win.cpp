// Windows backend of the test graph: the system's Filter Graph Manager.
#include <control.h>

#include "testing/video_graph.h"

namespace testing_support {

// After construction both pointers are set or both are null, so Ready can test graph alone. The
// methods below use them unchecked, so call them only when Ready returns true.
struct VideoGraph::State {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
};

VideoGraph::VideoGraph() : m_state(std::make_unique<State>()) {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&m_state->graph))))
    return;
  // Without the control interface the graph could not be run, so it is dropped and Ready reports
  // false.
  if (FAILED(m_state->graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_state->control)))) {
    m_state->graph->Release();
    m_state->graph = nullptr;
  }
}

// Stops the filters while the graph still exists, then gives back both interfaces.
VideoGraph::~VideoGraph() {
  if (m_state->control != nullptr) {
    m_state->control->Stop();
    m_state->control->Release();
  }
  if (m_state->graph != nullptr) m_state->graph->Release();
}

bool VideoGraph::Ready() const { return m_state->graph != nullptr; }

HRESULT VideoGraph::Add(IBaseFilter* filter, const WCHAR* name) { return m_state->graph->AddFilter(filter, name); }

HRESULT VideoGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  return m_state->graph->ConnectDirect(output, input, type);
}

HRESULT VideoGraph::Run() { return m_state->control->Run(); }

HRESULT VideoGraph::Pause() {
  HRESULT hr = m_state->control->Pause();
  if (hr == S_FALSE) {
    // Some filter is still on its way; the graph settles within the time-out.
    OAFilterState state;
    // Waits up to 5000 ms. The result of GetState replaces S_FALSE, so a transition that failed
    // meanwhile reaches the caller; the state value itself is not used.
    hr = m_state->control->GetState(5000, &state);
  }
  return hr;
}

HRESULT VideoGraph::Stop() { return m_state->control->Stop(); }

}  // namespace testing_support
