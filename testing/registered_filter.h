// Test-only: registering a COM server library as an installer does (Windows: the
// system's regsvr32; Linux: the library's own DllRegisterServer/DllUnregisterServer),
// and reading back what the filter mapper lists for a filter class.
#pragma once

#include <optional>
#include <string>

#include "framecatch/dshow/filter_data.h"

namespace testing_support {

// True when the registration (or, with unregister, its removal) succeeded.
bool RegisterComServer(const std::string& libraryPath, bool unregister = false);

struct RegisteredFilter {
  std::string name;
  dshow::FilterData data;
};

// The filter mapper's entry for the class in the DirectShow filters category; empty
// when the mapper does not list it.
std::optional<RegisteredFilter> FindRegisteredFilter(const CLSID& clsid);

}  // namespace testing_support
