// The filter mapper's binary record of a registered filter ("FilterData"): merit, and
// per pin its flags and media types. Written by the Linux stand-in of the mapper, read
// back by tests on both targets.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "framecatch/dshow/filter_setup.h"

namespace dshow {

struct FilterDataPin {
  DWORD flags = 0;  // REG_PINFLAG_B_ZERO, _RENDERER, _MANY, _OUTPUT
  std::vector<std::pair<GUID, GUID>> types;  // major type, subtype
};

struct FilterData {
  DWORD merit = 0;
  std::vector<FilterDataPin> pins;
};

std::vector<std::uint8_t> SerializeFilterData(const FilterSetup& setup);
// Empty for a record that is damaged or of another version; never reads past it.
std::optional<FilterData> ParseFilterData(const std::uint8_t* data, std::size_t size);

}  // namespace dshow
