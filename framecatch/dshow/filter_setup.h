// What a filter registers: its identity, merit and pins, in the filter mapper's own
// pin and media-type records.
#pragma once

#include "platform/directshow.h"

namespace dshow {

struct FilterSetup {
  const CLSID* clsid;
  const WCHAR* name;
  DWORD merit;
  UINT pinCount;
  const REGFILTERPINS* pins;
};

}  // namespace dshow
