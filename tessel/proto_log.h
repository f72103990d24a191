// The logging hook: "[PROTO]" lines through the client's logging component, frontend
// "P2P", level 1, with the source name of the part that writes them. The frontend is
// asked for once and held for the life of the process; with none, nothing is logged.
#pragma once

#include "outside/scribe/scribe.h"

namespace tessel {

IScribeFrontend* ProtoFrontend();

}  // namespace tessel

#define TESSEL_LOG(source, ...)                                               \
  do {                                                                        \
    if (IScribeFrontend* tesselFrontend = ::tessel::ProtoFrontend())          \
      tesselFrontend->Log(source, __LINE__, 1, __VA_ARGS__);                  \
  } while (0)
