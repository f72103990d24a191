// Media types: an owning copy (CMediaType) and the task-memory copies that pins hand to
// their callers. The format block and the type's own unknown belong to the copy.
#pragma once

#include "platform/directshow.h"

namespace dshow {

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  CMediaType(const AM_MEDIA_TYPE& other);  // NOLINT: copies as freely as the struct would
  CMediaType(const CMediaType& other);
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);
  ~CMediaType();

  bool operator==(const CMediaType& other) const;
  bool operator!=(const CMediaType& other) const { return !(*this == other); }

  // A type with a null major type or format type is a pattern, not a type to connect with.
  bool IsPartiallySpecified() const;
  // Matches a pattern: its null GUIDs match anything; its format, when it names one,
  // must match too.
  bool MatchesPattern(const AM_MEDIA_TYPE& pattern) const;

  // Replaces the format block with a copy of size bytes; false when out of memory.
  bool SetFormat(const void* data, ULONG size);
  void Clear();
};

// Deep copy into target (whose contents are overwritten, not freed).
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
// Frees what a type owns (format block, unknown) and leaves it empty.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A task-memory copy for a caller who frees it with DeleteMediaType; null when out of memory.
AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& source);
void DeleteMediaType(AM_MEDIA_TYPE* type);

}  // namespace dshow
