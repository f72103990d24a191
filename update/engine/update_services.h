// The services the engine uses, given to it at construction: every one left null is the
// system's. Tests give their own to drive the engine from outside (a failing file
// operation, scripted message boxes, a loopback server, a run log of their own) instead
// of writing its members. What is given must outlive the engine.
#pragma once

#include "common/http_client_core.h"
#include "platform/message_box.h"
#include "platform/network_adapters.h"
#include "update/engine/update_notify.h"
#include "update/net/update_log.h"
#include "update/util/clock.h"
#include "update/util/file_operations.h"
#include "update/util/processes.h"
#include "update/util/trust_check.h"

struct UpdateServices {
  // The HTTP client of every request. Null: the engine's own, made on first use from its
  // configuration and its run's cache-busting text.
  CHttpClientCore* http = nullptr;
  // The boxes of the worker (top-most, without an owner).
  platform::IMessageBox* messageBox = nullptr;
  // The running product, and the updater processes of a self-update.
  IProcesses* processes = nullptr;
  IClock* clock = nullptr;
  // Every file operation of the installation, its recovery, the saved status and the
  // self-update.
  IFileOperations* files = nullptr;
  // The run log and the status log. Null: the process's (CUpdateLog::Instance).
  CUpdateLog* log = nullptr;
  // Whether a program or library from the server may be started or loaded.
  ITrustCheck* trust = nullptr;
  // The network adapters of the machine identity.
  platform::INetworkAdapters* adapters = nullptr;
  // Who hears the notices before a run names its own (Run's sink replaces it). Null:
  // nobody.
  IUpdateNotify* notify = nullptr;
};
