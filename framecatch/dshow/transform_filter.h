// CTransformFilterBase: a filter with one input and one output pin ("XForm In",
// "XForm Out") that turns each input sample into an output sample from the output's
// allocator and delivers it. Derived classes say which types they take and produce,
// size the output buffers, and transform.
//
// Threads: Receive and the stream calls on the upstream streaming thread, serialised
// with the end of streaming by the receive lock; the rest under the filter lock.
#pragma once

#include <mutex>

#include "framecatch/dshow/filter_base.h"
#include "framecatch/dshow/input_pin.h"
#include "framecatch/dshow/output_pin.h"
#include "framecatch/dshow/seeking_pass_through.h"

namespace dshow {

class CTransformFilterBase;

class CTransformInputPin : public CInputPin {
 public:
  explicit CTransformInputPin(CTransformFilterBase* filter);
  HRESULT CheckMediaType(const CMediaType& type) override;
  HRESULT SetMediaType(const CMediaType& type) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;

 protected:
  HRESULT OnReceive(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CTransformFilterBase* const m_transform;
};

class CTransformOutputPin : public COutputPin {
 public:
  explicit CTransformOutputPin(CTransformFilterBase* filter);
  HRESULT CheckMediaType(const CMediaType& type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType& type) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  // Seeking and position go upstream, through the input pin's connection.
  HRESULT QueryPinInterface(REFIID iid, void** object) override;

 private:
  CTransformFilterBase* const m_transform;
  CSeekingPassThrough m_seeking;
};

class CTransformFilterBase : public CFilterBase {
 public:
  ~CTransformFilterBase() override;

  int GetPinCount() override { return 2; }
  CPinBase* GetPin(int index) override;

  // What a derived filter decides.
  virtual HRESULT CheckInputType(const CMediaType* type) = 0;
  virtual HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  // S_OK delivers the output sample; S_FALSE drops the frame.
  virtual HRESULT Transform(IMediaSample* input, IMediaSample* output) = 0;
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type);
  virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin);
  virtual HRESULT BreakConnect(PIN_DIRECTION direction);
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pin);
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }

  // One input sample through Transform and on to the output pin.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  CTransformInputPin* InputPin() { return &m_input; }
  CTransformOutputPin* OutputPin() { return &m_output; }

 protected:
  CTransformFilterBase(platform::com::ServerModule& module, IUnknown* outer, const CLSID& clsid);
  HRESULT Activate() override;
  HRESULT Deactivate() override;

 private:
  // An output sample carrying the input's times, flags and length.
  HRESULT InitializeOutputSample(IMediaSample* input, IMediaSample** output);

  // Held while a sample is transformed and delivered, and by Stop, which so waits for
  // the sample in flight before streaming ends.
  std::mutex m_csReceive;
  CTransformInputPin m_input;
  CTransformOutputPin m_output;
};

}  // namespace dshow
