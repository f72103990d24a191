// COutputPin: a pin that delivers samples to a connected input pin (IMemInputPin).
// On connection it agrees on an allocator: the input pin's if it offers one, else one
// of its own, sized by DecideBufferSize. It commits the allocator while the filter is
// active and decommits it on stop, which wakes a thread waiting for a buffer.
//
// Threads: delivery on the filter's streaming thread; connection and state calls
// under the filter lock.
#pragma once

#include "framecatch/dshow/pin_base.h"

namespace dshow {

class COutputPin : public CPinBase {
 public:
  COutputPin(CFilterBase* filter, const WCHAR* name);
  ~COutputPin() override;

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sets the allocator's properties for the agreed type.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

  // An empty sample from the agreed allocator (waits for one unless flags say not to).
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // The allocator agreed on, not counted; null when unconnected.
  IMemAllocator* Allocator() const { return m_allocator; }

 private:
  HRESULT DecideAllocator();

  // Both counted, set while connecting (filter stopped) and read by the streaming thread.
  IMemInputPin* m_input = nullptr;
  IMemAllocator* m_allocator = nullptr;
};

}  // namespace dshow
