#include "tessel/proto_log.h"

namespace tessel {

IScribeFrontend* ProtoFrontend() {
  static IScribeFrontend* const frontend = [] {
    ScribeManager* manager = ScribeManager::instance();
    return manager ? manager->getFrontend("P2P") : nullptr;
  }();
  return frontend;
}

// Asked for when the library is loaded, as the client's logging expects.
[[maybe_unused]] static IScribeFrontend* const g_atLoad = ProtoFrontend();

}  // namespace tessel
