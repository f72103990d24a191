// CMemAllocator: the memory allocator pins agree on (IMemAllocator), with its samples
// (IMediaSample). The upstream pin takes buffers with GetBuffer, fills them and hands
// them downstream; a sample returns to the allocator when its last reference goes.
//
// Threads: any. A GetBuffer with no free sample waits until one returns or the
// allocator is decommitted. Every sample out holds a reference to the allocator, so the
// allocator outlives the samples it lent.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com_server.h"
#include "platform/directshow.h"

namespace dshow {

class CMediaSample;

class CMemAllocator : public platform::com::ComObject<IMemAllocator> {
 public:
  CMemAllocator(platform::com::ServerModule& module, IUnknown* outer);
  ~CMemAllocator() override;

  // A new allocator with one reference, keeping module loaded; null when out of memory.
  static IMemAllocator* Create(platform::com::ServerModule& module);

  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

 protected:
  void* FindInterface(REFIID iid) override;

 private:
  friend class CMediaSample;
  // A sample's last reference went: back on the free list.
  void ReturnSample(CMediaSample* sample);
  // Frees the buffers once decommitted and every sample is back; m_lock held.
  void FreeBuffersIfIdle();

  // Guards everything below; GetBuffer waits on m_sampleFree.
  std::mutex m_lock;
  std::condition_variable m_sampleFree;
  ALLOCATOR_PROPERTIES m_properties{};
  bool m_propertiesSet = false;
  bool m_committed = false;
  std::vector<std::unique_ptr<CMediaSample>> m_samples;
  std::vector<CMediaSample*> m_free;
  std::vector<std::unique_ptr<BYTE[]>> m_memory;
};

class CMediaSample : public IMediaSample {
 public:
  CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size);
  ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
  LONG STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

 private:
  friend class CMemAllocator;
  // Fresh properties for the next user; called by the allocator when it lends the sample.
  void Reset();

  CMemAllocator* const m_allocator;
  BYTE* const m_buffer;
  const LONG m_size;
  // A sample is used by one thread at a time (the one that holds it); only the count
  // is shared, by whoever still holds a reference.
  std::atomic<ULONG> m_references{0};
  LONG m_actual = 0;
  bool m_timeValid = false, m_stopValid = false, m_mediaTimeValid = false;
  REFERENCE_TIME m_start = 0, m_stop = 0;
  LONGLONG m_mediaStart = 0, m_mediaStop = 0;
  bool m_syncPoint = false, m_preroll = false, m_discontinuity = false;
  AM_MEDIA_TYPE* m_type = nullptr;  // a type change carried by this sample
};

}  // namespace dshow
