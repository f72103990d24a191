// The services the engine uses, given to it at construction: every one left null is the
// system's. Tests give their own to drive the engine from outside (a failing file
// operation, a scripted message box, a loopback server) instead of writing its members.
#pragma once

#include "update/util/file_operations.h"

struct UpdateServices {
  // Every file operation of the installation, its recovery, the saved status and the
  // self-update.
  IFileOperations* files = nullptr;
};
