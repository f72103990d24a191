// Test-only: a filter graph that tests build from filters, connect pin to pin, and
// stop, pause and run as a whole. Windows: the system's Filter Graph Manager. Linux: a
// minimal graph of our own that drives a chain of filters the same way (state changes
// from the last filter added back to the first, so add them upstream first).
//
// One thread at a time; on Windows that thread must have COM initialised.
#pragma once

#include <memory>

#include "platform/directshow.h"

namespace testing_support {

class VideoGraph {
 public:
  VideoGraph();
  ~VideoGraph();  // stops the graph and releases its filters
  VideoGraph(const VideoGraph&) = delete;
  VideoGraph& operator=(const VideoGraph&) = delete;

  // False when the system's graph could not be created.
  bool Ready() const;
  HRESULT Add(IBaseFilter* filter, const WCHAR* name);
  // Connects two pins with no filters put between them.
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type = nullptr);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A filter's first pin in the given direction, counted; null when it has none.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION direction);

}  // namespace testing_support
