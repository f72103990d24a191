// CPinQuality: IQualityControl of a pin, as every pin of the platform's filters answers
// it. A renderer tells the pin it is connected to when frames come late or early
// (several times a second while playing); an output pin that passes upstream forwards
// the notice to the pin feeding its filter's input, with the filter as the sender, so
// that the source can drop or pace frames. A sink that was set hears the notices
// instead. An input pin has nowhere to send one: S_OK.
//
// A part of its pin: QueryInterface, AddRef and Release are the pin's.
//
// Threads: Notify on the renderer's streaming thread, SetSink on the graph's; the sink
// is a single atomic pointer, not counted (the interface's rule: whoever sets it keeps
// it alive and clears it).
#pragma once

#include <atomic>

#include "platform/directshow.h"

namespace dshow {

class CPinBase;

class CPinQuality : public IQualityControl {
 public:
  CPinQuality(IPin* owner, IBaseFilter* filter);
  CPinQuality(const CPinQuality&) = delete;
  CPinQuality& operator=(const CPinQuality&) = delete;

  // Notices go on to whatever feeds this input pin (set once, before connecting).
  void PassUpstreamOf(CPinBase* input) { m_input = input; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

 private:
  IPin* const m_owner;
  IBaseFilter* const m_filter;
  CPinBase* m_input = nullptr;
  std::atomic<IQualityControl*> m_sink{nullptr};
};

}  // namespace dshow
