// What the engine holds of the signed release it works on, when the installation pins
// its publisher (update/README.md, "Signed releases"): the pin as read from the install
// settings, and the verified manifest the current stage checks files against, with its
// bytes as they were signed. Owned by CUpdateEngine; used on the thread that runs the
// engine's work (start-up on the main thread, then the worker), like its other members.
#pragma once

#include <optional>
#include <string>

#include "platform/sha256.h"
#include "update/util/release_manifest.h"

struct SignedReleaseState {
  bool pinRead = false;  // the setting is read once per process
  bool pinned = false;
  // The pinned certificate's digest; empty when the setting holds something else, which
  // pins a publisher that can never sign.
  std::optional<platform::Sha256Digest> publisher;
  std::optional<ReleaseManifest> manifest;
  std::string text;       // the manifest's bytes
  std::string signature;  // its detached signature
};
