// Registration of a filter's class: the class key (name, in-process server path of the
// library that holds this code, threading model "Both") and the filter mapper's entry
// (merit and pins) in the DirectShow filters category. Unregistering removes both; a
// mapper entry that is already gone counts as removed.
#pragma once

#include <string>

#include "framecatch/dshow/filter_setup.h"

namespace dshow {

HRESULT RegisterFilterServer(const FilterSetup& setup);
HRESULT UnregisterFilterServer(const FilterSetup& setup);

// Where the mapper keeps a filter of the DirectShow filters category, below the
// classes root: "CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\{clsid}".
std::string FilterMapperInstanceKey(const CLSID& clsid);

// Backend: the filter mapper's half.
HRESULT RegisterWithFilterMapper(const FilterSetup& setup);
HRESULT UnregisterFromFilterMapper(const FilterSetup& setup);

}  // namespace dshow
