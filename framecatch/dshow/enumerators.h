// The pin and media-type enumerators that filters and pins hand out: snapshots taken
// when the enumerator is made (pins are fixed for a filter's life; a pin's preferred
// types are read once). Each is a small COM object of its own; one thread at a time.
#pragma once

#include <vector>

#include "framecatch/dshow/media_type.h"
#include "platform/com_server.h"
#include "platform/directshow.h"

namespace dshow {

// Holds a reference to each pin while it lives; null when out of memory.
// Each enumerator keeps the module that made it loaded.
IEnumPins* CreatePinEnumerator(platform::com::ServerModule& module, const std::vector<IPin*>& pins);
// Copies the types; null when out of memory.
IEnumMediaTypes* CreateMediaTypeEnumerator(platform::com::ServerModule& module, const std::vector<CMediaType>& types);

}  // namespace dshow
