/*
 * Searches a filter's pins for the first one in a given direction, so that tests can connect
 * filters; the caller releases the result.
 */
#include "testing/video_graph.h"

namespace testing_support {

IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  // Next returns each pin with a reference: the match keeps it for the caller, and the others are
  // released at once.
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION its;
    if (SUCCEEDED(pin->QueryDirection(&its)) && its == direction)
      found = pin;
    else
      pin->Release();
  }
  pins->Release();
  return found;
}

}  // namespace testing_support
