/*
 * Lends a fixed set of aligned buffers, wrapped as media samples, and takes them back.
 * SetProperties must come before Commit, which builds the samples; GetBuffer then moves one from
 * the free list to the caller, and the sample's last Release puts it back through ReturnSample.
 * Comparing the free list with the full list tells whether samples are still out, which bars new
 * properties and delays the freeing of memory after Decommit. One mutex guards this state, while a
 * sample's own properties are left to whoever holds it.
 */
#include "framecatch/dshow/mem_allocator.h"

#include <cstdint>
#include <new>

#include "framecatch/dshow/media_type.h"

namespace dshow {

CMemAllocator::CMemAllocator(platform::com::ServerModule& module, IUnknown* outer) : ComObject(module, outer) {}

CMemAllocator::~CMemAllocator() = default;

IMemAllocator* CMemAllocator::Create(platform::com::ServerModule& module) {
  IMemAllocator* allocator = nullptr;
  if (FAILED(ComObject::Create<CMemAllocator>(module, nullptr, IID_IMemAllocator, reinterpret_cast<void**>(&allocator))))
    return nullptr;
  return allocator;
}

void* CMemAllocator::FindInterface(REFIID iid) {
  return iid == IID_IMemAllocator ? static_cast<IMemAllocator*>(this) : nullptr;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  std::lock_guard lock(m_lock);
  if (m_committed) return VFW_E_ALREADY_COMMITTED;
  // A free list shorter than the sample list means that a sample is still lent, and its buffer
  // must not go while someone uses it.
  if (m_free.size() != m_samples.size()) return VFW_E_BUFFERS_OUTSTANDING;
  // Only powers of two pass: 16 & 15 is 0, but 24 & 23 is 16. Zero is refused too, so a caller
  // without an alignment wish has to ask for 1.
  if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  m_properties = *request;
  // With no buffers at all, GetBuffer on a committed allocator would have nothing to wait for.
  if (m_properties.cBuffers == 0) m_properties.cBuffers = 1;
  m_propertiesSet = true;
  // New sizes: the old buffers (all free, none committed) go.
  m_free.clear();
  m_samples.clear();
  m_memory.clear();
  *actual = m_properties;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  std::lock_guard lock(m_lock);
  *properties = m_properties;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::Commit() {
  std::lock_guard lock(m_lock);
  if (!m_propertiesSet) return VFW_E_SIZENOTSET;
  if (m_committed) return S_OK;
  // Samples are still here if the allocator was decommitted while some were out and is committed
  // again before the last came back. They are reused, and their sizes still fit because
  // SetProperties refuses changes while samples are out.
  if (m_samples.empty()) {
    const std::size_t align = static_cast<std::size_t>(m_properties.cbAlign);
    const std::size_t prefix = static_cast<std::size_t>(m_properties.cbPrefix);
    const std::size_t size = static_cast<std::size_t>(m_properties.cbBuffer);
    for (LONG i = 0; i < m_properties.cBuffers; ++i) {
      std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[prefix + size + align]);
      if (!block) {
        m_samples.clear();
        m_free.clear();
        m_memory.clear();
        return E_OUTOFMEMORY;
      }
      // The data starts aligned; the prefix lies in front of it.
      const auto start = reinterpret_cast<std::uintptr_t>(block.get()) + prefix;
      // The extra align bytes in the block leave room for this shift. With align 16 and a start 5
      // past a boundary, the data moves 11 bytes on; at a boundary the outer remainder turns 16
      // into 0.
      BYTE* data = block.get() + prefix + (align - start % align) % align;
      m_samples.push_back(std::make_unique<CMediaSample>(this, data, m_properties.cbBuffer));
      m_free.push_back(m_samples.back().get());
      m_memory.push_back(std::move(block));
    }
  }
  m_committed = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::Decommit() {
  {
    std::lock_guard lock(m_lock);
    m_committed = false;
    // Samples still out keep the whole set alive; the last one to return frees it through
    // ReturnSample.
    FreeBuffersIfIdle();
  }
  m_sampleFree.notify_all();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                                   DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  CMediaSample* lent = nullptr;
  {
    std::unique_lock lock(m_lock);
    // Decommit wakes every waiter; a sample coming back wakes one.
    m_sampleFree.wait(lock, [&] { return !m_committed || !m_free.empty() || (flags & AM_GBF_NOWAIT) != 0; });
    // Tested before the free list, which can still hold samples after a decommit while others are
    // out.
    if (!m_committed) return VFW_E_NOT_COMMITTED;
    if (m_free.empty()) return VFW_E_TIMEOUT;
    lent = m_free.back();
    m_free.pop_back();
    lent->Reset();
    // Set directly, not through AddRef: a sample on the free list has no holder and its count is
    // zero.
    lent->m_references = 1;
  }
  AddRef();  // held by the lent sample until it comes back
  *sample = lent;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::ReleaseBuffer(IMediaSample*) {
  // Samples come back by their last Release; nobody else may hand one back.
  return E_NOTIMPL;
}

void CMemAllocator::ReturnSample(CMediaSample* sample) {
  {
    std::lock_guard lock(m_lock);
    m_free.push_back(sample);
    FreeBuffersIfIdle();
  }
  m_sampleFree.notify_one();
  // Gives back the reference taken in GetBuffer. It comes last, with the lock already released,
  // because it may destroy the allocator together with its mutex and condition variable.
  Release();
}

void CMemAllocator::FreeBuffersIfIdle() {
  if (m_committed || m_free.size() != m_samples.size()) return;
  m_free.clear();
  m_samples.clear();
  m_memory.clear();
}

CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size), m_actual(size) {}

CMediaSample::~CMediaSample() { DeleteMediaType(m_type); }

// Runs at lending time under the allocator's lock. Old time values stay in their fields but are
// hidden by the cleared flags; the buffer's bytes are not wiped either.
void CMediaSample::Reset() {
  m_actual = m_size;
  m_timeValid = m_stopValid = m_mediaTimeValid = false;
  m_syncPoint = m_preroll = m_discontinuity = false;
  DeleteMediaType(m_type);
  m_type = nullptr;
}

HRESULT STDMETHODCALLTYPE CMediaSample::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) {
    *object = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CMediaSample::AddRef() { return ++m_references; }

ULONG STDMETHODCALLTYPE CMediaSample::Release() {
  CMemAllocator* allocator = m_allocator;
  const ULONG left = --m_references;
  // Back to the allocator, which may free this sample: nothing of it is touched after.
  if (left == 0) allocator->ReturnSample(this);
  return left;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = m_buffer;
  return S_OK;
}

LONG STDMETHODCALLTYPE CMediaSample::GetSize() { return m_size; }

HRESULT STDMETHODCALLTYPE CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!m_timeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = m_start;
  // Without a stop time the caller gets start plus one unit, so a start of 1000 yields 1001, and
  // the status tells that the stop is made up.
  if (m_stopValid) {
    *stop = m_stop;
    return S_OK;
  }
  *stop = m_start + 1;
  return VFW_S_NO_STOP_TIME;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  // A stop without a start is ignored, and a null start clears both times.
  m_timeValid = start != nullptr;
  m_stopValid = start != nullptr && stop != nullptr;
  if (m_timeValid) m_start = *start;
  if (m_stopValid) m_stop = *stop;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsSyncPoint() { return m_syncPoint ? S_OK : S_FALSE; }
HRESULT STDMETHODCALLTYPE CMediaSample::SetSyncPoint(BOOL syncPoint) {
  m_syncPoint = syncPoint != FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CMediaSample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
HRESULT STDMETHODCALLTYPE CMediaSample::SetPreroll(BOOL preroll) {
  m_preroll = preroll != FALSE;
  return S_OK;
}
LONG STDMETHODCALLTYPE CMediaSample::GetActualDataLength() { return m_actual; }
HRESULT STDMETHODCALLTYPE CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_size) return VFW_E_BUFFER_OVERFLOW;
  m_actual = length;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  // S_FALSE means that the sample carries no type change; otherwise the caller owns the copy and
  // frees it with DeleteMediaType.
  if (m_type == nullptr) {
    *type = nullptr;
    return S_FALSE;
  }
  *type = CreateMediaTypeCopy(*m_type);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(m_type);
  m_type = nullptr;
  if (type == nullptr) return S_OK;
  m_type = CreateMediaTypeCopy(*type);
  return m_type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
HRESULT STDMETHODCALLTYPE CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  m_discontinuity = discontinuity != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = m_mediaStart;
  *stop = m_mediaStop;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  // Both ends are needed, unlike in SetTime: one alone marks the media time as not set.
  m_mediaTimeValid = start != nullptr && stop != nullptr;
  if (m_mediaTimeValid) {
    m_mediaStart = *start;
    m_mediaStop = *stop;
  }
  return S_OK;
}

}  // namespace dshow
