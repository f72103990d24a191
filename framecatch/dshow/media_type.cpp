/*
 * Keeps the two things a media type owns, its task-memory format block and its counted unknown,
 * correct through copying and freeing. CopyMediaType and FreeMediaType do this work; the heap
 * copies and CMediaType's constructors, assignments and destructor build on them. When a copy
 * fails inside CMediaType, the object becomes the empty type and no error is reported.
 */
#include "framecatch/dshow/media_type.h"

#include <cstring>

namespace dshow {

namespace {
const GUID kNullGuid = {};

void Empty(AM_MEDIA_TYPE& type) {
  std::memset(&type, 0, sizeof type);
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
}
}  // namespace

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source) {
  *target = source;
  // The struct assignment copied the source's pointer; it is cleared first so that a failed
  // allocation cannot leave two owners of one block.
  target->pbFormat = nullptr;
  target->cbFormat = 0;
  if (source.cbFormat != 0 && source.pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (target->pbFormat == nullptr) {
      // The unknown has not been counted yet, so it is dropped; a later FreeMediaType on the
      // target then releases nothing.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source.pbFormat, source.cbFormat);
    target->cbFormat = source.cbFormat;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& source) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return nullptr;
  if (FAILED(CopyMediaType(copy, source))) {
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

CMediaType::CMediaType() { Empty(*this); }

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) {
  if (FAILED(CopyMediaType(this, other))) Empty(*this);
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  // Freeing comes before copying, so self-assignment would destroy its own source.
  if (&other == this) return *this;
  FreeMediaType(*this);
  if (FAILED(CopyMediaType(this, other))) Empty(*this);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
  return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

void CMediaType::Clear() {
  FreeMediaType(*this);
  Empty(*this);
}

bool CMediaType::operator==(const CMediaType& other) const {
  return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
         cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

bool CMediaType::IsPartiallySpecified() const { return majortype == kNullGuid || formattype == kNullGuid; }

bool CMediaType::MatchesPattern(const AM_MEDIA_TYPE& pattern) const {
  if (pattern.majortype != kNullGuid && pattern.majortype != majortype) return false;
  if (pattern.subtype != kNullGuid && pattern.subtype != subtype) return false;
  if (pattern.formattype == kNullGuid) return true;
  // A pattern that names a format type but has no block does not match a type with one: cbFormat 0
  // against 88 fails here.
  if (pattern.formattype != formattype || pattern.cbFormat != cbFormat) return false;
  return cbFormat == 0 || (pattern.pbFormat != nullptr && std::memcmp(pbFormat, pattern.pbFormat, cbFormat) == 0);
}

bool CMediaType::SetFormat(const void* data, ULONG size) {
  // The new block is filled before the old one goes, so data may point into the current block, and
  // a failed allocation leaves the type unchanged. Size zero just removes the block.
  BYTE* block = nullptr;
  if (size != 0) {
    block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (block == nullptr) return false;
    std::memcpy(block, data, size);
  }
  if (pbFormat != nullptr) CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = size;
  return true;
}

}  // namespace dshow
