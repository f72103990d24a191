// CInputPin: a pin that takes samples (IMemInputPin). It offers its own allocator when
// the upstream pin has none, remembers the allocator agreed on, and screens each
// sample for the filter's state before Receive passes it on.
//
// Threads: Receive and the stream calls come on the upstream filter's streaming
// thread; the rest under the filter lock.
#pragma once

#include <atomic>

#include "framecatch/dshow/pin_base.h"

namespace dshow {

class CInputPin : public CPinBase, public IMemInputPin {
 public:
  CInputPin(CFilterBase* filter, const WCHAR* name);
  ~CInputPin() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return CPinBase::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return CPinBase::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return CPinBase::Release(); }

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  // Screens the sample (CheckStreaming), then hands it to the filter (OnReceive).
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  bool IsFlushing() const { return m_flushing.load(std::memory_order_acquire); }
  // S_OK when a sample may pass now: connected, not flushing, not stopped.
  HRESULT CheckStreaming();

 protected:
  HRESULT QueryPinInterface(REFIID iid, void** object) override;
  // What the filter does with a screened sample.
  virtual HRESULT OnReceive(IMediaSample* sample) = 0;
  // Stream control for the filter; the flushing flag is kept here.
  virtual HRESULT OnEndOfStream() { return S_OK; }
  virtual HRESULT OnBeginFlush() { return S_OK; }
  virtual HRESULT OnEndFlush() { return S_OK; }

 private:
  IMemAllocator* m_allocator = nullptr;  // counted; under the filter lock
  bool m_readOnly = false;
  // Set by the upstream streaming thread between BeginFlush and EndFlush.
  std::atomic<bool> m_flushing{false};
};

}  // namespace dshow
