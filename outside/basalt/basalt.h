// Stand-in of the product's utility library, basalt, as the statistics library binds
// it: the path service CCommPath, and the library form of the settings store and the
// MD5 digest, which the system's own CProfile and CMD5Checksum offer
// (CProfile::GetProfile, ReadSet, WriteSet; CMD5Checksum::GetMD5 into a text buffer).
//
// Thread-safe: CCommPath holds no state of its own.
#pragma once

#include "common/md5_checksum.h"
#include "common/profile.h"

#if defined(_WIN32)
#if defined(BASALT_BUILDING)
#define BASALT_API __declspec(dllexport)
#else
#define BASALT_API __declspec(dllimport)
#endif
#else
#define BASALT_API __attribute__((visibility("default")))
#endif

class BASALT_API CCommPath {
 public:
  // The process-wide path service; never null.
  static CCommPath* instance();

  // The current user's log folder of the product, ending with a path separator and
  // created when missing, into the caller's buffer of capacity characters
  // (zero-terminated). Linux: home/.local/share/ZENTU/Log/ under the state root;
  // Windows: ZENTU\Log\ in the user's application data folder. 1 on success; 0 with an
  // empty buffer when there is no such folder or it does not fit.
  int GetLogPathW(wchar_t* buffer, int capacity) const;
};
